// The library against a plain reference: full change matrices, one neuron's
// sum after another, a separate update pass. Every float must be the same.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "neuralnet.h"
#include "test_support.h"

namespace {

struct PlainNet {
  std::vector<int> sizes;
  std::vector<std::vector<float>> y;                  // activations
  std::vector<std::vector<float>> e;                  // error terms
  std::vector<std::vector<std::vector<float>>> w, d;  // [pair][row][column]
};

PlainNet copyOf(const NeuralNet& net) {
  PlainNet p;
  p.sizes.assign(net.sizes, net.sizes + net.layers);
  p.y = net.outputs;
  p.e = net.errors;
  for (int i = 0; i + 1 < net.layers; ++i) {
    const NetMatrix& w = net.weights[i];
    p.w.emplace_back(static_cast<std::size_t>(w.rows),
                     std::vector<float>(static_cast<std::size_t>(w.cols)));
    p.d.emplace_back(static_cast<std::size_t>(w.rows),
                     std::vector<float>(static_cast<std::size_t>(w.cols)));
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) {
        p.w[i][j][k] = w(j, k);
        p.d[i][j][k] = net.deltas[i](j, k);
      }
    }
  }
  return p;
}

void plainForward(PlainNet& p) {
  for (std::size_t r = 1; r < p.sizes.size(); ++r) {
    const int n = p.sizes[r - 1];
    for (int j = 0; j < p.sizes[r]; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) {
        s += static_cast<double>(p.w[r - 1][j][k]) * static_cast<double>(p.y[r - 1][k]);
      }
      s += static_cast<double>(p.w[r - 1][j][n]);
      const float net = static_cast<float>(s);
      p.y[r][j] = static_cast<float>(1.0 / (std::exp(-static_cast<double>(net)) + 1.0));
    }
  }
}

void plainChanges(PlainNet& p, int pair) {
  const int below = p.sizes[pair];
  for (int j = 0; j < p.sizes[pair + 1]; ++j) {
    for (int k = 0; k < below; ++k) p.d[pair][j][k] = p.e[pair + 1][j] * p.y[pair][k];
    p.d[pair][j][below] = p.e[pair + 1][j];
  }
}

void plainHidden(PlainNet& p, int r) {
  for (int i = 0; i < p.sizes[r]; ++i) {
    double s = 0.0;
    for (int j = 0; j < p.sizes[r + 1]; ++j) {
      s += static_cast<double>(p.w[r][j][i]) * static_cast<double>(p.e[r + 1][j]);
    }
    const double y = p.y[r][i];
    p.e[r][i] = static_cast<float>((y * (1.0 - y)) * s);
  }
  plainChanges(p, r - 1);
}

void plainBackprop(PlainNet& p, const std::vector<float>& t) {
  const int o = static_cast<int>(p.sizes.size()) - 1;
  for (int i = 0; i < p.sizes[o]; ++i) {
    const double y = p.y[o][i];
    p.e[o][i] = static_cast<float>((y * (1.0 - y)) * (static_cast<double>(t[i]) - y));
  }
  plainChanges(p, o - 1);
  for (int r = o - 1; r >= 1; --r) plainHidden(p, r);
}

void plainUpdate(PlainNet& p, float rate) {
  for (std::size_t i = p.w.size(); i-- > 0;) {
    for (std::size_t j = 0; j < p.w[i].size(); ++j) {
      for (std::size_t k = 0; k < p.w[i][j].size(); ++k) {
        p.w[i][j][k] = p.w[i][j][k] + rate * p.d[i][j][k];
      }
    }
  }
}

// Compares bit patterns, so that -0 and +0 count as different.
void expectSame(const NeuralNet& net, const PlainNet& p, const std::string& when) {
  SCOPED_TRACE(when);
  for (int i = 0; i < net.layers; ++i) {
    for (int k = 0; k < p.sizes[i]; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(net.outputs[i][k]),
                std::bit_cast<std::uint32_t>(p.y[i][k]))
          << "activation " << i << "," << k;
      if (i > 0) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(net.errors[i][k]),
                  std::bit_cast<std::uint32_t>(p.e[i][k]))
            << "error term " << i << "," << k;
      }
    }
  }
  for (int i = 0; i + 1 < net.layers; ++i) {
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

struct Shape {
  std::string name;
  std::vector<int> sizes;
  float rate;
  int steps;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> rows = {
      {"trainer 400-300-10", {400, 300, 10}, 0.25f, 4},
      {"1-1", {1, 1}, 0.5f, 20},
      {"blocks and tails 5-200-17", {5, 200, 17}, 0.1f, 10},
      {"four layers 7-33-129-5", {7, 33, 129, 5}, 0.3f, 10},
      {"wide output 3-1-300", {3, 1, 300}, 1.0f, 5},
      {"exact block 16-128-16", {16, 128, 16}, 0.7f, 5},
      {"two layers 9-8", {9, 8}, 0.25f, 10},
      {"largest pair stored by rows 5-15-17", {5, 15, 17}, 0.5f, 6},
      {"five layers 2-3-4-3-2", {2, 3, 4, 3, 2}, 0.9f, 20},
  };
  return rows;
}

// Random weights of both signs and magnitudes that push some neurons into
// saturation, an extra row holding -0 (an update turns it into +0), inputs of
// mixed scale.
NetPtr randomNet(const Shape& shape, std::mt19937& gen) {
  NetPtr net;
  EXPECT_EQ(netCreate(net, static_cast<int>(shape.sizes.size()), shape.sizes.data()), kNetOk);
  randSeed(1234);
  EXPECT_EQ(netRandomize(net.get()), kNetOk);
  std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
  for (NetMatrix& w : net->weights) {
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) w(j, k) = spread(gen) * static_cast<float>(3.0 / w.cols);
    }
    w(w.rows - 1, 0) = -0.0f;
  }
  return net;
}

std::vector<float> randomVector(int n, std::mt19937& gen, float scale) {
  std::uniform_real_distribution<float> spread(-scale, scale);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) x = spread(gen);
  return v;
}

TEST(NetExact, TrainStepsMatchThePlainOrder) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    std::mt19937 gen(7);
    NetPtr net = randomNet(shape, gen);
    PlainNet plain = copyOf(*net);
    const int in = shape.sizes.front(), out = shape.sizes.back();
    for (int step = 0; step < shape.steps; ++step) {
      const std::vector<float> input = randomVector(in, gen, step % 3 == 0 ? 40.0f : 1.0f);
      std::vector<float> target = randomVector(out, gen, 1.0f);
      for (float& t : target) t = std::fabs(t);
      ASSERT_EQ(netTrainStep(net.get(), in, input.data(), out, target.data(), shape.rate), kNetOk);
      plain.y[0] = input;
      plainForward(plain);
      plainBackprop(plain, target);
      plainUpdate(plain, shape.rate);
      expectSame(*net, plain, "step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
  }
}

// The separate operations give what the step gives, also when an update
// applies the changes of an earlier backpropagation once more.
TEST(NetExact, SeparateOperationsMatchThePlainOrder) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    std::mt19937 gen(11);
    NetPtr net = randomNet(shape, gen);
    PlainNet plain = copyOf(*net);
    const int in = shape.sizes.front(), out = shape.sizes.back();
    for (int step = 0; step < 3; ++step) {
      const std::vector<float> input = randomVector(in, gen, 2.0f);
      const std::vector<float> target(static_cast<std::size_t>(out), 0.5f);
      ASSERT_EQ(netEvaluate(net.get(), in, input.data()), kNetOk);
      plain.y[0] = input;
      plainForward(plain);
      expectSame(*net, plain, "evaluate " + std::to_string(step));
      ASSERT_EQ(netBackprop(net.get(), target.data(), out), kNetOk);
      plainBackprop(plain, target);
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
TEST(NetExact, OperationsAfterTrainingMatchThePlainOrder) {
  struct Row {
    std::string name;
    std::vector<int> sizes;
    std::function<void(NeuralNet&, PlainNet&, const std::vector<float>&, const std::vector<float>&)>
        apply;
  };
  const std::vector<Row> rows = {
      {"evaluate",
       {6, 20, 3},
       [](NeuralNet& net, PlainNet& plain, const auto& x, const auto&) {
         ASSERT_EQ(netEvaluate(&net, 6, x.data()), kNetOk);
         plain.y[0] = x;
         plainForward(plain);
       }},
      {"update",
       {6, 20, 3},
       [](NeuralNet& net, PlainNet& plain, const auto&, const auto&) {
         ASSERT_EQ(netUpdateWeights(&net, 0.3f), kNetOk);
         plainUpdate(plain, 0.3f);
       }},
      {"backprop of two layers",
       {6, 20},
       [](NeuralNet& net, PlainNet& plain, const auto&, const auto& t) {
         ASSERT_EQ(netBackprop(&net, t.data(), static_cast<int>(t.size())), kNetOk);
         plainBackprop(plain, t);
       }},
      {"hidden deltas alone",
       {6, 20, 3},
       [](NeuralNet& net, PlainNet& plain, const auto&, const auto&) {
         ASSERT_EQ(netHiddenDeltas(&net, 1), kNetOk);
         plainHidden(plain, 1);
       }},
      {"output deltas of three layers",
       {6, 20, 3},
       [](NeuralNet& net, PlainNet& plain, const auto&, const auto& t) {
         ASSERT_EQ(netOutputDeltas(&net, t.data(), static_cast<int>(t.size())), kNetOk);
         plainBackprop(plain, t);  // the hidden part is redone below by both
         ASSERT_EQ(netHiddenDeltas(&net, 1), kNetOk);
       }},
      {"a training step with a rejected target",
       {6, 20, 3},
       [](NeuralNet& net, PlainNet& plain, const auto& x, const auto&) {
         ASSERT_EQ(netTrainStep(&net, 6, x.data(), 2, nullptr, 0.5f), kNetMissing);
         plain.y[0] = x;
         plainForward(plain);
         plainUpdate(plain, 0.5f);  // the previous changes once more
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Shape shape{row.name, row.sizes, 0.25f, 0};
    std::mt19937 gen(23);
    NetPtr net = randomNet(shape, gen);
    PlainNet plain = copyOf(*net);
    const int in = row.sizes.front(), out = row.sizes.back();
    std::vector<float> target(static_cast<std::size_t>(out), 0.0f);
    target[0] = 1.0f;
    for (int step = 0; step < 2; ++step) {
      const std::vector<float> x = randomVector(in, gen, 1.5f);
      ASSERT_EQ(netTrainStep(net.get(), in, x.data(), out, target.data(), 0.25f), kNetOk);
      plain.y[0] = x;
      plainForward(plain);
      plainBackprop(plain, target);
      plainUpdate(plain, 0.25f);
    }
    row.apply(*net, plain, randomVector(in, gen, 1.5f), target);
    if (HasFatalFailure()) return;
    expectSame(*net, plain, "after the operation");
  }
}

// The files of a trained network load into the plain order's weights.
TEST(NetExact, SavedTrainingLoadsAsThePlainOrder) {
  const Shape shape{"3-5-2", {3, 5, 2}, 0.5f, 0};
  std::mt19937 gen(29);
  NetPtr net = randomNet(shape, gen);
  PlainNet plain = copyOf(*net);
  const std::vector<float> x = {0.5f, 0.0f, -1.0f}, target = {1.0f, 0.0f};
  ASSERT_EQ(netTrainStep(net.get(), 3, x.data(), 2, target.data(), 0.5f), kNetOk);
  plain.y[0] = x;
  plainForward(plain);
  plainBackprop(plain, target);
  plainUpdate(plain, 0.5f);
  const testsupport::TempDir dir("netexact");
  const std::string base = dir / "trained";
  testsupport::captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), net.get()), kNetOk); });
  NetPtr loaded;
  testsupport::captureStdout([&] { ASSERT_EQ(netLoad(base.c_str(), loaded), kNetOk); });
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
TEST(NetExact, RandomizeAfterTrainingGivesFreshDraws) {
  const std::vector<int> sizes = {4, 6, 2};
  NetPtr fresh, trained;
  ASSERT_EQ(netCreate(fresh, 3, sizes.data()), kNetOk);
  ASSERT_EQ(netCreate(trained, 3, sizes.data()), kNetOk);
  randSeed(3);
  ASSERT_EQ(netRandomize(trained.get()), kNetOk);
  const std::vector<float> x = {1.0f, 0.5f, 0.25f, 2.0f}, target = {0.0f, 1.0f};
  ASSERT_EQ(netTrainStep(trained.get(), 4, x.data(), 2, target.data(), 1.0f), kNetOk);
  randSeed(8);
  ASSERT_EQ(netRandomize(trained.get()), kNetOk);
  randSeed(8);
  ASSERT_EQ(netRandomize(fresh.get()), kNetOk);
  ASSERT_EQ(netEvaluate(trained.get(), 4, x.data()), kNetOk);
  ASSERT_EQ(netEvaluate(fresh.get(), 4, x.data()), kNetOk);
  EXPECT_EQ(trained->weights[0].v, fresh->weights[0].v);
  EXPECT_EQ(trained->outputs, fresh->outputs);
}

TEST(NetExact, DotIsTheForwardSum) {
  std::mt19937 gen(3);
  for (int n : {1, 7, 8, 9, 100, 401}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<float> a = randomVector(n, gen, 3.0f), b = randomVector(n, gen, 100.0f);
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += static_cast<double>(a[k]) * static_cast<double>(b[k]);
    EXPECT_EQ(netDot(n, a.data(), b.data()), static_cast<float>(s));
  }
}

}  // namespace
