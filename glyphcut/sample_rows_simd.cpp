// The row kernel of sampling. A vector of pixels is split into its three
// channels, each converted to floats and divided by 255; the sums and the
// division by 3 are the plain formula's, lane by lane, so every intensity is
// the one that pixelIntensity gives (single-precision division is exactly
// rounded on every instruction set, as the table of byte values is).
#include "sample_rows_simd.h"

#include "image.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sample_rows_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace glyphcut {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void rowIntensities(const std::uint8_t* HWY_RESTRICT pixels, int count,
                    float* HWY_RESTRICT intensities) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<std::uint8_t, decltype(df)> d8;  // one byte per float lane
  const int lanes = static_cast<int>(hn::Lanes(df));
  const auto full = hn::Set(df, 255.0f);
  const auto three = hn::Set(df, 3.0f);
  const auto value = [&](hn::Vec<decltype(d8)> bytes) {
    return hn::Div(hn::ConvertTo(df, hn::PromoteTo(di, bytes)), full);
  };
  const auto vector = [&](int c) {
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, pixels + 3 * c, r, g, b);
    const auto sum = hn::Add(hn::Add(value(r), value(g)), value(b));
    hn::StoreU(hn::Div(sum, three), df, intensities + c);
  };
  if (count < lanes) {
    for (int c = 0; c < count; ++c) intensities[c] = pixelIntensity(pixels + 3 * c);
    return;
  }
  int c = 0;
  for (; c + lanes <= count; c += lanes) vector(c);
  // The last pixels as the last whole vector of the row, which forms some
  // intensities a second time, equal to the first.
  if (c < count) vector(count - lanes);
}

}  // namespace HWY_NAMESPACE
}  // namespace glyphcut
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace glyphcut {

HWY_EXPORT(rowIntensities);

void rowIntensities(const std::uint8_t* pixels, int count, float* intensities) {
  HWY_DYNAMIC_DISPATCH(rowIntensities)(pixels, count, intensities);
}

}  // namespace glyphcut
#endif  // HWY_ONCE
