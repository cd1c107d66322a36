// Forward evaluation and reading the outputs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "neuralnet.h"
#include "test_support.h"

namespace {

using nettest::makeNet;

using testsupport::captureStdout;

// With zero weights each neuron's sum is 0 for finite inputs, even 1e30, and the sigmoid of 0 is 1
// / (1 + 1), exactly 0.5, so no tolerance is needed.
TEST(NetForward, AllZeroWeightsGiveOneHalf) {
  // The network keeps a reference to the sizes, so they are declared before it and are destroyed
  // after it.
  const std::vector<int> sizes = {3, 4, 2};
  NetPtr net = makeNet(sizes);
  const float input[] = {5.0f, -7.0f, 1e30f};
  ASSERT_EQ(netEvaluate(net.get(), 3, input), kNetOk);
  for (int i = 1; i < 3; ++i) {
    for (int k = 0; k < sizes[i]; ++k) {
      EXPECT_EQ(net->outputs[i][k], 0.5f) << "layer " << i << " neuron " << k;
    }
  }
  EXPECT_EQ(net->outputs[0], std::vector<float>(input, input + 3)) << "input layer as given";
}

TEST(NetForward, PrintOutputsFormat) {
  struct Row {
    std::string name;
    std::vector<float> outputs;
    std::string printed;
    int best;
  };
  // Each value is printed as its thousandths, cut off rather than rounded: 0.0009 gives 000. The
  // 0.7f row also needs the product in double: 0.7f * 1000 is about 699.99999, which a float
  // product would round to 700. The returned index changes only for a strictly larger output, so
  // equal values keep the first.
  const std::vector<Row> rows = {
      {"ties keep the lower index", {0.25f, 0.75f, 0.75f}, " 0:250  1:750  2:750 \n", 1},
      {"three digits at least, 1.0 as 1000", {0.0009f, 0.5f, 1.0f}, " 0:000  1:500  2:1000 \n", 2},
      {"nearest floats to 0.7 and 0.9 lie below", {0.7f, 0.9f}, " 0:699  1:899 \n", 1},
      {"first is largest", {0.9f, 0.1f, 0.2f}, " 0:899  1:100  2:200 \n", 0},
      {"small values zero-padded", {0.0421f, 0.042f}, " 0:042  1:041 \n", 0},
      {"one output", {0.123456f}, " 0:123 \n", 0},
      {"all equal", {0.5f, 0.5f, 0.5f, 0.5f}, " 0:500  1:500  2:500  3:500 \n", 0},
      {"ten outputs, last largest",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.001f},
       " 0:000  1:000  2:000  3:000  4:000  5:000  6:000  7:000  8:000  9:001 \n",
       9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<int> sizes = {1, static_cast<int>(row.outputs.size())};
    NetPtr net = makeNet(sizes);
    // Writing the output layer directly tests the printing alone, with values that a forward pass
    // need not be able to reach.
    net->outputs[1] = row.outputs;
    int best = -5;
    const std::string printed = captureStdout([&] { best = netPrintOutputs(net.get()); });
    EXPECT_EQ(printed, row.printed);
    EXPECT_EQ(best, row.best);
  }
}

// The error is the sum of squared differences divided by the number of layers, not of outputs. For
// sizes 4, 3, 2 the squares are 0.25 + 0.25 = 0.5, divided by 3 although there are two outputs.
TEST(NetForward, ErrorIsDividedByTheLayerCount) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    std::vector<float> target;
    float expected;
  };
  const std::vector<Row> rows = {
      {"3 layers, outputs 0.5, targets 1 and 0", {4, 3, 2}, {1.0f, 0.0f}, 0.5f / 3.0f},
      {"2 layers", {1, 2}, {1.0f, 0.0f}, 0.5f / 2.0f},
      {"targets equal to outputs", {2, 2, 2, 3}, {0.5f, 0.5f, 0.5f}, 0.0f},
      {"single output", {1, 1}, {-0.5f}, 1.0f / 2.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NetPtr net = makeNet(row.sizes);
    // The weights are 0, so these values do not affect the outputs of 0.5; only the count has to
    // match the input layer.
    const std::vector<float> input(static_cast<std::size_t>(row.sizes[0]), 1.0f);
    ASSERT_EQ(netEvaluate(net.get(), row.sizes[0], input.data()), kNetOk);
    EXPECT_EQ(netError(net.get(), row.target.data()), row.expected);
  }
}

TEST(NetForward, ErrorSumsInSinglePrecision) {
  // 1 + 2^-24 is not a float: the float sum drops each small square, where a
  // double sum would keep both (0.5 + 2^-24 after the division).
  const std::vector<int> sizes = {1, 3};
  NetPtr net = makeNet(sizes);
  net->outputs[1] = {0.0f, 0.0f, 0.0f};
  // The large difference must come first: 1 + 2^-24 is a tie that rounds back to 1, twice. Were
  // the small squares added first, they would make 2^-23, which survives beside 1.
  const float target[] = {1.0f, 0x1p-12f, 0x1p-12f};
  EXPECT_EQ(netError(net.get(), target), 0.5f);
}

TEST(NetForward, StatusTable) {
  const std::vector<int> sizes = {3, 2, 2};
  NetPtr owner = makeNet(sizes);
  NeuralNet* net = owner.get();
  // There are four values for an input layer of three, so the rows that pass a count of 4 describe
  // an array that really has that many.
  const float input[] = {1.0f, 2.0f, 3.0f, 4.0f};
  struct Row {
    std::string name;
    std::function<int()> call;
    int expected;
  };
  // Rows with two faults at once pin the order of the checks: netSetInput tests the network before
  // the count, netForwardLayer the index before the network. netEvaluate reports kNetOk even when
  // there is no network or the input is refused, so its callers can't detect either from the
  // status.
  const std::vector<Row> rows = {
      {"setInput: no network", [&] { return netSetInput(nullptr, 3, input); }, kNetMissing},
      {"setInput: no network and wrong count", [&] { return netSetInput(nullptr, 4, input); },
       kNetMissing},
      {"setInput: count one too large", [&] { return netSetInput(net, 4, input); }, kNetOutOfRange},
      {"setInput: count too small", [&] { return netSetInput(net, 2, input); }, kNetOutOfRange},
      {"setInput: count 0", [&] { return netSetInput(net, 0, input); }, kNetOutOfRange},
      {"setInput: missing input", [&] { return netSetInput(net, 3, nullptr); }, kNetOutOfRange},
      {"forwardLayer: index 0 is tested before the network",
       [&] { return netForwardLayer(nullptr, 0); }, kNetOutOfRange},
      {"forwardLayer: no network", [&] { return netForwardLayer(nullptr, 1); }, kNetMissing},
      {"forwardLayer: index 0", [&] { return netForwardLayer(net, 0); }, kNetOutOfRange},
      {"forwardLayer: negative index", [&] { return netForwardLayer(net, -1); }, kNetOutOfRange},
      {"forwardLayer: index past the output layer", [&] { return netForwardLayer(net, 3); },
       kNetOutOfRange},
      {"forwardLayer: output layer", [&] { return netForwardLayer(net, 2); }, kNetOk},
      {"forward: no network", [&] { return netForward(nullptr); }, kNetMissing},
      {"forward", [&] { return netForward(net); }, kNetOk},
      {"evaluate: no network", [&] { return netEvaluate(nullptr, 3, input); }, kNetOk},
      {"evaluate: wrong count", [&] { return netEvaluate(net, 4, input); }, kNetOk},
      {"evaluate: missing input", [&] { return netEvaluate(net, 3, nullptr); }, kNetOk},
      {"outputs: no network",
       [&] {
         std::vector<float> copy;
         int length = 0;
         return netOutputs(nullptr, copy, length);
       },
       -2},
      {"printOutputs: no network", [&] { return netPrintOutputs(nullptr); }, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int status = 99;
    const std::string printed = captureStdout([&] { status = row.call(); });
    EXPECT_EQ(status, row.expected);
    EXPECT_EQ(printed, "");
  }
  // A sum of squares can't be negative, so -1 is distinct from every real error.
  const float target[] = {1.0f, 0.0f};
  EXPECT_EQ(netError(nullptr, target), -1.0f);
  EXPECT_EQ(netError(net, nullptr), -1.0f);
}

// netEvaluate still runs the forward pass when the input is refused, so the outputs are those of
// the last accepted input.
TEST(NetForward, RejectedInputLeavesTheInputLayer) {
  struct Row {
    std::string name;
    int count;
    bool missing;
  };
  const std::vector<Row> rows = {
      {"count one too large", 4, false},
      {"count too small", 2, false},
      {"missing input", 3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<int> sizes = {3, 2};
    NetPtr net = makeNet(sizes);
    // Random weights make the outputs depend on the input; with zero weights they would be 0.5 for
    // the old and the new input alike.
    randSeed(3);
    ASSERT_EQ(netRandomize(net.get()), kNetOk);
    const std::vector<float> first = {0.25f, -1.0f, 2.0f};
    ASSERT_EQ(netEvaluate(net.get(), 3, first.data()), kNetOk);
    const std::vector<float> answer = net->outputs[1];
    // A sigmoid never exceeds 1, so 9 can't be mistaken for a computed output: if it is gone, the
    // layer was evaluated again.
    net->outputs[1] = {9.0f, 9.0f};
    const float other[] = {7.0f, 7.0f, 7.0f, 7.0f};
    EXPECT_EQ(netEvaluate(net.get(), row.count, row.missing ? nullptr : other), kNetOk);
    EXPECT_EQ(net->outputs[0], first);
    EXPECT_EQ(net->outputs[1], answer) << "recomputed from the previous input";
  }
}

TEST(NetForward, OutputsAreACopy) {
  const std::vector<int> sizes = {2, 3};
  NetPtr net = makeNet(sizes);
  net->outputs[1] = {0.1f, 0.2f, 0.3f};
  std::vector<float> copy;
  int length = 0;
  ASSERT_EQ(netOutputs(net.get(), copy, length), kNetOk);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(copy, net->outputs[1]);
  // Changing the copy and then reading again shows that the caller's vector shares no storage with
  // the network.
  copy[0] = 5.0f;
  std::vector<float> again;
  ASSERT_EQ(netOutputs(net.get(), again, length), kNetOk);
  EXPECT_EQ(again[0], 0.1f);
  EXPECT_EQ(net->outputs[1][0], 0.1f);
}

TEST(NetForward, DotAccumulatesInDouble) {
  struct Row {
    std::string name;
    std::vector<float> a;
    std::vector<float> b;
    float expected;
  };
  // Floats near 1e8 are 8 apart, so a float sum would turn 1e8 + 1 back into 1e8 and end at 0. In
  // the last row the two products of 1e38 must cancel before the 1 is added; in descending order
  // the 1 would be absorbed even in double.
  const std::vector<Row> rows = {
      {"empty", {}, {}, 0.0f},
      {"plain", {1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, 32.0f},
      {"a float sum would lose the 1", {1e8f, 1.0f, -1e8f}, {1.0f, 1.0f, 1.0f}, 1.0f},
      // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46 is exact in double; float products lose 2^-46
      {"products exact in double",
       {1.0f + 0x1p-23f, -1.0f},
       {1.0f + 0x1p-23f, 1.0f + 0x1p-22f},
       0x1p-46f},
      {"ascending order", {1e30f, -1e30f, 1.0f}, {1e8f, 1e8f, 1.0f}, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(netDot(static_cast<int>(row.a.size()), row.a.data(), row.b.data()), row.expected);
  }
}

TEST(NetForward, SigmoidWorksInDouble) {
  struct Row {
    std::string name;
    float x;
    float expected;
  };
  // For -1000 the exponential e^1000 overflows to infinity even in double, and 1 / (infinity + 1)
  // is 0; for 1000 it vanishes and leaves 1. The other expected values are computed in double and
  // rounded to float once, at the end, and must match exactly.
  const std::vector<Row> rows = {
      {"zero", 0.0f, 0.5f},
      {"very negative underflows to 0", -1000.0f, 0.0f},
      {"very positive is 1", 1000.0f, 1.0f},
      {"one", 1.0f, static_cast<float>(1.0 / (std::exp(-1.0) + 1.0))},
      {"minus three", -3.0f, static_cast<float>(1.0 / (std::exp(3.0) + 1.0))},
      {"tiny", 1e-30f, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sigmoid(row.x), row.expected);
  }
}

// The weight matrix has one row more than the upper layer has neurons, here row 3 above neurons 0
// to 2.
TEST(NetForward, ExtraRowIsNeverRead) {
  const std::vector<int> sizes = {2, 3};
  NetPtr net = makeNet(sizes);
  randSeed(11);
  ASSERT_EQ(netRandomize(net.get()), kNetOk);
  const float input[] = {0.3f, 0.6f};
  ASSERT_EQ(netEvaluate(net.get(), 2, input), kNetOk);
  const std::vector<float> answer = net->outputs[1];
  // NaN spreads through any sum it enters, so a single read of this row that reached an output
  // would break the comparison. The three columns are the two inputs and the bias.
  for (int k = 0; k < 3; ++k) net->weights[0](3, k) = std::nanf("");
  ASSERT_EQ(netEvaluate(net.get(), 2, input), kNetOk);
  EXPECT_EQ(net->outputs[1], answer);
}

}  // namespace
