// The library against the plain reference trainer (tests/reference): full
// change matrices, one neuron's sum after another, a separate update pass.
// Every float must be the same.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "neuralnet.h"
#include "plain_net.h"
#include "simd_test_support.h"
#include "test_support.h"

namespace {

// Compares bit patterns, so that -0 and +0 count as different.
void expectSame(const NeuralNet& net, const PlainNet& p, const std::string& when) {
  // A failed ASSERT leaves this function but not its caller. That is why the tests check
  // HasFatalFailure() afterwards, to avoid reporting the same difference again at every later
  // step.
  SCOPED_TRACE(when);
  for (int i = 0; i < net.layers; ++i) {
    for (int k = 0; k < p.sizes[i]; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(net.outputs[i][k]),
                std::bit_cast<std::uint32_t>(p.y[i][k]))
          << "activation " << i << "," << k;
      // Layer 0 takes its values from the caller, and its error terms are not held to the
      // reference.
      if (i > 0) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(net.errors[i][k]),
                  std::bit_cast<std::uint32_t>(p.e[i][k]))
            << "error term " << i << "," << k;
      }
    }
  }
  for (int i = 0; i + 1 < net.layers; ++i) {
    // Both bounds are inclusive, so the extra row and the bias column are compared as well,
    // although no neuron of the upper layer stands behind the extra row.
    for (int j = 0; j <= p.sizes[i + 1]; ++j) {
      for (int k = 0; k <= p.sizes[i]; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(net.weights[i](j, k)),
                  std::bit_cast<std::uint32_t>(p.w[i][j][k]))
            << "weight " << i << " (" << j << ", " << k << ")";
        ASSERT_EQ(std::bit_cast<std::uint32_t>(net.deltas[i](j, k)),
                  std::bit_cast<std::uint32_t>(p.d[i][j][k]))
            << "change " << i << " (" << j << ", " << k << ")";
      }
    }
  }
}

// A network made by randomNet points into sizes, so the Shape must outlive it. Tests that choose
// their own number of steps set steps to 0.
struct Shape {
  std::string name;
  std::vector<int> sizes;
  float rate;
  int steps;
};

// The table is static and handed out by reference, which keeps the sizes arrays in place for as
// long as any network points to them.
const std::vector<Shape>& shapes() {
  // The matrices are one larger than the layers in both directions, which matters when a shape is
  // picked to hit a block boundary: 5-15-17 gives pairs of 16 x 6 and 18 x 16.
  static const std::vector<Shape> rows = {
      {.name = "trainer 400-300-10", .sizes = {400, 300, 10}, .rate = 0.25f, .steps = 4},
      {.name = "1-1", .sizes = {1, 1}, .rate = 0.5f, .steps = 20},
      {.name = "blocks and tails 5-200-17", .sizes = {5, 200, 17}, .rate = 0.1f, .steps = 10},
      {.name = "four layers 7-33-129-5", .sizes = {7, 33, 129, 5}, .rate = 0.3f, .steps = 10},
      {.name = "wide output 3-1-300", .sizes = {3, 1, 300}, .rate = 1.0f, .steps = 5},
      {.name = "exact block 16-128-16", .sizes = {16, 128, 16}, .rate = 0.7f, .steps = 5},
      {.name = "two layers 9-8", .sizes = {9, 8}, .rate = 0.25f, .steps = 10},
      {.name = "largest pair stored by rows 5-15-17",
       .sizes = {5, 15, 17},
       .rate = 0.5f,
       .steps = 6},
      {.name = "five layers 2-3-4-3-2", .sizes = {2, 3, 4, 3, 2}, .rate = 0.9f, .steps = 20},
  };
  return rows;
}

// Random weights of both signs and magnitudes that push some neurons into
// saturation, an extra row holding -0 (an update turns it into +0), inputs of
// mixed scale.
NetPtr randomNet(const Shape& shape, std::mt19937& gen) {
  NetPtr net;
  // EXPECT is used because an ASSERT can stand only in a function that returns void.
  EXPECT_EQ(netCreate(net, static_cast<int>(shape.sizes.size()), shape.sizes.data()), kNetOk);
  randSeed(1234);
  // This call supplies the activations and zero changes. The weights it draws are overwritten
  // below with values from gen.
  EXPECT_EQ(netRandomize(net.get()), kNetOk);
  std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
  for (NetMatrix& w : net->weights) {
    for (int j = 0; j < w.rows; ++j) {
      // Dividing by the number of columns keeps the sums in a similar range for narrow and wide
      // layers: the weights stay within 3 for 2 columns and within about 0.015 for 401.
      for (int k = 0; k < w.cols; ++k) w(j, k) = spread(gen) * static_cast<float>(3.0 / w.cols);
    }
    w(w.rows - 1, 0) = -0.0f;
  }
  return net;
}

// The values come from the caller's generator, so the data of a test depend on the order of its
// calls. Moving one call changes everything drawn after it.
std::vector<float> randomVector(int n, std::mt19937& gen, float scale) {
  std::uniform_real_distribution<float> spread(-scale, scale);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) x = spread(gen);
  return v;
}

class NetExact : public simdtest::PerTarget {};
// Highway's macro runs each TEST_P of this suite once for every instruction set the machine
// supports, so the same bits are demanded of all of them.
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(NetExact);

TEST_P(NetExact, TrainStepsMatchThePlainOrder) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    std::mt19937 gen(7);
    NetPtr net = randomNet(shape, gen);
    // The copy is taken after the weights are set and before the first step, so both trainers
    // start from the same state.
    PlainNet plain = plainCopyOf(*net);
    const int in = shape.sizes.front(), out = shape.sizes.back();
    for (int step = 0; step < shape.steps; ++step) {
      // Steps 0, 3, 6 and so on use inputs up to 40 in size to drive neurons into saturation, and
      // the steps between stay within 1.
      const std::vector<float> input = randomVector(in, gen, step % 3 == 0 ? 40.0f : 1.0f);
      std::vector<float> target = randomVector(out, gen, 1.0f);
      // Targets are drawn from both signs and folded into 0 to 1.
      for (float& t : target) t = std::fabs(t);
      ASSERT_EQ(netTrainStep(net.get(), in, input.data(), out, target.data(), shape.rate), kNetOk);
      // The reference runs its three passes one after the other on the same input. netTrainStep
      // does the work in one call, yet must end with the same bits.
      plain.y[0] = input;
      plainForward(plain);
      plainBackprop(plain, target.data());
      plainUpdate(plain, shape.rate);
      expectSame(*net, plain, "step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
  }
}

// The separate operations give what the step gives, also when an update
// applies the changes of an earlier backpropagation once more.
TEST_P(NetExact, SeparateOperationsMatchThePlainOrder) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    std::mt19937 gen(11);
    NetPtr net = randomNet(shape, gen);
    PlainNet plain = plainCopyOf(*net);
    const int in = shape.sizes.front(), out = shape.sizes.back();
    for (int step = 0; step < 3; ++step) {
      const std::vector<float> input = randomVector(in, gen, 2.0f);
      const std::vector<float> target(static_cast<std::size_t>(out), 0.5f);
      ASSERT_EQ(netEvaluate(net.get(), in, input.data()), kNetOk);
      plain.y[0] = input;
      plainForward(plain);
      // Comparing after each operation shows which one went wrong. It also proves that evaluating
      // leaves weights and changes as they were.
      expectSame(*net, plain, "evaluate " + std::to_string(step));
      ASSERT_EQ(netBackprop(net.get(), target.data(), out), kNetOk);
      plainBackprop(plain, target.data());
      expectSame(*net, plain, "backprop " + std::to_string(step));
      for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(netUpdateWeights(net.get(), shape.rate), kNetOk);
        plainUpdate(plain, shape.rate);
        expectSame(*net, plain, "update " + std::to_string(again));
      }
      if (HasFatalFailure()) return;
    }
  }
}

// After training steps, each operation alone (and a step that fails) gives
// what the plain order gives.
TEST_P(NetExact, OperationsAfterTrainingMatchThePlainOrder) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    // Does the same operation on both networks. The third argument is a fresh input and the fourth
    // the target used in training. An ASSERT inside leaves just the lambda, so the loop tests
    // HasFatalFailure() before it compares.
    std::function<void(NeuralNet&, PlainNet&, const std::vector<float>&, const std::vector<float>&)>
        apply;
  };
  const std::vector<Row> rows = {
      {.name = "evaluate",
       .sizes = {6, 20, 3},
       .apply =
           [](NeuralNet& net, PlainNet& plain, const auto& x, const auto&) {
             ASSERT_EQ(netEvaluate(&net, 6, x.data()), kNetOk);
             plain.y[0] = x;
             plainForward(plain);
           }},
      {.name = "update",
       .sizes = {6, 20, 3},
       .apply =
           [](NeuralNet& net, PlainNet& plain, const auto&, const auto&) {
             ASSERT_EQ(netUpdateWeights(&net, 0.3f), kNetOk);
             plainUpdate(plain, 0.3f);
           }},
      {.name = "backprop of two layers",
       .sizes = {6, 20},
       .apply =
           [](NeuralNet& net, PlainNet& plain, const auto&, const auto& t) {
             ASSERT_EQ(netBackprop(&net, t.data(), static_cast<int>(t.size())), kNetOk);
             plainBackprop(plain, t.data());
           }},
      {.name = "hidden deltas alone",
       .sizes = {6, 20, 3},
       .apply =
           [](NeuralNet& net, PlainNet& plain, const auto&, const auto&) {
             // Layer 1 is the one hidden layer of 6-20-3. The weights have been updated since its
             // deltas were last computed.
             ASSERT_EQ(netHiddenDeltas(&net, 1), kNetOk);
             plainHidden(plain, 1);
           }},
      {.name = "output deltas of three layers",
       .sizes = {6, 20, 3},
       .apply =
           [](NeuralNet& net, PlainNet& plain, const auto&, const auto& t) {
             ASSERT_EQ(netOutputDeltas(&net, t.data(), static_cast<int>(t.size())), kNetOk);
             plainBackprop(plain, t.data());  // the hidden part is redone below by both
             ASSERT_EQ(netHiddenDeltas(&net, 1), kNetOk);
           }},
      {.name = "a training step with a rejected target",
       .sizes = {6, 20, 3},
       .apply =
           [](NeuralNet& net, PlainNet& plain, const auto& x, const auto&) {
             // The target is null and its count of 2 does not match the 3 outputs; the null
             // decides the status. The reference shows what still happens: the forward pass and
             // the update are done, and just the backpropagation is left out.
             ASSERT_EQ(netTrainStep(&net, 6, x.data(), 2, nullptr, 0.5f), kNetMissing);
             plain.y[0] = x;
             plainForward(plain);
             plainUpdate(plain, 0.5f);  // the previous changes once more
           }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The network points into this copy's sizes, and the copy lives to the end of the same
    // iteration. The training below passes its rate directly.
    const Shape shape{.name = row.name, .sizes = row.sizes, .rate = 0.25f, .steps = 0};
    std::mt19937 gen(23);
    NetPtr net = randomNet(shape, gen);
    PlainNet plain = plainCopyOf(*net);
    const int in = row.sizes.front(), out = row.sizes.back();
    std::vector<float> target(static_cast<std::size_t>(out), 0.0f);
    target[0] = 1.0f;
    // Two steps run without a comparison between them, so the operation under test meets the
    // network just as training left it.
    for (int step = 0; step < 2; ++step) {
      const std::vector<float> x = randomVector(in, gen, 1.5f);
      ASSERT_EQ(netTrainStep(net.get(), in, x.data(), out, target.data(), 0.25f), kNetOk);
      plain.y[0] = x;
      plainForward(plain);
      plainBackprop(plain, target.data());
      plainUpdate(plain, 0.25f);
    }
    row.apply(*net, plain, randomVector(in, gen, 1.5f), target);
    if (HasFatalFailure()) return;
    expectSame(*net, plain, "after the operation");
  }
}

// The files of a trained network load into the plain order's weights.
TEST_P(NetExact, SavedTrainingLoadsAsThePlainOrder) {
  const Shape shape{.name = "3-5-2", .sizes = {3, 5, 2}, .rate = 0.5f, .steps = 0};
  std::mt19937 gen(29);
  NetPtr net = randomNet(shape, gen);
  PlainNet plain = plainCopyOf(*net);
  const std::vector<float> x = {0.5f, 0.0f, -1.0f}, target = {1.0f, 0.0f};
  ASSERT_EQ(netTrainStep(net.get(), 3, x.data(), 2, target.data(), 0.5f), kNetOk);
  plain.y[0] = x;
  plainForward(plain);
  plainBackprop(plain, target.data());
  plainUpdate(plain, 0.5f);
  const testsupport::TempDir dir("netexact");
  const std::string base = dir / "trained";
  testsupport::captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), net.get()), kNetOk); });
  NetPtr loaded;
  testsupport::captureStdout([&] { ASSERT_EQ(netLoad(base.c_str(), loaded), kNetOk); });
  // Only the weights are compared, because the files do not hold the changes: a loaded network
  // starts with those at 0.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < loaded->weights[i].rows; ++j) {
      for (int k = 0; k < loaded->weights[i].cols; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(loaded->weights[i](j, k)),
                  std::bit_cast<std::uint32_t>(plain.w[i][j][k]))
            << "weight " << i << " (" << j << ", " << k << ")";
      }
    }
  }
}

// Randomising a trained network gives the fresh draws, whatever the training left.
TEST_P(NetExact, RandomizeAfterTrainingGivesFreshDraws) {
  const std::vector<int> sizes = {4, 6, 2};
  NetPtr fresh, trained;
  ASSERT_EQ(netCreate(fresh, 3, sizes.data()), kNetOk);
  ASSERT_EQ(netCreate(trained, 3, sizes.data()), kNetOk);
  randSeed(3);
  ASSERT_EQ(netRandomize(trained.get()), kNetOk);
  const std::vector<float> x = {1.0f, 0.5f, 0.25f, 2.0f}, target = {0.0f, 1.0f};
  ASSERT_EQ(netTrainStep(trained.get(), 4, x.data(), 2, target.data(), 1.0f), kNetOk);
  // The same seed is set before each of the two calls; without the second randSeed the fresh
  // network would get the draws that follow. Evaluating both with the same input then extends the
  // comparison to computed activations.
  randSeed(8);
  ASSERT_EQ(netRandomize(trained.get()), kNetOk);
  randSeed(8);
  ASSERT_EQ(netRandomize(fresh.get()), kNetOk);
  ASSERT_EQ(netEvaluate(trained.get(), 4, x.data()), kNetOk);
  ASSERT_EQ(netEvaluate(fresh.get(), 4, x.data()), kNetOk);
  EXPECT_EQ(trained->weights[0].v, fresh->weights[0].v);
  EXPECT_EQ(trained->outputs, fresh->outputs);
}

TEST(NetDot, IsTheForwardSum) {
  std::mt19937 gen(3);
  // The lengths lie just below, at and above 8, and 401 is the row length of the trainer's lower
  // pair, 400 inputs and the bias.
  for (int n : {1, 7, 8, 9, 100, 401}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<float> a = randomVector(n, gen, 3.0f), b = randomVector(n, gen, 100.0f);
    double s = 0.0;
    // The product of two floats is exact in double, so rounding happens in the additions, which
    // makes their order part of the result, and once more in the final conversion to float.
    for (int k = 0; k < n; ++k) s += static_cast<double>(a[k]) * static_cast<double>(b[k]);
    EXPECT_EQ(netDot(n, a.data(), b.data()), static_cast<float>(s));
  }
}

}  // namespace
