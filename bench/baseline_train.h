// The plain training step the speed of the library is measured against: every
// per-layer array and every matrix row of one uniform width W, one neuron's
// sum after another, the weight changes stored in full, a separate update pass.
// Same arithmetic as the library, so both hold the same weights after the same steps.
#pragma once

#include <vector>

struct BaselineNet {
  int layers = 0;                                        // L, the input layer included
  std::vector<int> sizes;                                // neurons per layer
  int width = 0;                                         // W: the largest size plus 1
  std::vector<std::vector<float>> outputs;               // L rows of W activations
  std::vector<std::vector<float>> errors;                // L rows of W error terms
  std::vector<std::vector<std::vector<float>>> weights;  // [pair][row j][column k], W x W
  std::vector<std::vector<std::vector<float>>> deltas;   // weight changes, same shape
};

BaselineNet baselineCreate(const std::vector<int>& sizes);
// Draws from the library's generator in the library's order.
void baselineRandomize(BaselineNet& net);
void baselineTrainStep(BaselineNet& net, const float* input, const float* target, float rate);
