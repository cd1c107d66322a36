// The main of every test program: GLYPH_SIMD chooses the instruction set of
// the tests that do not run on each one in turn, as it does for the programs.
#include <gtest/gtest.h>

#include "simd_choice.h"
#include "simd_setting.h"

int main(int argc, char** argv) {
  if (!simdChooseFromEnvironment()) return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
