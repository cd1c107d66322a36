// Byte buffers of page size: allocation tuned for buffers of many megabytes,
// either filled right after they are made (images) or mostly left 0 (maps in
// which only a few entries are set).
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

// A block of `bytes` bytes, all 0, for a buffer of which most is never
// written. Blocks of kZeroedMapBytes or more are fresh pages of the system
// (on POSIX systems, an anonymous mapping), which read as 0 without being
// cleared: a page is cleared by the system only when it is first written,
// and one that never is costs neither time nor memory. They start on a 2 MiB
// boundary and are offered as huge pages, as large blocks are. Smaller
// blocks, and every block where there is no such mapping, are cleared here.
// Throws std::bad_alloc. Released with zeroedBlockFree and the same size.
inline constexpr std::size_t kZeroedMapBytes = std::size_t{64} << 10;
void* zeroedBlockAllocate(std::size_t bytes);
void zeroedBlockFree(void* block, std::size_t bytes);

// Allocator of a std::vector whose new storage is all 0 and whose resize does
// not write the new elements: a vector made with a size, or resized from
// empty, holds zeros that nobody wrote. Elements that a shrunk vector held
// before and takes back by growing within its capacity keep their bytes.
template <class T>
struct ZeroedBufferAllocator {
  using value_type = T;
  ZeroedBufferAllocator() = default;
  template <class U>
  ZeroedBufferAllocator(const ZeroedBufferAllocator<U>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(zeroedBlockAllocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { zeroedBlockFree(p, n * sizeof(T)); }

  // Default-initialisation for resize(n), which leaves the zeros as they are;
  // any other construction as usual.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const ZeroedBufferAllocator<U>&) const {
    return true;
  }
};

// Bytes of a map that starts all 0 and is written sparsely.
using ZeroedByteBuffer = std::vector<std::uint8_t, ZeroedBufferAllocator<std::uint8_t>>;
