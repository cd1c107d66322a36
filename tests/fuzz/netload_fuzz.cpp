// Fuzz target: a pair of network files from arbitrary bytes. The input is
// split into a descriptor and a weights file (layout in splitInput), both are
// written to a scratch folder and loaded with netLoad. Its status must be the
// one that the files call for, worked out independently with the C library's
// formatted input; a loaded network must hold the file's floats bit for bit,
// save back to the same bytes, and evaluate and train without faults.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net_limits.h"
#include "neuralnet.h"

namespace {

const fuzzsupport::Scratch scratch("netload");

// Bytes 0 and 1: the descriptor's length (low 15 bits, little-endian) and, in
// the top bit, whether the weights file is left out; then the descriptor; the
// rest is the weights file.
struct SplitInput {
  std::string descriptor;
  std::vector<std::uint8_t> weights;
  bool weightsMissing = false;
};

SplitInput splitInput(const std::uint8_t* data, std::size_t size) {
  SplitInput input;
  if (size < 2) return input;
  std::size_t length = data[0] | (data[1] & 0x7F) << 8;
  input.weightsMissing = (data[1] & 0x80) != 0;
  length = std::min(length, size - 2);
  input.descriptor.assign(reinterpret_cast<const char*>(data + 2), length);
  input.weights.assign(data + 2 + length, data + size);
  return input;
}

bool fitsInt(long value) {
  return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// The layer sizes as formatted input reads them ("%ld" so that values beyond
// int show as such); nullopt when the descriptor does not match the patterns
// or a number does not fit an int. Text after a NUL byte cannot matter: the
// loader meets the NUL where the C library sees the end of the text.
std::optional<std::vector<int>> scanSizes(const std::string& descriptor) {
  const char* at = descriptor.c_str();
  long layers = 0;
  int used = -1;
  if (std::sscanf(at, "Number of layers: %ld\n%n", &layers, &used) != 1 || used < 0) {
    return std::nullopt;
  }
  if (!fitsInt(layers) || layers < 1) return std::nullopt;
  at += used;
  std::vector<int> sizes;
  for (long i = 0; i < layers; ++i) {
    long layerNumber = 0;
    long size = 0;
    used = -1;
    if (std::sscanf(at, "Neurons on layer %ld: %ld\n%n", &layerNumber, &size, &used) != 2 || used < 0) {
      return std::nullopt;
    }
    if (!fitsInt(layerNumber) || !fitsInt(size)) return std::nullopt;
    at += used;
    sizes.push_back(static_cast<int>(size));
  }
  return sizes;
}

std::int64_t fileValues(const std::vector<int>& sizes) {
  std::int64_t n = 0;
  for (int s : sizes) n += s;
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
    n += (std::int64_t{sizes[i + 1]} + 1) * (std::int64_t{sizes[i]} + 1);
  return n;
}

int expectedStatus(const SplitInput& input, const std::optional<std::vector<int>>& sizes) {
  if (!sizes) return kNetOutOfRange;
  if (!netShapeAllowed(static_cast<int>(sizes->size()), sizes->data())) return kNetOutOfRange;
  if (input.weightsMissing) return kNetFileError;
  if (static_cast<std::int64_t>(input.weights.size()) < 4 * fileValues(*sizes))
    return kNetOutOfRange;
  return kNetOk;
}

bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

float floatAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  const std::uint8_t* p = bytes.data() + 4 * index;
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  float value;
  std::memcpy(&value, &u, sizeof value);
  return value;
}

// Activations layer by layer, then the pairs from the top down, every row
// (the extra row included) with its bias column.
void requireValuesFromFile(const NeuralNet& net, const std::vector<std::uint8_t>& weights) {
  std::size_t index = 0;
  for (int i = 0; i < net.layers; ++i) {
    FUZZ_REQUIRE(net.outputs[i].size() == static_cast<std::size_t>(net.sizes[i]));
    for (int k = 0; k < net.sizes[i]; ++k)
      FUZZ_REQUIRE(sameBits(net.outputs[i][k], floatAt(weights, index++)));
  }
  for (int i = net.layers - 2; i >= 0; --i) {
    const NetMatrix& w = net.weights[i];
    FUZZ_REQUIRE(w.rows == net.sizes[i + 1] + 1 && w.cols == net.sizes[i] + 1);
    for (int j = 0; j < w.rows; ++j)
      for (int k = 0; k < w.cols; ++k) FUZZ_REQUIRE(sameBits(w(j, k), floatAt(weights, index++)));
  }
}

void requireClearedTraining(const NeuralNet& net) {
  for (int i = 1; i < net.layers; ++i)
    for (float e : net.errors[i]) FUZZ_REQUIRE(sameBits(e, 0.0f));
  for (const NetChanges& d : net.deltas)
    for (int j = 0; j < d.rows; ++j)
      for (int k = 0; k < d.cols; ++k) FUZZ_REQUIRE(sameBits(d(j, k), 0.0f));
}

std::string descriptorText(const NeuralNet& net, const std::string& namebin) {
  std::string text = "Number of layers: " + std::to_string(net.layers) + "\n\n";
  for (int i = 0; i < net.layers; ++i)
    text += "Neurons on layer " + std::to_string(i) + ": " + std::to_string(net.sizes[i]) + "\n";
  return text + "Binary file that contains the weights: " + namebin + "\n";
}

// Saved again, the network gives the canonical descriptor and exactly the
// floats it was loaded from; loading that copy gives the same network.
void requireSaveRoundTrip(const NeuralNet& net, const std::vector<std::uint8_t>& weights,
                          std::int64_t values) {
  const std::string copy = scratch / "copy";
  FUZZ_REQUIRE(netSave(copy.c_str(), &net) == kNetOk);
  const std::vector<std::uint8_t> savedWeights = fuzzsupport::readFile(copy + ".bin");
  FUZZ_REQUIRE(static_cast<std::int64_t>(savedWeights.size()) == 4 * values);
  FUZZ_REQUIRE(std::memcmp(savedWeights.data(), weights.data(), savedWeights.size()) == 0);
  const std::vector<std::uint8_t> savedText = fuzzsupport::readFile(copy + ".nnt");
  FUZZ_REQUIRE(std::string(savedText.begin(), savedText.end()) ==
               descriptorText(net, copy + ".bin"));
  NetPtr again;
  FUZZ_REQUIRE(netLoad(copy.c_str(), again) == kNetOk && again);
  FUZZ_REQUIRE(again->layers == net.layers);
  for (int i = 0; i < net.layers; ++i) FUZZ_REQUIRE(again->sizes[i] == net.sizes[i]);
  requireValuesFromFile(*again, weights);
}

// Whatever floats the file held (NaN, infinities, denormals), evaluating and
// one training step must stay within the network's arrays and defined
// behaviour.
void exerciseNetwork(NeuralNet& net) {
  const int inputs = net.sizes[0];
  const int outputs = net.sizes[net.layers - 1];
  const std::vector<float> input(static_cast<std::size_t>(inputs), 0.5f);
  const std::vector<float> target(static_cast<std::size_t>(outputs), 1.0f);
  FUZZ_REQUIRE(netEvaluate(&net, inputs, input.data()) == kNetOk);
  const int best = netPrintOutputs(&net);
  FUZZ_REQUIRE(best >= 0 && best < outputs);
  netError(&net, target.data());
  netTrainStep(&net, inputs, input.data(), outputs, target.data(), 0.5f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const SplitInput input = splitInput(data, size);
  const std::string base = scratch / "net";
  FUZZ_REQUIRE(
      fuzzsupport::writeFile(base + ".nnt", input.descriptor.data(), input.descriptor.size()));
  const std::string namebin = base + ".bin";
  if (input.weightsMissing) {
    std::remove(namebin.c_str());
  } else {
    FUZZ_REQUIRE(fuzzsupport::writeFile(namebin, input.weights.data(), input.weights.size()));
  }

  const std::optional<std::vector<int>> sizes = scanSizes(input.descriptor);
  const int expected = expectedStatus(input, sizes);
  // A failing load must leave what the destination held.
  static const int kOneNeuron[] = {1};
  NetPtr net;
  FUZZ_REQUIRE(netCreate(net, 1, kOneNeuron) == kNetOk);
  const NeuralNet* const before = net.get();
  const int status = netLoad(base.c_str(), net);
  FUZZ_REQUIRE(status == expected);
  if (status != kNetOk) {
    FUZZ_REQUIRE(net.get() == before);
    return 0;
  }
  FUZZ_REQUIRE(net && net.get() != before && net->layers == static_cast<int>(sizes->size()));
  for (int i = 0; i < net->layers; ++i) FUZZ_REQUIRE(net->sizes[i] == (*sizes)[i]);
  requireValuesFromFile(*net, input.weights);
  requireClearedTraining(*net);
  const std::int64_t values = fileValues(*sizes);
  requireSaveRoundTrip(*net, input.weights, values);
  // Evaluation costs one pass over the weights: keep each input quick.
  if (values <= 1 << 18) exerciseNetwork(*net);
  return 0;
}
