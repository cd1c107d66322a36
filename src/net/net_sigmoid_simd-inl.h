// The sigmoids of a layer from its double sums, the very floats of the
// library's sigmoid: a fast exponential wherever the float is certain, the
// exact formula (std::exp) wherever it could depend on the difference.

// Per-target include guard.
#if defined(NET_SIGMOID_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef NET_SIGMOID_SIMD_INL_H_
#undef NET_SIGMOID_SIMD_INL_H_
#else
#define NET_SIGMOID_SIMD_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include <hwy/highway.h>

#include "net_lanes_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace netkernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

inline float exactSigmoid(double s) {
  const float net = static_cast<float>(s);
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(net)) + 1.0));
}

// One vector of sigmoids from the float nets, exp(-net) = 2^n * p: the fast
// floats where they are certain, the exact formula in the other lanes.
template <class D>
HWY_INLINE void settleSigmoids(D dd, const double* sums, hn::Vec<hn::Rebind<float, D>> net,
                               hn::Vec<D> n, hn::Vec<D> p, float* y) {
  const hn::Rebind<float, D> df;
  const hn::RebindToUnsigned<D> du;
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

// The fast sigmoid of V vectors of sums side by side, so that their chains of
// multiply-adds overlap. exp(x) for |x| <= 80 has a relative error below
// 2^-44 on every instruction set: x = n ln2 + r, |r| <= ln2 / 2, exp(r) by its
// Taylor series to r^11 (remainder below 2^-46), 2^n from the exponent bits;
// without a fused multiply-add the reduction rounds once more, which stays
// below 2^-46. That differs from std::exp in far less than 2^-36 of the value:
// when the float rounding of 1 / (e + 1) is the same across that whole
// margin, it is the float the exact formula gives. Otherwise (and outside the
// fast range) the lane takes the exact formula.
template <int V, class D>
void fastSigmoids(D dd, const double* sums, float* y) {
  static constexpr double kInverseFactorial[] = {
      1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0,
      1.0 / 120.0,      1.0 / 24.0,      1.0 / 6.0,      0.5,           1.0,          1.0};
  const hn::Rebind<float, D> df;
  const std::size_t lanes = hn::Lanes(dd);
  const auto largest = hn::Set(dd, 80.0), smallest = hn::Set(dd, -80.0);
  const auto log2e = hn::Set(dd, 0x1.71547652b82fep0);
  const auto ln2High = hn::Set(dd, 0x1.62e42fefa39efp-1);
  const auto ln2Low = hn::Set(dd, 0x1.abc9e3b39803fp-56);
  hn::Vec<decltype(df)> net[V];
  hn::Vec<D> n[V], r[V], p[V];
  unroll<V>([&](auto v) {
    // -(double)(float)sum, clamped into the fast range (the lanes out of it,
    // whatever their narrowing gave, take the exact formula).
    net[v] = hn::DemoteTo(df, hn::LoadU(dd, sums + v * lanes));
    const auto x = hn::Min(hn::Max(hn::Neg(hn::PromoteTo(dd, net[v])), smallest), largest);
    n[v] = hn::Round(hn::Mul(x, log2e));
    r[v] = hn::NegMulAdd(n[v], ln2Low, hn::NegMulAdd(n[v], ln2High, x));
    p[v] = hn::Set(dd, kInverseFactorial[0]);
  });
  for (std::size_t i = 1; i < std::size(kInverseFactorial); ++i) {
    const auto c = hn::Set(dd, kInverseFactorial[i]);
    unroll<V>([&](auto v) { p[v] = hn::MulAdd(p[v], r[v], c); });
  }
  unroll<V>(
      [&](auto v) { settleSigmoids(dd, sums + v * lanes, net[v], n[v], p[v], y + v * lanes); });
}

// y[j] = exactSigmoid(sums[j]) for j < n.
template <class D>
void sigmoids(D dd, const double* sums, int n, float* y) {
  const int lanes = static_cast<int>(hn::Lanes(dd));
  int j = 0;
  for (; j + 4 * lanes <= n; j += 4 * lanes) fastSigmoids<4>(dd, sums + j, y + j);
  for (; j + lanes <= n; j += lanes) fastSigmoids<1>(dd, sums + j, y + j);
  for (; j < n; ++j) y[j] = exactSigmoid(sums[j]);
}

}  // namespace HWY_NAMESPACE
}  // namespace netkernels
HWY_AFTER_NAMESPACE();

#endif  // NET_SIGMOID_SIMD_INL_H_
