// The generator, network creation and random initialisation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "neuralnet.h"

namespace {

// The generator's values after a seed, replayed independently of the library.
std::vector<int> expectedDraws(std::uint32_t state, int n) {
  // The state is stepped before a value is taken, so no draw is read from the seed itself. The n
  // results line up with the first n calls of randNext after randSeed(state).
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    // Unsigned 32-bit arithmetic drops whatever exceeds 2^32, and the sequence depends on that.
    // From seed 1 the state becomes 214013 + 2531011 = 2745024, which shifted right by 16 gives
    // 41, the first value of that row in GeneratorSequences.
    state = state * 214013u + 2531011u;
    // Bits 16 to 30 make the draw, so it lies in 0 to 32767. The full state, bit 31 included,
    // still goes into the next step.
    out.push_back(static_cast<int>((state >> 16) & 32767u));
  }
  return out;
}

TEST(NetRandom, GeneratorSequences) {
  struct Row {
    std::string name;
    std::uint32_t seed;
    std::vector<int> first;
  };
  // Seed 0 leaves just the increment 2531011, whose upper bits give 38. Seed 2^32-1 acts as -1 and
  // gives 2531011 - 214013 = 2316998, hence 35. Neither seed may be replaced by a default.
  const std::vector<Row> rows = {
      {.name = "state 1", .seed = 1u, .first = {41, 18467, 6334, 26500, 19169}},
      {.name = "state 0", .seed = 0u, .first = {38, 7719, 21238}},
      {.name = "state 12345", .seed = 12345u, .first = {7584, 19164, 25795}},
      {.name = "state 2^32-1 wraps", .seed = 4294967295u, .first = {35, 29739, 3374}},
      // bit 31 of the state is not part of the value
      {.name = "bit 31 set", .seed = 1880880705u, .first = {32767}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The generator keeps its state between calls, so each row seeds again instead of continuing
    // from the draws of the row before.
    randSeed(row.seed);
    for (int expected : row.first) EXPECT_EQ(randNext(), expected);
  }
}

TEST(NetRandom, Rand01EndsAndRange) {
  struct Row {
    std::string name;
    std::uint32_t seed;
    float expected;
  };
  // Both ends of the range can occur, so code that scales the result into an index has to allow
  // for an exact 1.
  const std::vector<Row> rows = {
      {.name = "first value from state 1", .seed = 1u, .expected = 41.0f / 32767.0f},
      {.name = "draw 0 gives exactly 0", .seed = 2708534849u, .expected = 0.0f},
      {.name = "draw 32767 gives exactly 1", .seed = 4028364353u, .expected = 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    randSeed(row.seed);
    // Exact equality is meant: 41 and 32767 are both exact as float, so their quotient has a
    // single correctly rounded value.
    EXPECT_EQ(rand01(), row.expected);
  }
  // The fixed seed makes a failing draw repeatable, and 100000 draws are about three times the
  // 32768 possible values.
  randSeed(99);
  for (int i = 0; i < 100000; ++i) {
    const float r = rand01();
    ASSERT_GE(r, 0.0f) << "draw " << i;
    ASSERT_LE(r, 1.0f) << "draw " << i;
  }
}

TEST(NetCreate, StatusTable) {
  static const int valid[] = {2, 5, 3};
  static const int zero[] = {2, 0, 3};
  static const int negative[] = {2, -4, 3};
  // 2^20 neurons on both layers ask for more than 2^40 weights, a count beyond any 32-bit integer.
  static const int huge[] = {1 << 20, 1 << 20};
  // Adding the extra row or the bias column to INT_MAX overflows int before any product is formed.
  // The next two arrays put the large size on the lower and on the upper layer alone.
  static const int intMax[] = {INT_MAX, INT_MAX};
  static const int intMaxBelow[] = {INT_MAX, 1};
  static const int intMaxAbove[] = {1, INT_MAX};
  // One pair needs 30001 * 30001 = 900060001 weights. That still fits in an int, so a check for
  // int overflow alone would let this pair through.
  static const int manyPairs[] = {30000, 30000, 30000};
  struct Row {
    std::string name;
    int layers;
    const int* sizes;
    int expected;
  };
  // The count decides how much of sizes is used: the one-layer row passes the three-entry array
  // and takes its first entry.
  const std::vector<Row> rows = {
      {.name = "valid", .layers = 3, .sizes = valid, .expected = kNetOk},
      {.name = "one layer", .layers = 1, .sizes = valid, .expected = kNetOk},
      {.name = "sizes missing", .layers = 3, .sizes = nullptr, .expected = kNetMissing},
      {.name = "sizes missing is tested before the count",
       .layers = 0,
       .sizes = nullptr,
       .expected = kNetMissing},
      {.name = "no layers", .layers = 0, .sizes = valid, .expected = kNetOutOfRange},
      {.name = "negative layer count", .layers = -1, .sizes = valid, .expected = kNetOutOfRange},
      {.name = "size 0", .layers = 3, .sizes = zero, .expected = kNetOutOfRange},
      {.name = "negative size", .layers = 3, .sizes = negative, .expected = kNetOutOfRange},
      {.name = "too large to allocate", .layers = 2, .sizes = huge, .expected = kNetOutOfRange},
      {.name = "size computation would overflow",
       .layers = 2,
       .sizes = intMax,
       .expected = kNetOutOfRange},
      {.name = "huge lower layer", .layers = 2, .sizes = intMaxBelow, .expected = kNetOutOfRange},
      {.name = "huge upper layer", .layers = 2, .sizes = intMaxAbove, .expected = kNetOutOfRange},
      {.name = "sum of pairs over the limit", .layers = 3, .sizes = manyPairs, .expected = -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NetPtr destination;
    // destination starts out owning a network, so that a refused call can be seen to keep it and a
    // successful one to replace it.
    ASSERT_EQ(netCreate(destination, 1, valid), kNetOk);
    NeuralNet* before = destination.get();
    EXPECT_EQ(netCreate(destination, row.layers, row.sizes), row.expected);
    // The branch relies on kNetOk being 0.
    if (row.expected == 0) {
      ASSERT_NE(destination.get(), nullptr);
      // The addresses are sure to differ only if the new network is built while the old one still
      // exists. If the old one were freed first, the allocator could hand out its address again.
      EXPECT_NE(destination.get(), before);
      EXPECT_EQ(destination->layers, row.layers);
    } else {
      EXPECT_EQ(destination.get(), before) << "destination must stay as it was";
    }
  }
}

TEST(NetCreate, ShapeAndCallerSizes) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
  };
  const std::vector<Row> rows = {
      {"trainer 400-300-10", {400, 300, 10}},
      {"2-5-3", {2, 5, 3}},
      {"1-1", {1, 1}},
      {"one layer", {7}},
      {"four layers, odd sizes", {17, 33, 129, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int layers = static_cast<int>(row.sizes.size());
    NetPtr net;
    // The network points into row.sizes, which is fine here because rows outlives net.
    ASSERT_EQ(netCreate(net, layers, row.sizes.data()), kNetOk);
    EXPECT_EQ(net->layers, layers);
    EXPECT_EQ(net->sizes, row.sizes.data()) << "the caller's array is kept, not copied";
    ASSERT_EQ(net->outputs.size(), row.sizes.size());
    ASSERT_EQ(net->errors.size(), row.sizes.size());
    // There is one weight matrix between each two neighbouring layers, so a single layer has none
    // and the loops over pairs below do nothing.
    ASSERT_EQ(net->weights.size(), row.sizes.size() - 1);
    ASSERT_EQ(net->deltas.size(), row.sizes.size() - 1);
    for (int i = 0; i < layers; ++i) {
      EXPECT_EQ(static_cast<int>(net->outputs[i].size()), row.sizes[i]);
      EXPECT_EQ(static_cast<int>(net->errors[i].size()), row.sizes[i]);
    }
    for (int i = 0; i + 1 < layers; ++i) {
      const NetMatrix& w = net->weights[i];
      // For 2-5-3 this makes pair 0 a 6 x 3 matrix and pair 1 a 4 x 6 matrix, 42 weights in all.
      EXPECT_EQ(w.rows, row.sizes[i + 1] + 1) << "pair " << i << ": extra row included";
      EXPECT_EQ(w.cols, row.sizes[i] + 1) << "pair " << i << ": bias column included";
      EXPECT_GE(w.stride, w.rows);
      EXPECT_EQ(net->deltas[i].rows, w.rows);
      EXPECT_EQ(net->deltas[i].cols, w.cols);
      // Every index of the pair, both bounds inclusive, is its own value.
      NetMatrix& writable = net->weights[i];
      // The whole matrix is filled before anything is read back, so two indices sharing one place
      // would show up. j * 1000 + k stays unique because no pair has more than 401 columns, and
      // the largest value, 300400, is exact as float.
      for (int j = 0; j < w.rows; ++j) {
        for (int k = 0; k < w.cols; ++k) writable(j, k) = static_cast<float>(j * 1000 + k);
      }
      for (int j = 0; j < w.rows; ++j) {
        for (int k = 0; k < w.cols; ++k) {
          ASSERT_EQ(w(j, k), static_cast<float>(j * 1000 + k))
              << "pair " << i << " (" << j << ", " << k << ")";
        }
      }
    }
  }
}

// Replays the draws of netRandomize: weights pair by pair from the top down,
// row by row, column by column, each divided by the lower layer's size; then
// the activations from the input layer up.
TEST(NetRandomize, DrawOrderAndCounts) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    int weightDraws;
  };
  // The counts include the extra row and the bias column. For 3-1-4-2 the pairs from the top down
  // take 15, 10 and 8 draws, 33 together.
  const std::vector<Row> rows = {
      {.name = "2-5-3 draws 42 weights then 10 activations", .sizes = {2, 5, 3}, .weightDraws = 42},
      {.name = "one layer draws only activations", .sizes = {4}, .weightDraws = 0},
      {.name = "1-1", .sizes = {1, 1}, .weightDraws = 4},
      {.name = "four layers", .sizes = {3, 1, 4, 2}, .weightDraws = 3 * 5 + 5 * 2 + 2 * 4},
      {.name = "trainer network", .sizes = {400, 300, 10}, .weightDraws = 11 * 301 + 301 * 401},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int layers = static_cast<int>(row.sizes.size());
    int activations = 0;
    for (int s : row.sizes) activations += s;
    NetPtr net;
    ASSERT_EQ(netCreate(net, layers, row.sizes.data()), kNetOk);
    const std::uint32_t seed = 4242;
    // One value more than netRandomize should use: the last entry is what the generator must give
    // next, so a draw too many or too few is noticed.
    const std::vector<int> draws = expectedDraws(seed, row.weightDraws + activations + 1);
    randSeed(seed);
    ASSERT_EQ(netRandomize(net.get()), kNetOk);
    EXPECT_EQ(randNext(), draws.back()) << "the number of values drawn";

    std::size_t n = 0;
    for (int i = layers - 2; i >= 0; --i) {
      const NetMatrix& w = net->weights[i];
      for (int j = 0; j <= row.sizes[i + 1]; ++j) {
        for (int k = 0; k <= row.sizes[i]; ++k) {
          const float r = static_cast<float>(draws[n++]) / 32767.0f;
          // The quotient is rounded to float first and then divided in double, because the result
          // is compared exactly. A draw of 41 above a lower layer of 2 neurons gives about
          // 0.00125, then 0.00063.
          const float expected = static_cast<float>(static_cast<double>(r) / row.sizes[i]);
          ASSERT_EQ(w(j, k), expected) << "pair " << i << " (" << j << ", " << k << ")";
          ASSERT_GE(w(j, k), 0.0f);
          ASSERT_LE(w(j, k), 1.0f / static_cast<float>(row.sizes[i]));
          ASSERT_EQ(net->deltas[i](j, k), 0.0f);
        }
      }
    }
    // n now stands at the first activation draw, and the loop below carries on from there without
    // a reset.
    EXPECT_EQ(static_cast<int>(n), row.weightDraws);
    for (int i = 0; i < layers; ++i) {
      for (int k = 0; k < row.sizes[i]; ++k) {
        // Activations are not divided by a layer size, so unlike the weights they can reach 1.
        ASSERT_EQ(net->outputs[i][k], static_cast<float>(draws[n++]) / 32767.0f)
            << "layer " << i << " neuron " << k;
      }
    }
  }
}

TEST(NetRandomize, ClearsChangesOfAnEarlierTraining) {
  static const int sizes[] = {3, 4, 2};
  NetPtr net;
  ASSERT_EQ(netCreate(net, 3, sizes), kNetOk);
  randSeed(5);
  ASSERT_EQ(netRandomize(net.get()), kNetOk);
  const float input[] = {1.0f, -2.0f, 0.5f};
  const float target[] = {1.0f, 0.0f};
  ASSERT_EQ(netTrainStep(net.get(), 3, input, 2, target, 0.5f), kNetOk);
  ASSERT_NE(net->deltas[0](0, 0), 0.0f) << "the step must have left changes";
  ASSERT_EQ(netRandomize(net.get()), kNetOk);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < net->weights[i].rows; ++j) {
      for (int k = 0; k < net->weights[i].cols; ++k) {
        ASSERT_EQ(net->deltas[i](j, k), 0.0f) << "pair " << i << " (" << j << ", " << k << ")";
      }
    }
  }
  // An update now applies zero changes: the weights stay as randomised.
  const NetMatrix before = net->weights[0];
  // At rate 1 a change left over from the training step would not be scaled down before it reached
  // the weights.
  ASSERT_EQ(netUpdateWeights(net.get(), 1.0f), kNetOk);
  EXPECT_EQ(net->weights[0].v, before.v);
}

TEST(NetRandomize, MissingNetworkDrawsNothing) {
  randSeed(77);
  EXPECT_EQ(netRandomize(nullptr), kNetMissing);
  // A single draw made by the refused call would turn this into the second value after seed 77.
  EXPECT_EQ(randNext(), expectedDraws(77, 1)[0]);
}

}  // namespace
