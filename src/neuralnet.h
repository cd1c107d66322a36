// The neural network library: a fully connected multilayer perceptron of
// sigmoid units, its pseudo-random source, creation, forward evaluation,
// backpropagation training and its two network files.
//
// Status codes of the operations: 0 success; -2 network (or sizes, or target)
// missing; -1 argument out of range or malformed input; -3 a file that cannot
// be opened (or, in netSave, written).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The weights (or weight changes) of one layer pair i: element (j, k) joins
// neuron k of layer i (k = sizes[i] is the bias column, input fixed at 1) to
// neuron j of layer i + 1 (j = sizes[i+1] is the extra row, which belongs to
// no neuron). One contiguous block; see neuralnet.cpp for the orientation.
struct NetMatrix {
  int rows = 0;          // sizes[i+1] + 1
  int cols = 0;          // sizes[i] + 1
  std::vector<float> v;  // rows * cols values
  float& operator()(int j, int k);
  float operator()(int j, int k) const;
};

struct NeuralNet {
  int layers = 0;                           // L, the input layer included
  const int* sizes = nullptr;               // neurons per layer; the caller's array, kept by reference
  std::vector<int> ownedSizes;              // netLoad's sizes array, which `sizes` then points to
  std::vector<std::vector<float>> outputs;  // outputs[i][k]: activation; outputs[0] is the input
  std::vector<NetMatrix> weights;           // weights[i](j, k), i = 0 .. L-2
  std::vector<NetMatrix> deltas;            // weight changes of the last backpropagation
  std::vector<std::vector<float>> errors;   // errors[i][k]: error terms, i >= 1
};

// A network belongs to whoever holds this handle; it is released with it.
using NetPtr = std::unique_ptr<NeuralNet>;

// ---------------------------------------------------------------------------
// Pseudo-random source shared by the whole program; state 1 at start.

void randSeed(std::uint32_t seed);
int randNext();  // state = state * 214013 + 2531011 (mod 2^32); (state >> 16) & 32767
float rand01();  // randNext() / 32767: 0 .. 1, both ends included

// ---------------------------------------------------------------------------
// Create and initialise.

// Allocates a network of `layers` layers with the caller's `sizes` (kept by
// reference: it must outlive the network unchanged). Array contents are
// undefined until netRandomize or netLoad. -2 when sizes is missing; -1 for
// layers < 1, a size < 1 or sizes too large to allocate. Nothing is stored in
// `destination` on failure.
int netCreate(NetPtr& destination, int layers, const int* sizes);

// Random weights in 0 .. 1/sizes[i] (pairs from the top down, rows, columns),
// weight changes 0, then random activations (layers from the input up).
int netRandomize(NeuralNet* net);

// ---------------------------------------------------------------------------
// Forward evaluation and reading outputs.

int netSetInput(NeuralNet* net, int count, const float* input);
int netForwardLayer(NeuralNet* net, int r);
int netForward(NeuralNet* net);
int netEvaluate(NeuralNet* net, int count, const float* input);  // always 0
// A copy of the output layer's activations, owned by the caller.
int netOutputs(const NeuralNet* net, std::vector<float>& destination, int& length);
// Prints " k:ddd " per output (activation * 1000, truncated, at least 3 digits)
// and "\n"; returns the index of the largest output (-1 without a network).
int netPrintOutputs(const NeuralNet* net);
// Squared error against target divided by the number of layers (-1 without a network).
float netError(const NeuralNet* net, const float* target);
float netDot(int n, const float* a, const float* b);
float sigmoid(float x);

// ---------------------------------------------------------------------------
// Backpropagation.

float sigmoidSlope(float y);  // y * (1 - y)
int netOutputDeltas(NeuralNet* net, const float* target, int count);
int netHiddenDeltas(NeuralNet* net, int r);
int netBackprop(NeuralNet* net, const float* target, int count);
int netUpdateWeights(NeuralNet* net, float rate);
int netTrainStep(NeuralNet* net, int inputCount, const float* input, int targetCount,
                 const float* target, float rate);

// ---------------------------------------------------------------------------
// Network files: "<base>.nnt" (text descriptor) and "<base>.bin" (raw
// little-endian floats: activations, then pairs from the top down, every row
// including the extra row).

int netSave(const char* baseName, const NeuralNet* net);
int netLoad(const char* baseName, NetPtr& destination);
