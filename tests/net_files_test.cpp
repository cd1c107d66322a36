// The network files: descriptor text, weights bytes, console output, and
// reading files that are malformed, truncated or hostile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "net_limits.h"
#include "net_test_support.h"
#include "neuralnet.h"
#include "replace_file.h"
#include "test_support.h"

namespace {

using nettest::makeNet;

using testsupport::captureStdout;
using testsupport::FileSizeLimit;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeBytes;
using testsupport::writeText;

// Every stored value distinct and telling where it came from:
// activation (i, k) = 0.5 + i + k/100; weight of pair i (j, k) = -(i + j/10 + k/1000).
void fillDistinct(NeuralNet& net) {
  // The values stay distinct for pairs of up to 10 rows and 100 columns, so this suits small
  // shapes: with k = 100 a weight would equal that of the next row at k = 0. The first weight of
  // pair 0 comes out as -0, which adds a sign bit to what the files must keep.
  for (int i = 0; i < net.layers; ++i) {
    for (int k = 0; k < net.sizes[i]; ++k) net.outputs[i][k] = 0.5f + i + k / 100.0f;
  }
  for (int i = 0; i + 1 < net.layers; ++i) {
    NetMatrix& w = net.weights[i];
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) w(j, k) = -(i + j / 10.0f + k / 1000.0f);
    }
  }
}

void appendFloat(std::vector<std::uint8_t>& bytes, float value) {
  const auto u = std::bit_cast<std::uint32_t>(value);
  // The lowest byte goes first whatever the byte order of the machine, which fixes the file
  // format. 0.5f has the bits 3f000000 and becomes 00 00 00 3f.
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(u >> shift));
}

std::vector<std::uint8_t> floatBytes(const std::vector<float>& values) {
  std::vector<std::uint8_t> bytes;
  for (float v : values) appendFloat(bytes, v);
  return bytes;
}

// Builds the text netSave must write for these sizes. The blank line follows the layer count
// alone, and namebin has to be the name exactly as the save uses it, folders included.
std::string descriptorFor(const std::vector<int>& sizes, const std::string& namebin) {
  std::string text = "Number of layers: " + std::to_string(sizes.size()) + "\n\n";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    text += "Neurons on layer " + std::to_string(i) + ": " + std::to_string(sizes[i]) + "\n";
  }
  return text + "Binary file that contains the weights: " + namebin + "\n";
}

TEST(NetFiles, TwoFiveThreeBytesAndText) {
  const TempDir dir("netfiles");
  const std::vector<int> sizes = {2, 5, 3};
  NetPtr net = makeNet(sizes);
  fillDistinct(*net);
  const std::string base = dir / "Rede01";
  int status = 99;
  const std::string printed = captureStdout([&] { status = netSave(base.c_str(), net.get()); });
  EXPECT_EQ(status, kNetOk);
  // The pairs are counted down from the top one, then comes the number of values written: 10
  // activations and 24 + 18 weights make 52. No line end follows.
  EXPECT_EQ(printed, "\n1\n0 Total Gravados 52");
  EXPECT_EQ(readText(base + ".nnt"),
            "Number of layers: 3\n\n"
            "Neurons on layer 0: 2\n"
            "Neurons on layer 1: 5\n"
            "Neurons on layer 2: 3\n"
            "Binary file that contains the weights: " +
                base + ".bin\n");
  // Activations layer by layer, then the upper pair's 4 rows of 6, then the
  // lower pair's 6 rows of 3.
  std::vector<float> expected;
  for (int k = 0; k < 2; ++k) expected.push_back(0.5f + k / 100.0f);
  for (int k = 0; k < 5; ++k) expected.push_back(1.5f + k / 100.0f);
  for (int k = 0; k < 3; ++k) expected.push_back(2.5f + k / 100.0f);
  for (int j = 0; j < 4; ++j) {
    // The terms are added in the same order as in fillDistinct, since another order could round
    // differently and change the bytes.
    for (int k = 0; k < 6; ++k) expected.push_back(-(1 + j / 10.0f + k / 1000.0f));
  }
  for (int j = 0; j < 6; ++j) {
    for (int k = 0; k < 3; ++k) expected.push_back(-(0 + j / 10.0f + k / 1000.0f));
  }
  const std::vector<std::uint8_t> bytes = readBytes(base + ".bin");
  // 52 values of 4 bytes each, with no header or padding in the file.
  EXPECT_EQ(bytes.size(), 208u);
  EXPECT_EQ(bytes, floatBytes(expected));
}

TEST(NetFiles, RoundTripBitForBit) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    std::string printed;
  };
  // The totals are activations plus weights: 710 + 124012 for the trainer and 23 + 114 for
  // 3-17-1-2. A single layer has no pair to count down, so its text starts with the space.
  const std::vector<Row> rows = {
      {.name = "trainer 400-300-10",
       .sizes = {400, 300, 10},
       .printed = "\n1\n0 Total Gravados 124722"},
      {.name = "one layer", .sizes = {3}, .printed = " Total Gravados 3"},
      {.name = "four layers", .sizes = {3, 17, 1, 2}, .printed = "\n2\n1\n0 Total Gravados 137"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir("netfiles");
    NetPtr net = makeNet(row.sizes);
    randSeed(9);
    ASSERT_EQ(netRandomize(net.get()), kNetOk);
    // Values a conversion could disturb: -0, a subnormal, infinity, a NaN payload.
    net->outputs[0][0] = -0.0f;
    // Needs at least two neurons on the first layer, which all three rows have.
    net->outputs[0][1] = std::numeric_limits<float>::denorm_min();
    // A single layer has no weights, and back() on an empty vector is undefined.
    if (row.sizes.size() > 1) {
      NetMatrix& top = net->weights.back();
      // The last row and column are chosen so that the far corner of the matrix is covered too. A
      // NaN is unequal even to itself, which is why the loops below compare bits.
      top(top.rows - 1, top.cols - 1) = std::bit_cast<float>(std::uint32_t{0x7fc12345});
      top(0, 0) = -std::numeric_limits<float>::infinity();
    }
    const std::string base = dir / "net";
    std::string printed =
        captureStdout([&] { EXPECT_EQ(netSave(base.c_str(), net.get()), kNetOk); });
    EXPECT_EQ(printed, row.printed);

    NetPtr loaded;
    printed = captureStdout([&] { EXPECT_EQ(netLoad(base.c_str(), loaded), kNetOk); });
    std::string echo;
    // Loading echoes the layer lines alone; the layer count and the last line of the descriptor
    // are not printed.
    for (std::size_t i = 0; i < row.sizes.size(); ++i) {
      echo += "Neurons on layer " + std::to_string(i) + ": " + std::to_string(row.sizes[i]) + "\n";
    }
    EXPECT_EQ(printed, echo);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->layers, net->layers);
    for (int i = 0; i < net->layers; ++i) {
      // The caller gives netLoad no sizes array, so the sizes read here must stay valid with the
      // network after the call returns.
      EXPECT_EQ(loaded->sizes[i], row.sizes[i]);
      ASSERT_EQ(loaded->outputs[i].size(), net->outputs[i].size());
      for (std::size_t k = 0; k < net->outputs[i].size(); ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(loaded->outputs[i][k]),
                  std::bit_cast<std::uint32_t>(net->outputs[i][k]))
            << "activation " << i << "," << k;
        // Error terms and changes are not part of the files, so both must start at 0.
        EXPECT_EQ(loaded->errors[i][k], 0.0f);
      }
    }
    for (int i = 0; i + 1 < net->layers; ++i) {
      for (int j = 0; j < net->weights[i].rows; ++j) {
        for (int k = 0; k < net->weights[i].cols; ++k) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(loaded->weights[i](j, k)),
                    std::bit_cast<std::uint32_t>(net->weights[i](j, k)))
              << "weight " << i << " (" << j << ", " << k << ")";
          ASSERT_EQ(loaded->deltas[i](j, k), 0.0f);
        }
      }
    }
    // The saved files of the loaded network are the same bytes.
    const std::string again = dir / "again";
    captureStdout([&] { EXPECT_EQ(netSave(again.c_str(), loaded.get()), kNetOk); });
    // The descriptors are left out of this comparison because their last lines name different
    // weights files.
    EXPECT_EQ(readBytes(again + ".bin"), readBytes(base + ".bin"));
  }
}

// Descriptors that read alike: the reader matches white space loosely, takes
// the layer by the order of the lines, and never reads the last line.
TEST(NetFiles, DescriptorVariantsLoadAlike) {
  struct Row {
    std::string name;
    std::string descriptor;
    std::string echo;
  };
  const std::string plainEcho =
      "Neurons on layer 0: 2\nNeurons on layer 1: 5\nNeurons on layer 2: 3\n";
  // A number ends at the first character that cannot belong to it, so +5 directly before Neurons
  // still reads as 5. The echo prints the number and not its text, which is why layer +0 comes
  // back as 0.
  const std::vector<Row> rows = {
      {.name = "as written", .descriptor = descriptorFor({2, 5, 3}, "x.bin"), .echo = plainEcho},
      {.name = "CR LF line ends",
       .descriptor = "Number of layers: 3\r\n\r\nNeurons on layer 0: 2\r\nNeurons on layer 1: 5\r\n"
                     "Neurons on layer 2: 3\r\nBinary file that contains the weights: x.bin\r\n",
       .echo = plainEcho},
      {.name = "renumbered layer lines echo as read",
       .descriptor = "Number of layers: 3\n\nNeurons on layer 5: 2\nNeurons on layer 6: 5\n"
                     "Neurons on layer 7: 3\n",
       .echo = "Neurons on layer 5: 2\nNeurons on layer 6: 5\nNeurons on layer 7: 3\n"},
      {.name = "last line names another file",
       .descriptor = descriptorFor({2, 5, 3}, "/nowhere/other.bin"),
       .echo = plainEcho},
      {.name = "no last line, no final line end",
       .descriptor = "Number of layers: 3\nNeurons on layer 0: 2\nNeurons on layer 1: 5\nNeurons "
                     "on layer 2: 3",
       .echo = plainEcho},
      {.name = "white space runs of any length, none included",
       .descriptor = "Number  of\tlayers:3 Neurons on layer 0:  2\n\n\nNeurons on layer 1:+5"
                     "Neurons on layer\n2: 3   \n",
       .echo = plainEcho},
      {.name = "signed layer numbers",
       .descriptor = "Number of layers: 3\n\nNeurons on layer -1: 2\nNeurons on layer +0: 5\n"
                     "Neurons on layer 0: 3\n",
       .echo = "Neurons on layer -1: 2\nNeurons on layer 0: 5\nNeurons on layer 0: 3\n"},
  };
  const std::vector<int> sizes = {2, 5, 3};
  NetPtr source = makeNet(sizes);
  fillDistinct(*source);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir("netfiles");
    const std::string base = dir / "x";
    // The save provides a valid x.bin, and only the descriptor is replaced afterwards. The weights
    // file is found from the base name, so the row that names /nowhere/other.bin loads as well.
    captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), source.get()), kNetOk); });
    writeText(base + ".nnt", row.descriptor);
    NetPtr loaded;
    int status = 99;
    const std::string printed = captureStdout([&] { status = netLoad(base.c_str(), loaded); });
    EXPECT_EQ(status, kNetOk);
    EXPECT_EQ(printed, row.echo);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->layers, 3);
    EXPECT_EQ(loaded->sizes[1], 5);
    // The layer numbers in the renumbered rows must not move any data: the first layer line read
    // is layer 0, whatever it is called.
    EXPECT_EQ(loaded->outputs, source->outputs);
    EXPECT_EQ(loaded->weights[1].v, source->weights[1].v);
    EXPECT_EQ(loaded->weights[0].v, source->weights[0].v);
  }
}

// A descriptor or weights file that does not describe a network: a status,
// nothing stored, nothing leaked (the sanitizer run checks the last).
TEST(NetFiles, MalformedAndTruncatedFiles) {
  struct Row {
    std::string name;
    std::string descriptor{};
    int binBytes;  // bytes of the 2-5-3 weights file kept (-1: no file)
    int status;
    // The text printed before the load gives up. A line is echoed once its size has been read, and
    // sizes are judged after the last line, so the row with size 0 still echoes all three layers.
    std::string echo{};
  };
  const std::string good = descriptorFor({2, 5, 3}, "x.bin");
  const std::string echo3 = "Neurons on layer 0: 2\nNeurons on layer 1: 5\nNeurons on layer 2: 3\n";
  // Several rows aim at one particular mistake. 4294967299 is 2^32 + 3 and would pass as 3 if it
  // were cut to 32 bits. Two layers of 4000 ask for about 16 million values, which the limit
  // permits, so the length of the weights file has to rule them out. The last row gives its length
  // explicitly, since the string would otherwise end at its zero byte.
  const std::vector<Row> rows = {
      {.name = "weights file missing, after the echo",
       .descriptor = good,
       .binBytes = -1,
       .status = kNetFileError,
       .echo = echo3},
      {.name = "weights file one float short",
       .descriptor = good,
       .binBytes = 204,
       .status = kNetOutOfRange,
       .echo = echo3},
      {.name = "weights file one byte short",
       .descriptor = good,
       .binBytes = 207,
       .status = kNetOutOfRange,
       .echo = echo3},
      {.name = "weights file empty",
       .descriptor = good,
       .binBytes = 0,
       .status = kNetOutOfRange,
       .echo = echo3},
      {.name = "weights file 13 bytes too long",
       .descriptor = good,
       .binBytes = 208 + 13,
       .status = kNetOutOfRange,
       .echo = echo3},
      {.name = "empty descriptor", .binBytes = 208, .status = kNetOutOfRange},
      {.name = "no layer count",
       .descriptor = "Number of layers: \nNeurons on layer 0: 2\n",
       .binBytes = 208,
       .status = kNetOutOfRange},
      {.name = "wrong words",
       .descriptor = "Number of layer: 3\n",
       .binBytes = 208,
       .status = kNetOutOfRange},
      {.name = "layer count 0",
       .descriptor = "Number of layers: 0\n",
       .binBytes = 208,
       .status = kNetOutOfRange},
      {.name = "negative layer count",
       .descriptor = "Number of layers: -3\n",
       .binBytes = 208,
       .status = kNetOutOfRange},
      {.name = "layer count beyond int",
       .descriptor = "Number of layers: 4294967299\n",
       .binBytes = 208,
       .status = kNetOutOfRange},
      {.name = "fewer layer lines than counted",
       .descriptor = "Number of layers: 4\nNeurons on layer 0: 2\nNeurons on layer 1: 5\n"
                     "Neurons on layer 2: 3\n",
       .binBytes = 208,
       .status = kNetOutOfRange,
       .echo = echo3},
      {.name = "huge layer count, few lines",
       .descriptor = "Number of layers: 2147483647\nNeurons on layer 0: 2\nNeurons on layer 1: 5\n",
       .binBytes = 208,
       .status = kNetOutOfRange,
       .echo = "Neurons on layer 0: 2\nNeurons on layer 1: 5\n"},
      {.name = "size 0",
       .descriptor = "Number of layers: 3\nNeurons on layer 0: 2\nNeurons on layer 1: 0\n"
                     "Neurons on layer 2: 3\n",
       .binBytes = 208,
       .status = kNetOutOfRange,
       .echo = "Neurons on layer 0: 2\nNeurons on layer 1: 0\nNeurons on layer 2: 3\n"},
      {.name = "negative size",
       .descriptor = "Number of layers: 2\nNeurons on layer 0: -2\nNeurons on layer 1: 5\n",
       .binBytes = 208,
       .status = kNetOutOfRange,
       .echo = "Neurons on layer 0: -2\nNeurons on layer 1: 5\n"},
      {.name = "size missing",
       .descriptor = "Number of layers: 2\nNeurons on layer 0: \nNeurons on layer 1: 5\n",
       .binBytes = 208,
       .status = kNetOutOfRange},
      {.name = "size beyond int",
       .descriptor = "Number of layers: 1\nNeurons on layer 0: 99999999999\n",
       .binBytes = 208,
       .status = kNetOutOfRange},
      {.name = "sizes too large to allocate",
       .descriptor =
           "Number of layers: 2\nNeurons on layer 0: 100000\nNeurons on layer 1: 100000\n",
       .binBytes = 208,
       .status = kNetOutOfRange,
       .echo = "Neurons on layer 0: 100000\nNeurons on layer 1: 100000\n"},
      {.name = "sizes whose product overflows",
       .descriptor =
           "Number of layers: 2\nNeurons on layer 0: 2147483647\nNeurons on layer 1: 2147483647\n",
       .binBytes = 208,
       .status = kNetOutOfRange,
       .echo = "Neurons on layer 0: 2147483647\nNeurons on layer 1: 2147483647\n"},
      {.name = "sizes that fit the limit but not the file",
       .descriptor = "Number of layers: 2\nNeurons on layer 0: 4000\nNeurons on layer 1: 4000\n",
       .binBytes = 208,
       .status = kNetOutOfRange,
       .echo = "Neurons on layer 0: 4000\nNeurons on layer 1: 4000\n"},
      {.name = "binary garbage",
       .descriptor = std::string("\xff\xfe\x00\x01Number", 10),
       .binBytes = 208,
       .status = kNetOutOfRange},
  };
  const std::vector<int> sizes = {2, 5, 3};
  NetPtr source = makeNet(sizes);
  fillDistinct(*source);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir("netfiles");
    const std::string base = dir / "x";
    captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), source.get()), kNetOk); });
    writeText(base + ".nnt", row.descriptor);
    std::vector<std::uint8_t> bin = readBytes(base + ".bin");
    // The file is removed first and written again only for counts from 0 up, so -1 leaves none.
    std::filesystem::remove(base + ".bin");
    if (row.binBytes >= 0) {
      // Shortens the 208 saved bytes or pads them with 0x41, so the start of a file that is too
      // long is still valid.
      bin.resize(static_cast<std::size_t>(row.binBytes), 0x41);
      writeBytes(base + ".bin", bin);
    }
    NetPtr destination;
    ASSERT_EQ(netCreate(destination, 3, sizes.data()), kNetOk);
    NeuralNet* before = destination.get();
    int status = 99;
    // destination already owns a network here, and a failed load must leave that very object in
    // place.
    const std::string printed = captureStdout([&] { status = netLoad(base.c_str(), destination); });
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(printed, row.echo);
    if (row.status == kNetOk) {
      EXPECT_NE(destination.get(), before);
    } else {
      EXPECT_EQ(destination.get(), before) << "destination must stay as it was";
    }
  }
}

TEST(NetFiles, StatusTable) {
  const TempDir dir("netfiles");
  const std::vector<int> sizes = {2, 2};
  NetPtr net = makeNet(sizes);
  const std::string missingFolder = dir / "no/such/folder/x";
  struct Row {
    std::string name;
    std::function<int()> call;
    int expected;
    std::string printed{};
  };
  // Declared before the rows because their lambdas hold a reference to it. It stays null through
  // the table, and each row checks that.
  NetPtr destination;
  // The order of the checks shows in the first three rows: a missing network is reported before a
  // missing base name, and the two have different statuses.
  const std::vector<Row> rows = {
      {.name = "save: both missing",
       .call = [&] { return netSave(nullptr, nullptr); },
       .expected = kNetMissing},
      {.name = "save: network missing",
       .call = [&] { return netSave("x", nullptr); },
       .expected = kNetMissing},
      {.name = "save: base name missing",
       .call = [&] { return netSave(nullptr, net.get()); },
       .expected = kNetOutOfRange},
      {.name = "save: folder missing",
       .call = [&] { return netSave(missingFolder.c_str(), net.get()); },
       .expected = kNetFileError},
      {.name = "load: base name missing",
       .call = [&] { return netLoad(nullptr, destination); },
       .expected = kNetOutOfRange},
      {.name = "load: descriptor missing",
       .call = [&] { return netLoad(missingFolder.c_str(), destination); },
       .expected = kNetFileError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int status = 99;
    const std::string printed = captureStdout([&] { status = row.call(); });
    EXPECT_EQ(status, row.expected);
    EXPECT_EQ(printed, row.printed);
    EXPECT_EQ(destination, nullptr);
  }
}

// Resident size of this process in KiB.
long residentKilobytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  // Returning 0 when the size cannot be read makes the growth computed from it too large, so a
  // memory limit in a test may fail wrongly but cannot pass wrongly.
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  // The kernel counts in pages. With pages of 4096 bytes, 2500 pages are 10000 KiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// `body` run in a child process with standard output sent to /dev/null: its
// exit status, and how far its peak resident size rose above this process's
// resident size at the fork.
struct ChildRun {
  // Stays -1 if the child could not be started or waited for, or was ended by a signal, so a check
  // for 0 fails in those cases too.
  int exitCode = -1;
  long grownMegabytes = 0;
};

ChildRun runInChild(const std::function<int()>& body) {
  // Text still in the buffer would be copied into the child by fork and written a second time when
  // freopen flushes it there.
  std::fflush(stdout);
  // Taken before the fork because the child begins with this process's pages, which would
  // otherwise count as its own growth.
  const long residentAtFork = residentKilobytes();
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    // _exit skips the exit handlers and static destructors of the test program, so the child does
    // not go on to finish the parent's test run.
    _exit(body());
  }
  int waitStatus = 0;
  rusage usage{};
  ChildRun run;
  // wait4 reports the usage of this one child; the totals for all children would mix in earlier
  // ones.
  if (child < 0 || wait4(child, &waitStatus, 0, &usage) != child) return run;
  if (WIFEXITED(waitStatus)) run.exitCode = WEXITSTATUS(waitStatus);
  // Linux gives ru_maxrss in KiB, so dividing by 1024 yields whole megabytes, rounded towards
  // zero.
  run.grownMegabytes = (usage.ru_maxrss - residentAtFork) / 1024;
  return run;
}

// Shapes against the limit, each layer and pair counted with the records and
// heap blocks it costs beside its values.
TEST(NetShapeAllowed, CountsEachLayersBookkeeping) {
  struct Row {
    const char* name;
    std::vector<int> sizes;
    bool allowed;
  };
  // Two pairs for 11000 make 2 * 11001 * 11001 = 242044002 weights, below 2^28 = 268435456. A
  // 16383 x 16383 pair has 16384 * 16384 weights, exactly 2^28, and its activations take it over
  // the limit.
  const std::vector<Row> rows = {
      {.name = "the trainer's 400-300-10", .sizes = {400, 300, 10}, .allowed = true},
      {.name = "one neuron", .sizes = {1}, .allowed = true},
      {.name = "a hundred thousand one-neuron layers",
       .sizes = std::vector<int>(100000, 1),
       .allowed = true},
      {.name = "two pairs of 11000 x 11000 weights",
       .sizes = {11000, 11000, 11000},
       .allowed = true},
      {.name = "a single 16000 x 16000 pair, near the limit",
       .sizes = {16000, 16000},
       .allowed = true},
      // About 1 KiB each in records, blocks and padded weights: more than the
      // limit of 2^28 values (1 GiB) allows, though their values alone are
      // fewer than 2^27.
      {.name = "two million one-neuron layers",
       .sizes = std::vector<int>(2000000, 1),
       .allowed = false},
      {.name = "a 16383 x 16383 pair", .sizes = {16383, 16383}, .allowed = false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(netShapeAllowed(static_cast<int>(row.sizes.size()), row.sizes.data()), row.allowed);
  }
}

// A descriptor of two million one-neuron layers, beside a weights file of the
// size it announces, is refused before the network is built: the load stays
// within a few megabytes (building it would take more than a gigabyte).
TEST(NetLoad, RefusesMillionsOfOneNeuronLayersBeforeBuildingThem) {
  const TempDir dir("netfiles");
  const std::string base = dir / "deep";
  const int layers = 2000000;
  const std::vector<int> sizes(static_cast<std::size_t>(layers), 1);
  writeText(base + ".nnt", descriptorFor(sizes, base + ".bin"));
  { std::ofstream create(base + ".bin"); }
  // Activations, then every pair's 2 x 2 weights; the file is sparse.
  const std::uintmax_t values = layers + 4 * std::uintmax_t{layers - 1};
  // 2000000 activations and 4 * 1999999 weights make 9999996 values, or 39999984 bytes. Since the
  // length matches the descriptor, the load cannot be refused for a short file, and the shape
  // itself must be the reason.
  std::filesystem::resize_file(base + ".bin", 4 * values);

  // Peak memory belongs to a whole process and never goes down, so the load is measured in a
  // child. That also sends the echo of the layer lines to /dev/null.
  const ChildRun run = runInChild([&] {
    NetPtr loaded;
    // The condition takes in both comparisons: the child exits with 0 if the status is right and
    // nothing was stored, and with 1 otherwise.
    return netLoad(base.c_str(), loaded) == kNetOutOfRange && loaded == nullptr ? 0 : 1;
  });
  EXPECT_EQ(run.exitCode, 0) << "the descriptor was not refused";
  EXPECT_LT(run.grownMegabytes, 128);
}

// The entries of a folder, with a folder shown as "name/".
std::set<std::string> entriesOf(const std::filesystem::path& folder) {
  // A set makes the result independent of the order in which the folder is listed. The slash tells
  // a folder called x.bin from a file of that name.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  return names;
}

// The working folder changed for the object's life.
struct WorkingFolder {
  // Initialised before the constructor body runs, so it holds the folder that was current until
  // then.
  std::filesystem::path before = std::filesystem::current_path();
  explicit WorkingFolder(const std::filesystem::path& folder) {
    std::filesystem::current_path(folder);
  }
  // Runs on a failed ASSERT as well, so later tests do not start in a folder that may be gone.
  ~WorkingFolder() { std::filesystem::current_path(before); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
};

// A save over an earlier pair replaces both files and leaves nothing else,
// whether the base name has folders or none.
TEST(NetSave, ReplacesAnEarlierPairAndLeavesNoOtherFile) {
  // The earlier network has another shape and a shorter weights file, 68 bytes against 208, so a
  // file left unreplaced or half replaced would not pass for the new one.
  const std::vector<int> earlierSizes = {3, 2};
  const std::vector<int> sizes = {2, 5, 3};
  NetPtr earlier = makeNet(earlierSizes);
  NetPtr net = makeNet(sizes);
  fillDistinct(*net);
  for (const bool inWorkingFolder : {false, true}) {
    SCOPED_TRACE(inWorkingFolder ? "base name without a folder" : "base name with folders");
    const TempDir dir("netfiles");
    // Declared after dir and so destroyed before it: the process leaves the folder before dir
    // goes. In the first round the current folder is set to itself, which changes nothing.
    const WorkingFolder working(inWorkingFolder ? dir.path : std::filesystem::current_path());
    const std::string base = inWorkingFolder ? "x" : dir / "x";
    captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), earlier.get()), kNetOk); });
    int status = 99;
    const std::string printed = captureStdout([&] { status = netSave(base.c_str(), net.get()); });
    EXPECT_EQ(status, kNetOk);
    EXPECT_EQ(printed, "\n1\n0 Total Gravados 52");
    // Comparing the full listing also catches a temporary file left beside the pair.
    EXPECT_EQ(entriesOf(dir.path), (std::set<std::string>{"x.bin", "x.nnt"}));
    EXPECT_EQ(readText(base + ".nnt"), descriptorFor(sizes, base + ".bin"));
    NetPtr loaded;
    captureStdout([&] { ASSERT_EQ(netLoad(base.c_str(), loaded), kNetOk); });
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->outputs, net->outputs);
    EXPECT_EQ(loaded->weights[0].v, net->weights[0].v);
    EXPECT_EQ(loaded->weights[1].v, net->weights[1].v);
  }
}

// A save that fails part way returns the status, prints nothing, and leaves
// the earlier pair byte for byte and loadable, with no file of its own behind.
TEST(NetSave, FailedSaveKeepsTheEarlierPair) {
  // The first two faults stop the writing itself, and the other two leave something in the way
  // where a finished file has to go. Each kind is tried on the weights file and on the descriptor.
  enum class Fault { fullWeights, fullDescriptor, folderAtWeights, folderAtDescriptor };
  struct Row {
    const char* name;
    Fault fault;
    std::vector<int> sizes;  // of the network whose save fails
  };
  // The 2-5-3 weights file has 208 bytes and its descriptor about 150; the
  // 1-1 weights file 24 bytes.
  const std::vector<Row> rows = {
      {.name = "weights file cut short on a full device",
       .fault = Fault::fullWeights,
       .sizes = {2, 5, 3}},
      {.name = "descriptor cut short on a full device",
       .fault = Fault::fullDescriptor,
       .sizes = {1, 1}},
      {.name = "a folder where the weights file goes",
       .fault = Fault::folderAtWeights,
       .sizes = {2, 5, 3}},
      {.name = "a folder where the descriptor goes, after the weights are in place",
       .fault = Fault::folderAtDescriptor,
       .sizes = {2, 5, 3}},
  };
  const std::vector<int> earlierSizes = {3, 2};
  NetPtr earlier = makeNet(earlierSizes);
  fillDistinct(*earlier);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir("netfiles");
    const std::string base = dir / "x";
    captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), earlier.get()), kNetOk); });
    if (row.fault == Fault::folderAtWeights) {
      std::filesystem::remove(base + ".bin");
      // A file cannot take the place of a folder, so the save has to fail at this name even though
      // its data could be written.
      std::filesystem::create_directory(base + ".bin");
    }
    if (row.fault == Fault::folderAtDescriptor) {
      std::filesystem::remove(base + ".nnt");
      std::filesystem::create_directory(base + ".nnt");
    }
    const std::set<std::string> entriesBefore = entriesOf(dir.path);
    // With a folder in place of one of its files the earlier pair is already incomplete, so
    // loading it is tried only for the two full-device faults.
    const bool loadable = row.fault == Fault::fullWeights || row.fault == Fault::fullDescriptor;
    // A folder has no bytes to read, so the snapshot stays empty and the comparison below is
    // skipped for that name.
    const std::vector<std::uint8_t> descriptorBefore = row.fault == Fault::folderAtDescriptor
                                                           ? std::vector<std::uint8_t>{}
                                                           : readBytes(base + ".nnt");
    const std::vector<std::uint8_t> weightsBefore = row.fault == Fault::folderAtWeights
                                                        ? std::vector<std::uint8_t>{}
                                                        : readBytes(base + ".bin");

    NetPtr net = makeNet(row.sizes);
    fillDistinct(*net);
    int status = 99;
    const std::string printed = captureStdout([&] {
      const bool full = row.fault == Fault::fullWeights || row.fault == Fault::fullDescriptor;
      // A limit of 60 bytes hits a different file in each row: the 208-byte weights of 2-5-3 fail
      // at once, while the 24 bytes of 1-1 fit and the descriptor fails after them. With false the
      // save gets to return its status; the test of the killed save passes true.
      const FileSizeLimit limit(full ? 60 : RLIM_INFINITY, false);
      status = netSave(base.c_str(), net.get());
    });
    EXPECT_EQ(status, kNetFileError);
    // The progress text appears only for a save that succeeded, so nothing may be printed before
    // both files are in place.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(entriesOf(dir.path), entriesBefore);
    if (row.fault != Fault::folderAtDescriptor) {
      EXPECT_EQ(readBytes(base + ".nnt"), descriptorBefore);
    }
    // The row with a folder at the descriptor is the demanding one: the new weights were already
    // in place when the save failed, so the old ones must have been put back.
    if (row.fault != Fault::folderAtWeights) {
      EXPECT_EQ(readBytes(base + ".bin"), weightsBefore);
    }
    if (loadable) {
      NetPtr loaded;
      captureStdout([&] { ASSERT_EQ(netLoad(base.c_str(), loaded), kNetOk); });
      ASSERT_NE(loaded, nullptr);
      EXPECT_EQ(loaded->outputs, earlier->outputs);
      EXPECT_EQ(loaded->weights[0].v, earlier->weights[0].v);
    }
  }
}

// A save stopped half way (the process killed while it writes the weights)
// leaves the earlier pair as it was and loadable; only a temporary file of the
// stopped save stays beside it, until the next save.
TEST(NetSave, SaveKilledHalfWayKeepsTheEarlierPair) {
  const TempDir dir("netfiles");
  const std::string base = dir / "x";
  const std::vector<int> earlierSizes = {3, 2};
  NetPtr earlier = makeNet(earlierSizes);
  fillDistinct(*earlier);
  captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), earlier.get()), kNetOk); });
  const std::vector<std::uint8_t> descriptorBefore = readBytes(base + ".nnt");
  const std::vector<std::uint8_t> weightsBefore = readBytes(base + ".bin");

  const std::vector<int> sizes = {400, 300, 10};
  NetPtr net = makeNet(sizes);
  // Flushed before the fork for the same reason as in runInChild, which cannot serve here because
  // the test needs the child's process number and the signal that ended it.
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    const FileSizeLimit limit(100000, true);  // the 498888-byte weights file stops at 100000
    netSave(base.c_str(), net.get());
    // Reached only if the limit did not stop the save. The child then exits normally and the
    // WIFSIGNALED check fails.
    _exit(0);
  }
  int waitStatus = 0;
  // Waiting also removes the ended child from the process table. Until then its number would still
  // belong to a process, and the save at the end could not take its file for abandoned.
  ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
  ASSERT_TRUE(WIFSIGNALED(waitStatus)) << "the save was not stopped";
  // The signal the kernel sends to a process that writes past its file size limit.
  EXPECT_EQ(WTERMSIG(waitStatus), SIGXFSZ);

  EXPECT_EQ(readBytes(base + ".nnt"), descriptorBefore);
  EXPECT_EQ(readBytes(base + ".bin"), weightsBefore);
  const std::set<std::string> entries = entriesOf(dir.path);
  // Exactly three entries, checked before the search below, so that leftOver can mean just one
  // file.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries.count("x.bin") && entries.count("x.nnt"));
  std::string leftOver;
  for (const std::string& entry : entries)
    if (entry != "x.bin" && entry != "x.nnt") leftOver = entry;
  long pid = 0;
  // The temporary name carries the number of the process that wrote it, which is returned in pid.
  // This is how a later save can tell an abandoned file from one still being written.
  EXPECT_TRUE(isTemporaryNameOf(leftOver, "x.bin", pid)) << leftOver;
  EXPECT_EQ(pid, child);
  // The bytes up to the limit were written, which proves the save was stopped in the middle of the
  // weights and not before them.
  EXPECT_EQ(std::filesystem::file_size(dir.path / leftOver), 100000u);
  NetPtr loaded;
  captureStdout([&] { ASSERT_EQ(netLoad(base.c_str(), loaded), kNetOk); });
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->weights[0].v, earlier->weights[0].v);

  // The next save removes what the stopped one left, its process being gone.
  captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), net.get()), kNetOk); });
  // The save in this process has cleared the child's file and put its own pair in place, so two
  // names remain.
  EXPECT_EQ(entriesOf(dir.path), (std::set<std::string>{"x.bin", "x.nnt"}));
}

TEST(NetFiles, LongBaseNames) {
  const TempDir dir("netfiles");
  // With its ending the file name has 204 characters. Linux file systems commonly allow 255, which
  // leaves 51 for whatever the temporary name adds, so a longer addition there would break this
  // test.
  const std::string base = dir / std::string(200, 'n');
  const std::vector<int> sizes = {3, 2};
  NetPtr net = makeNet(sizes);
  fillDistinct(*net);
  captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), net.get()), kNetOk); });
  // The last line holds the whole path, more than 200 characters, so a fixed buffer that cut the
  // name short would show here.
  EXPECT_EQ(readText(base + ".nnt"), descriptorFor(sizes, base + ".bin"));
  NetPtr loaded;
  captureStdout([&] { ASSERT_EQ(netLoad(base.c_str(), loaded), kNetOk); });
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->weights[0].v, net->weights[0].v);
}

}  // namespace
