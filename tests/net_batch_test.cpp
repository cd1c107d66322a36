// Evaluating several inputs at once against evaluating them one after another:
// every output, and the activations of every layer left in the record, must be
// the same floats, whatever the batch size, the layer sizes, the zeros among
// the inputs and the unusual weights (-0, infinity, NaN) that stop columns
// from being skipped.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "net_kernels_simd.h"
#include "net_test_support.h"
#include "neuralnet.h"
#include "simd_test_support.h"

namespace {

using nettest::kInf;
using nettest::kNaN;
using nettest::sameFloat;

using Activations = std::vector<std::vector<float>>;  // [layer][neuron]

struct Shape {
  std::string name;
  std::vector<int> sizes;
};

// Odd sizes: short vector tails, a layer wider than one block of sums for
// every batch size, a single output, a lone input layer.
const std::vector<Shape> kShapes = {
    {"23-37-11", {23, 37, 11}},
    {"5-130-3", {5, 130, 3}},
    {"400-101-9-10", {400, 101, 9, 10}},
    {"9-1", {9, 1}},
    {"17-97", {17, 97}},
    {"6", {6}},
};

// A way to alter the random weights by row j and column k. The same rule is applied to each pair
// of layers in the network.
struct Weights {
  std::string name;
  // Turns some weights unusual after the random ones are set; null: none.
  std::function<float(int j, int k, float w)> adjust;
};

// A zero input usually adds nothing, so its column can be skipped. Zero times infinity or NaN is
// NaN, though, so these columns must still be added in. The three kinds sit in different rows, so
// no rule hides another.
const std::vector<Weights> kWeights = {
    {"ordinary", nullptr},
    {"unusual columns",
     [](int j, int k, float w) {
       if (k % 5 == 1 && j == 0) return -0.0f;
       if (k % 7 == 3 && j == 2) return kInf;
       if (k % 11 == 4 && j == 1) return kNaN;
       return w;
     }},
};

// The random number is passed in rather than drawn inside, so a pattern decides only whether to
// use it.
struct Inputs {
  std::string name;
  std::function<float(int b, int k, float random)> value;  // input k of batch member b
};

const std::vector<Inputs> kInputs = {
    {"dense", [](int, int, float r) { return r; }},
    {"all zero", [](int, int, float) { return 0.0f; }},
    // Some columns zero for every input, others for some inputs only.
    {"zeros here and there",
     [](int b, int k, float r) { return (k % 3 == 0 || (k + b) % 4 == 0) ? 0.0f : r; }},
    // -0 beside +0 and ordinary values, one input entirely zero.
    {"signed zeros",
     [](int b, int k, float r) {
       // Input 1 is all +0 while its neighbours have -0 in the even columns, so one column of a
       // batch can hold zeros of both signs.
       if (b == 1) return 0.0f;
       if (k % 2 == 0) return -0.0f;
       return r;
     }},
    // Each input with its values where the others have zeros.
    {"apart", [](int b, int k, float r) { return k % 4 == b % 4 ? r : 0.0f; }},
    {"infinite and NaN inputs",
     [](int b, int k, float r) {
       // Infinity comes with input 0 and NaN with input 2, so the NaN takes part only from three
       // inputs up. Neither may spread to the other members of the batch.
       if (b == 0 && k == 2) return kInf;
       if (b == 2 && k == 1) return kNaN;
       return k % 3 == 0 ? 0.0f : r;
     }},
};

// The seed is fixed, so two calls with the same arguments give equal weights. The tests count on
// this when they build one network for single passes and another for the batch.
NetPtr makeNet(const Shape& shape, const Weights& weights) {
  NetPtr net = nettest::makeNet(shape.sizes);
  std::mt19937 random(12345);
  for (NetMatrix& w : net->weights) {
    // The range shrinks with the number of columns, which keeps sums from growing with the layer's
    // width: 400 inputs and a bias make 401 columns and weights within about 0.1 of 0. Sums far
    // from 0 would push the outputs towards 0 or 1 and hide differences.
    std::uniform_real_distribution<float> spread(-2.0f / std::sqrt(static_cast<float>(w.cols)),
                                                 2.0f / std::sqrt(static_cast<float>(w.cols)));
    for (int j = 0; j < w.rows; ++j) {
      for (int k = 0; k < w.cols; ++k) {
        // Drawn even where adjust replaces it, so the remaining weights are the same floats in
        // both weight sets.
        const float value = spread(random);
        w(j, k) = weights.adjust ? weights.adjust(j, k, value) : value;
      }
    }
  }
  return net;
}

std::vector<std::vector<float>> makeInputs(const Inputs& inputs, int count, int n) {
  std::mt19937 random(777);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<std::vector<float>> result(static_cast<std::size_t>(count));
  for (int b = 0; b < count; ++b) {
    // One number is drawn per position whether or not the pattern uses it. As b is the outer loop,
    // a larger batch begins with the same inputs as a smaller one.
    for (int k = 0; k < n; ++k) result[b].push_back(inputs.value(b, k, unit(random)));
  }
  return result;
}

// The assertions end this helper at the first difference but not the test that called it. The size
// checks come first because the loops index both sides by the sizes of got.
void expectSameActivations(const Activations& got, const Activations& wanted,
                           const std::string& what) {
  ASSERT_EQ(got.size(), wanted.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), wanted[i].size()) << what << ", layer " << i;
    for (std::size_t k = 0; k < got[i].size(); ++k) {
      // Plain == would reject a NaN that both sides have, and some weight and input sets produce
      // NaN on purpose.
      ASSERT_TRUE(sameFloat(got[i][k], wanted[i][k]))
          << what << ", layer " << i << " neuron " << k << ": " << got[i][k] << " instead of "
          << wanted[i][k];
    }
  }
}

// Highway instantiates the suite, so its tests run once for each SIMD target available, not just
// the best one. The separate fixture classes give the two tests their own suite names.
class NetEvaluateMany : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(NetEvaluateMany);
class NetKernelForwardMany : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(NetKernelForwardMany);

TEST_P(NetEvaluateMany, SameFloatsAsOneAfterAnother) {
  for (const Shape& shape : kShapes) {
    for (const Weights& weights : kWeights) {
      for (const Inputs& inputKind : kInputs) {
        for (int count : {1, 2, 3, 4, 5, 9}) {
          const std::string name = shape.name + ", " + weights.name + " weights, " +
                                   inputKind.name + ", " + std::to_string(count) + " inputs";
          SCOPED_TRACE(name);
          const int n = shape.sizes[0];
          const int top = shape.sizes.back();
          const auto inputs = makeInputs(inputKind, count, n);
          std::vector<const float*> pointers;
          for (const auto& input : inputs) pointers.push_back(input.data());

          NetPtr single = makeNet(shape, weights);
          std::vector<Activations> wanted;
          for (const auto& input : inputs) {
            netEvaluate(single.get(), n, input.data());
            // Copies the whole record, because the next evaluation overwrites it.
            wanted.push_back(single->outputs);
          }

          NetPtr batched = makeNet(shape, weights);
          // Old values in the record, so that a neuron the batch fails to write differs from the
          // single pass instead of matching by luck. The results start at -1 for the same reason,
          // a value no sigmoid gives.
          for (auto& layer : batched->outputs) layer.assign(layer.size(), 0.25f);
          std::vector<float> results(static_cast<std::size_t>(count) * top, -1.0f);
          ASSERT_EQ(netEvaluateMany(batched.get(), count, pointers.data(), n, results.data()),
                    kNetOk);
          for (int b = 0; b < count; ++b) {
            const std::vector<float>& out = wanted[b].back();
            for (int k = 0; k < top; ++k) {
              // Results lie input after input, top floats each: with 3 outputs, output 1 of input
              // 2 is at 2 * 3 + 1 = 7.
              ASSERT_TRUE(sameFloat(results[static_cast<std::size_t>(b) * top + k], out[k]))
                  << "input " << b << " output " << k << ": "
                  << results[static_cast<std::size_t>(b) * top + k] << " instead of " << out[k];
            }
          }
          // After a batch the record must look as if the last input had been evaluated last.
          expectSameActivations(batched->outputs, wanted.back(), "activations left behind");
        }
      }
    }
  }
}

// The kernel itself, every batch size it takes, each input against its own
// single pass, on a pair wider than one block of sums.
TEST_P(NetKernelForwardMany, EachInputAsAlone) {
  const Shape shape{"31-203", {31, 203}};
  for (const Weights& weights : kWeights) {
    for (const Inputs& inputKind : kInputs) {
      for (int count = 1; count <= kNetBatch; ++count) {
        SCOPED_TRACE(weights.name + " weights, " + inputKind.name + ", " + std::to_string(count) +
                     " inputs");
        NetPtr net = makeNet(shape, weights);
        const auto inputs = makeInputs(inputKind, count, shape.sizes[0]);
        std::vector<const float*> x;
        // Sized in full before pointers to the rows are taken, so those stay valid. It is filled
        // with -1 and the single pass with -2, so a neuron that neither kernel writes still counts
        // as a difference.
        std::vector<std::vector<float>> y(static_cast<std::size_t>(count),
                                          std::vector<float>(203, -1.0f));
        std::vector<float*> yp;
        for (int b = 0; b < count; ++b) {
          x.push_back(inputs[b].data());
          yp.push_back(y[b].data());
        }
        netKernelForwardMany(net->weights[0], count, x.data(), yp.data());
        for (int b = 0; b < count; ++b) {
          std::vector<float> alone(203, -2.0f);
          netKernelForward(net->weights[0], inputs[b].data(), alone.data());
          for (int j = 0; j < 203; ++j) {
            ASSERT_TRUE(sameFloat(y[b][j], alone[j])) << "input " << b << " neuron " << j << ": "
                                                      << y[b][j] << " instead of " << alone[j];
          }
        }
      }
    }
  }
}

// Refused calls change nothing: not the activations, not the results.
TEST(NetEvaluateManyArguments, RefusedArguments) {
  const Shape shape{"3-2", {3, 2}};
  const std::vector<float> input = {0.5f, 0.25f, 1.0f};
  const float* one[] = {input.data()};
  // The null comes second, so the check has to look beyond the first pointer.
  const float* missing[] = {input.data(), nullptr};
  struct Case {
    std::string name;
    bool withNet;
    int count;
    const float* const* inputs;
    int n;
    bool withResults;
    int status;
  };
  // Each refused case breaks one argument and keeps the others usable. The last row is no refusal:
  // with count 0 both arrays may be null and the status is kNetOk, but the record must stay
  // untouched all the same.
  const std::vector<Case> cases = {
      {.name = "no network",
       .withNet = false,
       .count = 1,
       .inputs = one,
       .n = 3,
       .withResults = true,
       .status = kNetMissing},
      {.name = "negative count",
       .withNet = true,
       .count = -1,
       .inputs = one,
       .n = 3,
       .withResults = true,
       .status = kNetOutOfRange},
      {.name = "wrong input length",
       .withNet = true,
       .count = 1,
       .inputs = one,
       .n = 4,
       .withResults = true,
       .status = kNetOutOfRange},
      {.name = "no input array",
       .withNet = true,
       .count = 1,
       .inputs = nullptr,
       .n = 3,
       .withResults = true,
       .status = kNetOutOfRange},
      {.name = "one input missing",
       .withNet = true,
       .count = 2,
       .inputs = missing,
       .n = 3,
       .withResults = true,
       .status = kNetOutOfRange},
      {.name = "no result array",
       .withNet = true,
       .count = 1,
       .inputs = one,
       .n = 3,
       .withResults = false,
       .status = kNetOutOfRange},
      {.name = "no inputs at all",
       .withNet = true,
       .count = 0,
       .inputs = nullptr,
       .n = 3,
       .withResults = false,
       .status = kNetOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetPtr net = makeNet(shape, kWeights[0]);
    // A recognisable value in each layer, the input layer included, so that even a partly done
    // evaluation is noticed.
    for (auto& layer : net->outputs) layer.assign(layer.size(), 0.75f);
    const Activations before = net->outputs;
    // Room for two inputs with two outputs each, the largest count among the cases.
    std::vector<float> results(4, -1.0f);
    EXPECT_EQ(netEvaluateMany(c.withNet ? net.get() : nullptr, c.count, c.inputs, c.n,
                              c.withResults ? results.data() : nullptr),
              c.status);
    expectSameActivations(net->outputs, before, "activations");
    for (float r : results) EXPECT_EQ(r, -1.0f);
  }
}

}  // namespace
