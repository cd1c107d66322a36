// The hot loops of the network library, written once with Highway and
// compiled for every instruction set of the platform; the best one the
// processor runs (or the one GLYPH_SIMD names) is chosen at run time. The
// matrices are stored column by column, so column k holds the weights of
// input k into every neuron j, and the forward pass adds one column at a time
// into many neurons' running sums.
//
// Every instruction set gives the same floats: each neuron keeps its own
// double sum in ascending k, and the vector width only decides how many
// neurons advance at once. A multiply-add of doubles is exact-equal to a
// product followed by a sum, since the product of two floats fits a double
// without rounding; float products are never fused with a sum.
//
// Work that cannot change a value is skipped:
// - a sum starts at +0 and can never become -0, so adding w * 0 (which is +0
//   or -0 for finite w) leaves it as it is: an input of 0 skips its column
//   when the column holds no infinity or NaN;
// - an update with input 0 adds +0 or -0, which changes nothing unless the
//   weight is -0 or a NaN: such a column is skipped when it is ordinary (and
//   every error term is finite, so that no product is NaN);
// - an update of an ordinary column with finite factors stays ordinary unless
//   a sum overflows: `largest` bounds the weights, so that this is known
//   without looking at the new values.
// And two shortcuts give the same floats by a different road (see below): a
// rate that is a power of two lets a change be formed as (rate * e) * y, one
// product per weight; the sigmoid takes a fast exponential and falls back to
// std::exp wherever the float could depend on the difference.
#include "net_kernels_simd.h"

#include "net_kernel_state.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "net_kernels_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace netkernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The double sums take at most four lanes (256 bits): on a Zen 4 processor
// 512-bit vectors of doubles converted and multiplied no faster, and whole
// vectors of four always fit in a column's padding (columns are padded to 16
// floats).
using DD = hn::CappedTag<double, 4>;
using DF = hn::Rebind<float, DD>;  // the floats of one vector of sums
using DU64 = hn::RebindToUnsigned<DD>;
using DFI = hn::RebindToSigned<DF>;
// The float passes (update, scans) take whole vectors of at most 16 lanes.
using DW = hn::CappedTag<float, 16>;
using DWI = hn::RebindToSigned<DW>;
using DWU = hn::RebindToUnsigned<DW>;
using DWB = hn::Rebind<std::uint8_t, DW>;

// Vectors of running sums held in registers by one block of neurons.
constexpr int kSumVectors = 8;

// ---------------------------------------------------------------------------
// The record of ordinary columns and the plan of an update.

bool isOrdinary(float w) {
  return std::isfinite(w) && !(w == 0.0f && std::signbit(w));
}

// Brings `ordinary` and `largest` up to date after weights were written from outside.
void surveyColumns(const NetMatrix& w, NetKernelState& state) {
  if (state.ordinaryKnown) return;
  state.ordinary.assign(static_cast<std::size_t>(w.cols), 1);
  state.largest = 0.0;
  for (int k = 0; k < w.cols; ++k) {
    const float* column = w.v.data() + static_cast<std::size_t>(k) * w.stride;
    double largest = 0.0;
    bool usual = true;
    for (int j = 0; j < w.stride; ++j) {
      usual = usual && isOrdinary(column[j]);
      largest = std::max(largest, std::fabs(static_cast<double>(column[j])));
    }
    state.ordinary[static_cast<std::size_t>(k)] = usual;
    if (usual) state.largest = std::max(state.largest, largest);
  }
  state.ordinaryKnown = true;
}

bool allOrdinary(const NetKernelState& state) {
  return std::find(state.ordinary.begin(), state.ordinary.end(), 0) == state.ordinary.end();
}

// The lanes of a mask as the bits of a word, lane 0 the lowest.
template <class D>
std::uint64_t maskBits(D d, hn::Mask<D> mask) {
  std::uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, mask, bytes);
  std::uint64_t bits = 0;
  std::memcpy(&bits, bytes, sizeof bits);
  return bits;
}

// Lists in state.visit, ascending, the columns k < count where one of the
// `batch` inputs is not 0 (or every column when `all`) and every column whose
// weights are not ordinary; returns how many. `alone`, when given, receives
// the sum over the inputs of the columns each would visit by itself.
int columnsToVisit(const NetMatrix& w, NetKernelState& state, int count, int batch, const float* const* inputs, bool all,
                   int* alone = nullptr) {
  const DW dw;
  const DWI di;
  const DWB db;
  const int lanes = static_cast<int>(hn::Lanes(dw));
  state.visit.resize(static_cast<std::size_t>(w.cols));
  int* visit = state.visit.data();
  if (all) {
    std::iota(visit, visit + count, 0);
    return count;
  }
  const std::uint8_t* ordinary = state.ordinary.data();
  int n = 0;
  int each = 0;
  int k = 0;
  for (; k + lanes <= count; k += lanes) {
    const auto unusual =
        hn::RebindMask(dw, hn::Eq(hn::PromoteTo(di, hn::LoadU(db, ordinary + k)), hn::Zero(di)));
    auto chosen = unusual;
    for (int b = 0; b < batch; ++b) {
      // Not equal to 0, NaN included.
      const auto own = hn::Or(hn::Not(hn::Eq(hn::LoadU(dw, inputs[b] + k), hn::Zero(dw))), unusual);
      each += static_cast<int>(hn::CountTrue(dw, own));
      chosen = hn::Or(chosen, own);
    }
    // Every lane's index is written, and kept when chosen.
    const std::uint64_t bits = maskBits(dw, chosen);
    for (int lane = 0; lane < lanes; ++lane) {
      visit[n] = k + lane;
      n += static_cast<int>((bits >> lane) & 1u);
    }
  }
  for (; k < count; ++k) {
    bool chosen = !ordinary[k];
    for (int b = 0; b < batch; ++b) {
      const bool own = !ordinary[k] || inputs[b][k] != 0.0f;
      each += own;
      chosen = chosen || own;
    }
    if (chosen) visit[n++] = k;
  }
  if (alone != nullptr) *alone = each;
  return n;
}

// The inputs of the visited columns as doubles, the `batch` inputs of a
// column side by side: state.visitInputs[n * batch + b] is input b of column visit[n].
void visitedInputs(NetKernelState& state, int visits, int batch, const float* const* inputs) {
  state.visitInputs.resize(static_cast<std::size_t>(visits) * batch);
  for (int n = 0; n < visits; ++n) {
    const int k = state.visit[static_cast<std::size_t>(n)];
    for (int b = 0; b < batch; ++b) {
      state.visitInputs[static_cast<std::size_t>(n) * batch + b] = static_cast<double>(inputs[b][k]);
    }
  }
}

// What an update may rely on, from its factors alone.
struct UpdatePlan {
  bool scaled = false;         // (rate * e) * y gives every change rate * (e * y) gives
  bool keepsOrdinary = false;  // ordinary columns stay ordinary, and inputs of 0 change nothing
  double largest = 0.0;        // the bound on |weight| after the update, when keepsOrdinary
};

// The range of magnitudes of some floats (meaningful when all are finite).
struct Magnitudes {
  float smallest = HUGE_VALF;  // the smallest that is not 0 (HUGE_VALF: all are 0)
  float largest = 0.0f;
  bool finite = true;
};

// On the bit patterns: without the sign bit, the order of the patterns as
// unsigned integers is that of the magnitudes, with infinity and NaN above
// every finite value. Zeros become the largest pattern by subtracting 1, so
// that the minimum skips them. The reductions are independent of the order.
Magnitudes magnitudesOf(const std::vector<float>& values) {
  const DW dw;
  const DWU du;
  const std::size_t lanes = hn::Lanes(dw);
  const float* v = values.data();
  const std::size_t n = values.size();
  constexpr std::uint32_t kMagnitude = 0x7fffffffu;
  const auto magnitude = hn::Set(du, kMagnitude);
  const auto one = hn::Set(du, 1u);
  auto largest = hn::Zero(du);
  auto smallestLess1 = hn::Set(du, ~0u);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto bits = hn::And(hn::BitCast(du, hn::LoadU(dw, v + i)), magnitude);
    largest = hn::Max(largest, bits);
    smallestLess1 = hn::Min(smallestLess1, hn::Sub(bits, one));
  }
  std::uint32_t top = hn::GetLane(hn::MaxOfLanes(du, largest));
  std::uint32_t bottomLess1 = hn::GetLane(hn::MinOfLanes(du, smallestLess1));
  for (; i < n; ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v[i]) & kMagnitude;
    top = std::max(top, bits);
    bottomLess1 = std::min(bottomLess1, bits - 1u);
  }
  Magnitudes m;
  m.finite = top < 0x7f800000u;
  m.largest = std::bit_cast<float>(top);
  m.smallest = bottomLess1 == ~0u ? HUGE_VALF : std::bit_cast<float>(bottomLess1 + 1u);
  return m;
}

// Changes may be formed as (rate * e) * y when the rate is a power of two and
// no product leaves the range of normal floats: scaling by a power of two is
// then exact at every step, so both orders round alike. Zeros give the same
// signed zero in both orders. With finite factors, no sum can overflow while
// the bound stays far below the largest float.
UpdatePlan planUpdate(const NetChanges& d, float rate, double largest) {
  UpdatePlan plan;
  const Magnitudes terms = magnitudesOf(d.terms), inputs = magnitudesOf(d.inputs);
  if (!terms.finite || !inputs.finite) return plan;
  const double r = rate;
  const double largestProduct = static_cast<double>(terms.largest) * inputs.largest;
  // |fl(w + fl(r * fl(e * y)))| <= (|w| + r |e| |y|) (1 + 2^-24)^3
  plan.largest = (largest + r * largestProduct) * (1.0 + 0x1p-20);
  plan.keepsOrdinary = plan.largest < 0x1p126;
  int exponent = 0;
  const bool powerOfTwo = std::frexp(rate, &exponent) == 0.5f;
  const bool allZero = terms.smallest == HUGE_VALF || inputs.smallest == HUGE_VALF;
  const double smallestTerm = terms.smallest;
  plan.scaled =
      powerOfTwo && largestProduct <= FLT_MAX &&
      (allZero || (smallestTerm * r >= FLT_MIN && smallestTerm * inputs.smallest * r >= FLT_MIN));
  return plan;
}

// ---------------------------------------------------------------------------
// Sums of many neurons.

// The sums of the neurons first .. first + V*N - 1 (N the lanes of a vector of
// doubles) over `count` lines of weights: line n is lines[n] (or n, without a
// list), its weights of those neurons at base + line * stride, its input
// inputs[n]. Each sum runs over the lines in order; `bias`, when given, holds
// weights added last. The V vectors of sums stay in registers.
template <int V>
void lineSums(const float* HWY_RESTRICT base, std::size_t stride, const int* HWY_RESTRICT lines,
              int count, const double* HWY_RESTRICT inputs, const float* HWY_RESTRICT bias,
              double* HWY_RESTRICT sums) {
  static_assert(V >= 1 && V <= kSumVectors);
  const DD dd;
  const DF df;
  const std::size_t lanes = hn::Lanes(dd);
  auto a0 = hn::Zero(dd), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  for (int n = 0; n < count; ++n) {
    const std::size_t line = lines != nullptr ? static_cast<std::size_t>(lines[n]) : n;
    const float* w = base + line * stride;
    const auto x = hn::Set(dd, inputs[n]);
    a0 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w)), x, a0);
    if constexpr (V > 1) a1 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + lanes)), x, a1);
    if constexpr (V > 2) a2 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + 2 * lanes)), x, a2);
    if constexpr (V > 3) a3 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + 3 * lanes)), x, a3);
    if constexpr (V > 4) a4 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + 4 * lanes)), x, a4);
    if constexpr (V > 5) a5 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + 5 * lanes)), x, a5);
    if constexpr (V > 6) a6 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + 6 * lanes)), x, a6);
    if constexpr (V > 7) a7 = hn::MulAdd(hn::PromoteTo(dd, hn::Load(df, w + 7 * lanes)), x, a7);
  }
  if (bias != nullptr) {
    a0 = hn::Add(a0, hn::PromoteTo(dd, hn::Load(df, bias)));
    if constexpr (V > 1) a1 = hn::Add(a1, hn::PromoteTo(dd, hn::Load(df, bias + lanes)));
    if constexpr (V > 2) a2 = hn::Add(a2, hn::PromoteTo(dd, hn::Load(df, bias + 2 * lanes)));
    if constexpr (V > 3) a3 = hn::Add(a3, hn::PromoteTo(dd, hn::Load(df, bias + 3 * lanes)));
    if constexpr (V > 4) a4 = hn::Add(a4, hn::PromoteTo(dd, hn::Load(df, bias + 4 * lanes)));
    if constexpr (V > 5) a5 = hn::Add(a5, hn::PromoteTo(dd, hn::Load(df, bias + 5 * lanes)));
    if constexpr (V > 6) a6 = hn::Add(a6, hn::PromoteTo(dd, hn::Load(df, bias + 6 * lanes)));
    if constexpr (V > 7) a7 = hn::Add(a7, hn::PromoteTo(dd, hn::Load(df, bias + 7 * lanes)));
  }
  hn::Store(a0, dd, sums);
  if constexpr (V > 1) hn::Store(a1, dd, sums + lanes);
  if constexpr (V > 2) hn::Store(a2, dd, sums + 2 * lanes);
  if constexpr (V > 3) hn::Store(a3, dd, sums + 3 * lanes);
  if constexpr (V > 4) hn::Store(a4, dd, sums + 4 * lanes);
  if constexpr (V > 5) hn::Store(a5, dd, sums + 5 * lanes);
  if constexpr (V > 6) hn::Store(a6, dd, sums + 6 * lanes);
  if constexpr (V > 7) hn::Store(a7, dd, sums + 7 * lanes);
}

using LineSums = void (*)(const float*, std::size_t, const int*, int, const double*, const float*,
                          double*);
constexpr LineSums kLineSums[kSumVectors] = {lineSums<1>, lineSums<2>, lineSums<3>, lineSums<4>,
                                             lineSums<5>, lineSums<6>, lineSums<7>, lineSums<8>};

// One block of neurons: the first, how many vectors of sums, how many neurons.
struct Block {
  int first = 0;
  int vectors = 0;
  int neurons = 0;
};

// Splits `neurons` into as few blocks as `maxVectors` vectors per block allow,
// their widths at most one vector apart (a narrow block would wait on its
// sums' latency instead of filling the multiply-add units); block b of the
// count is blockOf(b).
struct Blocks {
  int lanes = 1;
  int neurons = 0;
  int count = 0;
  int narrow = 0;  // vectors of the narrower blocks
  int wide = 0;    // how many blocks have one vector more, the first ones
};

Blocks blocksOf(int neurons, int maxVectors) {
  Blocks b;
  b.lanes = static_cast<int>(hn::Lanes(DD()));
  b.neurons = neurons;
  const int vectors = (neurons + b.lanes - 1) / b.lanes;
  b.count = (vectors + maxVectors - 1) / maxVectors;
  b.narrow = vectors / b.count;
  b.wide = vectors % b.count;
  return b;
}

Block blockOf(const Blocks& blocks, int index) {
  Block b;
  b.first = (index * blocks.narrow + std::min(index, blocks.wide)) * blocks.lanes;
  b.vectors = blocks.narrow + (index < blocks.wide ? 1 : 0);
  b.neurons = std::min(blocks.neurons - b.first, b.vectors * blocks.lanes);
  return b;
}

// ---------------------------------------------------------------------------
// Sigmoids.

float exactSigmoid(double s) {
  const float net = static_cast<float>(s);
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(net)) + 1.0));
}

// One vector of sigmoids from the float nets, exp(-net) = 2^n * p: the fast
// floats where they are certain, the exact formula in the other lanes.
template <class VF, class VD>
HWY_INLINE void settleSigmoids(const double* sums, VF net, VD n, VD p, float* y) {
  const DD dd;
  const DF df;
  const DU64 du;
  // n + 1023 lands in the low bits of 1.5 * 2^52 + n + 1023; shifted into the
  // exponent field it is the double 2^n.
  const auto biased = hn::BitCast(du, hn::Add(n, hn::Set(dd, 0x1.8p52 + 1023.0)));
  const auto e = hn::Mul(p, hn::BitCast(dd, hn::ShiftLeft<52>(biased)));
  const auto one = hn::Set(dd, 1.0);
  const auto yd = hn::Div(one, hn::Add(e, one));
  const auto low = hn::DemoteTo(df, hn::Mul(yd, hn::Set(dd, 1.0 - 0x1p-36)));
  const auto high = hn::DemoteTo(df, hn::Mul(yd, hn::Set(dd, 1.0 + 0x1p-36)));
  const auto inRange = hn::Le(hn::Abs(net), hn::Set(df, 80.0f));  // NaN is not
  const auto settled = hn::And(hn::Eq(low, high), inRange);
  hn::StoreU(hn::DemoteTo(df, yd), df, y);
  if (hn::AllTrue(df, settled)) return;
  const std::uint64_t bits = maskBits(df, settled);
  for (std::size_t lane = 0; lane < hn::Lanes(df); ++lane) {
    if (!((bits >> lane) & 1u)) y[lane] = exactSigmoid(sums[lane]);
  }
}

// The fast sigmoid of up to four vectors of sums side by side, so that their
// chains of multiply-adds overlap. exp(x) for |x| <= 80 has a relative error
// below 2^-44 on every instruction set: x = n ln2 + r, |r| <= ln2 / 2, exp(r)
// by its Taylor series to r^11 (remainder below 2^-46), 2^n from the exponent
// bits; without a fused multiply-add the reduction rounds once more, which
// stays below 2^-46. That differs from std::exp in far less than 2^-36 of the
// value: when the float rounding of 1 / (e + 1) is the same across that whole
// margin, it is the float the exact formula gives. Otherwise (and outside the
// fast range) the lane takes the exact formula.
template <int V>
void fastSigmoids(const double* sums, float* y) {
  static_assert(V >= 1 && V <= 4);
  static constexpr double kInverseFactorial[] = {
      1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0,
      1.0 / 120.0,      1.0 / 24.0,      1.0 / 6.0,      0.5,           1.0,          1.0};
  const DD dd;
  const DF df;
  const std::size_t lanes = hn::Lanes(dd);
  // -(double)(float)sum, clamped into the fast range (the lanes out of it,
  // whatever their narrowing gave, take the exact formula).
  const auto net0 = hn::DemoteTo(df, hn::LoadU(dd, sums));
  const auto net1 = V > 1 ? hn::DemoteTo(df, hn::LoadU(dd, sums + lanes)) : net0;
  const auto net2 = V > 2 ? hn::DemoteTo(df, hn::LoadU(dd, sums + 2 * lanes)) : net0;
  const auto net3 = V > 3 ? hn::DemoteTo(df, hn::LoadU(dd, sums + 3 * lanes)) : net0;
  const auto largest = hn::Set(dd, 80.0), smallest = hn::Set(dd, -80.0);
  const auto x0 = hn::Min(hn::Max(hn::Neg(hn::PromoteTo(dd, net0)), smallest), largest);
  const auto x1 = hn::Min(hn::Max(hn::Neg(hn::PromoteTo(dd, net1)), smallest), largest);
  const auto x2 = hn::Min(hn::Max(hn::Neg(hn::PromoteTo(dd, net2)), smallest), largest);
  const auto x3 = hn::Min(hn::Max(hn::Neg(hn::PromoteTo(dd, net3)), smallest), largest);
  const auto log2e = hn::Set(dd, 0x1.71547652b82fep0);
  const auto n0 = hn::Round(hn::Mul(x0, log2e)), n1 = hn::Round(hn::Mul(x1, log2e));
  const auto n2 = hn::Round(hn::Mul(x2, log2e)), n3 = hn::Round(hn::Mul(x3, log2e));
  const auto ln2High = hn::Set(dd, 0x1.62e42fefa39efp-1),
             ln2Low = hn::Set(dd, 0x1.abc9e3b39803fp-56);
  const auto r0 = hn::NegMulAdd(n0, ln2Low, hn::NegMulAdd(n0, ln2High, x0));
  const auto r1 = hn::NegMulAdd(n1, ln2Low, hn::NegMulAdd(n1, ln2High, x1));
  const auto r2 = hn::NegMulAdd(n2, ln2Low, hn::NegMulAdd(n2, ln2High, x2));
  const auto r3 = hn::NegMulAdd(n3, ln2Low, hn::NegMulAdd(n3, ln2High, x3));
  auto p0 = hn::Set(dd, kInverseFactorial[0]), p1 = p0, p2 = p0, p3 = p0;
  for (std::size_t i = 1; i < std::size(kInverseFactorial); ++i) {
    const auto c = hn::Set(dd, kInverseFactorial[i]);
    p0 = hn::MulAdd(p0, r0, c);
    if constexpr (V > 1) p1 = hn::MulAdd(p1, r1, c);
    if constexpr (V > 2) p2 = hn::MulAdd(p2, r2, c);
    if constexpr (V > 3) p3 = hn::MulAdd(p3, r3, c);
  }
  settleSigmoids(sums, net0, n0, p0, y);
  if constexpr (V > 1) settleSigmoids(sums + lanes, net1, n1, p1, y + lanes);
  if constexpr (V > 2) settleSigmoids(sums + 2 * lanes, net2, n2, p2, y + 2 * lanes);
  if constexpr (V > 3) settleSigmoids(sums + 3 * lanes, net3, n3, p3, y + 3 * lanes);
}

// y[j] = exactSigmoid(sums[j]) for j < n.
void sigmoids(const double* sums, int n, float* y) {
  const int lanes = static_cast<int>(hn::Lanes(DD()));
  int j = 0;
  for (; j + 4 * lanes <= n; j += 4 * lanes) fastSigmoids<4>(sums + j, y + j);
  for (; j + lanes <= n; j += lanes) fastSigmoids<1>(sums + j, y + j);
  for (; j < n; ++j) y[j] = exactSigmoid(sums[j]);
}

// ---------------------------------------------------------------------------
// Forward passes.

void forwardOne(const NetMatrix& w, NetKernelState& state, const float* x, float* y) {
  surveyColumns(w, state);
  const int visits = columnsToVisit(w, state, w.cols - 1, 1, &x, false);
  visitedInputs(state, visits, 1, &x);
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* bias = w.v.data() + static_cast<std::size_t>(w.cols - 1) * stride;
  state.sums.resize(stride);
  const Blocks blocks = blocksOf(w.rows - 1, kSumVectors);
  for (int i = 0; i < blocks.count; ++i) {
    const Block b = blockOf(blocks, i);
    kLineSums[b.vectors - 1](w.v.data() + b.first, stride, state.visit.data(), visits,
                             state.visitInputs.data(), bias + b.first, state.sums.data() + b.first);
  }
  sigmoids(state.sums.data(), w.rows - 1, y);
}

// Several inputs at once: each converted weight vector feeds the sums of
// every input, each input with its own sums in ascending k. B inputs of three
// vectors of sums each (up to twelve) share the registers with the weights.
constexpr int kBatchVectors = 3;

// a_v += w_v * x for the first V of three vectors of one input's sums.
template <int V, class VD>
HWY_INLINE void addProducts(VD w0, VD w1, VD w2, VD x, VD& a0, VD& a1, VD& a2) {
  a0 = hn::MulAdd(w0, x, a0);
  if constexpr (V > 1) a1 = hn::MulAdd(w1, x, a1);
  if constexpr (V > 2) a2 = hn::MulAdd(w2, x, a2);
}

// sums[v * lanes ..] = a_v + bias_v for the first V of three vectors.
template <int V, class VD>
HWY_INLINE void storeSums(VD a0, VD a1, VD a2, VD b0, VD b1, VD b2, double* sums) {
  const DD dd;
  const std::size_t lanes = hn::Lanes(dd);
  hn::Store(hn::Add(a0, b0), dd, sums);
  if constexpr (V > 1) hn::Store(hn::Add(a1, b1), dd, sums + lanes);
  if constexpr (V > 2) hn::Store(hn::Add(a2, b2), dd, sums + 2 * lanes);
}

// The sums of B inputs for the neurons first .. first + V*N - 1 over the
// visited columns, into sums + b * sumStride for input b.
template <int B, int V>
void batchSums(const float* HWY_RESTRICT base, std::size_t stride, const int* HWY_RESTRICT visit,
               int visits, const double* HWY_RESTRICT inputs, const float* HWY_RESTRICT bias,
               double* HWY_RESTRICT sums, std::size_t sumStride) {
  static_assert(B >= 2 && B <= kNetBatch && V >= 1 && V <= kBatchVectors);
  const DD dd;
  const DF df;
  const std::size_t lanes = hn::Lanes(dd);
  auto a00 = hn::Zero(dd), a01 = a00, a02 = a00, a10 = a00, a11 = a00, a12 = a00;
  auto a20 = a00, a21 = a00, a22 = a00, a30 = a00, a31 = a00, a32 = a00;
  for (int n = 0; n < visits; ++n) {
    const float* column = base + static_cast<std::size_t>(visit[n]) * stride;
    const double* x = inputs + static_cast<std::size_t>(n) * B;
    const auto w0 = hn::PromoteTo(dd, hn::Load(df, column));
    const auto w1 = V > 1 ? hn::PromoteTo(dd, hn::Load(df, column + lanes)) : w0;
    const auto w2 = V > 2 ? hn::PromoteTo(dd, hn::Load(df, column + 2 * lanes)) : w0;
    addProducts<V>(w0, w1, w2, hn::Set(dd, x[0]), a00, a01, a02);
    addProducts<V>(w0, w1, w2, hn::Set(dd, x[1]), a10, a11, a12);
    if constexpr (B > 2) addProducts<V>(w0, w1, w2, hn::Set(dd, x[2]), a20, a21, a22);
    if constexpr (B > 3) addProducts<V>(w0, w1, w2, hn::Set(dd, x[3]), a30, a31, a32);
  }
  const auto b0 = hn::PromoteTo(dd, hn::Load(df, bias));
  const auto b1 = V > 1 ? hn::PromoteTo(dd, hn::Load(df, bias + lanes)) : b0;
  const auto b2 = V > 2 ? hn::PromoteTo(dd, hn::Load(df, bias + 2 * lanes)) : b0;
  storeSums<V>(a00, a01, a02, b0, b1, b2, sums);
  storeSums<V>(a10, a11, a12, b0, b1, b2, sums + sumStride);
  if constexpr (B > 2) storeSums<V>(a20, a21, a22, b0, b1, b2, sums + 2 * sumStride);
  if constexpr (B > 3) storeSums<V>(a30, a31, a32, b0, b1, b2, sums + 3 * sumStride);
}

using BatchSums = void (*)(const float*, std::size_t, const int*, int, const double*, const float*,
                           double*, std::size_t);
template <int B>
constexpr BatchSums kBatchSumsOf[kBatchVectors] = {batchSums<B, 1>, batchSums<B, 2>,
                                                   batchSums<B, 3>};

// A column visited for the batch costs about 5/4 of a visit for one input
// alone (the multiply-adds, not the conversions, are the limit): inputs whose
// zeros lie in different columns go one at a time.
constexpr int kBatchCostFourths = 5;

template <int B>
void forwardBatch(const NetMatrix& w, NetKernelState& state, const float* const* x, float* const* y) {
  surveyColumns(w, state);
  int alone = 0;
  const int visits = columnsToVisit(w, state, w.cols - 1, B, x, false, &alone);
  if (visits * kBatchCostFourths > alone * 4) {
    for (int i = 0; i < B; ++i) forwardOne(w, state, x[i], y[i]);
    return;
  }
  visitedInputs(state, visits, B, x);
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const float* bias = w.v.data() + static_cast<std::size_t>(w.cols - 1) * stride;
  state.sums.resize(B * stride);
  const Blocks blocks = blocksOf(w.rows - 1, kBatchVectors);
  for (int i = 0; i < blocks.count; ++i) {
    const Block b = blockOf(blocks, i);
    kBatchSumsOf<B>[b.vectors - 1](w.v.data() + b.first, stride, state.visit.data(), visits,
                                   state.visitInputs.data(), bias + b.first, state.sums.data() + b.first,
                                   stride);
  }
  for (int input = 0; input < B; ++input)
    sigmoids(state.sums.data() + input * stride, w.rows - 1, y[input]);
}

void forward(NetMatrix& w, const float* x, float* y) {
  forwardOne(w, kernelState(w), x, y);
}

void forwardMany(NetMatrix& w, int count, const float* const* x, float* const* y) {
  NetKernelState& state = kernelState(w);
  switch (count) {
    case 1:
      forwardOne(w, state, x[0], y[0]);
      break;
    case 2:
      forwardBatch<2>(w, state, x, y);
      break;
    case 3:
      forwardBatch<3>(w, state, x, y);
      break;
    default:
      forwardBatch<4>(w, state, x, y);
      break;
  }
}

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
template <class VD>
void storeAsFloats(VD v, float* out) {
  const DD dd;
  const DF df;
  if (hn::AllFalse(dd, hn::Gt(hn::Abs(v), hn::Set(dd, static_cast<double>(FLT_MAX))))) {
    hn::StoreU(hn::DemoteTo(df, v), df, out);
    return;
  }
  HWY_ALIGN double lanes[hn::MaxLanes(DD())];
  hn::Store(v, dd, lanes);
  for (std::size_t l = 0; l < hn::Lanes(dd); ++l) out[l] = static_cast<float>(lanes[l]);
}

// e[i] = hiddenError(y[i], sums[i]) for i < n.
void storeHiddenErrors(const double* sums, const float* y, int n, float* e) {
  const DD dd;
  const DF df;
  const int lanes = static_cast<int>(hn::Lanes(dd));
  const auto one = hn::Set(dd, 1.0);
  int i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto yd = hn::PromoteTo(dd, hn::LoadU(df, y + i));
    const auto slope = hn::Mul(yd, hn::Sub(one, yd));
    storeAsFloats(hn::Mul(slope, hn::LoadU(dd, sums + i)), e + i);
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
void hiddenErrorsByRows(const NetMatrix& w, NetKernelState& state, const float* above, const float* y, float* e) {
  if (!state.rowsKnown) copyByRows(w, state);
  termsAsDoubles(w, state, above);
  const std::size_t stride = static_cast<std::size_t>(state.rowStride);
  state.sums.resize(stride);
  const Blocks blocks = blocksOf(w.cols - 1, kSumVectors);
  for (int i = 0; i < blocks.count; ++i) {
    const Block b = blockOf(blocks, i);
    kLineSums[b.vectors - 1](state.byRows.data() + b.first, stride, nullptr, w.rows - 1,
                             state.visitInputs.data(), nullptr, state.sums.data() + b.first);
  }
  storeHiddenErrors(state.sums.data(), y, w.cols - 1, e);
}

// From the columns: a vector holds the sums of as many lower neurons, whose
// weights in row j are gathered from their columns; two such vectors advance
// side by side, each lane in ascending j.
void hiddenErrorsByColumns(const NetMatrix& w, NetKernelState& state, const float* above, const float* y, float* e) {
  const DD dd;
  const DF df;
  const DFI di;
  const int lanes = static_cast<int>(hn::Lanes(dd));
  const int upper = w.rows - 1;
  const int lower = w.cols - 1;
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  termsAsDoubles(w, state, above);
  const double* terms = state.visitInputs.data();
  const auto offsets = hn::Mul(hn::Iota(di, 0), hn::Set(di, w.stride));
  HWY_ALIGN double sums[2 * hn::MaxLanes(DD())];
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
    storeHiddenErrors(sums, y + i, 2 * lanes, e + i);
  }
  for (; i < lower; ++i) {
    const float* column = w.v.data() + static_cast<std::size_t>(i) * stride;
    double s = 0.0;
    for (int j = 0; j < upper; ++j) s += static_cast<double>(column[j]) * terms[j];
    e[i] = hiddenError(y[i], s);
  }
}

void hiddenErrors(NetMatrix& w, const float* above, const float* y, float* e) {
  NetKernelState& state = kernelState(w);
  // A pair of at most 16 rows holds each column in one short run, which
  // gathering would take apart for every sum; its copy by rows gives them directly.
  if (w.stride == 16) {
    hiddenErrorsByRows(w, state, above, y, e);
  } else {
    hiddenErrorsByColumns(w, state, above, y, e);
  }
}

// ---------------------------------------------------------------------------
// Update.

// Every visited column gets its change, term * input scaled by the rate, on
// every row up to the extra row; the extra row and the padding below it get
// +0 whatever the input (the padding stays +0 and is never read).
template <bool Scaled>
void updateColumns(NetMatrix& w, NetKernelState& state, const float* terms, const float* inputs, float rate, int visits) {
  const DW dw;
  const int lanes = static_cast<int>(hn::Lanes(dw));
  const int neurons = w.rows - 1;
  state.rowFactors.resize(static_cast<std::size_t>(w.stride));
  float* factors = state.rowFactors.data();
  for (int j = 0; j < neurons; ++j) factors[j] = Scaled ? rate * terms[j] : terms[j];
  std::fill(factors + neurons, factors + w.stride, 0.0f);
  // The vectors of neurons only, then one that holds the last neurons and the
  // extra row, whose lanes from the extra row on get +0. The padding after it
  // stays +0 and is never read.
  const int whole = neurons / lanes * lanes;
  const auto last = hn::FirstN(dw, static_cast<std::size_t>(neurons - whole));
  const std::size_t stride = static_cast<std::size_t>(w.stride);
  const auto r = hn::Set(dw, rate);
  for (int n = 0; n < visits; ++n) {
    const int k = state.visit[static_cast<std::size_t>(n)];
    float* HWY_RESTRICT column = w.v.data() + static_cast<std::size_t>(k) * stride;
    const auto y = hn::Set(dw, inputs[k]);
    for (int j = 0; j < whole; j += lanes) {
      auto change = hn::Mul(hn::Load(dw, factors + j), y);
      if constexpr (!Scaled) change = hn::Mul(r, change);
      hn::Store(hn::Add(hn::Load(dw, column + j), change), dw, column + j);
    }
    auto change = hn::Mul(hn::Load(dw, factors + whole), y);
    if constexpr (!Scaled) change = hn::Mul(r, change);
    change = hn::IfThenElseZero(last, change);
    hn::Store(hn::Add(hn::Load(dw, column + whole), change), dw, column + whole);
  }
}

// The same update on the copy by rows: row j gets term j times every input
// (the padding columns get +0 or -0 and stay +0).
template <bool Scaled>
void updateByRows(const NetMatrix& w, NetKernelState& state, const float* terms, const float* inputs, float rate) {
  const DW dw;
  const int lanes = static_cast<int>(hn::Lanes(dw));
  state.paddedInputs.assign(static_cast<std::size_t>(state.rowStride), 0.0f);
  std::copy(inputs, inputs + w.cols, state.paddedInputs.begin());
  const float* in = state.paddedInputs.data();
  const auto r = hn::Set(dw, rate);
  for (int j = 0; j + 1 < w.rows; ++j) {
    const auto factor = hn::Set(dw, Scaled ? rate * terms[j] : terms[j]);
    float* row = state.byRows.data() + static_cast<std::size_t>(j) * state.rowStride;
    for (int k = 0; k < state.rowStride; k += lanes) {
      auto change = hn::Mul(factor, hn::Load(dw, in + k));
      if constexpr (!Scaled) change = hn::Mul(r, change);
      hn::Store(hn::Add(hn::Load(dw, row + k), change), dw, row + k);
    }
  }
}

void update(NetMatrix& w, const NetChanges& changes, float rate) {
  NetKernelState& state = kernelState(w);
  surveyColumns(w, state);
  const UpdatePlan plan = planUpdate(changes, rate, state.largest);
  const float* inputs = changes.inputs.data();
  const int visits = columnsToVisit(w, state, w.cols, 1, &inputs, !plan.keepsOrdinary);
  const float* terms = changes.terms.data();
  if (plan.scaled) {
    updateColumns<true>(w, state, terms, inputs, rate, visits);
  } else {
    updateColumns<false>(w, state, terms, inputs, rate, visits);
  }
  // The copy by rows takes every column: where the columns above skipped one
  // (input 0, ordinary weights, finite factors) its change is +0 or -0,
  // which leaves an ordinary weight as it is.
  if (state.rowsKnown) {
    if (!plan.keepsOrdinary) {
      state.rowsKnown = false;
    } else if (plan.scaled) {
      updateByRows<true>(w, state, terms, inputs, rate);
    } else {
      updateByRows<false>(w, state, terms, inputs, rate);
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

HWY_EXPORT(forward);
HWY_EXPORT(forwardMany);
HWY_EXPORT(sigmoids);
HWY_EXPORT(hiddenErrors);
HWY_EXPORT(update);

}  // namespace netkernels

void netKernelForward(NetMatrix& w, const float* x, float* y) {
  HWY_DYNAMIC_DISPATCH(netkernels::forward)(w, x, y);
}

void netKernelForwardMany(NetMatrix& w, int count, const float* const* x, float* const* y) {
  HWY_DYNAMIC_DISPATCH(netkernels::forwardMany)(w, count, x, y);
}

void netKernelSigmoids(const double* sums, int n, float* y) {
  HWY_DYNAMIC_DISPATCH(netkernels::sigmoids)(sums, n, y);
}

void netKernelHiddenErrors(NetMatrix& w, const float* above, const float* y, float* e) {
  HWY_DYNAMIC_DISPATCH(netkernels::hiddenErrors)(w, above, y, e);
}

void netKernelUpdate(NetMatrix& w, const NetChanges& changes, float rate) {
  HWY_DYNAMIC_DISPATCH(netkernels::update)(w, changes, rate);
}

#endif  // HWY_ONCE
