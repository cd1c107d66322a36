// The plain reference trainer: the network library's arithmetic written the
// straightforward way, with full change matrices, one neuron's sum after
// another and a separate update pass. The exactness tests hold the library
// against it float for float, and the benchmarks measure the library's speed
// against it.
#pragma once

#include <vector>

#include "neuralnet.h"

struct PlainNet {
  std::vector<int> sizes;                             // neurons per layer
  std::vector<std::vector<float>> y;                  // activations [layer][neuron]
  std::vector<std::vector<float>> e;                  // error terms [layer][neuron], e[0] unused
  std::vector<std::vector<std::vector<float>>> w, d;  // weights, changes [pair][row j][column k]
};

// All zero; every pair has its extra row j = sizes[i+1] and bias column k = sizes[i].
PlainNet plainCreate(const std::vector<int>& sizes);
// The draws of netRandomize from the library's generator, in its order.
void plainRandomize(PlainNet& p);
// The values of a library network: activations, error terms, weights, changes.
PlainNet plainCopyOf(const NeuralNet& net);

// Every layer from the one below: the sum over k ascending in double, the bias
// weight last, rounded to float, then 1 / (exp(-net) + 1) in double.
void plainForward(PlainNet& p);
// The changes of pair `pair` from the error terms above: e * y, and e for the bias.
void plainChanges(PlainNet& p, int pair);
// The error terms of hidden layer r from the layer above, then the changes of pair r - 1.
void plainHidden(PlainNet& p, int r);
// The error terms of the output layer against `target`, then of every hidden layer down.
void plainBackprop(PlainNet& p, const float* target);
// w = w + rate * d for every weight, the extra rows included.
void plainUpdate(PlainNet& p, float rate);
// Input, forward pass, backpropagation, update.
void plainTrainStep(PlainNet& p, const float* input, const float* target, float rate);
