// The plain training step, written the straightforward way.
#include "baseline_train.h"

#include <cmath>

#include "neuralnet.h"

// Trains a fully connected sigmoid network by gradient descent on one sample at a time. A net is
// created, then randomized, then stepped: each step copies the input into layer 0, runs forward,
// derives error terms from the top layer down and finally adds the stored changes to the weights.
// Column sizes[i] of each row in pair i holds the bias, which is why the width is the largest size
// plus 1.
BaselineNet baselineCreate(const std::vector<int>& sizes) {
  BaselineNet net;
  net.layers = static_cast<int>(sizes.size());
  net.sizes = sizes;
  int largest = 0;
  for (int s : sizes) {
    if (s > largest) largest = s;
  }
  net.width = largest + 1;
  const auto w = static_cast<std::size_t>(net.width);
  net.outputs.assign(sizes.size(), std::vector<float>(w));
  net.errors.assign(sizes.size(), std::vector<float>(w));
  net.weights.assign(sizes.size() - 1, std::vector<std::vector<float>>(w, std::vector<float>(w)));
  net.deltas = net.weights;
  return net;
}

void baselineRandomize(BaselineNet& net) {
  for (int i = net.layers - 2; i >= 0; --i) {
    // The row at j == sizes[i + 1] feeds no neuron but still takes draws, so skipping it would
    // shift every later value: 400-300-10 draws 11 x 301, then 301 x 401.
    for (int j = 0; j <= net.sizes[i + 1]; ++j) {
      for (int k = 0; k <= net.sizes[i]; ++k) {
        net.weights[i][j][k] = static_cast<float>(static_cast<double>(rand01()) / net.sizes[i]);
        net.deltas[i][j][k] = 0.0f;
      }
    }
  }
  for (int i = 0; i < net.layers; ++i) {
    for (int k = 0; k < net.sizes[i]; ++k) net.outputs[i][k] = rand01();
  }
}

namespace {

double dot(int n, const float* a, const float* b) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += static_cast<double>(a[k]) * static_cast<double>(b[k]);
  return s;
}

void forward(BaselineNet& net) {
  for (int r = 1; r < net.layers; ++r) {
    const int n = net.sizes[r - 1];
    for (int j = 0; j < net.sizes[r]; ++j) {
      const std::vector<float>& row = net.weights[r - 1][j];
      const double s = dot(n, net.outputs[r - 1].data(), row.data()) + static_cast<double>(row[n]);
      // The sum is kept in double and narrowed to float before the sigmoid; moving the rounding
      // can change the result's last bits.
      const float x = static_cast<float>(s);
      net.outputs[r][j] = static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
    }
  }
}

void storeChanges(BaselineNet& net, int pair, int neuron) {
  const float e = net.errors[pair + 1][neuron];
  const int n = net.sizes[pair];
  std::vector<float>& row = net.deltas[pair][neuron];
  for (int k = 0; k < n; ++k) row[k] = e * net.outputs[pair][k];
  // The bias acts as a weight on a constant input of 1, so its change is the bare error term.
  row[n] = e;
}

void backprop(BaselineNet& net, const float* target) {
  const int o = net.layers - 1;
  for (int i = 0; i < net.sizes[o]; ++i) {
    const double y = net.outputs[o][i];
    // With y = 0.5 and target 1 the term is 0.25 * 0.5 = 0.125, positive, so update adds it to
    // raise the output.
    net.errors[o][i] = static_cast<float>((y * (1.0 - y)) * (static_cast<double>(target[i]) - y));
    storeChanges(net, o - 1, i);
  }
  // Each layer needs the finished errors of the one above, and the weights must still be the ones
  // forward used, hence update comes last.
  for (int r = o - 1; r >= 1; --r) {
    for (int i = 0; i < net.sizes[r]; ++i) {
      double s = 0.0;
      for (int j = 0; j < net.sizes[r + 1]; ++j) {
        s += static_cast<double>(net.weights[r][j][i]) * static_cast<double>(net.errors[r + 1][j]);
      }
      const double y = net.outputs[r][i];
      net.errors[r][i] = static_cast<float>((y * (1.0 - y)) * s);
      storeChanges(net, r - 1, i);
    }
  }
}

void update(BaselineNet& net, float rate) {
  for (int i = net.layers - 2; i >= 0; --i) {
    for (int j = 0; j <= net.sizes[i + 1]; ++j) {
      std::vector<float>& w = net.weights[i][j];
      const std::vector<float>& d = net.deltas[i][j];
      for (int k = 0; k <= net.sizes[i]; ++k) w[k] = w[k] + rate * d[k];
    }
  }
}

}  // namespace

void baselineTrainStep(BaselineNet& net, const float* input, const float* target, float rate) {
  for (int k = 0; k < net.sizes[0]; ++k) net.outputs[0][k] = input[k];
  forward(net);
  backprop(net, target);
  update(net, rate);
}
