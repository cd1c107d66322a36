// The row kernels of the local threshold: the channel sums of a row of pixels
// in 16-bit lanes, and the decision of every pixel from its window's sums in
// double precision, lane by lane the formula of the plain loop at the end
// (every step a single rounded operation, so every target decides alike).
#include "local_threshold_simd.h"

#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "local_threshold_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace glyphcut {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

constexpr double kHalfRange = 382.5;  // half of the largest channel sum, 765

void channelSums(const std::uint8_t* HWY_RESTRICT pixels, int count,
                 std::uint16_t* HWY_RESTRICT sums) {
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  int c = 0;
  for (; c + lanes <= count; c += lanes) {
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, pixels + 3 * c, r, g, b);
    const auto sum =
        hn::Add(hn::Add(hn::PromoteTo(d16, r), hn::PromoteTo(d16, g)), hn::PromoteTo(d16, b));
    hn::StoreU(sum, d16, sums + c);
  }
  for (; c < count; ++c)
    sums[c] = static_cast<std::uint16_t>(pixels[3 * c] + pixels[3 * c + 1] + pixels[3 * c + 2]);
}

// The plain form of one pixel's decision.
bool isLocalInk(std::uint16_t pixelSum, double sum, double squares, double inverseN, double k) {
  const double mean = sum * inverseN;
  const double variance = squares * inverseN - mean * mean;
  const double above = pixelSum - mean * (1.0 - k);
  const double reach = mean * (k / kHalfRange);
  return above <= 0.0 || above * above <= reach * reach * variance;
}

int localInkRow(const std::uint16_t* HWY_RESTRICT pixelSums,
                const std::int64_t* HWY_RESTRICT rowSum,
                const std::int64_t* HWY_RESTRICT rowSquares, int span,
                const double* HWY_RESTRICT inverseCells, double inverseRows, double k, int count,
                std::uint8_t* HWY_RESTRICT ink) {
  const hn::ScalableTag<double> dd;
  const hn::RebindToSigned<decltype(dd)> d64;
  const hn::Rebind<std::int32_t, decltype(dd)> d32;
  const hn::Rebind<std::uint16_t, decltype(dd)> d16;
  const int lanes = static_cast<int>(hn::Lanes(dd));
  const auto rows = hn::Set(dd, inverseRows);
  const auto zero = hn::Zero(dd);
  const auto paper = hn::Set(dd, 1.0 - k);
  const auto reachPerMean = hn::Set(dd, k / kHalfRange);
  const auto windowSum = [&](const std::int64_t* running, int c) {
    return hn::ConvertTo(dd,
                         hn::Sub(hn::LoadU(d64, running + c + span), hn::LoadU(d64, running + c)));
  };
  int inkPixels = 0;
  int c = 0;
  for (; c + lanes <= count; c += lanes) {
    const auto inverseN = hn::Mul(hn::LoadU(dd, inverseCells + c), rows);
    const auto mean = hn::Mul(windowSum(rowSum, c), inverseN);
    const auto variance = hn::Sub(hn::Mul(windowSum(rowSquares, c), inverseN), hn::Mul(mean, mean));
    const auto value = hn::PromoteTo(dd, hn::PromoteTo(d32, hn::LoadU(d16, pixelSums + c)));
    const auto above = hn::Sub(value, hn::Mul(mean, paper));
    const auto reach = hn::Mul(mean, reachPerMean);
    const auto isInk =
        hn::Or(hn::Le(above, zero),
               hn::Le(hn::Mul(above, above), hn::Mul(hn::Mul(reach, reach), variance)));
    inkPixels += static_cast<int>(hn::CountTrue(dd, isInk));
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(dd, isInk, bits);
    for (int i = 0; i < lanes; ++i) ink[c + i] = (bits[i / 8] >> (i % 8)) & 1 ? 0xFF : 0;
  }
  for (; c < count; ++c) {
    const bool isInk = isLocalInk(pixelSums[c], static_cast<double>(rowSum[c + span] - rowSum[c]),
                                  static_cast<double>(rowSquares[c + span] - rowSquares[c]),
                                  inverseCells[c] * inverseRows, k);
    ink[c] = isInk ? 0xFF : 0;
    inkPixels += isInk ? 1 : 0;
  }
  return inkPixels;
}

}  // namespace HWY_NAMESPACE
}  // namespace glyphcut
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace glyphcut {

HWY_EXPORT(channelSums);
HWY_EXPORT(localInkRow);

void channelSums(const std::uint8_t* pixels, int count, std::uint16_t* sums) {
  HWY_DYNAMIC_DISPATCH(channelSums)(pixels, count, sums);
}

int localInkRow(const std::uint16_t* pixelSums, const std::int64_t* rowSum,
                const std::int64_t* rowSquares, int span, const double* inverseCells,
                double inverseRows, double k, int count, std::uint8_t* ink) {
  return HWY_DYNAMIC_DISPATCH(localInkRow)(pixelSums, rowSum, rowSquares, span, inverseCells,
                                           inverseRows, k, count, ink);
}

}  // namespace glyphcut
#endif  // HWY_ONCE
