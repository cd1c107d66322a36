// The main of every test program: GLYPH_SIMD chooses the instruction set of
// the tests that do not run on each one in turn, as it does for the programs.
// Death tests run in the threadsafe style: a test program holds many tests,
// and a death test cannot know that no thread of an earlier one still runs
// when it forks.
#include <gtest/gtest.h>

#include "simd_choice.h"
#include "simd_setting.h"

int main(int argc, char** argv) {
  if (!simdChooseFromEnvironment()) return 1;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
