// The scans of the network kernels: which columns of a matrix hold only
// ordinary values, which columns a pass visits, and what an update may rely on
// from its factors alone. Work that cannot change a value is skipped:
// - a sum starts at +0 and can never become -0, so adding w * 0 (which is +0
//   or -0 for finite w) leaves it as it is: an input of 0 skips its column
//   when the column holds no infinity or NaN;
// - an update with input 0 adds +0 or -0, which changes nothing unless the
//   weight is -0 or a NaN: such a column is skipped when it is ordinary (and
//   every error term is finite, so that no product is NaN);
// - an update of an ordinary column with finite factors stays ordinary unless
//   a sum overflows: `largest` bounds the weights, so that this is known
//   without looking at the new values.

// Per-target include guard.
#if defined(NET_SCANS_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef NET_SCANS_SIMD_INL_H_
#undef NET_SCANS_SIMD_INL_H_
#else
#define NET_SCANS_SIMD_INL_H_
#endif

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include <hwy/highway.h>

#include "net_kernel_state.h"
#include "net_lanes_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace netkernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

inline bool isOrdinary(float w) {
  return std::isfinite(w) && !(w == 0.0f && std::signbit(w));
}

// Brings `ordinary` and `largest` up to date after weights were written from outside.
inline void surveyColumns(const NetMatrix& w, NetKernelState& state) {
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

inline bool allOrdinary(const NetKernelState& state) {
  return std::find(state.ordinary.begin(), state.ordinary.end(), 0) == state.ordinary.end();
}

// Lists in state.visit, ascending, the columns k < count where one of the
// `batch` inputs is not 0 (or every column when `all`) and every column whose
// weights are not ordinary; returns how many. `alone`, when given, receives
// the sum over the inputs of the columns each would visit by itself.
template <class DF>
int columnsToVisit(DF df, NetKernelState& state, int count, int batch, const float* const* inputs,
                   bool all, int* alone = nullptr) {
  const hn::RebindToSigned<DF> di;
  const hn::Rebind<std::uint8_t, DF> db;
  const int lanes = static_cast<int>(hn::Lanes(df));
  state.visit.resize(static_cast<std::size_t>(count));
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
        hn::RebindMask(df, hn::Eq(hn::PromoteTo(di, hn::LoadU(db, ordinary + k)), hn::Zero(di)));
    auto chosen = unusual;
    for (int b = 0; b < batch; ++b) {
      // Not equal to 0, NaN included.
      const auto own = hn::Or(hn::Not(hn::Eq(hn::LoadU(df, inputs[b] + k), hn::Zero(df))), unusual);
      each += static_cast<int>(hn::CountTrue(df, own));
      chosen = hn::Or(chosen, own);
    }
    // Every lane's index is written, and kept when chosen.
    const std::uint64_t bits = maskBits(df, chosen);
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
inline void visitedInputs(NetKernelState& state, int visits, int batch,
                          const float* const* inputs) {
  state.visitInputs.resize(static_cast<std::size_t>(visits) * batch);
  for (int n = 0; n < visits; ++n) {
    const int k = state.visit[static_cast<std::size_t>(n)];
    for (int b = 0; b < batch; ++b) {
      state.visitInputs[static_cast<std::size_t>(n) * batch + b] =
          static_cast<double>(inputs[b][k]);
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
template <class DF>
Magnitudes magnitudesOf(DF df, const std::vector<float>& values) {
  const hn::RebindToUnsigned<DF> du;
  const std::size_t lanes = hn::Lanes(df);
  const float* v = values.data();
  const std::size_t n = values.size();
  constexpr std::uint32_t kMagnitude = 0x7fffffffu;
  const auto magnitude = hn::Set(du, kMagnitude);
  const auto one = hn::Set(du, 1u);
  auto largest = hn::Zero(du);
  auto smallestLess1 = hn::Set(du, ~0u);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto bits = hn::And(hn::BitCast(du, hn::LoadU(df, v + i)), magnitude);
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
template <class DF>
UpdatePlan planUpdate(DF df, const NetChanges& d, float rate, double largest) {
  UpdatePlan plan;
  const Magnitudes terms = magnitudesOf(df, d.terms), inputs = magnitudesOf(df, d.inputs);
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

}  // namespace HWY_NAMESPACE
}  // namespace netkernels
HWY_AFTER_NAMESPACE();

#endif  // NET_SCANS_SIMD_INL_H_
