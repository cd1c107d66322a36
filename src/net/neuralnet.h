// The neural network library: a fully connected multilayer perceptron of
// sigmoid units, its pseudo-random source, creation, forward evaluation,
// backpropagation training and its two network files.
//
// Arithmetic (the same in every build): each neuron's weighted sum runs over
// k ascending in double, the bias weight added last, and is rounded to float
// before the sigmoid, which works in double. Error terms are formed in double
// and rounded to float; a weight change is the float product of an error term
// and an activation; an update is w + rate * change in float.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Allocator for the weight blocks: 64-byte aligned, so that every column of a
// matrix starts on a cache line and the hot loops use aligned vector loads.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const {
    return true;
  }
};

// What the network kernels remember of one matrix between passes: which
// columns hold only ordinary values, a copy by rows, their scratch. Its
// contents are the library's own (net_kernel_state.h).
struct NetKernelState;

// The owner of a matrix's NetKernelState: empty at first, after a copy and
// after a write through NetMatrix::operator(); the next pass builds it again.
struct NetKernelMemory {
  std::unique_ptr<NetKernelState> state;
  NetKernelMemory();
  NetKernelMemory(const NetKernelMemory&);
  NetKernelMemory(NetKernelMemory&&) noexcept;
  NetKernelMemory& operator=(const NetKernelMemory&);
  NetKernelMemory& operator=(NetKernelMemory&&) noexcept;
  ~NetKernelMemory();
};

// The weights of one layer pair i: element (j, k) joins neuron k of layer i
// (k = sizes[i] is the bias column, input fixed at 1) to neuron j of layer i+1
// (j = sizes[i+1] is the extra row, which belongs to no neuron). One block,
// stored column by column (k-major), so that the forward pass sums many
// neurons j at once, each over its own ascending k.
//
// Write weights through operator(): it makes the kernels forget what they
// remember of the values (a write straight into v is not seen).
struct NetMatrix {
  int rows = 0;    // sizes[i+1] + 1
  int cols = 0;    // sizes[i] + 1
  int stride = 0;  // distance between columns: rows rounded up to 16; the padding stays 0
  std::vector<float, CacheLineAllocator<float>> v;  // (j, k) at v[k * stride + j]
  NetKernelMemory kernels;                          // the kernels' memory of v
  float& operator()(int j, int k) {
    if (kernels.state) kernels = NetKernelMemory();
    return v[static_cast<std::size_t>(k) * stride + j];
  }
  float operator()(int j, int k) const { return v[static_cast<std::size_t>(k) * stride + j]; }
};

// The weight changes of one layer pair, held as their two factors: change (j, k)
// is the float product terms[j] * inputs[k] for the neuron rows j < rows - 1, and
// 0 on the extra row. Backpropagation always writes every neuron row of a pair
// at once, so this form holds exactly the floats a full matrix would.
struct NetChanges {
  int rows = 0;               // sizes[i+1] + 1, as in the weights
  int cols = 0;               // sizes[i] + 1
  std::vector<float> terms;   // rows - 1 error terms of the neurons above (0 when cleared)
  std::vector<float> inputs;  // cols values: the activations below, then 1 (0 when cleared)
  float operator()(int j, int k) const {
    return j < rows - 1 ? terms[static_cast<std::size_t>(j)] * inputs[static_cast<std::size_t>(k)]
                        : 0.0f;
  }
};

struct NeuralNet {
  int layers = 0;               // L, the input layer included
  const int* sizes = nullptr;   // neurons per layer; the caller's array, kept by reference
  std::vector<int> ownedSizes;  // netLoad's sizes array, which `sizes` then points to
  std::vector<std::vector<float>> outputs;  // outputs[i][k]: activation; outputs[0] is the input
  std::vector<NetMatrix> weights;           // weights[i](j, k), i = 0 .. L-2
  std::vector<NetChanges> deltas;           // deltas[i](j, k): changes of the last backpropagation
  std::vector<std::vector<float>> errors;   // errors[i][k]: error terms, i >= 1 (errors[0] unused)
};

// A network belongs to whoever holds this handle; it is released with it.
using NetPtr = std::unique_ptr<NeuralNet>;

// Status codes of the operations. The integers are part of the interface:
// callers may compare them as numbers.
enum NetStatus : int {
  kNetOk = 0,
  kNetOutOfRange = -1,  // an argument out of range, a malformed file, memory that cannot be had
  kNetMissing = -2,     // the network (or the sizes, or the target) is missing
  kNetFileError = -3,   // a file that cannot be opened (or, in netSave, written completely)
};

// ---------------------------------------------------------------------------
// Pseudo-random source shared by the whole program; state 1 at start.

void randSeed(std::uint32_t seed);
int randNext();  // state = state * 214013 + 2531011 (mod 2^32); (state >> 16) & 32767
float rand01();  // randNext() / 32767: 0 .. 1, both ends included

// ---------------------------------------------------------------------------
// Create and initialise.

// Allocates a network of `layers` layers with the caller's `sizes` (kept by
// reference: it must outlive the network unchanged). Activations, weights,
// changes and error terms start at 0; netRandomize or netLoad give them their
// values. kNetMissing when sizes is missing; kNetOutOfRange for layers < 1, a size < 1 or sizes too
// large to allocate (more than 2^28 stored values, each layer's records and
// heap blocks counted as values of the same bytes, or memory that cannot be
// had). Nothing is stored in `destination` on failure.
int netCreate(NetPtr& destination, int layers, const int* sizes);

// Random weights in 0 .. 1/sizes[i] (pairs from the top down, rows, columns),
// weight changes 0, then random activations (layers from the input up).
int netRandomize(NeuralNet* net);

// ---------------------------------------------------------------------------
// Forward evaluation and reading outputs.

int netSetInput(NeuralNet* net, int count, const float* input);
int netForwardLayer(NeuralNet* net, int r);  // kNetOutOfRange for r == 0 (tested first) or r >= L
int netForward(NeuralNet* net);
int netEvaluate(NeuralNet* net, int count, const float* input);  // always kNetOk
// Evaluates `count` inputs of n values each, in order, several at a time; the
// output layer of input b goes to outputsOut[b * top .. ] (top: the output layer's
// size), the very floats netEvaluate gives, and the activations end as those of
// the last input. kNetOutOfRange, nothing changed, for count < 0, n != sizes[0] or a missing array.
int netEvaluateMany(NeuralNet* net, int count, const float* const* inputs, int n,
                    float* outputsOut);
// A copy of the output layer's activations, owned by the caller.
int netOutputs(const NeuralNet* net, std::vector<float>& destination, int& length);
// Prints " k:ddd " per output (activation * 1000, truncated, at least 3 digits)
// and "\n"; returns the index of the largest output (-1, nothing printed, without a network).
int netPrintOutputs(const NeuralNet* net);
// The line that netPrintOutputs prints ("" without a network).
std::string netOutputsLine(const NeuralNet* net);
// Squared error against target divided by the number of layers (-1 without a network or target).
float netError(const NeuralNet* net, const float* target);
float netDot(int n, const float* a, const float* b);  // sum accumulated in double, then rounded
float sigmoid(float x);

// ---------------------------------------------------------------------------
// Backpropagation.

float sigmoidSlope(float y);  // y * (1 - y)
// kNetOutOfRange also for a network of fewer than two layers.
int netOutputDeltas(NeuralNet* net, const float* target, int count);
// kNetOutOfRange, nothing written, for r outside 1 .. L-2.
int netHiddenDeltas(NeuralNet* net, int r);
int netBackprop(NeuralNet* net, const float* target, int count);
int netUpdateWeights(NeuralNet* net, float rate);  // kNetOutOfRange unless 0 < rate <= 1
// Input, forward pass, backpropagation, update; returns netBackprop's status.
int netTrainStep(NeuralNet* net, int inputCount, const float* input, int targetCount,
                 const float* target, float rate);

// ---------------------------------------------------------------------------
// Network files: "<base>.nnt" (text descriptor) and "<base>.bin" (raw
// little-endian floats: activations, then pairs from the top down, every row
// including the extra row). Base names may have any length.

// Writes both files under temporary names in their folder (replace_file.h),
// flushes them to the disk and renames them into place: the earlier
// descriptor is moved aside first, then the weights file and the descriptor
// take their names, so that a save stopped at any point leaves the earlier
// pair, the new pair, or weights without a descriptor, which no load accepts.
// Temporary files of earlier saves of the same base name whose process no
// longer runs are removed first. Then prints its progress ("\n<pair>" from
// the top down, " Total Gravados <floats>"). kNetFileError, nothing printed,
// when a file cannot be created, written completely or put in place: the
// earlier pair is then as it was and no temporary file stays behind.
int netSave(const char* baseName, const NeuralNet* net);

// Why a network pair cannot be loaded.
enum class NetLoadProblem {
  none,
  descriptorUnreadable,  // "<base>.nnt" cannot be opened
  descriptorMalformed,   // its text is not a descriptor, or is cut short
  shapeRefused,          // sizes netCreate does not take (or memory for them)
  weightsUnreadable,     // "<base>.bin" cannot be opened or measured
  weightsLength,         // "<base>.bin" is not as long as the descriptor's shape asks
};

// One layer line of a descriptor: the two numbers as they stand in it.
struct NetLayerLine {
  int number = 0;  // the layer number written on the line (not checked)
  int size = 0;
};

struct NetLoadResult {
  NetLoadProblem problem = NetLoadProblem::none;
  std::int64_t weightsBytes = 0;   // for weightsLength: the weights file's length
  std::int64_t expectedBytes = 0;  // and the length the descriptor asks for
  std::vector<NetLayerLine> layerLines;  // the descriptor's layer lines read, in order
};

// Loads the pair "<base>.nnt" / "<base>.bin"; prints nothing. On any failure
// nothing is stored in `destination`. The loaded network's error terms and
// weight changes are 0.
NetLoadResult netLoadPair(const std::string& baseName, NetPtr& destination);

// The echo of the layer lines a load read, "Neurons on layer %d: %d\n" each.
std::string netLayerEcho(const NetLoadResult& result);

// netLoadPair that prints netLayerEcho on standard output, with the status
// codes: kNetFileError for a file that cannot be opened, kNetOutOfRange for a
// malformed descriptor, a refused shape or a weights file of the wrong length
// (and for a null base name).
int netLoad(const char* baseName, NetPtr& destination);
