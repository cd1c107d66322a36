// Byte buffers of page size (images, the ink map): allocation tuned for
// buffers of many megabytes that are filled right after they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Allocator of a std::vector whose resize leaves new elements as they are
// (default-initialised, so bytes are not zeroed: the caller fills them;
// assign(n, value) still writes every element). Blocks of kLargeBlockBytes or
// more start on a 2 MiB boundary and are offered to the kernel as transparent
// huge pages, so that first touching a 27 MB page image costs a few faults
// instead of one per 4 KiB page; elsewhere this is only a hint.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  static constexpr std::align_val_t kHugeAlignment{kHugePageBytes};

  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

  static bool isLarge(std::size_t n) { return n >= kLargeBlockBytes / sizeof(T); }

  T* allocate(std::size_t n) {
    if (!isLarge(n)) return static_cast<T*>(::operator new(n * sizeof(T)));
    void* p = ::operator new(n * sizeof(T), kHugeAlignment);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Whole huge pages only: the tail of the block keeps ordinary pages.
    const std::size_t covered = n * sizeof(T) / kHugePageBytes * kHugePageBytes;
    if (covered > 0) madvise(p, covered, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) {
    if (isLarge(n)) {
      ::operator delete(p, kHugeAlignment);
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
