// The vector widths of the network kernels, and the helper that unrolls the
// work of a block of vectors. Included once per instruction set by the
// kernels' files (after hwy/foreach_target.h), like Highway's own -inl.h files.

// Per-target include guard.
#if defined(NET_LANES_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef NET_LANES_SIMD_INL_H_
#undef NET_LANES_SIMD_INL_H_
#else
#define NET_LANES_SIMD_INL_H_
#endif

#include <cstdint>
#include <cstring>
#include <utility>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace netkernels {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The double sums take at most four lanes (256 bits): on a Zen 4 processor
// 512-bit vectors of doubles converted and multiplied no faster, and whole
// vectors of four always fit in a column's padding (columns are padded to 16
// floats).
using SumTag = hn::CappedTag<double, 4>;

// The float passes (update, scans) take whole vectors of at most 16 lanes.
using FloatTag = hn::CappedTag<float, 16>;

// f(0), f(1) .. f(N - 1), each index a compile-time constant: the body of a
// loop over the vectors of a block, written once. A block's vectors are held
// in arrays indexed by those constants, which the compiler keeps in registers
// (every instruction set compiled here has vectors of a fixed size).
template <int N, class F>
HWY_INLINE void unroll(const F& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>()), ...);
  }(std::make_integer_sequence<int, N>());
}

// The lanes of a mask as the bits of a word, lane 0 the lowest.
template <class D>
HWY_INLINE std::uint64_t maskBits(D d, hn::Mask<D> mask) {
  std::uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, mask, bytes);
  std::uint64_t bits = 0;
  std::memcpy(&bits, bytes, sizeof bits);
  return bits;
}

}  // namespace HWY_NAMESPACE
}  // namespace netkernels
HWY_AFTER_NAMESPACE();

#endif  // NET_LANES_SIMD_INL_H_
