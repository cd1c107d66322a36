// The fixture of the tests that run once for every instruction set this
// processor runs: Highway's, which restricts dispatch to one target for each
// test, and after each test back to the choice of GLYPH_SIMD.
#pragma once

#include <hwy/tests/hwy_gtest.h>

#include "simd_choice.h"
#include "simd_setting.h"

namespace simdtest {

class PerTarget : public hwy::TestWithParamTarget {
 protected:
  void TearDown() override {
    hwy::TestWithParamTarget::TearDown();
    simdChooseFromEnvironment();
  }
};

}  // namespace simdtest
