// Byte buffers of page size: allocation tuned for buffers of many megabytes,
// either filled right after they are made (images) or mostly left 0 (maps in
// which only a few entries are set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

// A block of `bytes` (at least kLargeBlockBytes) on a 2 MiB boundary, offered
// as huge pages; throws std::bad_alloc. Released with largeBlockFree.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;
void* largeBlockAllocate(std::size_t bytes);
void largeBlockFree(void* block);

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

// Where the blocks of a buffer come from.
//
// Large blocks: blocks of kLargeBlockBytes or more from largeBlockAllocate,
// so that first touching a 27 MB page image costs a few faults instead of one
// per 4 KiB page (elsewhere only a hint); smaller ones from operator new.
struct LargeBlocks {
  static void* allocate(std::size_t bytes) {
    return bytes >= kLargeBlockBytes ? largeBlockAllocate(bytes) : ::operator new(bytes);
  }
  static void release(void* block, std::size_t bytes) {
    if (bytes >= kLargeBlockBytes) {
      largeBlockFree(block);
    } else {
      ::operator delete(block);
    }
  }
};

// Zeroed blocks: from zeroedBlockAllocate, all 0 when handed out.
struct ZeroedBlocks {
  static void* allocate(std::size_t bytes) { return zeroedBlockAllocate(bytes); }
  static void release(void* block, std::size_t bytes) { zeroedBlockFree(block, bytes); }
};

// Allocator of a std::vector over one of the block sources above, whose
// resize leaves new elements as they are (default-initialised: bytes are not
// written, so the caller fills them, or they keep the zeros of a zeroed
// block); assign(n, value) still writes every element.
template <class T, class Blocks>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U, Blocks>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(Blocks::allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { Blocks::release(p, n * sizeof(T)); }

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
  bool operator==(const BlockAllocator<U, Blocks>&) const {
    return true;
  }
};

// Bytes of an image or map; resize does not zero.
using ByteBuffer = std::vector<std::uint8_t, BlockAllocator<std::uint8_t, LargeBlocks>>;

// Bytes of a map that starts all 0 and is written sparsely: a vector made
// with a size, or resized from empty, holds zeros that nobody wrote. Elements
// that a shrunk vector held before and takes back by growing within its
// capacity keep their bytes.
using ZeroedByteBuffer = std::vector<std::uint8_t, BlockAllocator<std::uint8_t, ZeroedBlocks>>;
