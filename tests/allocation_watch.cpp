// The replaced global operator new and delete behind allocation_watch.h. In a
// file of their own, so that no call site sees that they are malloc and free.
#include "allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<std::size_t> largest{0};

void note(std::size_t bytes) {
  if (!armed) return;
  std::size_t seen = largest.load();
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
  }
}

}  // namespace

namespace allocationwatch {

Watch::Watch() {
  largest = 0;
  armed = true;
}

Watch::~Watch() {
  armed = false;
}

std::size_t Watch::largestBlock() const {
  return largest.load();
}

}  // namespace allocationwatch

void* operator new(std::size_t bytes) {
  note(bytes);
  if (void* block = std::malloc(bytes ? bytes : 1)) return block;
  throw std::bad_alloc();
}

void* operator new(std::size_t bytes, std::align_val_t alignment) {
  note(bytes);
  const std::size_t align = static_cast<std::size_t>(alignment);
  if (void* block = std::aligned_alloc(align, (bytes + align - 1) / align * align)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
