// The forward pass of one layer pair, for one input or several at once. The
// matrices are stored column by column, so column k holds the weights of
// input k into every neuron j, and the pass adds one column at a time into
// many neurons' running sums; a column whose inputs are all 0 is skipped when
// its weights are ordinary (net_scans_simd-inl.h).
#include "net_kernels_simd.h"

#include <cstddef>

#include "net_kernel_state.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "net_forward_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "net_lanes_simd-inl.h"
#include "net_scans_simd-inl.h"
#include "net_sigmoid_simd-inl.h"
#include "net_sums_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace netkernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

template <class D>
void forwardOne(D dd, const NetMatrix& w, NetKernelState& state, const float* x, float* y) {
  surveyColumns(w, state);
  const int visits = columnsToVisit(FloatTag(), state, w.cols - 1, 1, &x, false);
  visitedInputs(state, visits, 1, &x);
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* bias = w.v.data() + static_cast<std::size_t>(w.cols - 1) * stride;
  state.sums.resize(stride);
  const Blocks blocks = blocksOf(dd, w.rows - 1, kSumVectors);
  for (int i = 0; i < blocks.count; ++i) {
    const Block b = blockOf(blocks, i);
    lineSumsOf(b.vectors, dd, w.v.data() + b.first, stride, state.visit.data(), visits,
               state.visitInputs.data(), bias + b.first, state.sums.data() + b.first);
  }
  sigmoids(dd, state.sums.data(), w.rows - 1, y);
}

// Several inputs at once: each converted weight vector feeds the sums of
// every input, each input with its own sums in ascending k. B inputs of three
// vectors of sums each (up to twelve) share the registers with the weights.
constexpr int kBatchVectors = 3;

// The sums of B inputs for the neurons first .. first + V*N - 1 over the
// visited columns, into sums + b * sumStride for input b.
template <int B, int V, class D>
void batchSums(D dd, const float* HWY_RESTRICT base, std::size_t stride,
               const int* HWY_RESTRICT visit, int visits, const double* HWY_RESTRICT inputs,
               const float* HWY_RESTRICT bias, double* HWY_RESTRICT sums, std::size_t sumStride) {
  static_assert(B >= 2 && B <= kNetBatch && V >= 1 && V <= kBatchVectors);
  const hn::Rebind<float, D> df;
  const std::size_t lanes = hn::Lanes(dd);
  hn::Vec<D> a[B][V];
  unroll<B>([&](auto b) { unroll<V>([&](auto v) { a[b][v] = hn::Zero(dd); }); });
  for (int n = 0; n < visits; ++n) {
    const float* column = base + static_cast<std::size_t>(visit[n]) * stride;
    const double* x = inputs + static_cast<std::size_t>(n) * B;
    hn::Vec<D> weights[V];
    unroll<V>([&](auto v) { weights[v] = hn::PromoteTo(dd, hn::Load(df, column + v * lanes)); });
    unroll<B>([&](auto b) {
      const auto input = hn::Set(dd, x[b]);
      unroll<V>([&](auto v) { a[b][v] = hn::MulAdd(weights[v], input, a[b][v]); });
    });
  }
  hn::Vec<D> last[V];
  unroll<V>([&](auto v) { last[v] = hn::PromoteTo(dd, hn::Load(df, bias + v * lanes)); });
  unroll<B>([&](auto b) {
    unroll<V>([&](auto v) {
      hn::Store(hn::Add(a[b][v], last[v]), dd, sums + b * sumStride + v * lanes);
    });
  });
}

// batchSums<B, vectors> (1 .. kBatchVectors), for a count known at run time.
template <int B, class D>
void batchSumsOf(int vectors, D dd, const float* base, std::size_t stride, const int* visit,
                 int visits, const double* inputs, const float* bias, double* sums,
                 std::size_t sumStride) {
  using Sums = void (*)(D, const float*, std::size_t, const int*, int, const double*, const float*,
                        double*, std::size_t);
  static constexpr Sums kSums[kBatchVectors] = {batchSums<B, 1, D>, batchSums<B, 2, D>,
                                                batchSums<B, 3, D>};
  kSums[vectors - 1](dd, base, stride, visit, visits, inputs, bias, sums, sumStride);
}

// A column visited for the batch costs about 5/4 of a visit for one input
// alone (the multiply-adds, not the conversions, are the limit): inputs whose
// zeros lie in different columns go one at a time.
constexpr int kBatchCostFourths = 5;

template <int B, class D>
void forwardBatch(D dd, const NetMatrix& w, NetKernelState& state, const float* const* x,
                  float* const* y) {
  surveyColumns(w, state);
  int alone = 0;
  const int visits = columnsToVisit(FloatTag(), state, w.cols - 1, B, x, false, &alone);
  if (visits * kBatchCostFourths > alone * 4) {
    for (int i = 0; i < B; ++i) forwardOne(dd, w, state, x[i], y[i]);
    return;
  }
  visitedInputs(state, visits, B, x);
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* bias = w.v.data() + static_cast<std::size_t>(w.cols - 1) * stride;
  state.sums.resize(B * stride);
  const Blocks blocks = blocksOf(dd, w.rows - 1, kBatchVectors);
  for (int i = 0; i < blocks.count; ++i) {
    const Block b = blockOf(blocks, i);
    batchSumsOf<B>(b.vectors, dd, w.v.data() + b.first, stride, state.visit.data(), visits,
                   state.visitInputs.data(), bias + b.first, state.sums.data() + b.first, stride);
  }
  for (int input = 0; input < B; ++input) {
    sigmoids(dd, state.sums.data() + input * stride, w.rows - 1, y[input]);
  }
}

void forward(NetMatrix& w, const float* x, float* y) {
  forwardOne(SumTag(), w, kernelState(w), x, y);
}

void forwardMany(NetMatrix& w, int count, const float* const* x, float* const* y) {
  const SumTag dd;
  NetKernelState& state = kernelState(w);
  switch (count) {
    case 1:
      forwardOne(dd, w, state, x[0], y[0]);
      break;
    case 2:
      forwardBatch<2>(dd, w, state, x, y);
      break;
    case 3:
      forwardBatch<3>(dd, w, state, x, y);
      break;
    default:
      forwardBatch<4>(dd, w, state, x, y);
      break;
  }
}

void layerSigmoids(const double* sums, int n, float* y) {
  sigmoids(SumTag(), sums, n, y);
}

}  // namespace HWY_NAMESPACE
}  // namespace netkernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace netkernels {

HWY_EXPORT(forward);
HWY_EXPORT(forwardMany);
HWY_EXPORT(layerSigmoids);

}  // namespace netkernels

void netKernelForward(NetMatrix& w, const float* x, float* y) {
  HWY_DYNAMIC_DISPATCH(netkernels::forward)(w, x, y);
}

void netKernelForwardMany(NetMatrix& w, int count, const float* const* x, float* const* y) {
  HWY_DYNAMIC_DISPATCH(netkernels::forwardMany)(w, count, x, y);
}

void netKernelSigmoids(const double* sums, int n, float* y) {
  HWY_DYNAMIC_DISPATCH(netkernels::layerSigmoids)(sums, n, y);
}

#endif  // HWY_ONCE
