// Python's Pillow, the image tool that the tests use as an independent writer
// and reader of image files.
#pragma once

#include <filesystem>
#include <string>

#include "test_support.h"

namespace pillow {

// The first Python that has Pillow, or "" when none has.
inline std::string python() {
  for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (!std::filesystem::exists(candidate)) continue;
    if (testsupport::runProgram(candidate, {"-c", "import PIL"}, "", ".").exitCode == 0)
      return candidate;
  }
  return "";
}

}  // namespace pillow
