// The two network files: the text descriptor "<base>.nnt" and the weights file
// "<base>.bin" of raw little-endian floats. Reading trusts nothing in either
// file: every size is checked before anything is allocated. Saving writes both
// under temporary names beside them and renames them into place only when
// both are complete and on disk, so that a save that fails or is stopped half
// way leaves the earlier pair as it was.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net_limits.h"
#include "neuralnet.h"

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

// Writes `count` floats, returns how many the stream took.
std::size_t writeFloats(std::FILE* file, std::vector<unsigned char>& bytes, const float* values,
                        int count) {
  for (int k = 0; k < count; ++k) putFloat(bytes, 4 * static_cast<std::size_t>(k), values[k]);
  return std::fwrite(bytes.data(), 4, static_cast<std::size_t>(count), file);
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

// --- Saving under temporary names ------------------------------------------

// A file written under a temporary name beside its target ("<target>.tmp-<pid>",
// in the same folder, so that a rename puts it in place) and renamed over the
// target only once complete. The object removes the temporary file it created
// unless it was put in place.
struct PendingFile {
  std::string target;
  std::string temporary;
  FilePtr file;
  bool created = false;  // whether `temporary` is ours
  bool placed = false;   // whether it has become `target`

  explicit PendingFile(std::string targetName)
      : target(std::move(targetName)), temporary(target + ".tmp-" + std::to_string(::getpid())) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    file.reset();
    if (created && !placed) std::remove(temporary.c_str());
  }
};

// Creates the temporary file, never reusing one that is there: a file of that
// name can only be the remains of a stopped save by a process of the same id,
// and is removed first.
bool createPending(PendingFile& pending, const char* mode) {
  pending.file.reset(std::fopen(pending.temporary.c_str(), mode));
  if (!pending.file && errno == EEXIST) {
    std::remove(pending.temporary.c_str());
    pending.file.reset(std::fopen(pending.temporary.c_str(), mode));
  }
  pending.created = pending.file != nullptr;
  return pending.created;
}

// Flushes the temporary file to the disk and closes it; true when everything
// written reached it.
bool finishPending(PendingFile& pending) {
  const bool flushed =
      std::fflush(pending.file.get()) == 0 && ::fsync(::fileno(pending.file.get())) == 0;
  return std::fclose(pending.file.release()) == 0 && flushed;
}

// Writes the activations and the pairs from the top down into `file`; the
// console text of the save goes to `console`. Returns how many floats the
// stream took.
std::int64_t writeWeights(std::FILE* file, const NeuralNet& net, std::string& console) {
  std::vector<unsigned char> bytes(4 * static_cast<std::size_t>(widestRow(net)));
  std::vector<float> row(static_cast<std::size_t>(widestRow(net)));
  std::int64_t total = 0;
  for (int i = 0; i < net.layers; ++i) {
    total +=
        static_cast<std::int64_t>(writeFloats(file, bytes, net.outputs[i].data(), net.sizes[i]));
  }
  for (int i = net.layers - 2; i >= 0; --i) {
    console += '\n';
    console += std::to_string(i);
    const NetMatrix& w = net.weights[i];
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) row[k] = w(j, k);
      total += static_cast<std::int64_t>(writeFloats(file, bytes, row.data(), w.cols));
    }
  }
  console += " Total Gravados ";
  console += std::to_string(static_cast<int>(total));
  return total;
}

// The descriptor names the weights file by its final name.
bool writeDescriptor(std::FILE* file, const std::string& namebin, const NeuralNet& net) {
  bool ok = std::fprintf(file, "Number of layers: %d\n\n", net.layers) >= 0;
  for (int i = 0; i < net.layers; ++i) {
    ok = std::fprintf(file, "Neurons on layer %d: %d\n", i, net.sizes[i]) >= 0 && ok;
  }
  return std::fprintf(file, "Binary file that contains the weights: %s\n", namebin.c_str()) >= 0 &&
         ok;
}

bool writePendingWeights(PendingFile& pending, const NeuralNet& net, std::string& console) {
  if (!createPending(pending, "wbx")) return false;
  const bool complete =
      writeWeights(pending.file.get(), net, console) == weightsFileValues(net.layers, net.sizes);
  return finishPending(pending) && complete;
}

bool writePendingDescriptor(PendingFile& pending, const std::string& namebin,
                            const NeuralNet& net) {
  if (!createPending(pending, "wx")) return false;
  const bool complete = writeDescriptor(pending.file.get(), namebin, net);
  return finishPending(pending) && complete;
}

// What stood at the weights file's name before the save, so that a descriptor
// that cannot follow the weights into place can be undone.
enum class EarlierWeights {
  none,    // no file: undoing removes the new one
  kept,    // a second name links to it: undoing renames that back
  unkept,  // a file that could not be linked (links unsupported): it cannot come back
};

EarlierWeights keepEarlierWeights(const std::string& target, const std::string& keptName) {
  if (::link(target.c_str(), keptName.c_str()) == 0) return EarlierWeights::kept;
  if (errno == EEXIST) {  // the remains of a stopped save, as for the temporary files
    std::remove(keptName.c_str());
    if (::link(target.c_str(), keptName.c_str()) == 0) return EarlierWeights::kept;
  }
  return errno == ENOENT ? EarlierWeights::none : EarlierWeights::unkept;
}

// Renames the weights file into place, then the descriptor. False when either
// rename fails; the earlier weights file has then come back, unless it could
// not be linked beforehand.
bool placePair(PendingFile& weights, PendingFile& descriptor) {
  const std::string keptName = weights.target + ".old-" + std::to_string(::getpid());
  const EarlierWeights earlier = keepEarlierWeights(weights.target, keptName);
  const auto dropKept = [&] {
    if (earlier == EarlierWeights::kept) std::remove(keptName.c_str());
  };
  if (std::rename(weights.temporary.c_str(), weights.target.c_str()) != 0) {
    dropKept();
    return false;
  }
  weights.placed = true;
  if (std::rename(descriptor.temporary.c_str(), descriptor.target.c_str()) == 0) {
    descriptor.placed = true;
    dropKept();
    return true;
  }
  // Should this rename fail too, the earlier weights stay under the kept name
  // rather than be lost.
  if (earlier == EarlierWeights::kept) std::rename(keptName.c_str(), weights.target.c_str());
  if (earlier == EarlierWeights::none) std::remove(weights.target.c_str());
  return false;
}

// Makes the renames in `folder` durable. A failure here comes after both
// files are in place and complete, so it is not a failed save.
void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

// Reads the layer lines, echoing each as read. False for a malformed descriptor.
bool readDescriptor(std::FILE* file, std::vector<int>& sizes) {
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
    std::printf("Neurons on layer %d: %d\n", layerNumber, size);
    sizes.push_back(size);  // grows only with lines that are really there
  }
  return std::ferror(file) == 0;
}

// Byte length of an opened file, or -1 when it cannot be told.
std::int64_t fileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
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
  PendingFile weights(namebin);
  PendingFile descriptor(name);
  std::string console;
  if (!writePendingWeights(weights, *net, console) ||
      !writePendingDescriptor(descriptor, namebin, *net) || !placePair(weights, descriptor)) {
    return kNetFileError;
  }
  syncFolder(std::filesystem::path(namebin).parent_path());
  std::fputs(console.c_str(), stdout);
  return kNetOk;
}

int netLoad(const char* baseName, NetPtr& destination) {
  if (baseName == nullptr) return kNetOutOfRange;
  const std::string name = std::string(baseName) + ".nnt";
  const std::string namebin = std::string(baseName) + ".bin";
  std::vector<int> sizes;
  {
    FilePtr descriptor(std::fopen(name.c_str(), "r"));
    if (!descriptor) return kNetFileError;
    if (!readDescriptor(descriptor.get(), sizes)) return kNetOutOfRange;
  }
  const int layers = static_cast<int>(sizes.size());
  if (!netShapeAllowed(layers, sizes.data())) return kNetOutOfRange;

  FilePtr file(std::fopen(namebin.c_str(), "rb"));
  if (!file) return kNetFileError;
  // The weights file must hold every value before the network is built.
  if (fileLength(file.get()) < 4 * weightsFileValues(layers, sizes.data())) return kNetOutOfRange;
  NetPtr net;
  if (netCreate(net, layers, sizes.data()) != kNetOk) return kNetOutOfRange;
  net->ownedSizes = std::move(sizes);
  net->sizes = net->ownedSizes.data();
  if (!readWeights(file.get(), *net)) return kNetOutOfRange;
  destination = std::move(net);
  return kNetOk;
}
