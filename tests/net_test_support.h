// Helpers of the network library's tests: a network of given sizes and the
// comparison of floats bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "neuralnet.h"

namespace nettest {

inline const float kInf = std::numeric_limits<float>::infinity();
inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The same float, NaN counting as equal to NaN (their payloads may differ).
inline bool sameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// A network of these sizes (kept by reference: `sizes` must outlive it), all 0.
inline NetPtr makeNet(const std::vector<int>& sizes) {
  NetPtr net;
  EXPECT_EQ(netCreate(net, static_cast<int>(sizes.size()), sizes.data()), kNetOk);
  return net;
}

}  // namespace nettest
