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
  const std::vector<Row> rows = {
      {.name = "ties keep the lower index",
       .outputs = {0.25f, 0.75f, 0.75f},
       .printed = " 0:250  1:750  2:750 \n",
       .best = 1},
      {.name = "three digits at least, 1.0 as 1000",
       .outputs = {0.0009f, 0.5f, 1.0f},
       .printed = " 0:000  1:500  2:1000 \n",
       .best = 2},
      {.name = "nearest floats to 0.7 and 0.9 lie below",
       .outputs = {0.7f, 0.9f},
       .printed = " 0:699  1:899 \n",
       .best = 1},
      {.name = "first is largest",
       .outputs = {0.9f, 0.1f, 0.2f},
       .printed = " 0:899  1:100  2:200 \n",
       .best = 0},
      {.name = "small values zero-padded",
       .outputs = {0.0421f, 0.042f},
       .printed = " 0:042  1:041 \n",
       .best = 0},
      {.name = "one output", .outputs = {0.123456f}, .printed = " 0:123 \n", .best = 0},
      {.name = "all equal",
       .outputs = {0.5f, 0.5f, 0.5f, 0.5f},
       .printed = " 0:500  1:500  2:500  3:500 \n",
       .best = 0},
      {.name = "ten outputs, last largest",
       .outputs = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.001f},
       .printed = " 0:000  1:000  2:000  3:000  4:000  5:000  6:000  7:000  8:000  9:001 \n",
       .best = 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<int> sizes = {1, static_cast<int>(row.outputs.size())};
    NetPtr net = makeNet(sizes);
    net->outputs[1] = row.outputs;
    int best = -5;
    const std::string printed = captureStdout([&] { best = netPrintOutputs(net.get()); });
    EXPECT_EQ(printed, row.printed);
    EXPECT_EQ(best, row.best);
  }
}

TEST(NetForward, ErrorIsDividedByTheLayerCount) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    std::vector<float> target;
    float expected;
  };
  const std::vector<Row> rows = {
      {.name = "3 layers, outputs 0.5, targets 1 and 0",
       .sizes = {4, 3, 2},
       .target = {1.0f, 0.0f},
       .expected = 0.5f / 3.0f},
      {.name = "2 layers", .sizes = {1, 2}, .target = {1.0f, 0.0f}, .expected = 0.5f / 2.0f},
      {.name = "targets equal to outputs",
       .sizes = {2, 2, 2, 3},
       .target = {0.5f, 0.5f, 0.5f},
       .expected = 0.0f},
      {.name = "single output", .sizes = {1, 1}, .target = {-0.5f}, .expected = 1.0f / 2.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NetPtr net = makeNet(row.sizes);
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
  const float input[] = {1.0f, 2.0f, 3.0f, 4.0f};
  struct Row {
    std::string name;
    std::function<int()> call;
    int expected;
  };
  const std::vector<Row> rows = {
      {.name = "setInput: no network",
       .call = [&] { return netSetInput(nullptr, 3, input); },
       .expected = kNetMissing},
      {.name = "setInput: no network and wrong count",
       .call = [&] { return netSetInput(nullptr, 4, input); },
       .expected = kNetMissing},
      {.name = "setInput: count one too large",
       .call = [&] { return netSetInput(net, 4, input); },
       .expected = kNetOutOfRange},
      {.name = "setInput: count too small",
       .call = [&] { return netSetInput(net, 2, input); },
       .expected = kNetOutOfRange},
      {.name = "setInput: count 0",
       .call = [&] { return netSetInput(net, 0, input); },
       .expected = kNetOutOfRange},
      {.name = "setInput: missing input",
       .call = [&] { return netSetInput(net, 3, nullptr); },
       .expected = kNetOutOfRange},
      {.name = "forwardLayer: index 0 is tested before the network",
       .call = [&] { return netForwardLayer(nullptr, 0); },
       .expected = kNetOutOfRange},
      {.name = "forwardLayer: no network",
       .call = [&] { return netForwardLayer(nullptr, 1); },
       .expected = kNetMissing},
      {.name = "forwardLayer: index 0",
       .call = [&] { return netForwardLayer(net, 0); },
       .expected = kNetOutOfRange},
      {.name = "forwardLayer: negative index",
       .call = [&] { return netForwardLayer(net, -1); },
       .expected = kNetOutOfRange},
      {.name = "forwardLayer: index past the output layer",
       .call = [&] { return netForwardLayer(net, 3); },
       .expected = kNetOutOfRange},
      {.name = "forwardLayer: output layer",
       .call = [&] { return netForwardLayer(net, 2); },
       .expected = kNetOk},
      {.name = "forward: no network",
       .call = [&] { return netForward(nullptr); },
       .expected = kNetMissing},
      {.name = "forward", .call = [&] { return netForward(net); }, .expected = kNetOk},
      {.name = "evaluate: no network",
       .call = [&] { return netEvaluate(nullptr, 3, input); },
       .expected = kNetOk},
      {.name = "evaluate: wrong count",
       .call = [&] { return netEvaluate(net, 4, input); },
       .expected = kNetOk},
      {.name = "evaluate: missing input",
       .call = [&] { return netEvaluate(net, 3, nullptr); },
       .expected = kNetOk},
      {.name = "outputs: no network",
       .call =
           [&] {
             std::vector<float> copy;
             int length = 0;
             return netOutputs(nullptr, copy, length);
           },
       .expected = -2},
      {.name = "printOutputs: no network",
       .call = [&] { return netPrintOutputs(nullptr); },
       .expected = -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int status = 99;
    const std::string printed = captureStdout([&] { status = row.call(); });
    EXPECT_EQ(status, row.expected);
    EXPECT_EQ(printed, "");
  }
  const float target[] = {1.0f, 0.0f};
  EXPECT_EQ(netError(nullptr, target), -1.0f);
  EXPECT_EQ(netError(net, nullptr), -1.0f);
}

TEST(NetForward, RejectedInputLeavesTheInputLayer) {
  struct Row {
    std::string name;
    int count;
    bool missing;
  };
  const std::vector<Row> rows = {
      {.name = "count one too large", .count = 4, .missing = false},
      {.name = "count too small", .count = 2, .missing = false},
      {.name = "missing input", .count = 3, .missing = true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<int> sizes = {3, 2};
    NetPtr net = makeNet(sizes);
    randSeed(3);
    ASSERT_EQ(netRandomize(net.get()), kNetOk);
    const std::vector<float> first = {0.25f, -1.0f, 2.0f};
    ASSERT_EQ(netEvaluate(net.get(), 3, first.data()), kNetOk);
    const std::vector<float> answer = net->outputs[1];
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
    std::vector<float> a{};
    std::vector<float> b{};
    float expected;
  };
  const std::vector<Row> rows = {
      {.name = "empty", .expected = 0.0f},
      {.name = "plain", .a = {1.0f, 2.0f, 3.0f}, .b = {4.0f, 5.0f, 6.0f}, .expected = 32.0f},
      {.name = "a float sum would lose the 1",
       .a = {1e8f, 1.0f, -1e8f},
       .b = {1.0f, 1.0f, 1.0f},
       .expected = 1.0f},
      // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46 is exact in double; float products lose 2^-46
      {.name = "products exact in double",
       .a = {1.0f + 0x1p-23f, -1.0f},
       .b = {1.0f + 0x1p-23f, 1.0f + 0x1p-22f},
       .expected = 0x1p-46f},
      {.name = "ascending order",
       .a = {1e30f, -1e30f, 1.0f},
       .b = {1e8f, 1e8f, 1.0f},
       .expected = 1.0f},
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
  const std::vector<Row> rows = {
      {.name = "zero", .x = 0.0f, .expected = 0.5f},
      {.name = "very negative underflows to 0", .x = -1000.0f, .expected = 0.0f},
      {.name = "very positive is 1", .x = 1000.0f, .expected = 1.0f},
      {.name = "one", .x = 1.0f, .expected = static_cast<float>(1.0 / (std::exp(-1.0) + 1.0))},
      {.name = "minus three",
       .x = -3.0f,
       .expected = static_cast<float>(1.0 / (std::exp(3.0) + 1.0))},
      {.name = "tiny", .x = 1e-30f, .expected = 0.5f},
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
