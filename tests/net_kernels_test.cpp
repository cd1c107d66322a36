// The hot loops against the plain formulas, on the values that their shortcuts
// must respect: inputs of 0 beside infinite, NaN and -0 weights, tiny and huge
// products, rates that are and are not powers of two, and the sigmoid's fast
// exponential near every rounding boundary.
#include "net_kernels_simd.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "neuralnet.h"
#include "simd_test_support.h"

namespace {

using nettest::kInf;
using nettest::kNaN;
using nettest::makeNet;
using nettest::sameFloat;

using Matrix = std::vector<std::vector<float>>;  // [row j][column k]

Matrix plainWeights(const NetMatrix& w) {
  Matrix m(static_cast<std::size_t>(w.rows), std::vector<float>(static_cast<std::size_t>(w.cols)));
  for (int j = 0; j < w.rows; ++j) {
    for (int k = 0; k < w.cols; ++k) m[j][k] = w(j, k);
  }
  return m;
}

// The weights as the plain formulas give them, and the padding below each
// column still +0.
void expectSameWeights(const NetMatrix& w, const Matrix& m) {
  for (int j = 0; j < w.rows; ++j) {
    for (int k = 0; k < w.cols; ++k) {
      ASSERT_TRUE(sameFloat(w(j, k), m[j][k]))
          << "(" << j << ", " << k << "): " << w(j, k) << " instead of " << m[j][k];
    }
  }
  for (int k = 0; k < w.cols; ++k) {
    for (int j = w.rows; j < w.stride; ++j) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(w.v[static_cast<std::size_t>(k) * w.stride + j]), 0u)
          << "padding row " << j << " of column " << k;
    }
  }
}

// Layers of 37 neurons (several full vectors and a short tail), of 9 neurons
// (a pair whose every column fits one vector), of 16 (the extra row alone in
// the last vector) and of 330 (more rows than one block of the update holds).
const std::vector<std::vector<int>> kShapes = {{20, 37}, {20, 9}, {20, 16}, {20, 330}};

std::string shapeName(const std::vector<int>& sizes) {
  return std::to_string(sizes[0]) + "-" + std::to_string(sizes[1]);
}

struct Scene {
  std::string name;
  float rate;
  std::function<float(int)> term;         // error term of neuron j
  std::function<float(int)> input;        // activation k below (the bias input is 1)
  std::function<float(int, int)> weight;  // weight (j, k) before the update
};

float ordinaryWeight(int j, int k) {
  return 0.01f * static_cast<float>((j * 7 + k * 3) % 11) - 0.05f;
}
float sparseInput(int k) {
  return k % 3 == 0 ? 0.0f : 0.1f * static_cast<float>(k % 7);
}
float plainTerm(int j) {
  return 1e-3f * static_cast<float>(j % 5) - 2e-3f;
}

// The scenes for a layer of `n` neurons above (row n is the extra row).
std::vector<Scene> scenes(int n) {
  return {
      {.name = "ordinary, rate a power of two",
       .rate = 0.25f,
       .term = plainTerm,
       .input = sparseInput,
       .weight = ordinaryWeight},
      {.name = "ordinary, rate not a power of two",
       .rate = 0.3f,
       .term = plainTerm,
       .input = sparseInput,
       .weight = ordinaryWeight},
      {.name = "-0 weights in columns with input 0",
       .rate = 0.25f,
       .term = plainTerm,
       .input = sparseInput,
       .weight = [](int j, int k) { return j % 4 == 0 ? -0.0f : ordinaryWeight(j, k); }},
      {.name = "-0 weights on the extra row",
       .rate = 0.5f,
       .term = plainTerm,
       .input = sparseInput,
       .weight = [n](int j, int k) { return j == n ? -0.0f : ordinaryWeight(j, k); }},
      {.name = "infinite weight in a column with input 0",
       .rate = 0.25f,
       .term = plainTerm,
       .input = sparseInput,
       .weight = [](int j, int k) { return j == 5 && k == 3 ? kInf : ordinaryWeight(j, k); }},
      {.name = "NaN weight in a column with input 0",
       .rate = 0.25f,
       .term = plainTerm,
       .input = sparseInput,
       .weight = [n](int j, int k) { return j == n - 1 && k == 6 ? kNaN : ordinaryWeight(j, k); }},
      {.name = "NaN on the extra row",
       .rate = 0.25f,
       .term = plainTerm,
       .input = sparseInput,
       .weight = [n](int j, int k) { return j == n && k == 9 ? kNaN : ordinaryWeight(j, k); }},
      {.name = "infinite error term",
       .rate = 0.25f,
       .term = [](int j) { return j == 2 ? kInf : plainTerm(j); },
       .input = sparseInput,
       .weight = ordinaryWeight},
      {.name = "NaN error term",
       .rate = 0.25f,
       .term = [n](int j) { return j == n * 4 / 5 ? kNaN : plainTerm(j); },
       .input = sparseInput,
       .weight = ordinaryWeight},
      {.name = "infinite input",
       .rate = 0.25f,
       .term = plainTerm,
       .input = [](int k) { return k == 4 ? kInf : sparseInput(k); },
       .weight = ordinaryWeight},
      {.name = "infinite error term of the last neuron",
       .rate = 0.25f,
       .term = [n](int j) { return j == n - 1 ? kInf : plainTerm(j); },
       .input = sparseInput,
       .weight = ordinaryWeight},
      {.name = "NaN input in the last column",
       .rate = 0.25f,
       .term = plainTerm,
       .input = [](int k) { return k == 19 ? kNaN : sparseInput(k); },
       .weight = ordinaryWeight},
      {.name = "NaN input in the second column",
       .rate = 0.25f,
       .term = plainTerm,
       .input = [](int k) { return k == 1 ? kNaN : sparseInput(k); },
       .weight = ordinaryWeight},
      {.name = "products below the normal range",
       .rate = 0.25f,
       .term = [](int j) { return j % 2 ? 1e-20f : -3e-21f; },
       .input = [](int k) { return k % 3 ? 1e-19f : 0.0f; },
       .weight = ordinaryWeight},
      {.name = "subnormal error terms",
       .rate = 0.5f,
       .term = [](int j) { return j % 3 ? 1e-40f : 0.0f; },
       .input = sparseInput,
       .weight = ordinaryWeight},
      {.name = "products that overflow",
       .rate = 0.25f,
       .term = [](int) { return 3e30f; },
       .input = [](int k) { return k % 2 ? 2e10f : 0.0f; },
       .weight = ordinaryWeight},
      {.name = "weights near the largest float",
       .rate = 1.0f,
       .term = [](int) { return 1e30f; },
       .input = [](int k) { return k % 2 ? 1e8f : 0.0f; },
       .weight = [](int j, int k) { return (j + k) % 2 ? 3e38f : -3e38f; }},
      {.name = "negative zero inputs",
       .rate = 0.25f,
       .term = plainTerm,
       .input = [](int k) { return k % 2 ? -0.0f : 0.5f; },
       .weight = [](int j, int k) { return j % 5 == 0 ? -0.0f : ordinaryWeight(j, k); }},
      // Pairs whose change, formed as rate * (e * y), differs from (rate * e) * y.
      {.name = "changes in the subnormal range, rate 0.25",
       .rate = 0.25f,
       .term =
           [](int j) {
             const float e[] = {0x1.83e84ap-71f, 0x1.4c001ep-60f, 0x1.a1ec98p-63f};
             return e[j % 3];
           },
       .input =
           [](int k) {
             const float y[] = {0x1.ce5f18p-68f, 0x1.0f9188p-69f, 0x1.50f12ap-63f, 0.0f};
             return y[k % 4];
           },
       .weight = [](int, int) { return 0.0f; }},
      {.name = "changes in the subnormal range, rate 0.5",
       .rate = 0.5f,
       .term =
           [](int j) {
             const float e[] = {0x1.e26788p-69f, 0x1.2ec4bcp-68f, 0x1.5ae214p-66f};
             return e[j % 3];
           },
       .input =
           [](int k) {
             const float y[] = {0x1.0e5dep-60f, 0x1.ff83d2p-64f, 0x1.22aecp-61f};
             return y[k % 3];
           },
       .weight = [](int, int) { return 0.0f; }},
      {.name = "all changes cleared",
       .rate = 0.75f,
       .term = [](int) { return 0.0f; },
       .input = [](int) { return 0.0f; },
       .weight = [](int j, int k) { return (j + k) % 6 == 0 ? -0.0f : ordinaryWeight(j, k); }},
  };
}

// Loads a scene into a fresh network through operator(), as outside code does.
NetPtr sceneNet(const std::vector<int>& sizes, const Scene& scene) {
  NetPtr net = makeNet(sizes);
  NetMatrix& w = net->weights[0];
  for (int j = 0; j < w.rows; ++j) {
    for (int k = 0; k < w.cols; ++k) w(j, k) = scene.weight(j, k);
  }
  NetChanges& d = net->deltas[0];
  for (int j = 0; j < d.rows - 1; ++j) d.terms[j] = scene.term(j);
  for (int k = 0; k + 1 < d.cols; ++k) d.inputs[k] = scene.input(k);
  d.inputs[d.cols - 1] = 1.0f;
  return net;
}

Matrix plainUpdate(Matrix m, const NetChanges& d, float rate) {
  for (std::size_t j = 0; j < m.size(); ++j) {
    for (std::size_t k = 0; k < m[j].size(); ++k) {
      const float change = j + 1 < m.size() ? d.terms[j] * d.inputs[k] : 0.0f;
      m[j][k] = m[j][k] + rate * change;
    }
  }
  return m;
}

class NetKernels : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(NetKernels);

TEST_P(NetKernels, UpdatesMatchThePlainFormula) {
  for (const std::vector<int>& sizes : kShapes) {
    for (const Scene& scene : scenes(sizes[1])) {
      SCOPED_TRACE(shapeName(sizes) + ": " + scene.name);
      NetPtr net = sceneNet(sizes, scene);
      Matrix expected = plainWeights(net->weights[0]);
      // Three updates in a row: the record of ordinary columns that the first
      // leaves behind must hold for the next ones.
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("update " + std::to_string(round));
        ASSERT_EQ(netUpdateWeights(net.get(), scene.rate), kNetOk);
        expected = plainUpdate(expected, net->deltas[0], scene.rate);
        expectSameWeights(net->weights[0], expected);
        if (HasFatalFailure()) return;
      }
    }
  }
}

std::vector<float> plainForward(const Matrix& m, const std::vector<float>& x) {
  std::vector<float> y;
  for (std::size_t j = 0; j + 1 < m.size(); ++j) {
    double s = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) {
      s += static_cast<double>(m[j][k]) * static_cast<double>(x[k]);
    }
    s += static_cast<double>(m[j][x.size()]);
    y.push_back(sigmoid(static_cast<float>(s)));
  }
  return y;
}

TEST_P(NetKernels, ForwardMatchesThePlainFormula) {
  for (const std::vector<int>& sizes : kShapes) {
    for (const Scene& scene : scenes(sizes[1])) {
      SCOPED_TRACE(shapeName(sizes) + ": " + scene.name);
      NetPtr net = sceneNet(sizes, scene);
      // The second pass gives 0 to the odd columns, which the update between
      // the passes changed: whatever it left there must be seen.
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("pass " + std::to_string(round));
        std::vector<float> x;
        for (int k = 0; k < sizes[0]; ++k) {
          x.push_back(round == 1 && k % 2 ? 0.0f : scene.input(k));
        }
        ASSERT_EQ(netEvaluate(net.get(), sizes[0], x.data()), kNetOk);
        const std::vector<float> expected = plainForward(plainWeights(net->weights[0]), x);
        for (int j = 0; j < sizes[1]; ++j) {
          ASSERT_TRUE(sameFloat(net->outputs[1][j], expected[j]))
              << "neuron " << j << ": " << net->outputs[1][j] << " instead of " << expected[j];
        }
        ASSERT_EQ(netUpdateWeights(net.get(), scene.rate), kNetOk);
      }
    }
  }
}

// The error terms of the layer below: e[i] = (y(1 - y)) * s in double, s over
// j ascending, rounded to float.
std::vector<float> plainHiddenErrors(const Matrix& m, const std::vector<float>& above,
                                     const std::vector<float>& y) {
  std::vector<float> e;
  for (std::size_t i = 0; i < y.size(); ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j + 1 < m.size(); ++j) {
      s += static_cast<double>(m[j][i]) * static_cast<double>(above[j]);
    }
    const double yd = y[i];
    e.push_back(static_cast<float>((yd * (1.0 - yd)) * s));
  }
  return e;
}

// The error terms below a pair follow every change of its weights: updates
// (whatever values they meet) and weights written from outside in between.
TEST_P(NetKernels, HiddenErrorsFollowEveryChangeOfTheWeights) {
  for (const std::vector<int>& sizes : kShapes) {
    for (const Scene& scene : scenes(sizes[1])) {
      SCOPED_TRACE(shapeName(sizes) + ": " + scene.name);
      NetPtr net = sceneNet(sizes, scene);
      NetMatrix& w = net->weights[0];
      std::vector<float> above, y;
      for (int j = 0; j < sizes[1]; ++j) above.push_back(0.05f * static_cast<float>(j % 7) - 0.1f);
      for (int i = 0; i < sizes[0]; ++i) y.push_back(0.1f + 0.03f * static_cast<float>(i % 23));
      const std::vector<std::string> steps = {"before any update",          "after an update",
                                              "after writing (2, 4) = -0",  "after another update",
                                              "after writing (1, 0) = 0.5", "after a third update"};
      for (std::size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(steps[step]);
        if (step == 2) w(2, 4) = -0.0f;
        if (step == 4) w(1, 0) = 0.5f;
        if (step == 1 || step == 3 || step == 5) {
          ASSERT_EQ(netUpdateWeights(net.get(), scene.rate), kNetOk);
        }
        std::vector<float> e(y.size(), -1.0f);
        netKernelHiddenErrors(w, above.data(), y.data(), e.data());
        const std::vector<float> expected = plainHiddenErrors(plainWeights(w), above, y);
        for (std::size_t i = 0; i < e.size(); ++i) {
          ASSERT_TRUE(sameFloat(e[i], expected[i]))
              << "neuron " << i << ": " << e[i] << " instead of " << expected[i];
        }
      }
    }
  }
}

// A weight written from outside after training must be seen by the next pass,
// also in a column whose input is 0.
TEST_P(NetKernels, WeightsWrittenFromOutsideAreSeen) {
  struct Row {
    std::string name;
    float value;
  };
  const std::vector<Row> rows = {
      {"infinity", kInf},
      {"NaN", kNaN},
      {"-0", -0.0f},
      {"ordinary", 0.125f},
  };
  for (const std::vector<int>& sizes : kShapes) {
    for (const Row& row : rows) {
      SCOPED_TRACE(shapeName(sizes) + ": " + row.name);
      const int n = sizes[1];
      NetPtr net = makeNet(sizes);
      randSeed(17);
      ASSERT_EQ(netRandomize(net.get()), kNetOk);
      std::vector<float> x(20, 0.5f);
      x[3] = 0.0f;
      const std::vector<float> target(static_cast<std::size_t>(n), 1.0f);
      for (int step = 0; step < 3; ++step) {
        ASSERT_EQ(netTrainStep(net.get(), 20, x.data(), n, target.data(), 0.25f), kNetOk);
      }
      net->weights[0](7, 3) = row.value;
      Matrix expected = plainWeights(net->weights[0]);
      ASSERT_EQ(netEvaluate(net.get(), 20, x.data()), kNetOk);
      const std::vector<float> y = plainForward(expected, x);
      for (int j = 0; j < n; ++j) {
        ASSERT_TRUE(sameFloat(net->outputs[1][j], y[j])) << "neuron " << j;
      }
      ASSERT_EQ(netBackprop(net.get(), target.data(), n), kNetOk);
      ASSERT_EQ(netUpdateWeights(net.get(), 0.25f), kNetOk);
      expected = plainUpdate(expected, net->deltas[0], 0.25f);
      expectSameWeights(net->weights[0], expected);
    }
  }
}

// A matrix assigned the weights of another (a saved copy put back, say) is
// seen as the other's: what the kernels remembered of its own values does not
// survive, also in a column whose input is 0.
TEST_P(NetKernels, WeightsAssignedFromAnotherMatrixAreSeen) {
  for (const std::vector<int>& sizes : kShapes) {
    SCOPED_TRACE(shapeName(sizes));
    const int n = sizes[1];
    std::vector<float> x(20, 0.5f);
    x[3] = 0.0f;
    const std::vector<float> target(static_cast<std::size_t>(n), 1.0f);
    NetPtr net = makeNet(sizes);
    randSeed(17);
    ASSERT_EQ(netRandomize(net.get()), kNetOk);
    for (int step = 0; step < 3; ++step) {
      ASSERT_EQ(netTrainStep(net.get(), 20, x.data(), n, target.data(), 0.25f), kNetOk);
    }
    NetPtr other = makeNet(sizes);
    ASSERT_EQ(netRandomize(other.get()), kNetOk);
    other->weights[0](7, 3) = kInf;  // infinity times the input 0: a NaN sum
    const NetMatrix saved = other->weights[0];
    net->weights[0] = saved;
    ASSERT_EQ(netEvaluate(net.get(), 20, x.data()), kNetOk);
    const std::vector<float> y = plainForward(plainWeights(saved), x);
    for (int j = 0; j < n; ++j) {
      ASSERT_TRUE(sameFloat(net->outputs[1][j], y[j])) << "neuron " << j;
    }
    EXPECT_TRUE(std::isnan(net->outputs[1][7]));
  }
}

// The vectorised sigmoid takes a fast exponential and falls back to the exact
// formula wherever the float could depend on the last bits; every float of a
// dense sweep, the saturated ends and the neighbours of many rounding
// boundaries must come out as the library's sigmoid gives them.
TEST_P(NetKernels, SigmoidsMatchTheLibrarySigmoid) {
  std::vector<double> sums;
  for (double x = -120.0; x <= 120.0; x += 1.0 / 64) sums.push_back(x);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> spread(-90.0, 90.0);
  for (int i = 0; i < 400000; ++i) sums.push_back(spread(gen));
  std::uniform_real_distribution<double> near(-2.0, 2.0);
  for (int i = 0; i < 200000; ++i) sums.push_back(near(gen));
  // Sums just around the net inputs that round to one float, and neighbouring floats.
  for (float f = -20.0f; f < 20.0f; f += 0.37f) {
    for (int n = -3; n <= 3; ++n) {
      const float g = std::nextafter(f, n < 0 ? -kInf : kInf);
      sums.push_back(static_cast<double>(n == 0 ? f : g));
      sums.push_back(std::nextafter(static_cast<double>(f), static_cast<double>(g)));
    }
  }
  // Near 0, 1 / (1 + e^-x) = 1/2 + x/4 - x^3/48: for x an odd multiple of
  // 2^-21 (and its neighbours) the float hangs on bits beyond double precision.
  for (int m = -64; m <= 64; ++m) {
    const float x = std::ldexp(static_cast<float>(2 * m + 1), -21);
    for (float f : {x, std::nextafter(x, -kInf), std::nextafter(x, kInf)}) {
      sums.push_back(static_cast<double>(f));
      sums.push_back(static_cast<double>(f * 8.0f));
      sums.push_back(static_cast<double>(f / 8.0f));
    }
  }
  const double specials[] = {0.0,       -0.0,      80.0,     -80.0,        80.0000001,
                             -80.1,     1e300,     -1e300,   std::nan(""), HUGE_VAL,
                             -HUGE_VAL, 17.328679, 87.33655, -103.972,     1e-30};
  sums.insert(sums.end(), std::begin(specials), std::end(specials));
  std::vector<float> y(sums.size());
  netKernelSigmoids(sums.data(), static_cast<int>(sums.size()), y.data());
  for (std::size_t i = 0; i < sums.size(); ++i) {
    const float expected = sigmoid(static_cast<float>(sums[i]));
    ASSERT_TRUE(sameFloat(y[i], expected))
        << "sum " << sums[i] << ": " << y[i] << " instead of " << expected;
  }
}

// The lengths that leave remainders after the groups of four vectors and of
// one vector of sums: 16 and 4 sums with AVX2 and above, 8 and 2 with 128-bit
// vectors, 4 and 1 on the scalar target.
TEST_P(NetKernels, SigmoidsOfEveryLength) {
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 50}) {
    SCOPED_TRACE("length " + std::to_string(n));
    std::vector<double> sums;
    for (int i = 0; i < n; ++i) sums.push_back(0.3 * i - 1.0);
    std::vector<float> y(static_cast<std::size_t>(n) + 1, 42.0f);
    netKernelSigmoids(sums.data(), n, y.data());
    for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], sigmoid(static_cast<float>(sums[i])));
    EXPECT_EQ(y[n], 42.0f) << "nothing written past the end";
  }
}

}  // namespace
