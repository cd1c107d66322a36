// The red/blue exchange of the TGA reader and writer: whole vectors of pixels
// are split into their three channels and stored back with the first and
// third exchanged, on every instruction set Highway compiles for.
#include "rgb_swap_simd.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rgb_swap_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace rgbswap {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void swapRedBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  const hn::ScalableTag<std::uint8_t> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t done = 0;
  // Each step reads all its bytes before it writes any, so that `to` may be `from`.
  for (; done + lanes <= count; done += lanes) {
    hn::Vec<decltype(d)> first, second, third;
    hn::LoadInterleaved3(d, from + 3 * done, first, second, third);
    hn::StoreInterleaved3(third, second, first, d, to + 3 * done);
  }
  for (; done < count; ++done) {
    const std::uint8_t first = from[3 * done];
    to[3 * done + 1] = from[3 * done + 1];
    to[3 * done] = from[3 * done + 2];
    to[3 * done + 2] = first;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace rgbswap
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace rgbswap {
HWY_EXPORT(swapRedBlue);
}  // namespace rgbswap

void swapRedBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  HWY_DYNAMIC_DISPATCH(rgbswap::swapRedBlue)(from, to, count);
}
#endif  // HWY_ONCE
