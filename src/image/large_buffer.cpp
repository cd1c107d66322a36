// Large blocks for page-sized buffers: 2 MiB aligned and, on Linux, advised
// as transparent huge pages.
#include "large_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::align_val_t kHugeAlignment{kHugePageBytes};

}  // namespace

void* largeBlockAllocate(std::size_t bytes) {
  void* block = ::operator new(bytes, kHugeAlignment);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Whole huge pages only: the tail of the block keeps ordinary pages. The
  // advice is a hint; where the kernel declines it, nothing changes.
  const std::size_t covered = bytes / kHugePageBytes * kHugePageBytes;
  if (covered > 0) madvise(block, covered, MADV_HUGEPAGE);
#endif
  return block;
}

void largeBlockFree(void* block) {
  ::operator delete(block, kHugeAlignment);
}
