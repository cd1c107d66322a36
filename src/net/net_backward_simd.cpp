// Backpropagation over one layer pair: the error terms of the layer below
// from the terms above, and the update of the weights by the changes of the
// last backpropagation. An update skips the columns whose input is 0 when its
// plan allows (net_scans_simd-inl.h), and keeps the copy by rows that the
// error terms of a pair with few rows read.
#include "net_kernels_simd.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>

#include "net_kernel_state.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "net_backward_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "net_lanes_simd-inl.h"
#include "net_scans_simd-inl.h"
#include "net_sums_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace netkernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// ---------------------------------------------------------------------------
// Error terms of the layer below.

// The error term of lower neuron i from its sum s.
float hiddenError(float y, double s) {
  const double yd = y;
  return static_cast<float>((yd * (1.0 - yd)) * s);
}

// out[l] = (float)v[l]: rounded as a conversion in C++ does, to infinity
// beyond the range of floats, where the vector narrowing of some instruction
// sets stops at the largest float instead.
template <class D>
void storeAsFloats(D dd, hn::Vec<D> v, float* out) {
  const hn::Rebind<float, D> df;
  if (hn::AllFalse(dd, hn::Gt(hn::Abs(v), hn::Set(dd, static_cast<double>(FLT_MAX))))) {
    hn::StoreU(hn::DemoteTo(df, v), df, out);
    return;
  }
  HWY_ALIGN double lanes[hn::MaxLanes(D())];
  hn::Store(v, dd, lanes);
  for (std::size_t l = 0; l < hn::Lanes(dd); ++l) out[l] = static_cast<float>(lanes[l]);
}

// e[i] = hiddenError(y[i], sums[i]) for i < n.
template <class D>
void storeHiddenErrors(D dd, const double* sums, const float* y, int n, float* e) {
  const hn::Rebind<float, D> df;
  const int lanes = static_cast<int>(hn::Lanes(dd));
  const auto one = hn::Set(dd, 1.0);
  int i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto yd = hn::PromoteTo(dd, hn::LoadU(df, y + i));
    const auto slope = hn::Mul(yd, hn::Sub(one, yd));
    storeAsFloats(dd, hn::Mul(slope, hn::LoadU(dd, sums + i)), e + i);
  }
  for (; i < n; ++i) e[i] = hiddenError(y[i], sums[i]);
}

// Makes byRows a copy of the neuron rows of v.
void copyByRows(const NetMatrix& w, NetKernelState& state) {
  state.rowStride = (w.cols + 15) / 16 * 16;
  state.byRows.assign(static_cast<std::size_t>(w.rows - 1) * state.rowStride, 0.0f);
  for (int j = 0; j + 1 < w.rows; ++j) {
    for (int k = 0; k < w.cols; ++k) {
      state.byRows[static_cast<std::size_t>(j) * state.rowStride + k] =
          w.v[static_cast<std::size_t>(k) * w.stride + j];
    }
  }
  state.rowsKnown = true;
}

// The error terms above as doubles, in state.visitInputs.
void termsAsDoubles(const NetMatrix& w, NetKernelState& state, const float* above) {
  const int upper = w.rows - 1;
  state.visitInputs.resize(static_cast<std::size_t>(upper));
  for (int j = 0; j < upper; ++j) state.visitInputs[static_cast<std::size_t>(j)] = above[j];
}

// From the copy by rows: each lower neuron's sum runs over the rows j
// ascending, one vector of lower neurons per row, as the forward pass does
// over columns.
template <class D>
void hiddenErrorsByRows(D dd, const NetMatrix& w, NetKernelState& state, const float* above,
                        const float* y, float* e) {
  if (!state.rowsKnown) copyByRows(w, state);
  termsAsDoubles(w, state, above);
  const std::size_t stride = static_cast<std::size_t>(state.rowStride);
  state.sums.resize(stride);
  const Blocks blocks = blocksOf(dd, w.cols - 1, kSumVectors);
  for (int i = 0; i < blocks.count; ++i) {
    const Block b = blockOf(blocks, i);
    lineSumsOf(b.vectors, dd, state.byRows.data() + b.first, stride, nullptr, w.rows - 1,
               state.visitInputs.data(), nullptr, state.sums.data() + b.first);
  }
  storeHiddenErrors(dd, state.sums.data(), y, w.cols - 1, e);
}

// From the columns: a vector holds the sums of as many lower neurons, whose
// weights in row j are gathered from their columns; two such vectors advance
// side by side, each lane in ascending j.
template <class D>
void hiddenErrorsByColumns(D dd, const NetMatrix& w, NetKernelState& state, const float* above,
                           const float* y, float* e) {
  const hn::Rebind<float, D> df;
  const hn::RebindToSigned<decltype(df)> di;
  const int lanes = static_cast<int>(hn::Lanes(dd));
  const int upper = w.rows - 1;
  const int lower = w.cols - 1;
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  termsAsDoubles(w, state, above);
  const double* terms = state.visitInputs.data();
  const auto offsets = hn::Mul(hn::Iota(di, 0), hn::Set(di, w.stride));
  HWY_ALIGN double sums[2 * hn::MaxLanes(D())];
  int i = 0;
  for (; i + 2 * lanes <= lower; i += 2 * lanes) {
    const float* first = w.v.data() + static_cast<std::size_t>(i) * stride;
    const float* second = first + static_cast<std::size_t>(lanes) * stride;
    auto s0 = hn::Zero(dd), s1 = s0;
    for (int j = 0; j < upper; ++j) {
      const auto a = hn::Set(dd, terms[j]);
      s0 = hn::MulAdd(hn::PromoteTo(dd, hn::GatherIndex(df, first + j, offsets)), a, s0);
      s1 = hn::MulAdd(hn::PromoteTo(dd, hn::GatherIndex(df, second + j, offsets)), a, s1);
    }
    hn::Store(s0, dd, sums);
    hn::Store(s1, dd, sums + lanes);
    storeHiddenErrors(dd, sums, y + i, 2 * lanes, e + i);
  }
  for (; i < lower; ++i) {
    const float* column = w.v.data() + static_cast<std::size_t>(i) * stride;
    double s = 0.0;
    for (int j = 0; j < upper; ++j) s += static_cast<double>(column[j]) * terms[j];
    e[i] = hiddenError(y[i], s);
  }
}

void hiddenErrors(NetMatrix& w, const float* above, const float* y, float* e) {
  const SumTag dd;
  NetKernelState& state = kernelState(w);
  // A pair of at most 16 rows holds each column in one short run, which
  // gathering would take apart for every sum; its copy by rows gives them directly.
  if (w.stride == 16) {
    hiddenErrorsByRows(dd, w, state, above, y, e);
  } else {
    hiddenErrorsByColumns(dd, w, state, above, y, e);
  }
}

// ---------------------------------------------------------------------------
// Update.

// Every visited column gets its change, term * input scaled by the rate, on
// every row up to the extra row; the extra row and the padding below it get
// +0 whatever the input (the padding stays +0 and is never read). A scaled
// plan forms each change as (rate * term) * input, one product per weight.
template <bool Scaled, class DF>
void updateColumns(DF df, NetMatrix& w, NetKernelState& state, const float* terms,
                   const float* inputs, float rate, int visits) {
  const int lanes = static_cast<int>(hn::Lanes(df));
  const int neurons = w.rows - 1;
  state.rowFactors.resize(static_cast<std::size_t>(w.stride));
  float* factors = state.rowFactors.data();
  for (int j = 0; j < neurons; ++j) factors[j] = Scaled ? rate * terms[j] : terms[j];
  std::fill(factors + neurons, factors + w.stride, 0.0f);
  // The vectors of neurons only, then one that holds the last neurons and the
  // extra row, whose lanes from the extra row on get +0. The padding after it
  // stays +0 and is never read.
  const int whole = neurons / lanes * lanes;
  const auto last = hn::FirstN(df, static_cast<std::size_t>(neurons - whole));
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const auto r = hn::Set(df, rate);
  for (int n = 0; n < visits; ++n) {
    const int k = state.visit[static_cast<std::size_t>(n)];
    float* HWY_RESTRICT column = w.v.data() + static_cast<std::size_t>(k) * stride;
    const auto y = hn::Set(df, inputs[k]);
    for (int j = 0; j < whole; j += lanes) {
      auto change = hn::Mul(hn::Load(df, factors + j), y);
      if constexpr (!Scaled) change = hn::Mul(r, change);
      hn::Store(hn::Add(hn::Load(df, column + j), change), df, column + j);
    }
    auto change = hn::Mul(hn::Load(df, factors + whole), y);
    if constexpr (!Scaled) change = hn::Mul(r, change);
    change = hn::IfThenElseZero(last, change);
    hn::Store(hn::Add(hn::Load(df, column + whole), change), df, column + whole);
  }
}

// The same update on the copy by rows: row j gets term j times every input
// (the padding columns get +0 or -0 and stay +0).
template <bool Scaled, class DF>
void updateByRows(DF df, const NetMatrix& w, NetKernelState& state, const float* terms,
                  const float* inputs, float rate) {
  const int lanes = static_cast<int>(hn::Lanes(df));
  state.paddedInputs.assign(static_cast<std::size_t>(state.rowStride), 0.0f);
  std::copy(inputs, inputs + w.cols, state.paddedInputs.begin());
  const float* in = state.paddedInputs.data();
  const auto r = hn::Set(df, rate);
  for (int j = 0; j + 1 < w.rows; ++j) {
    const auto factor = hn::Set(df, Scaled ? rate * terms[j] : terms[j]);
    float* row = state.byRows.data() + static_cast<std::size_t>(j) * state.rowStride;
    for (int k = 0; k < state.rowStride; k += lanes) {
      auto change = hn::Mul(factor, hn::Load(df, in + k));
      if constexpr (!Scaled) change = hn::Mul(r, change);
      hn::Store(hn::Add(hn::Load(df, row + k), change), df, row + k);
    }
  }
}

void update(NetMatrix& w, const NetChanges& changes, float rate) {
  const FloatTag df;
  NetKernelState& state = kernelState(w);
  surveyColumns(w, state);
  const UpdatePlan plan = planUpdate(df, changes, rate, state.largest);
  const float* inputs = changes.inputs.data();
  const int visits = columnsToVisit(df, state, w.cols, 1, &inputs, !plan.keepsOrdinary);
  const float* terms = changes.terms.data();
  if (plan.scaled) {
    updateColumns<true>(df, w, state, terms, inputs, rate, visits);
  } else {
    updateColumns<false>(df, w, state, terms, inputs, rate, visits);
  }
  // The copy by rows takes every column: where the columns above skipped one
  // (input 0, ordinary weights, finite factors) its change is +0 or -0,
  // which leaves an ordinary weight as it is.
  if (state.rowsKnown) {
    if (!plan.keepsOrdinary) {
      state.rowsKnown = false;
    } else if (plan.scaled) {
      updateByRows<true>(df, w, state, terms, inputs, rate);
    } else {
      updateByRows<false>(df, w, state, terms, inputs, rate);
    }
  }
  if (plan.keepsOrdinary && allOrdinary(state)) {
    state.largest = plan.largest;
  } else {
    state.ordinaryKnown = false;  // surveyed again before the next pass
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace netkernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace netkernels {

HWY_EXPORT(hiddenErrors);
HWY_EXPORT(update);

}  // namespace netkernels

void netKernelHiddenErrors(NetMatrix& w, const float* above, const float* y, float* e) {
  HWY_DYNAMIC_DISPATCH(netkernels::hiddenErrors)(w, above, y, e);
}

void netKernelUpdate(NetMatrix& w, const NetChanges& changes, float rate) {
  HWY_DYNAMIC_DISPATCH(netkernels::update)(w, changes, rate);
}

#endif  // HWY_ONCE
