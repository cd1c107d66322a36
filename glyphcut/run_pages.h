// The pages of a run as the checks before the prompt leave them, and how
// they are read: one after another, or side by side (--jobs), each page's
// console output whole and in the order the pages were given.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

// One page of the run.
struct PagePlan {
  std::string path;              // as given
  std::string sampleDir;         // its sample folder, ending in '/'
  std::string tag;               // its RunState::pageTag
  std::string review;            // its review picture's file; "" without --review
  std::uint64_t memoryNeed = 0;  // what its run holds at its peak (pageFitsMemoryBudget)
  bool ready = false;            // every check before the prompt passed
  bool first = false;            // the first ready page: its time counts from the run's start
};

// What reading a page gave.
struct PageOutcome {
  bool read = false;                 // runPage succeeded
  std::vector<PageResults> results;  // its results for the table, when one was asked for
};

// A state of its own for the page of `plan`: the run's settings, and the
// page's paths, sample folder, tag and review file from its plan (a network
// asked for stays the page's network).
RunState pageState(const RunSettings& run, const PagePlan& plan);

// Reads the ready pages on up to `jobs` threads, each in a state of its own
// whose output goes to streams in memory; the main thread copies each page's
// output to run.out and run.err once the pages before it are out, so that
// the console shows every page whole, in the order given. A page starts
// only while the memory needs of the pages under way, its own included, stay
// within run.memoryBudget (or when no other is under way). One outcome per
// plan; a plan that is not ready gives one that was not read.
std::vector<PageOutcome> readSideBySide(const RunSettings& run, std::span<const PagePlan> plans,
                                        int jobs, std::chrono::steady_clock::time_point start);

}  // namespace glyphcut
