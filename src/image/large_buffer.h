// Byte buffers of page size (images, the ink map): allocation tuned for
// buffers of many megabytes that are filled right after they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

// Allocator of a std::vector whose resize leaves new elements as they are
// (default-initialised, so bytes are not zeroed: the caller fills them;
// assign(n, value) still writes every element). Blocks of kLargeBlockBytes or
// more start on a 2 MiB boundary and are offered to the kernel as transparent
// huge pages, so that first touching a 27 MB page image costs a few faults
// instead of one per 4 KiB page; elsewhere this is only a hint.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// A block of `bytes` (at least kLargeBlockBytes) on a 2 MiB boundary, offered
// as huge pages; throws std::bad_alloc. Released with largeBlockFree.
void* largeBlockAllocate(std::size_t bytes);
void largeBlockFree(void* block);

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

  static bool isLarge(std::size_t n) { return n >= kLargeBlockBytes / sizeof(T); }

  T* allocate(std::size_t n) {
    if (isLarge(n)) return static_cast<T*>(largeBlockAllocate(n * sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }

  void deallocate(T* p, std::size_t n) {
    if (isLarge(n)) {
      largeBlockFree(p);
    } else {
      ::operator delete(p);
    }
  }

  // Default-initialisation for resize(n); any other construction as usual.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const LargeBufferAllocator<U>&) const {
    return true;
  }
};

// Bytes of an image or map; resize does not zero.
using ByteBuffer = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;
