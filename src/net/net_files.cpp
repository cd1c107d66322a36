// The two network files: the text descriptor "<base>.nnt" and the weights file
// "<base>.bin" of raw little-endian floats. Reading trusts nothing in either
// file: every size is checked before anything is allocated, and the weights
// file must be exactly as long as the descriptor's shape asks. Saving writes
// both under temporary names beside them (replace_file.h) and renames them
// into place only when both are complete and on disk, in an order that never
// leaves a descriptor beside weights of another save.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net_limits.h"
#include "neuralnet.h"
#include "replace_file.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void putFloat(std::vector<unsigned char>& bytes, std::size_t at, float value) {
  const auto u = std::bit_cast<std::uint32_t>(value);
  bytes[at] = static_cast<unsigned char>(u);
  bytes[at + 1] = static_cast<unsigned char>(u >> 8);
  bytes[at + 2] = static_cast<unsigned char>(u >> 16);
  bytes[at + 3] = static_cast<unsigned char>(u >> 24);
}

float getFloat(const unsigned char* bytes) {
  const std::uint32_t u = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                          std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return std::bit_cast<float>(u);
}

// Writes `count` floats; false once a write has failed.
bool writeFloats(ReplacementFile& file, std::vector<unsigned char>& bytes, const float* values,
                 int count) {
  for (int k = 0; k < count; ++k) putFloat(bytes, 4 * static_cast<std::size_t>(k), values[k]);
  return replacementWrite(file, {bytes.data(), 4 * static_cast<std::size_t>(count)});
}

// Count of floats in the weights file of this shape; the shape has passed netCreate's limits.
std::int64_t weightsFileValues(int layers, const int* sizes) {
  std::int64_t n = 0;
  for (int i = 0; i < layers; ++i) n += sizes[i];
  for (int i = 0; i + 1 < layers; ++i) {
    n += (std::int64_t{sizes[i + 1]} + 1) * (std::int64_t{sizes[i]} + 1);
  }
  return n;
}

int widestRow(const NeuralNet& net) {
  int widest = 0;
  for (int i = 0; i < net.layers; ++i) widest = std::max(widest, net.sizes[i] + 1);
  return widest;
}

// --- Saving ---------------------------------------------------------------

// Writes the activations and the pairs from the top down; the console text
// of the save goes to `console`.
void writeWeights(ReplacementFile& file, const NeuralNet& net, std::string& console) {
  std::vector<unsigned char> bytes(4 * static_cast<std::size_t>(widestRow(net)));
  std::vector<float> row(static_cast<std::size_t>(widestRow(net)));
  std::int64_t total = 0;
  for (int i = 0; i < net.layers; ++i) {
    writeFloats(file, bytes, net.outputs[i].data(), net.sizes[i]);
    total += net.sizes[i];
  }
  for (int i = net.layers - 2; i >= 0; --i) {
    console += '\n';
    console += std::to_string(i);
    const NetMatrix& w = net.weights[i];
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) row[k] = w(j, k);
      writeFloats(file, bytes, row.data(), w.cols);
      total += w.cols;
    }
  }
  console += " Total Gravados ";
  console += std::to_string(static_cast<int>(total));
}

// The descriptor names the weights file by its final name.
std::string descriptorText(const std::string& namebin, const NeuralNet& net) {
  std::string text = "Number of layers: " + std::to_string(net.layers) + "\n\n";
  for (int i = 0; i < net.layers; ++i)
    text += "Neurons on layer " + std::to_string(i) + ": " + std::to_string(net.sizes[i]) + "\n";
  return text + "Binary file that contains the weights: " + namebin + "\n";
}

bool writeTemporaryWeights(ReplacementFile& weights, const NeuralNet& net, std::string& console) {
  if (!replacementOpen(weights, weights.target)) return false;
  writeWeights(weights, net, console);
  return replacementFinish(weights);
}

bool writeTemporaryDescriptor(ReplacementFile& descriptor, const std::string& text) {
  if (!replacementOpen(descriptor, descriptor.target)) return false;
  replacementWrite(descriptor, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return replacementFinish(descriptor);
}

// An earlier file moved aside to a temporary name of its own, so that a save
// whose renames fail can put it back. The record removes it with its end,
// unless it was put back.
struct SetAside {
  ReplacementFile aside;  // an empty file of ours, over which the earlier one is renamed
  bool moved = false;
};

// Moves `target` aside; true when there was nothing to move or it was moved.
bool setAside(SetAside& earlier, const std::string& target) {
  if (!replacementOpen(earlier.aside, target) || !replacementFinish(earlier.aside)) return false;
  if (std::rename(target.c_str(), earlier.aside.temporary.c_str()) == 0) {
    earlier.moved = true;
    return true;
  }
  return errno == ENOENT;
}

void putBack(SetAside& earlier) {
  if (earlier.moved) replacementPlace(earlier.aside);
}

// Puts the pair in place. The earlier descriptor goes first, then the new
// weights come, then the new descriptor: at every moment the names hold the
// earlier pair, a weights file without a descriptor (which no load accepts)
// or the new pair, never a descriptor beside weights of another save. False
// when a rename fails; the earlier pair is then back.
bool placePair(ReplacementFile& weights, ReplacementFile& descriptor) {
  SetAside earlierDescriptor, earlierWeights;
  if (!setAside(earlierDescriptor, descriptor.target)) return false;
  if (setAside(earlierWeights, weights.target) && replacementPlace(weights)) {
    if (replacementPlace(descriptor)) return true;
    std::remove(weights.target.c_str());
  }
  putBack(earlierWeights);
  putBack(earlierDescriptor);
  return false;
}

// --- Reading the descriptor in the manner of C formatted input -------------

// The descriptor read one character at a time, as formatted input reads it:
// however long the file, only the characters the patterns reach are read.
struct TextReader {
  std::FILE* file;
  int next;  // the character not yet taken, EOF at the end
};

TextReader readerOf(std::FILE* file) {
  return {file, std::getc(file)};
}
void take(TextReader& r) {
  r.next = std::getc(r.file);
}
bool atSpace(const TextReader& r) {
  return r.next != EOF && std::isspace(r.next);
}
bool atDigit(const TextReader& r) {
  return r.next != EOF && std::isdigit(r.next);
}

void skipSpace(TextReader& r) {
  while (atSpace(r)) take(r);
}

// "%d": optional white space, an optional sign, at least one digit; the value
// must fit an int.
bool scanInt(TextReader& r, int& value) {
  skipSpace(r);
  bool negative = false;
  if (r.next == '+' || r.next == '-') {
    negative = r.next == '-';
    take(r);
  }
  std::int64_t magnitude = 0;
  int digits = 0;
  while (atDigit(r)) {
    magnitude = magnitude * 10 + (r.next - '0');
    if (magnitude > std::int64_t{2147483648}) return false;
    take(r);
    ++digits;
  }
  if (digits == 0) return false;
  if (negative) magnitude = -magnitude;
  if (magnitude > 2147483647) return false;
  value = static_cast<int>(magnitude);
  return true;
}

// Matches `pattern` at the reader: white space in the pattern matches any run
// of white space (none included), "%d" reads the next int of `values`, every
// other character must match itself. False when anything fails to match.
bool scanPattern(TextReader& r, std::string_view pattern, int* const* values) {
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    const char pc = pattern[p];
    if (std::isspace(static_cast<unsigned char>(pc))) {
      skipSpace(r);
    } else if (pc == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
      if (!scanInt(r, **values++)) return false;
      ++p;
    } else {
      if (r.next != static_cast<unsigned char>(pc)) return false;
      take(r);
    }
  }
  return true;
}

// Reads the layer lines into `sizes`, and each line's two numbers as read
// into `lines`. False for a malformed descriptor.
bool readDescriptor(std::FILE* file, std::vector<int>& sizes, std::vector<NetLayerLine>& lines) {
  TextReader r = readerOf(file);
  int layers = 0;
  int* countTarget[] = {&layers};
  if (!scanPattern(r, "Number of layers: %d\n", countTarget)) return false;
  if (layers < 1) return false;
  for (int i = 0; i < layers; ++i) {
    int layerNumber = 0;
    int size = 0;
    int* lineTargets[] = {&layerNumber, &size};
    if (!scanPattern(r, "Neurons on layer %d: %d\n", lineTargets)) return false;
    lines.push_back({.number = layerNumber, .size = size});
    sizes.push_back(size);  // grows only with lines that are really there
  }
  return std::ferror(file) == 0;
}

// Byte length of an opened regular file, or -1 for anything else (a folder,
// a pipe) or when it cannot be told.
std::int64_t fileLength(std::FILE* file) {
  struct stat status {};
  if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

bool readFloats(std::FILE* file, std::vector<unsigned char>& bytes, float* values, int count) {
  const auto n = static_cast<std::size_t>(count);
  if (std::fread(bytes.data(), 4, n, file) != n) return false;
  for (std::size_t k = 0; k < n; ++k) values[k] = getFloat(bytes.data() + 4 * k);
  return true;
}

bool readWeights(std::FILE* file, NeuralNet& net) {
  std::vector<unsigned char> bytes(4 * static_cast<std::size_t>(widestRow(net)));
  for (int i = 0; i < net.layers; ++i) {
    if (!readFloats(file, bytes, net.outputs[i].data(), net.sizes[i])) return false;
  }
  std::vector<float> row(static_cast<std::size_t>(widestRow(net)));
  for (int i = net.layers - 2; i >= 0; --i) {
    NetMatrix& w = net.weights[i];
    for (int j = 0; j < w.rows; ++j) {
      if (!readFloats(file, bytes, row.data(), w.cols)) return false;
      for (int k = 0; k < w.cols; ++k) w(j, k) = row[k];
    }
  }
  return true;
}

}  // namespace

int netSave(const char* baseName, const NeuralNet* net) {
  if (net == nullptr) return kNetMissing;
  if (baseName == nullptr) return kNetOutOfRange;
  const std::string name = std::string(baseName) + ".nnt";
  const std::string namebin = std::string(baseName) + ".bin";
  removeLeftovers(name);
  removeLeftovers(namebin);
  ReplacementFile weights, descriptor;
  weights.target = namebin;
  descriptor.target = name;
  std::string console;
  if (!writeTemporaryWeights(weights, *net, console) ||
      !writeTemporaryDescriptor(descriptor, descriptorText(namebin, *net)) ||
      !placePair(weights, descriptor)) {
    return kNetFileError;
  }
  syncFolderOf(namebin);
  std::fputs(console.c_str(), stdout);
  return kNetOk;
}

NetLoadResult netLoadPair(const std::string& baseName, NetPtr& destination) {
  const std::string name = baseName + ".nnt";
  const std::string namebin = baseName + ".bin";
  NetLoadResult result;
  const auto failed = [&result](NetLoadProblem problem) {
    result.problem = problem;
    return result;
  };
  std::vector<int> sizes;
  {
    FilePtr descriptor(std::fopen(name.c_str(), "r"));
    if (!descriptor) return failed(NetLoadProblem::descriptorUnreadable);
    if (!readDescriptor(descriptor.get(), sizes, result.layerLines))
      return failed(NetLoadProblem::descriptorMalformed);
  }
  const int layers = static_cast<int>(sizes.size());
  if (!netShapeAllowed(layers, sizes.data())) return failed(NetLoadProblem::shapeRefused);

  FilePtr file(std::fopen(namebin.c_str(), "rb"));
  if (!file) return failed(NetLoadProblem::weightsUnreadable);
  // The weights file must hold exactly the values of the descriptor's shape,
  // before the network is built: a file of another length belongs to another
  // network, or is cut short.
  result.expectedBytes = 4 * weightsFileValues(layers, sizes.data());
  result.weightsBytes = fileLength(file.get());
  if (result.weightsBytes != result.expectedBytes) {
    return failed(result.weightsBytes < 0 ? NetLoadProblem::weightsUnreadable
                                          : NetLoadProblem::weightsLength);
  }
  NetPtr net;
  if (netCreate(net, layers, sizes.data()) != kNetOk) return failed(NetLoadProblem::shapeRefused);
  net->ownedSizes = std::move(sizes);
  net->sizes = net->ownedSizes.data();
  // A file that shrinks while it is read is one of another length.
  if (!readWeights(file.get(), *net)) return failed(NetLoadProblem::weightsLength);
  destination = std::move(net);
  return result;
}

std::string netLayerEcho(const NetLoadResult& result) {
  std::string echo;
  for (const NetLayerLine& line : result.layerLines) {
    echo += "Neurons on layer " + std::to_string(line.number) + ": " + std::to_string(line.size) +
            "\n";
  }
  return echo;
}

int netLoad(const char* baseName, NetPtr& destination) {
  if (baseName == nullptr) return kNetOutOfRange;
  const NetLoadResult result = netLoadPair(baseName, destination);
  std::fputs(netLayerEcho(result).c_str(), stdout);
  switch (result.problem) {
    case NetLoadProblem::none:
      return kNetOk;
    case NetLoadProblem::descriptorUnreadable:
    case NetLoadProblem::weightsUnreadable:
      return kNetFileError;
    case NetLoadProblem::descriptorMalformed:
    case NetLoadProblem::shapeRefused:
    case NetLoadProblem::weightsLength:
      break;
  }
  return kNetOutOfRange;
}
