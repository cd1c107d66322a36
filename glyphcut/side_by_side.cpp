// Pages read side by side (--jobs): worker threads read the pages, each in a
// state of its own that writes to streams in memory, while the main thread
// copies every page's output out whole, in the order the pages were given.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "run_pages.h"

namespace glyphcut {

namespace {

// A stream whose bytes stay in memory (open_memstream) until they are copied out.
struct MemoryStream {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* file = nullptr;

  MemoryStream() : file(open_memstream(&bytes, &size)) {}
  ~MemoryStream() {
    close();
    std::free(bytes);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // Ends the stream: `bytes` and `size` are then final.
  void close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }
};

// A page under way or done: its output and what it gave.
struct PageSlot {
  std::unique_ptr<MemoryStream> out;
  std::unique_ptr<MemoryStream> err;
  PageOutcome outcome;
  bool outOfMemory = false;  // its streams or its run found no memory
  bool done = false;
};

// What the workers and the main thread share, behind one lock.
struct SideBySide {
  const RunState& run;
  std::span<const PagePlan> plans;
  std::chrono::steady_clock::time_point start;
  std::vector<PageSlot> slots{};
  std::mutex lock{};
  std::condition_variable changed{};  // a page is done
  std::size_t next = 0;               // the next page to start
  std::uint64_t inFlight = 0;         // the memory needs of the pages under way
};

// Reads one page into its slot, outside the lock. A page whose streams
// cannot be had, or that runs out of memory on the way, is not read.
void readIntoSlot(SideBySide& shared, std::size_t k) {
  const PagePlan& plan = shared.plans[k];
  PageSlot& slot = shared.slots[k];
  const auto pageStart = plan.first ? shared.start : std::chrono::steady_clock::now();
  try {
    slot.out = std::make_unique<MemoryStream>();
    slot.err = std::make_unique<MemoryStream>();
    if (slot.out->file == nullptr || slot.err->file == nullptr) {
      slot.outOfMemory = true;
    } else {
      slot.outcome = readPlannedPage(shared.run, plan, slot.out->file, slot.err->file, pageStart);
    }
  } catch (const std::bad_alloc&) {
    slot.outcome = {};
    slot.outOfMemory = true;
  }
  if (slot.out) slot.out->close();
  if (slot.err) slot.err->close();
}

// A worker: takes the next ready page, waits until its memory need fits
// beside those under way, reads it, and takes the next, until none is left.
void work(SideBySide& shared) {
  std::unique_lock guard(shared.lock);
  for (;;) {
    while (shared.next < shared.plans.size() && !shared.plans[shared.next].ready) ++shared.next;
    if (shared.next >= shared.plans.size()) return;
    const std::size_t k = shared.next++;
    const std::uint64_t need = shared.plans[k].memoryNeed;
    shared.changed.wait(guard, [&] {
      return shared.inFlight == 0 || shared.inFlight + need <= shared.run.memoryBudget;
    });
    shared.inFlight += need;
    guard.unlock();
    readIntoSlot(shared, k);
    guard.lock();
    shared.inFlight -= need;
    shared.slots[k].done = true;
    shared.changed.notify_all();
  }
}

void copyOut(const std::unique_ptr<MemoryStream>& stream, std::FILE* to) {
  if (stream && stream->size > 0) std::fwrite(stream->bytes, 1, stream->size, to);
  std::fflush(to);
}

// Copies each page's output out once it is done, in the order of the pages.
void printInOrder(SideBySide& shared) {
  for (std::size_t k = 0; k < shared.slots.size(); ++k) {
    PageSlot& slot = shared.slots[k];
    {
      std::unique_lock guard(shared.lock);
      shared.changed.wait(guard, [&] { return slot.done; });
    }
    copyOut(slot.out, shared.run.out);
    copyOut(slot.err, shared.run.err);
    if (slot.outOfMemory) {
      std::fprintf(shared.run.err, "glyphcut: memoria insuficiente para ler %s\n",
                   shared.plans[k].path.c_str());
    }
    slot.out.reset();
    slot.err.reset();
  }
}

}  // namespace

std::vector<PageOutcome> readSideBySide(const RunState& run, std::span<const PagePlan> plans,
                                        int jobs, std::chrono::steady_clock::time_point start) {
  SideBySide shared{.run = run, .plans = plans, .start = start};
  shared.slots.resize(plans.size());
  std::size_t ready = 0;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    shared.slots[k].done = !plans[k].ready;
    ready += plans[k].ready ? 1 : 0;
  }
  const std::size_t workers = std::min(ready, static_cast<std::size_t>(jobs));
  {
    std::vector<std::jthread> threads;
    try {
      for (std::size_t w = 0; w < workers; ++w) threads.emplace_back([&shared] { work(shared); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: those there are read every page.
    }
    if (threads.empty()) work(shared);
    printInOrder(shared);
  }
  std::vector<PageOutcome> outcomes;
  for (PageSlot& slot : shared.slots) outcomes.push_back(std::move(slot.outcome));
  return outcomes;
}

}  // namespace glyphcut
