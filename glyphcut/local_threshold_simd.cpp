// The row kernels of the local threshold: the channel sums of a row of pixels
// in 16-bit lanes, the decision of every pixel from its window's sums in
// double precision, lane by lane the formula of the plain loop at the end
// (every step a single rounded operation, so every target decides alike), and
// the paper's gain applied to a row in 32-bit lanes, likewise step by step the
// plain loop's single precision and fixed point.
#include "local_threshold_simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "local_threshold_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace glyphcut {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

constexpr double kHalfRange = 382.5;  // half of the largest channel sum, 765

// The 8 bytes of 8 mask bits, byte i 0xFF when bit i is set (in memory order:
// the word is stored little-endian).
constexpr std::array<std::uint64_t, 256> maskBytes() {
  std::array<std::uint64_t, 256> table{};
  for (int bits = 0; bits < 256; ++bits)
    for (int i = 0; i < 8; ++i)
      if ((bits >> i) & 1) table[static_cast<std::size_t>(bits)] |= std::uint64_t{0xFF} << (8 * i);
  return table;
}
constexpr std::array<std::uint64_t, 256> kMaskBytes = maskBytes();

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
    for (int i = 0; i < lanes; i += 8) {
      const std::uint64_t bytes = kMaskBytes[bits[i / 8]];
      std::memcpy(ink + c + i, &bytes, static_cast<std::size_t>(std::min(8, lanes - i)));
    }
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

void applyGains(std::uint8_t* HWY_RESTRICT pixels, const float* HWY_RESTRICT gains,
                const std::int32_t* HWY_RESTRICT block, const float* HWY_RESTRICT toward,
                int count) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::RebindToUnsigned<decltype(df)> du;
  const hn::Rebind<std::uint8_t, decltype(df)> d8;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const auto toFixed = hn::Set(df, 65536.0f);
  const auto half = hn::Set(du, 32768u);
  const auto most = hn::Set(du, 255u);
  int c = 0;
  for (; c + lanes <= count; c += lanes) {
    // The columns of one vector lie in a few neighbouring blocks (mostly one
    // or two): each block's gains go to the lanes that lie in it.
    const auto index = hn::LoadU(di, block + c);
    const int first = block[c], last = block[c + lanes - 1];
    auto left = hn::Set(df, gains[first]), right = hn::Set(df, gains[first + 1]);
    for (int b = first + 1; b <= last; ++b) {
      const auto inBlock = hn::RebindMask(df, hn::Eq(index, hn::Set(di, b)));
      left = hn::IfThenElse(inBlock, hn::Set(df, gains[b]), left);
      right = hn::IfThenElse(inBlock, hn::Set(df, gains[b + 1]), right);
    }
    const auto gain = hn::Add(left, hn::Mul(hn::Sub(right, left), hn::LoadU(df, toward + c)));
    const auto fixed = hn::BitCast(du, hn::ConvertTo(di, hn::Mul(gain, toFixed)));
    const auto scaled = [&](hn::Vec<decltype(d8)> channel) {
      const auto product = hn::Add(hn::Mul(hn::PromoteTo(du, channel), fixed), half);
      return hn::DemoteTo(d8, hn::BitCast(di, hn::Min(hn::ShiftRight<16>(product), most)));
    };
    hn::Vec<decltype(d8)> r, g, b;
    hn::LoadInterleaved3(d8, pixels + 3 * c, r, g, b);
    hn::StoreInterleaved3(scaled(r), scaled(g), scaled(b), d8, pixels + 3 * c);
  }
  for (; c < count; ++c) {
    const float left = gains[block[c]];
    const float gain = left + (gains[block[c] + 1] - left) * toward[c];
    const auto fixed = static_cast<std::uint32_t>(gain * 65536.0f);
    std::uint8_t* p = pixels + 3 * c;
    for (int i = 0; i < 3; ++i)
      p[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (p[i] * fixed + 32768) >> 16));
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace glyphcut
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace glyphcut {

HWY_EXPORT(channelSums);
HWY_EXPORT(localInkRow);
HWY_EXPORT(applyGains);

void channelSums(const std::uint8_t* pixels, int count, std::uint16_t* sums) {
  HWY_DYNAMIC_DISPATCH(channelSums)(pixels, count, sums);
}

int localInkRow(const std::uint16_t* pixelSums, const std::int64_t* rowSum,
                const std::int64_t* rowSquares, int span, const double* inverseCells,
                double inverseRows, double k, int count, std::uint8_t* ink) {
  return HWY_DYNAMIC_DISPATCH(localInkRow)(pixelSums, rowSum, rowSquares, span, inverseCells,
                                           inverseRows, k, count, ink);
}

void applyGains(std::uint8_t* pixels, const float* gains, const std::int32_t* block,
                const float* toward, int count) {
  HWY_DYNAMIC_DISPATCH(applyGains)(pixels, gains, block, toward, count);
}

}  // namespace glyphcut
#endif  // HWY_ONCE
