// The largest single block that the test program asks for while a Watch
// lives, so that a test can tell that a hostile header did not get the
// gigabytes it claims. Every C++ allocation passes through the replaced
// operator new of allocation_watch.cpp, the image store's buffers included;
// it notes sizes only while a Watch lives, so that what the other tests of
// the program allocate never counts.
#pragma once

#include <cstddef>

namespace allocationwatch {

// Notes the blocks asked for, on any thread, from its making to its end; one at a time.
struct Watch {
  Watch();
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  // The largest block asked for since it was made.
  std::size_t largestBlock() const;
};

}  // namespace allocationwatch
