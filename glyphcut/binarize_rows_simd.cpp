// The row kernel of binarisation. A vector of pixels is split into its three
// channels, their sums are formed in 16-bit lanes and compared with the bound;
// the ink bytes are stored at once, and only a vector that holds ink reads and
// writes its pixels of the result image.
#include "binarize_rows_simd.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "binarize_rows_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace glyphcut {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The largest sum of three bytes: every pixel is ink below a bound this high.
constexpr int kLargestSum = 3 * 255;

void paintGreen(std::uint8_t* pixel) {
  pixel[0] = 0;
  pixel[1] = 255;
  pixel[2] = 0;
}

int binarizeRow(const std::uint8_t* HWY_RESTRICT pixels, std::uint8_t* HWY_RESTRICT painted,
                std::uint8_t* HWY_RESTRICT ink, int count, int maxInkSum) {
  const hn::ScalableTag<std::int16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;  // one byte per 16-bit lane
  const hn::Rebind<std::int8_t, decltype(d16)> d8s;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  // A pixel is ink when its sum is below `above`, 0 .. 766.
  const int above = std::clamp(maxInkSum, -1, kLargestSum) + 1;
  const auto limit = hn::Set(d16, static_cast<std::int16_t>(above));
  int inkPixels = 0;
  int c = 0;
  for (; c + lanes <= count; c += lanes) {
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, pixels + 3 * c, r, g, b);
    const auto sum =
        hn::Add(hn::Add(hn::PromoteTo(d16, r), hn::PromoteTo(d16, g)), hn::PromoteTo(d16, b));
    const auto isInk = hn::Lt(sum, limit);
    // 0 or -1 in each 16-bit lane, narrowed to 0x00 or 0xFF.
    const auto inkBytes = hn::BitCast(d8, hn::DemoteTo(d8s, hn::VecFromMask(d16, isInk)));
    hn::StoreU(inkBytes, d8, ink + c);
    if (hn::AllFalse(d16, isInk)) continue;
    inkPixels += static_cast<int>(hn::CountTrue(d16, isInk));
    hn::Vec<decltype(d8)> pr, pg, pb;
    hn::LoadInterleaved3(d8, painted + 3 * c, pr, pg, pb);
    hn::StoreInterleaved3(hn::AndNot(inkBytes, pr), hn::Or(pg, inkBytes), hn::AndNot(inkBytes, pb),
                          d8, painted + 3 * c);
  }
  for (; c < count; ++c) {
    const int sum = pixels[3 * c] + pixels[3 * c + 1] + pixels[3 * c + 2];
    ink[c] = sum < above ? 0xFF : 0;
    if (sum < above) {
      paintGreen(painted + 3 * c);
      ++inkPixels;
    }
  }
  return inkPixels;
}

}  // namespace HWY_NAMESPACE
}  // namespace glyphcut
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace glyphcut {

HWY_EXPORT(binarizeRow);

int binarizeRow(const std::uint8_t* pixels, std::uint8_t* painted, std::uint8_t* ink, int count,
                int maxInkSum) {
  return HWY_DYNAMIC_DISPATCH(binarizeRow)(pixels, painted, ink, count, maxInkSum);
}

}  // namespace glyphcut
#endif  // HWY_ONCE
