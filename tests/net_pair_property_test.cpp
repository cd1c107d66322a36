// Random damage to either file of a saved pair: cut short, lengthened, or a
// byte changed. Whatever is done, the loader refuses the pair or loads it
// whole: a network of the descriptor's shape whose every value is the
// weights file's, read to its last byte. Never a network made of parts.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "neuralnet.h"
#include "test_support.h"

namespace {

using testsupport::captureStdout;
using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;
using Bytes = std::vector<std::uint8_t>;

// The bits of a network's values in the weights file's order: activations,
// then the pairs from the top down, row by row.
std::vector<std::uint32_t> valuesOf(const NeuralNet& net) {
  std::vector<std::uint32_t> values;
  const auto add = [&](float value) { values.push_back(std::bit_cast<std::uint32_t>(value)); };
  for (int i = 0; i < net.layers; ++i)
    for (int k = 0; k < net.sizes[i]; ++k) add(net.outputs[i][k]);
  for (int i = net.layers - 2; i >= 0; --i) {
    const NetMatrix& w = net.weights[i];
    for (int j = 0; j < w.rows; ++j)
      for (int k = 0; k < w.cols; ++k) add(w(j, k));
  }
  return values;
}

// The little-endian 32-bit words of a file (a partial last word left out).
std::vector<std::uint32_t> wordsOf(const Bytes& bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
               std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
  }
  return words;
}

Bytes damaged(const Bytes& original, std::mt19937& random) {
  Bytes bytes = original;
  switch (random() % 3) {
    case 0:  // cut short
      bytes.resize(bytes.empty() ? 0 : random() % bytes.size());
      break;
    case 1:  // lengthened
      bytes.resize(bytes.size() + 1 + random() % 64, static_cast<std::uint8_t>(random()));
      break;
    default:  // a byte changed
      if (!bytes.empty()) bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      break;
  }
  return bytes;
}

TEST(NetPairDamage, RefusedOrLoadedWholeNeverMixed) {
  const std::vector<int> sizes = {6, 4, 3};
  NetPtr net;
  ASSERT_EQ(netCreate(net, 3, sizes.data()), kNetOk);
  randSeed(9);
  netRandomize(net.get());
  const TempDir dir("damage");
  const std::string base = dir / "x";
  captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), net.get()), kNetOk); });
  const Bytes descriptor = readBytes(base + ".nnt");
  const Bytes weights = readBytes(base + ".bin");
  std::mt19937 random(20240601);
  int loaded = 0, refused = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const bool damageWeights = trial % 2 == 0;
    const Bytes nnt = damageWeights ? descriptor : damaged(descriptor, random);
    const Bytes bin = damageWeights ? damaged(weights, random) : weights;
    writeBytes(base + ".nnt", nnt);
    writeBytes(base + ".bin", bin);
    NetPtr result;
    captureStdout([&] { netLoadPair(base, result); });
    if (!result) {
      ++refused;
      continue;
    }
    ++loaded;
    EXPECT_EQ(valuesOf(*result), wordsOf(bin)) << "trial " << trial;
    EXPECT_EQ(bin.size() % 4, 0u) << "trial " << trial;
  }
  EXPECT_GT(loaded, 100);  // a changed weight, or a descriptor change that keeps its meaning
  EXPECT_GT(refused, 1000);
}

}  // namespace
