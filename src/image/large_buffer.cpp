// Large blocks for page-sized buffers: 2 MiB aligned and, on Linux, advised
// as transparent huge pages; and zeroed blocks, fresh pages of the system
// where it has anonymous mappings.
#include "large_buffer.h"

#include <cstdint>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::align_val_t kHugeAlignment{kHugePageBytes};

// Offers the whole huge pages of a block on a 2 MiB boundary as transparent
// huge pages, so that first touching it costs a few faults instead of one per
// 4 KiB page; the tail of the block keeps ordinary pages. The advice is a
// hint; where the kernel declines it, nothing changes.
void adviseHugePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::size_t covered = bytes / kHugePageBytes * kHugePageBytes;
  if (covered > 0) madvise(block, covered, MADV_HUGEPAGE);
#else
  (void)block, (void)bytes;
#endif
}

}  // namespace

void* largeBlockAllocate(std::size_t bytes) {
  void* block = ::operator new(bytes, kHugeAlignment);
  adviseHugePages(block, bytes);
  return block;
}

void largeBlockFree(void* block) {
  ::operator delete(block, kHugeAlignment);
}

namespace {

#if defined(MAP_ANONYMOUS)
bool isMapped(std::size_t bytes) {
  return bytes >= kZeroedMapBytes;
}

// A fresh anonymous mapping of `bytes` on a 2 MiB boundary: mapped 2 MiB
// longer, then the pages before the boundary and after the block unmapped.
void* mapOnHugeBoundary(std::size_t bytes) {
  const std::size_t span = bytes + kHugePageBytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t kept = (bytes + page - 1) / page * page;
  const std::size_t head = aligned - start, tail = span - head - kept;
  if (head > 0) munmap(mapped, head);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kept), tail);
  return reinterpret_cast<void*>(aligned);
}
#endif

}  // namespace

void* zeroedBlockAllocate(std::size_t bytes) {
#if defined(MAP_ANONYMOUS)
  if (isMapped(bytes)) {
    void* block = mapOnHugeBoundary(bytes);
    adviseHugePages(block, bytes);
    return block;
  }
#endif
  void* block = ::operator new(bytes);
  std::memset(block, 0, bytes);
  return block;
}

void zeroedBlockFree(void* block, std::size_t bytes) {
#if defined(MAP_ANONYMOUS)
  if (isMapped(bytes)) {
    munmap(block, bytes);
    return;
  }
#endif
  ::operator delete(block);
}
