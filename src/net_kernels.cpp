// The hot loops of the network library. The matrices are stored column by
// column, so a column k holds the weights of input k into every neuron j.
#include "net_kernels.h"

#include <cmath>

namespace {

// Neurons summed together: their running sums stay in registers (or at worst
// in one cache line group) while the loop walks down the inputs.
constexpr int kBlock = 64;

float sigmoidOfSum(double s) {
  const float net = static_cast<float>(s);
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(net)) + 1.0));
}

}  // namespace

void netKernelForward(const NetMatrix& w, const float* x, float* y) {
  const int neurons = w.rows - 1;
  const int inputs = w.cols - 1;
  const float* bias = w.v.data() + static_cast<std::size_t>(inputs) * w.stride;
  for (int j0 = 0; j0 < neurons; j0 += kBlock) {
    const int count = neurons - j0 < kBlock ? neurons - j0 : kBlock;
    double acc[kBlock] = {};
    for (int k = 0; k < inputs; ++k) {
      const float* column = w.v.data() + static_cast<std::size_t>(k) * w.stride + j0;
      const double xk = x[k];
      for (int j = 0; j < count; ++j) acc[j] += static_cast<double>(column[j]) * xk;
    }
    for (int j = 0; j < count; ++j) {
      y[j0 + j] = sigmoidOfSum(acc[j] + static_cast<double>(bias[j0 + j]));
    }
  }
}

void netKernelHiddenErrors(const NetMatrix& w, const float* above, const float* y, float* e) {
  const int upper = w.rows - 1;
  const int lower = w.cols - 1;
  for (int i = 0; i < lower; ++i) {
    const float* column = w.v.data() + static_cast<std::size_t>(i) * w.stride;
    double s = 0.0;
    for (int j = 0; j < upper; ++j)
      s += static_cast<double>(column[j]) * static_cast<double>(above[j]);
    const double yd = y[i];
    e[i] = static_cast<float>((yd * (1.0 - yd)) * s);
  }
}

void netKernelUpdate(NetMatrix& w, const NetChanges& changes, float rate) {
  const int neurons = w.rows - 1;
  const float* terms = changes.terms.data();
  for (int k = 0; k < w.cols; ++k) {
    float* column = w.v.data() + static_cast<std::size_t>(k) * w.stride;
    const float input = changes.inputs[static_cast<std::size_t>(k)];
    for (int j = 0; j < neurons; ++j) column[j] = column[j] + rate * (terms[j] * input);
    column[neurons] = column[neurons] + rate * 0.0f;
  }
}
