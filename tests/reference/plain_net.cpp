// The plain reference trainer, one loop per formula.
#include "plain_net.h"

#include <algorithm>
#include <cmath>

PlainNet plainCreate(const std::vector<int>& sizes) {
  PlainNet p;
  p.sizes = sizes;
  for (int s : sizes) {
    p.y.emplace_back(static_cast<std::size_t>(s), 0.0f);
    p.e.emplace_back(static_cast<std::size_t>(s), 0.0f);
  }
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    const std::vector<std::vector<float>> zero(static_cast<std::size_t>(sizes[i + 1]) + 1,
                                               std::vector<float>(sizes[i] + 1, 0.0f));
    p.w.push_back(zero);
    p.d.push_back(zero);
  }
  return p;
}

void plainRandomize(PlainNet& p) {
  // Pairs are drawn from the last to the first. Each draw takes the next number of the generator,
  // so any other order gives every weight a different value. Testing before decrementing lets the
  // unsigned index stop after pair 0.
  for (std::size_t i = p.w.size(); i-- > 0;) {
    for (std::vector<float>& row : p.w[i]) {
      // The extra row and the bias column draw too. Skipping them would shift all later draws,
      // those of the activations included.
      for (float& weight : row)
        weight = static_cast<float>(static_cast<double>(rand01()) / p.sizes[i]);
    }
    for (std::vector<float>& row : p.d[i]) std::fill(row.begin(), row.end(), 0.0f);
  }
  for (std::vector<float>& layer : p.y) {
    for (float& activation : layer) activation = rand01();
  }
}

PlainNet plainCopyOf(const NeuralNet& net) {
  PlainNet p = plainCreate(std::vector<int>(net.sizes, net.sizes + net.layers));
  p.y = net.outputs;
  p.e = net.errors;
  for (std::size_t i = 0; i < p.w.size(); ++i) {
    for (std::size_t j = 0; j < p.w[i].size(); ++j) {
      for (std::size_t k = 0; k < p.w[i][j].size(); ++k) {
        p.w[i][j][k] = net.weights[i](static_cast<int>(j), static_cast<int>(k));
        p.d[i][j][k] = net.deltas[i](static_cast<int>(j), static_cast<int>(k));
      }
    }
  }
  return p;
}

void plainForward(PlainNet& p) {
  for (std::size_t r = 1; r < p.sizes.size(); ++r) {
    // The count of neurons below is also the index of the bias column, read after the loop.
    const int n = p.sizes[r - 1];
    for (int j = 0; j < p.sizes[r]; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) {
        s += static_cast<double>(p.w[r - 1][j][k]) * static_cast<double>(p.y[r - 1][k]);
      }
      s += static_cast<double>(p.w[r - 1][j][n]);
      // The sum is narrowed to float before the exponential, and passing the double straight on
      // could change the last bits of the result. A sum of 0 gives 1 / (1 + 1) = 0.5.
      const float net = static_cast<float>(s);
      p.y[r][j] = static_cast<float>(1.0 / (std::exp(-static_cast<double>(net)) + 1.0));
    }
  }
}

void plainChanges(PlainNet& p, int pair) {
  const int below = p.sizes[pair];
  for (int j = 0; j < p.sizes[pair + 1]; ++j) {
    for (int k = 0; k < below; ++k) p.d[pair][j][k] = p.e[pair + 1][j] * p.y[pair][k];
    p.d[pair][j][below] = p.e[pair + 1][j];
  }
}

void plainHidden(PlainNet& p, int r) {
  for (int i = 0; i < p.sizes[r]; ++i) {
    double s = 0.0;
    for (int j = 0; j < p.sizes[r + 1]; ++j) {
      // Column i of the pair above holds the weights leaving neuron i. They still have their
      // values from the forward pass, because plainUpdate runs only after all error terms exist.
      s += static_cast<double>(p.w[r][j][i]) * static_cast<double>(p.e[r + 1][j]);
    }
    const double y = p.y[r][i];
    p.e[r][i] = static_cast<float>((y * (1.0 - y)) * s);
  }
  plainChanges(p, r - 1);
}

void plainBackprop(PlainNet& p, const float* target) {
  const int o = static_cast<int>(p.sizes.size()) - 1;
  for (int i = 0; i < p.sizes[o]; ++i) {
    const double y = p.y[o][i];
    // With y = 0.5 and a target of 1 the term is 0.25 * 0.5 = 0.125.
    p.e[o][i] = static_cast<float>((y * (1.0 - y)) * (static_cast<double>(target[i]) - y));
  }
  plainChanges(p, o - 1);
  // Downwards, since each hidden layer reads the error terms of the layer above it.
  for (int r = o - 1; r >= 1; --r) plainHidden(p, r);
}

void plainUpdate(PlainNet& p, float rate) {
  for (std::size_t i = p.w.size(); i-- > 0;) {
    for (std::size_t j = 0; j < p.w[i].size(); ++j) {
      for (std::size_t k = 0; k < p.w[i][j].size(); ++k) {
        // plainChanges does not write the extra row, so changes that plainCopyOf brought in there
        // are added again at each step.
        p.w[i][j][k] = p.w[i][j][k] + rate * p.d[i][j][k];
      }
    }
  }
}

void plainTrainStep(PlainNet& p, const float* input, const float* target, float rate) {
  std::copy(input, input + p.sizes[0], p.y[0].begin());
  plainForward(p);
  plainBackprop(p, target);
  plainUpdate(p, rate);
}
