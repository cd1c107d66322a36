// Backpropagation: error terms, weight changes, the update and the training step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "neuralnet.h"

namespace {

using nettest::makeNet;

// Every change of every pair, read through the record, row by row.
std::vector<float> allChanges(const NeuralNet& net) {
  // The order is pair, row, column, the same as in allWeights, so index n in one list belongs to
  // index n in the other. RejectedTargetLeavesEverything relies on that when it recomputes the
  // weights.
  std::vector<float> out;
  for (const NetChanges& d : net.deltas) {
    for (int j = 0; j < d.rows; ++j) {
      for (int k = 0; k < d.cols; ++k) out.push_back(d(j, k));
    }
  }
  return out;
}

// Takes in the bias column and the extra row as well, so comparing two of these lists also shows a
// stray write outside the neuron rows.
std::vector<float> allWeights(const NeuralNet& net) {
  std::vector<float> out;
  for (const NetMatrix& w : net.weights) {
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) out.push_back(w(j, k));
    }
  }
  return out;
}

std::vector<float> allErrors(const NeuralNet& net) {
  std::vector<float> out;
  // Starts at 1 because layer 0 is the input, and the tests look at error terms from the first
  // computed layer up.
  for (int i = 1; i < net.layers; ++i)
    out.insert(out.end(), net.errors[i].begin(), net.errors[i].end());
  return out;
}

// A 1-1 network with zero weights and a distinct extra row.
NetPtr oneByOne(const std::vector<int>& sizes) {
  NetPtr net = makeNet(sizes);
  // Row 0 belongs to the single neuron, with its weight in column 0 and its bias in column 1. Row
  // 1 lies beyond the neurons; its two different nonzero values make an overwrite or a swap
  // visible.
  net->weights[0](1, 0) = 0.3f;
  net->weights[0](1, 1) = 0.7f;
  return net;
}

// By hand: the zero weights give the sum 0 and the output 0.5. The error term is (1 - 0.5) * 0.5 *
// (1 - 0.5) = 0.125. The change is that term times the input 1, and the bias takes the same term.
// Rate 0.5 then adds 0.0625 to each. These values are exact in binary, so the test can compare
// with EXPECT_EQ.
TEST(NetBackprop, OneByOneExample) {
  const std::vector<int> sizes = {1, 1};
  NetPtr net = oneByOne(sizes);
  const float input = 1.0f, target = 1.0f;
  ASSERT_EQ(netTrainStep(net.get(), 1, &input, 1, &target, 0.5f), kNetOk);
  EXPECT_EQ(net->outputs[1][0], 0.5f);
  EXPECT_EQ(net->errors[1][0], 0.125f);
  EXPECT_EQ(net->deltas[0](0, 0), 0.125f) << "weight change";
  EXPECT_EQ(net->deltas[0](0, 1), 0.125f) << "bias change";
  EXPECT_EQ(net->deltas[0](1, 0), 0.0f) << "extra row";
  EXPECT_EQ(net->deltas[0](1, 1), 0.0f) << "extra row";
  EXPECT_EQ(net->weights[0](0, 0), 0.0625f);
  EXPECT_EQ(net->weights[0](0, 1), 0.0625f);
  EXPECT_EQ(net->weights[0](1, 0), 0.3f) << "extra row untouched";
  EXPECT_EQ(net->weights[0](1, 1), 0.7f) << "extra row untouched";
}

TEST(NetBackprop, SigmoidSlope) {
  struct Row {
    std::string name;
    float y;
    float expected;
  };
  const std::vector<Row> rows = {
      {.name = "one half", .y = 0.5f, .expected = 0.25f},
      {.name = "zero", .y = 0.0f, .expected = 0.0f},
      {.name = "one", .y = 1.0f, .expected = 0.0f},
      {.name = "0.1 in double, then rounded",
       .y = 0.1f,
       .expected =
           static_cast<float>(static_cast<double>(0.1f) * (1.0 - static_cast<double>(0.1f)))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sigmoidSlope(row.y), row.expected);
  }
}

TEST(NetBackprop, UpdateRates) {
  struct Row {
    std::string name;
    float rate;
    int status;
    float weight;  // of weight and bias after the update; both changes are 0.125
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The accepted rates are above 0 and up to 1 inclusive. nextafter gives the smallest float above
  // 1, which pins the upper end as tightly as a float can. A refused rate must leave weight and
  // bias at their starting 0.
  const std::vector<Row> rows = {
      {.name = "rate 0 is rejected", .rate = 0.0f, .status = kNetOutOfRange, .weight = 0.0f},
      {.name = "negative rate is rejected",
       .rate = -0.5f,
       .status = kNetOutOfRange,
       .weight = 0.0f},
      {.name = "rate just above 1 is rejected",
       .rate = std::nextafter(1.0f, 2.0f),
       .status = kNetOutOfRange,
       .weight = 0.0f},
      {.name = "NaN rate is rejected", .rate = nan, .status = kNetOutOfRange, .weight = 0.0f},
      {.name = "rate 1 adds the changes unscaled",
       .rate = 1.0f,
       .status = kNetOk,
       .weight = 0.125f},
      {.name = "rate 0.5", .rate = 0.5f, .status = kNetOk, .weight = 0.0625f},
      {.name = "rate 0.25", .rate = 0.25f, .status = kNetOk, .weight = 0.03125f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<int> sizes = {1, 1};
    // A new network for each row, since an accepted update changes the weights that the next row
    // would start from.
    NetPtr net = oneByOne(sizes);
    const float input = 1.0f, target = 1.0f;
    // Evaluation has to come first: backpropagation works from the outputs it leaves in the
    // record. Output 0.5 against target 1 gives the change 0.125, so rate 0.25 must yield 0.03125.
    ASSERT_EQ(netEvaluate(net.get(), 1, &input), kNetOk);
    ASSERT_EQ(netBackprop(net.get(), &target, 1), kNetOk);
    EXPECT_EQ(netUpdateWeights(net.get(), row.rate), row.status);
    EXPECT_EQ(net->weights[0](0, 0), row.weight);
    EXPECT_EQ(net->weights[0](0, 1), row.weight);
    EXPECT_EQ(net->weights[0](1, 0), 0.3f);
    EXPECT_EQ(net->weights[0](1, 1), 0.7f);
  }
}

// netUpdateWeights refuses rate 0, but the training step still returns kNetOk. A caller can
// therefore use rate 0 to get error terms and changes without moving the weights.
TEST(NetBackprop, TrainStepWithRateZeroOnlyComputesChanges) {
  const std::vector<int> sizes = {3, 4, 2};
  NetPtr net = makeNet(sizes);
  randSeed(21);
  // Random weights are needed here: a hidden error term is summed through the weights above it, so
  // with zero weights the hidden terms would be 0 and the last check would fail.
  ASSERT_EQ(netRandomize(net.get()), kNetOk);
  const std::vector<float> weights = allWeights(*net);
  const float input[] = {0.5f, 1.0f, 0.0f};
  const float target[] = {0.0f, 1.0f};
  EXPECT_EQ(netTrainStep(net.get(), 3, input, 2, target, 0.0f), kNetOk);
  EXPECT_EQ(allWeights(*net), weights);
  // Asks for at least one nonzero change, not for all of them: the third input is 0, so the
  // changes in its column are 0, and so are those of the extra row.
  EXPECT_NE(allChanges(*net), std::vector<float>(allChanges(*net).size(), 0.0f));
  // No term can vanish here: with these moderate weights the outputs lie strictly between 0 and 1,
  // so they differ from the targets 0 and 1 and their slopes are not 0.
  for (float e : allErrors(*net)) EXPECT_NE(e, 0.0f);
}

// A trained 3-layer and 4-layer network: the failed calls must leave error
// terms and changes exactly as they were.
TEST(NetBackprop, RejectedTargetLeavesEverything) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    int count;
    bool missing;
  };
  const std::vector<Row> rows = {
      {.name = "count one too large, 3 layers", .sizes = {3, 4, 2}, .count = 3, .missing = false},
      {.name = "count one too large, 4 layers",
       .sizes = {3, 5, 4, 2},
       .count = 3,
       .missing = false},
      {.name = "count one too small", .sizes = {3, 4, 2}, .count = 1, .missing = false},
      {.name = "count 0", .sizes = {3, 4, 2}, .count = 0, .missing = false},
      {.name = "negative count", .sizes = {3, 4, 2}, .count = -2, .missing = false},
      {.name = "missing target", .sizes = {3, 4, 2}, .count = 2, .missing = true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NetPtr net = makeNet(row.sizes);
    randSeed(8);
    ASSERT_EQ(netRandomize(net.get()), kNetOk);
    const float input[] = {0.9f, -0.2f, 0.4f};
    // Holds one value more than the two outputs, so the rows with count 3 still name a count that
    // the array can supply.
    const float target[] = {1.0f, 0.0f, 0.5f};
    // A different input from the first step, so changes recomputed from it would not match the
    // saved ones.
    const float other[] = {0.1f, 0.2f, 0.3f};
    const float rate = 0.25f;
    // This successful step gives the record nonzero error terms and changes; without it, an
    // unwanted reset to 0 could go unnoticed.
    ASSERT_EQ(netTrainStep(net.get(), 3, input, 2, target, rate), kNetOk);
    const std::vector<float> changes = allChanges(*net);
    const std::vector<float> errors = allErrors(*net);
    // Taken after the first step, so these are the weights that the failing step starts from.
    const std::vector<float> weights = allWeights(*net);
    // A missing target is told apart from a wrong count, and the training step below has to return
    // the same number as netBackprop.
    const int expected = row.missing ? -2 : -1;
    const float* badTarget = row.missing ? nullptr : target;

    EXPECT_EQ(netBackprop(net.get(), badTarget, row.count), expected);
    EXPECT_EQ(allChanges(*net), changes);
    EXPECT_EQ(allErrors(*net), errors);

    // The step fails the same way, then applies the previous changes again.
    EXPECT_EQ(netTrainStep(net.get(), 3, other, row.count, badTarget, rate), expected);
    EXPECT_EQ(allChanges(*net), changes);
    EXPECT_EQ(allErrors(*net), errors);
    const std::vector<float> after = allWeights(*net);
    for (std::size_t n = 0; n < weights.size(); ++n) {
      // Exact comparison: the update has to be the old weight plus rate times the unchanged
      // change. In the extra row the change is 0, so this also demands that its weights stay put.
      ASSERT_EQ(after[n], weights[n] + rate * changes[n]) << "weight " << n;
    }
  }
}

TEST(NetBackprop, StatusTable) {
  const std::vector<int> sizes = {2, 3, 2};
  const std::vector<int> single = {3};
  NetPtr owner = makeNet(sizes);
  // One layer of 3 neurons, so a target count of 3 fits the layer size. The refusal in its rows
  // therefore comes from having no layer below the output, not from the count.
  NetPtr flat = makeNet(single);
  NeuralNet* net = owner.get();
  // Three values, enough for the longest count that the rows pass.
  const float target[] = {1.0f, 0.0f, 0.0f};
  const float input[] = {1.0f, 1.0f};
  struct Row {
    std::string name;
    // Holds the call back until the loop runs it, so a failure is reported under the row's name.
    // The lambdas capture by reference, so the networks and arrays above have to outlive the
    // table.
    std::function<int()> call;
    int expected;
  };
  // The rows share one network and run in order, so later calls see what earlier ones left behind.
  // When a null pointer and a bad number come together, kNetMissing wins. The last two rows show
  // that a training step reports neither a refused evaluation nor a refused update; its status is
  // that of the backpropagation.
  const std::vector<Row> rows = {
      {.name = "outputDeltas: no network, count 0 (pointers first)",
       .call = [&] { return netOutputDeltas(nullptr, target, 0); },
       .expected = kNetMissing},
      {.name = "outputDeltas: no target",
       .call = [&] { return netOutputDeltas(net, nullptr, 2); },
       .expected = kNetMissing},
      {.name = "outputDeltas: count 0",
       .call = [&] { return netOutputDeltas(net, target, 0); },
       .expected = kNetOutOfRange},
      {.name = "outputDeltas: count one too large",
       .call = [&] { return netOutputDeltas(net, target, 3); },
       .expected = kNetOutOfRange},
      {.name = "outputDeltas",
       .call = [&] { return netOutputDeltas(net, target, 2); },
       .expected = kNetOk},
      {.name = "outputDeltas: one layer",
       .call = [&] { return netOutputDeltas(flat.get(), target, 3); },
       .expected = kNetOutOfRange},
      {.name = "hiddenDeltas: no network",
       .call = [&] { return netHiddenDeltas(nullptr, 1); },
       .expected = kNetMissing},
      {.name = "hiddenDeltas: layer 0",
       .call = [&] { return netHiddenDeltas(net, 0); },
       .expected = kNetOutOfRange},
      {.name = "hiddenDeltas: output layer",
       .call = [&] { return netHiddenDeltas(net, 2); },
       .expected = kNetOutOfRange},
      {.name = "hiddenDeltas: negative layer",
       .call = [&] { return netHiddenDeltas(net, -1); },
       .expected = kNetOutOfRange},
      {.name = "hiddenDeltas", .call = [&] { return netHiddenDeltas(net, 1); }, .expected = kNetOk},
      {.name = "backprop: no network",
       .call = [&] { return netBackprop(nullptr, target, 2); },
       .expected = kNetMissing},
      {.name = "backprop: one layer",
       .call = [&] { return netBackprop(flat.get(), target, 3); },
       .expected = kNetOutOfRange},
      {.name = "backprop", .call = [&] { return netBackprop(net, target, 2); }, .expected = kNetOk},
      {.name = "updateWeights: no network",
       .call = [&] { return netUpdateWeights(nullptr, 0.5f); },
       .expected = kNetMissing},
      {.name = "updateWeights: no network, bad rate",
       .call = [&] { return netUpdateWeights(nullptr, 0.0f); },
       .expected = kNetMissing},
      {.name = "trainStep: no network",
       .call = [&] { return netTrainStep(nullptr, 2, input, 2, target, 0.5f); },
       .expected = kNetMissing},
      {.name = "trainStep: bad rate is not reported",
       .call = [&] { return netTrainStep(net, 2, input, 2, target, 2.0f); },
       .expected = kNetOk},
      {.name = "trainStep: bad input is not reported",
       .call = [&] { return netTrainStep(net, 3, input, 2, target, 0.5f); },
       .expected = kNetOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), row.expected);
  }
}

TEST(NetBackprop, RejectedHiddenLayerWritesNothing) {
  const std::vector<int> sizes = {2, 3, 2};
  NetPtr net = makeNet(sizes);
  randSeed(2);
  ASSERT_EQ(netRandomize(net.get()), kNetOk);
  const float input[] = {1.0f, 0.5f};
  const float target[] = {1.0f, 0.0f};
  // Fills the record first, so that a write by one of the refused calls below shows up against
  // real values.
  ASSERT_EQ(netTrainStep(net.get(), 2, input, 2, target, 0.5f), kNetOk);
  const std::vector<float> changes = allChanges(*net);
  const std::vector<float> errors = allErrors(*net);
  // With three layers only layer 1 is hidden: 0 is the input, 2 the output, 3 lies past the end
  // and -1 before the start.
  for (int r : {0, 2, 3, -1}) {
    SCOPED_TRACE("layer " + std::to_string(r));
    EXPECT_EQ(netHiddenDeltas(net.get(), r), kNetOutOfRange);
    EXPECT_EQ(allChanges(*net), changes);
    EXPECT_EQ(allErrors(*net), errors);
  }
}

// An infinite input makes the neuron rows' changes infinite or NaN; the extra
// row's change stays exactly 0 and its weights stay as they were.
TEST(NetBackprop, ExtraRowStaysZeroWhateverTheInput) {
  // Two inputs and two neurons make a 3 by 3 matrix: rows 0 and 1 are the neurons, row 2 is the
  // extra one, and column 2 is the bias.
  const std::vector<int> sizes = {2, 2};
  NetPtr net = makeNet(sizes);
  randSeed(4);
  ASSERT_EQ(netRandomize(net.get()), kNetOk);
  // Infinity is the telling value: 0 times infinity is NaN, so an extra row computed as a zero
  // error term times the input would get NaN changes, and the update would carry them into its
  // weights.
  const float input[] = {std::numeric_limits<float>::infinity(), 0.5f};
  const float target[] = {1.0f, 0.0f};
  // Saved before the step, because the update works on the weights in place.
  const float extra[] = {net->weights[0](2, 0), net->weights[0](2, 1), net->weights[0](2, 2)};
  ASSERT_EQ(netTrainStep(net.get(), 2, input, 2, target, 0.5f), kNetOk);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(net->deltas[0](2, k), 0.0f) << "column " << k;
    EXPECT_EQ(net->weights[0](2, k), extra[k]) << "column " << k;
  }
}

// --- The changes are the negative gradient direction of the squared error --

// The network's function in double precision, with the weights as given.
struct DoubleNet {
  std::vector<int> sizes;
  // w[i][j][k] leads from neuron k of layer i to neuron j of layer i + 1, and k == sizes[i] is the
  // bias. The extra row is stored so that indices match the network's, but squaredError doesn't
  // read it.
  std::vector<std::vector<std::vector<double>>> w;  // w[i][j][k]

  // Runs the forward pass from scratch on each call, so a caller can alter one weight and call
  // again. The sum has no factor 1/2, which is why the gradient test scales by 0.5.
  double squaredError(const std::vector<double>& input, const std::vector<double>& target) const {
    std::vector<double> y = input;
    // Written as i + 1 < size rather than i < size - 1, which would wrap around for an empty list
    // of sizes.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
      std::vector<double> above(static_cast<std::size_t>(sizes[i + 1]));
      for (int j = 0; j < sizes[i + 1]; ++j) {
        double s = 0.0;
        for (int k = 0; k < sizes[i]; ++k) s += w[i][j][k] * y[k];
        s += w[i][j][sizes[i]];
        above[j] = 1.0 / (1.0 + std::exp(-s));
      }
      y = above;
    }
    double e = 0.0;
    for (std::size_t k = 0; k < y.size(); ++k) e += (target[k] - y[k]) * (target[k] - y[k]);
    return e;
  }
};

// Each change is checked against a central difference: move one weight of the double copy up and
// down by h, and divide the difference of the two squared errors by 2h. Since the copy has its own
// forward pass, a mistake in the network's evaluation can show here too.
TEST(NetBackprop, ChangesFollowTheNumericalGradient) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    unsigned seed;
  };
  const std::vector<Row> rows = {
      {.name = "3 layers 3-4-2", .sizes = {3, 4, 2}, .seed = 1u},
      {.name = "3 layers 2-5-3", .sizes = {2, 5, 3}, .seed = 2u},
      {.name = "4 layers 3-4-3-2", .sizes = {3, 4, 3, 2}, .seed = 3u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int layers = static_cast<int>(row.sizes.size());
    NetPtr net = makeNet(row.sizes);
    std::mt19937 gen(row.seed);
    std::uniform_real_distribution<float> weight(-1.5f, 1.5f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    DoubleNet reference{row.sizes, {}};
    for (int i = 0; i + 1 < layers; ++i) {
      NetMatrix& w = net->weights[i];
      reference.w.emplace_back(static_cast<std::size_t>(w.rows),
                               std::vector<double>(static_cast<std::size_t>(w.cols)));
      for (int j = 0; j < w.rows; ++j) {
        for (int k = 0; k < w.cols; ++k) {
          w(j, k) = weight(gen);
          // Read back from the float matrix, and float to double is exact, so both networks hold
          // the same weights.
          reference.w[i][j][k] = w(j, k);
        }
      }
    }
    std::vector<float> input(static_cast<std::size_t>(row.sizes[0]));
    std::vector<float> target(static_cast<std::size_t>(row.sizes[layers - 1]));
    for (float& x : input) x = weight(gen);
    for (float& t : target) t = unit(gen);
    const std::vector<double> inputD(input.begin(), input.end());
    const std::vector<double> targetD(target.begin(), target.end());

    ASSERT_EQ(netEvaluate(net.get(), row.sizes[0], input.data()), kNetOk);
    ASSERT_EQ(netBackprop(net.get(), target.data(), row.sizes[layers - 1]), kNetOk);

    // Small enough that the h * h error of the central difference is negligible, yet large enough
    // that double rounding, roughly 1e-16 / 1e-6 = 1e-10, stays far below the tolerance.
    const double h = 1e-6;
    for (int i = 0; i + 1 < layers; ++i) {
      // Both bounds are inclusive: k == sizes[i] is the bias and j == sizes[i + 1] the extra row.
      // The reference ignores that row, so its gradient is 0 and its change has to be about 0.
      for (int j = 0; j <= row.sizes[i + 1]; ++j) {
        for (int k = 0; k <= row.sizes[i]; ++k) {
          double& wij = reference.w[i][j][k];
          const double saved = wij;
          wij = saved + h;
          const double up = reference.squaredError(inputD, targetD);
          wij = saved - h;
          const double down = reference.squaredError(inputD, targetD);
          // Puts back the saved value instead of adding h again, which could leave a rounding
          // error behind for the weights that follow.
          wij = saved;
          const double gradient = (up - down) / (2 * h);
          const double change = net->deltas[i](j, k);
          // The derivative of (t - y)^2 carries a factor -2 that the changes leave out. In the 1-1
          // example the gradient is -2 * 0.5 * 0.25 * 1 = -0.25 and the change 0.125. The fixed
          // part of the tolerance covers gradients near 0, the relative part the larger ones.
          ASSERT_NEAR(change, -0.5 * gradient, 2e-6 + 1e-4 * std::fabs(gradient))
              << "pair " << i << " (" << j << ", " << k << ")";
        }
      }
    }
  }
}

}  // namespace
