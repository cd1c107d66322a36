// The network record, its pseudo-random source, creation, initialisation,
// forward evaluation and backpropagation. The hot loops are in the kernels'
// files (net_kernels_simd.h), the two network files in net_files.cpp.
#include "neuralnet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "net_kernel_state.h"
#include "net_kernels_simd.h"
#include "net_limits.h"

namespace {

std::uint32_t randState = 1;

// Rows of a matrix are padded to a whole number of 64-byte lines per column.
constexpr std::int64_t kColumnAlign = 16;

std::int64_t paddedRows(std::int64_t rows) {
  return (rows + kColumnAlign - 1) / kColumnAlign * kColumnAlign;
}

// Beside the values themselves, every layer and every pair cost records and
// heap blocks of fixed size. A block costs the allocator some bytes of its own:
// glibc's malloc adds an 8-byte header and rounds up to 16 bytes (at least 32
// in all), and a 64-byte aligned block may lose up to 64 bytes to its
// alignment; 64 bytes per block bounds both.
constexpr std::int64_t kBlockOverheadBytes = 64;

// The most heap blocks a record of this type can own: one per vector member,
// and no vector is smaller than std::vector<float>.
template <class Record>
constexpr std::int64_t blocksOf() {
  return sizeof(Record) / sizeof(std::vector<float>);
}

// Bytes as a count of stored values (floats), rounded up.
constexpr std::int64_t valuesOfBytes(std::int64_t bytes) {
  return (bytes + std::int64_t{sizeof(float)} - 1) / std::int64_t{sizeof(float)};
}

// Per layer: its entry in the sizes array (twice, for the array netLoad grows
// line by line), and the records and blocks of its activations and error terms.
constexpr std::int64_t kLayerBookkeeping =
    valuesOfBytes(2 * std::int64_t{sizeof(int)} +
                  2 * (std::int64_t{sizeof(std::vector<float>)} + kBlockOverheadBytes));

// Per layer pair: its weights record, its changes record and the kernels'
// memory of the weights (a block of its own), and the blocks they own.
constexpr std::int64_t kPairBookkeeping = valuesOfBytes(
    std::int64_t{sizeof(NetMatrix)} + std::int64_t{sizeof(NetChanges)} +
    std::int64_t{sizeof(NetKernelState)} +
    (blocksOf<NetMatrix>() + blocksOf<NetChanges>() + blocksOf<NetKernelState>() + 1) *
        kBlockOverheadBytes);

// The count of values the network needs, its records and blocks counted as
// values of the same bytes, or -1 when it exceeds kNetMaxValues. Every term is
// bounded before it is added, so no step can overflow.
std::int64_t storedValueCount(int layers, const int* sizes) {
  std::int64_t total = 0;
  for (int i = 0; i < layers; ++i) {
    // activations and error terms
    total += 2 * static_cast<std::int64_t>(sizes[i]) + kLayerBookkeeping;
    if (total > kNetMaxValues) return -1;
  }
  for (int i = 0; i + 1 < layers; ++i) {
    const std::int64_t stride = paddedRows(std::int64_t{sizes[i + 1]} + 1);
    const std::int64_t cols = std::int64_t{sizes[i]} + 1;
    if (stride > kNetMaxValues || cols > kNetMaxValues) return -1;
    // weights, change factors, column records
    total += stride * cols + stride + 3 * cols + kPairBookkeeping;
    if (total > kNetMaxValues) return -1;
  }
  return total;
}

void allocateArrays(NeuralNet& net) {
  const int layers = net.layers;
  net.outputs.resize(static_cast<std::size_t>(layers));
  net.errors.resize(static_cast<std::size_t>(layers));
  for (int i = 0; i < layers; ++i) {
    net.outputs[i].assign(static_cast<std::size_t>(net.sizes[i]), 0.0f);
    net.errors[i].assign(static_cast<std::size_t>(net.sizes[i]), 0.0f);
  }
  const int pairs = layers - 1;
  net.weights.resize(static_cast<std::size_t>(pairs));
  net.deltas.resize(static_cast<std::size_t>(pairs));
  for (int i = 0; i < pairs; ++i) {
    NetMatrix& w = net.weights[i];
    w.rows = net.sizes[i + 1] + 1;
    w.cols = net.sizes[i] + 1;
    w.stride = static_cast<int>(paddedRows(w.rows));
    w.v.assign(static_cast<std::size_t>(w.stride) * static_cast<std::size_t>(w.cols), 0.0f);
    NetChanges& d = net.deltas[i];
    d.rows = w.rows;
    d.cols = w.cols;
    d.terms.assign(static_cast<std::size_t>(w.rows - 1), 0.0f);
    d.inputs.assign(static_cast<std::size_t>(w.cols), 0.0f);
  }
}

void clearChanges(NetChanges& d) {
  d.terms.assign(d.terms.size(), 0.0f);
  d.inputs.assign(d.inputs.size(), 0.0f);
}

// The changes of pair p after its upper layer's error terms are known: the
// error terms and the activations below (with 1 for the bias) as factors.
void recordChanges(NeuralNet& net, int p) {
  NetChanges& d = net.deltas[p];
  const std::vector<float>& e = net.errors[p + 1];
  const std::vector<float>& y = net.outputs[p];
  std::copy(e.begin(), e.end(), d.terms.begin());
  std::copy(y.begin(), y.end(), d.inputs.begin());
  d.inputs.back() = 1.0f;
}

// The activation times 1000, truncated toward zero; values outside the int
// range (and NaN) give INT_MIN, as the processor's truncating conversion does.
int thousandths(float activation) {
  const double scaled = static_cast<double>(activation) * 1000.0;
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return -2147483647 - 1;
  return static_cast<int>(scaled);
}

// printf's "%.3d": the digits zero-padded to at least three, after the sign.
std::string threeDigits(int value) {
  const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  std::string digits = std::to_string(magnitude);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return value < 0 ? '-' + digits : digits;
}

}  // namespace

bool netShapeAllowed(int layers, const int* sizes) {
  if (layers < 1) return false;
  for (int i = 0; i < layers; ++i) {
    if (sizes[i] < 1) return false;
  }
  return storedValueCount(layers, sizes) >= 0;
}

// ---------------------------------------------------------------------------

void randSeed(std::uint32_t seed) {
  randState = seed;
}

int randNext() {
  randState = randState * 214013u + 2531011u;
  return static_cast<int>((randState >> 16) & 32767u);
}

float rand01() {
  return static_cast<float>(randNext()) / 32767.0f;
}

// ---------------------------------------------------------------------------

int netCreate(NetPtr& destination, int layers, const int* sizes) {
  if (sizes == nullptr) return kNetMissing;
  if (!netShapeAllowed(layers, sizes)) return kNetOutOfRange;
  try {
    auto net = std::make_unique<NeuralNet>();
    net->layers = layers;
    net->sizes = sizes;
    allocateArrays(*net);
    destination = std::move(net);
  } catch (const std::bad_alloc&) {
    return kNetOutOfRange;
  }
  return kNetOk;
}

int netRandomize(NeuralNet* net) {
  if (net == nullptr) return kNetMissing;
  for (int i = net->layers - 2; i >= 0; --i) {
    NetMatrix& w = net->weights[i];
    const double below = net->sizes[i];
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) {
        w(j, k) = static_cast<float>(static_cast<double>(rand01()) / below);
      }
    }
    clearChanges(net->deltas[i]);
  }
  for (int i = 0; i < net->layers; ++i) {
    for (float& y : net->outputs[i]) y = rand01();
  }
  return kNetOk;
}

// ---------------------------------------------------------------------------

int netSetInput(NeuralNet* net, int count, const float* input) {
  if (net == nullptr) return kNetMissing;
  if (input == nullptr || count != net->sizes[0]) return kNetOutOfRange;
  std::copy(input, input + count, net->outputs[0].begin());
  return kNetOk;
}

int netForwardLayer(NeuralNet* net, int r) {
  if (r == 0) return kNetOutOfRange;
  if (net == nullptr) return kNetMissing;
  if (r < 0 || r >= net->layers) return kNetOutOfRange;
  netKernelForward(net->weights[r - 1], net->outputs[r - 1].data(), net->outputs[r].data());
  return kNetOk;
}

int netForward(NeuralNet* net) {
  if (net == nullptr) return kNetMissing;
  for (int r = 1; r < net->layers; ++r) netForwardLayer(net, r);
  return kNetOk;
}

int netEvaluate(NeuralNet* net, int count, const float* input) {
  netSetInput(net, count, input);
  netForward(net);
  return kNetOk;
}

namespace {

// Forward pass of at most kNetBatch inputs; the last one's activations go to
// net.outputs, the others' to `scratch` (kNetBatch - 1 rows per layer above the input).
void evaluateGroup(NeuralNet& net, int count, const float* const* inputs,
                   std::vector<std::vector<float>>& scratch) {
  const float* below[kNetBatch];
  float* above[kNetBatch];
  for (int b = 0; b < count; ++b) below[b] = inputs[b];
  for (int r = 1; r < net.layers; ++r) {
    const std::size_t size = static_cast<std::size_t>(net.sizes[r]);
    for (int b = 0; b + 1 < count; ++b) above[b] = scratch[r].data() + b * size;
    above[count - 1] = net.outputs[r].data();
    netKernelForwardMany(net.weights[r - 1], count, below, above);
    for (int b = 0; b < count; ++b) below[b] = above[b];
  }
}

}  // namespace

int netEvaluateMany(NeuralNet* net, int count, const float* const* inputs, int n,
                    float* outputsOut) {
  if (net == nullptr) return kNetMissing;
  if (count < 0 || n != net->sizes[0]) return kNetOutOfRange;
  if (count == 0) return kNetOk;
  if (inputs == nullptr || outputsOut == nullptr) return kNetOutOfRange;
  for (int b = 0; b < count; ++b) {
    if (inputs[b] == nullptr) return kNetOutOfRange;
  }
  const int layers = net->layers;
  const std::size_t top = static_cast<std::size_t>(net->sizes[layers - 1]);
  std::vector<std::vector<float>> scratch(static_cast<std::size_t>(layers));
  for (int r = 1; r < layers; ++r) {
    scratch[r].resize(static_cast<std::size_t>(kNetBatch - 1) * net->sizes[r]);
  }
  for (int first = 0; first < count; first += kNetBatch) {
    const int group = std::min(kNetBatch, count - first);
    evaluateGroup(*net, group, inputs + first, scratch);
    for (int b = 0; b < group; ++b) {
      const float* out = layers == 1     ? inputs[first + b]
                         : b + 1 < group ? scratch[layers - 1].data() + b * top
                                         : net->outputs[layers - 1].data();
      std::copy(out, out + top, outputsOut + (first + b) * top);
    }
  }
  // The input layer last, so that no input is overwritten before it is read.
  const float* last = inputs[count - 1];
  if (last != net->outputs[0].data()) std::copy(last, last + n, net->outputs[0].begin());
  return kNetOk;
}

int netOutputs(const NeuralNet* net, std::vector<float>& destination, int& length) {
  if (net == nullptr) return kNetMissing;
  destination = net->outputs[net->layers - 1];
  length = net->sizes[net->layers - 1];
  return kNetOk;
}

std::string netOutputsLine(const NeuralNet* net) {
  if (net == nullptr) return "";
  const std::vector<float>& o = net->outputs[net->layers - 1];
  std::string line;
  for (int k = 0; k < net->sizes[net->layers - 1]; ++k)
    line += ' ' + std::to_string(k) + ':' + threeDigits(thousandths(o[k])) + ' ';
  line += '\n';
  return line;
}

int netPrintOutputs(const NeuralNet* net) {
  if (net == nullptr) return -1;
  std::fputs(netOutputsLine(net).c_str(), stdout);
  const std::vector<float>& o = net->outputs[net->layers - 1];
  float best = o[0];
  int bestIndex = 0;
  for (int k = 0; k < net->sizes[net->layers - 1]; ++k) {
    if (best < o[k]) {
      best = o[k];
      bestIndex = k;
    }
  }
  return bestIndex;
}

float netError(const NeuralNet* net, const float* target) {
  if (net == nullptr || target == nullptr) return -1.0f;
  const std::vector<float>& o = net->outputs[net->layers - 1];
  float sum = 0.0f;
  for (int k = 0; k < net->sizes[net->layers - 1]; ++k) {
    const float d = target[k] - o[k];
    sum += d * d;
  }
  return sum / static_cast<float>(net->layers);
}

float netDot(int n, const float* a, const float* b) {
  if (a == nullptr || b == nullptr) return 0.0f;
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += static_cast<double>(a[k]) * static_cast<double>(b[k]);
  return static_cast<float>(s);
}

float sigmoid(float x) {
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
}

// ---------------------------------------------------------------------------

float sigmoidSlope(float y) {
  const double yd = y;
  return static_cast<float>(yd * (1.0 - yd));
}

int netOutputDeltas(NeuralNet* net, const float* target, int count) {
  if (net == nullptr || target == nullptr) return kNetMissing;
  const int o = net->layers - 1;
  if (count <= 0 || count != net->sizes[o]) return kNetOutOfRange;
  if (net->layers < 2) return kNetOutOfRange;
  const std::vector<float>& y = net->outputs[o];
  std::vector<float>& e = net->errors[o];
  for (int i = 0; i < count; ++i) {
    const double yd = y[i];
    e[i] = static_cast<float>((yd * (1.0 - yd)) * (static_cast<double>(target[i]) - yd));
  }
  recordChanges(*net, o - 1);
  return kNetOk;
}

int netHiddenDeltas(NeuralNet* net, int r) {
  if (net == nullptr) return kNetMissing;
  if (r < 1 || r > net->layers - 2) return kNetOutOfRange;
  netKernelHiddenErrors(net->weights[r], net->errors[r + 1].data(), net->outputs[r].data(),
                        net->errors[r].data());
  recordChanges(*net, r - 1);
  return kNetOk;
}

int netBackprop(NeuralNet* net, const float* target, int count) {
  const int status = netOutputDeltas(net, target, count);
  if (status != kNetOk) return status;
  for (int r = net->layers - 2; r >= 1; --r) netHiddenDeltas(net, r);
  return kNetOk;
}

int netUpdateWeights(NeuralNet* net, float rate) {
  if (net == nullptr) return kNetMissing;
  if (!(rate > 0.0f && rate <= 1.0f)) return kNetOutOfRange;
  for (int i = net->layers - 2; i >= 0; --i) {
    netKernelUpdate(net->weights[i], net->deltas[i], rate);
  }
  return kNetOk;
}

int netTrainStep(NeuralNet* net, int inputCount, const float* input, int targetCount,
                 const float* target, float rate) {
  netSetInput(net, inputCount, input);
  netForward(net);
  const int status = netBackprop(net, target, targetCount);
  netUpdateWeights(net, rate);
  return status;
}
