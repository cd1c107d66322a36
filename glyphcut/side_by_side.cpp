// Pages read side by side (--jobs): worker threads read the pages, each in a
// state of its own that writes to streams in memory, while the main thread
// copies every page's output out whole, in the order the pages were given.
// A worker hands the last part of a page, the result image's write, which
// mostly waits for the disk, to a thread of its own and cuts its next page
// meanwhile; it has at most one such write under way.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "reports.h"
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

// A page under way or done: its output, its state while it is read, and
// what it gave.
struct PageSlot {
  std::unique_ptr<MemoryStream> out;
  std::unique_ptr<MemoryStream> err;
  std::unique_ptr<RunState> state;  // from the start of the page to its end
  PageReports reports;              // started at the end of its cut
  bool cut = false;                 // cutPage succeeded
  PageOutcome outcome;
  bool outOfMemory = false;  // its streams or its run found no memory
  bool done = false;
};

// What the workers and the main thread share, behind one lock.
struct SideBySide {
  const RunSettings& run;
  std::span<const PagePlan> plans;
  std::chrono::steady_clock::time_point start;
  std::vector<PageSlot> slots{};
  std::mutex lock{};
  std::condition_variable changed{};  // a page is done
  std::size_t next = 0;               // the next page to start
  std::uint64_t inFlight = 0;         // the memory needs of the pages under way
};

// The first part of a page, outside the lock: its streams and its state with
// the run's settings, and its work up to the result image. A page whose
// streams cannot be had, or that runs out of memory here, is not read.
void cutIntoSlot(SideBySide& shared, std::size_t k) {
  const PagePlan& plan = shared.plans[k];
  PageSlot& slot = shared.slots[k];
  const auto pageStart = plan.first ? shared.start : std::chrono::steady_clock::now();
  try {
    slot.out = std::make_unique<MemoryStream>();
    slot.err = std::make_unique<MemoryStream>();
    if (slot.out->file == nullptr || slot.err->file == nullptr) {
      slot.outOfMemory = true;
      return;
    }
    slot.state = std::make_unique<RunState>(pageState(shared.run, plan));
    slot.state->out = slot.out->file;
    slot.state->err = slot.err->file;
    slot.cut = cutPage(*slot.state, pageStart, slot.reports);
  } catch (const std::bad_alloc&) {
    slot.outOfMemory = true;
  }
}

// The rest of the page: its result image and reports, its streams closed;
// then its memory is given back and it is done.
void saveSlot(SideBySide& shared, std::size_t k, std::uint64_t need) {
  PageSlot& slot = shared.slots[k];
  if (slot.state) {
    slot.outcome.read = savePage(*slot.state, slot.reports, slot.cut);
    slot.outcome.results = std::move(slot.state->results);
    slot.state.reset();
  }
  if (slot.out) slot.out->close();
  if (slot.err) slot.err->close();
  const std::lock_guard guard(shared.lock);
  shared.inFlight -= need;
  slot.done = true;
  shared.changed.notify_all();
}

// A worker: takes the next ready page, waits until its memory need fits
// beside those under way, cuts it, hands its saving to a thread while it
// takes the next, until none is left.
void work(SideBySide& shared) {
  std::jthread saving;  // declared first: joined once the lock below is let go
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
    cutIntoSlot(shared, k);
    if (saving.joinable()) saving.join();
    try {
      saving = std::jthread([&shared, k, need] { saveSlot(shared, k, need); });
    } catch (const std::system_error&) {
      saveSlot(shared, k, need);  // no thread to be had: saved here
    }
    guard.lock();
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

std::vector<PageOutcome> readSideBySide(const RunSettings& run, std::span<const PagePlan> plans,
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
