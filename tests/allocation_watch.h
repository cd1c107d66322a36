// The largest single block that the test program asked for since the last
// reset, so that a test can tell that a hostile header did not get the
// gigabytes it claims. Every C++ allocation passes through the replaced
// operator new of allocation_watch.cpp, the image store's buffers included.
#pragma once

#include <cstddef>

namespace allocationwatch {

void reset();
std::size_t largestBlock();

}  // namespace allocationwatch
