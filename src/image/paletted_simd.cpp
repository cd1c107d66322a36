// The rows of a paletted image from an RGB image: whole vectors of pixels are
// split into their channels, their sums taken in 16-bit lanes and cut to gray
// levels, and the pixels equal to a kept colour given its index instead, on
// every instruction set Highway compiles for.
#include "paletted_simd.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "paletted_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace paletted {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

static_assert(kGraySumStep == 16, "the gray level is the channel sum shifted by 4 bits");

int indexOf(const std::uint8_t* rgb, const PaletteColor* colors, int kept) {
  for (int j = 0; j < kept; ++j) {
    const PaletteColor& c = colors[j];
    if (rgb[0] == c.r && rgb[1] == c.g && rgb[2] == c.b) return kGrayLevels + j;
  }
  return (rgb[0] + rgb[1] + rgb[2]) / kGraySumStep;
}

void IndexRow(const std::uint8_t* HWY_RESTRICT rgb, std::size_t count,
              const PaletteColor* HWY_RESTRICT colors, int kept, std::uint8_t* HWY_RESTRICT out) {
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::RebindToSigned<decltype(d16)> di16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const std::size_t lanes = hn::Lanes(d16);
  std::size_t done = 0;
  for (; done + lanes <= count; done += lanes) {
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, rgb + 3 * done, r, g, b);
    const auto sum =
        hn::Add(hn::Add(hn::PromoteTo(d16, r), hn::PromoteTo(d16, g)), hn::PromoteTo(d16, b));
    auto index = hn::DemoteTo(d8, hn::BitCast(di16, hn::ShiftRight<4>(sum)));
    // From the last colour to the first, so that the smallest matching index stays.
    for (int j = kept - 1; j >= 0; --j) {
      const PaletteColor& c = colors[j];
      const auto same = hn::And(hn::And(hn::Eq(r, hn::Set(d8, c.r)), hn::Eq(g, hn::Set(d8, c.g))),
                                hn::Eq(b, hn::Set(d8, c.b)));
      index = hn::IfThenElse(same, hn::Set(d8, static_cast<std::uint8_t>(kGrayLevels + j)), index);
    }
    hn::StoreU(index, d8, out + done);
  }
  for (; done < count; ++done)
    out[done] = static_cast<std::uint8_t>(indexOf(rgb + 3 * done, colors, kept));
}

}  // namespace HWY_NAMESPACE
}  // namespace paletted
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace paletted {
HWY_EXPORT(IndexRow);
}  // namespace paletted

void paletteIndexRow(const std::uint8_t* rgb, std::size_t count, const PaletteColor* colors,
                     int kept, std::uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(paletted::IndexRow)(rgb, count, colors, kept, out);
}
#endif  // HWY_ONCE
