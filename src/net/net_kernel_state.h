// What the network kernels remember of one weight matrix between passes, and
// the scratch of their passes. Only the kernels and the record's owner see it.
//
// The kernels remember which columns hold only ordinary values (no -0, no
// infinity, no NaN): such a column adds nothing to a sum when its input is 0,
// and an update with input 0 leaves it as it is, so those passes skip it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "neuralnet.h"

struct NetKernelState {
  std::vector<std::uint8_t> ordinary;  // per column: 1 when it holds no -0, infinity or NaN
  double largest = 0.0;                // at least the largest |weight| of the ordinary columns
  bool ordinaryKnown = false;          // whether `ordinary` and `largest` describe v
  // A copy by rows of the neuron rows, kept for the error terms of the layer
  // below when the pair has few rows: w(j, k) at byRows[j * rowStride + k].
  std::vector<float, CacheLineAllocator<float>> byRows;
  int rowStride = 0;                // cols rounded up to 16; the padding stays 0
  bool rowsKnown = false;           // whether byRows holds the values of v
  std::vector<int> visit;           // scratch: the columns a pass works on
  std::vector<double> visitInputs;  // scratch: their inputs (or the terms above) as doubles
  std::vector<double, CacheLineAllocator<double>> sums;  // scratch: a pass's sums, stride per input
  std::vector<float, CacheLineAllocator<float>> rowFactors;  // scratch: an update's factor per row
  // Scratch: the inputs of an update of byRows, rowStride of them, 0 after cols.
  std::vector<float, CacheLineAllocator<float>> paddedInputs;
};

// The kernels' memory of w, made empty (nothing known) when w has none.
inline NetKernelState& kernelState(NetMatrix& w) {
  if (!w.kernels.state) w.kernels.state = std::make_unique<NetKernelState>();
  return *w.kernels.state;
}
