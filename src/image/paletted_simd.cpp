// The rows of a paletted image from an RGB image: whole vectors of pixels are
// split into their channels, compared with the palette's colours and packed
// four to a byte, on every instruction set Highway compiles for.
#include "paletted_simd.h"

#include <bit>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "paletted_simd.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace paletted {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

int indexOf(const std::uint8_t* rgb, const PaletteColor* colours, int kept) {
  for (int k = 1; k <= kept; ++k) {
    const PaletteColor& c = colours[k];
    if (rgb[0] == c.r && rgb[1] == c.g && rgb[2] == c.b) return k;
  }
  return 0;
}

// Packs the pixels from `done` on one at a time.
void PackTail(const std::uint8_t* rgb, std::size_t done, std::size_t count,
              const PaletteColor* colours, int kept, std::uint8_t* out) {
  for (; done < count; ++done) {
    const int shift = 6 - 2 * static_cast<int>(done % 4);
    if (shift == 6) out[done / 4] = 0;
    out[done / 4] =
        static_cast<std::uint8_t>(out[done / 4] | indexOf(rgb + 3 * done, colours, kept) << shift);
  }
}

void PackRow(const std::uint8_t* rgb, std::size_t count, const PaletteColor* colours, int kept,
             std::uint8_t* out) {
  std::size_t done = 0;
#if HWY_TARGET != HWY_SCALAR
  static_assert(std::endian::native == std::endian::little,
                "four indices are packed from the bytes of a 32-bit lane");
  const hn::ScalableTag<std::uint8_t> d;
  const hn::Repartition<std::int32_t, decltype(d)> d32;
  const hn::Rebind<std::uint8_t, decltype(d32)> dQuarter;
  const std::size_t lanes = hn::Lanes(d);
  const auto packVector = [&](std::size_t first) {
    hn::Vec<decltype(d)> r, g, b;
    hn::LoadInterleaved3(d, rgb + 3 * first, r, g, b);
    auto index = hn::Zero(d);
    // From the last colour to the first, so that the smallest matching index stays.
    for (int k = kept; k >= 1; --k) {
      const PaletteColor& c = colours[k];
      const auto same = hn::And(hn::And(hn::Eq(r, hn::Set(d, c.r)), hn::Eq(g, hn::Set(d, c.g))),
                                hn::Eq(b, hn::Set(d, c.b)));
      index = hn::IfThenElse(same, hn::Set(d, static_cast<std::uint8_t>(k)), index);
    }
    // A lane holds the indices i0 .. i3 of four pixels in its bytes 0 .. 3;
    // the packed byte is i0 << 6 | i1 << 4 | i2 << 2 | i3.
    // The lane is signed, but its top byte holds at most 3, so the shifts
    // bring in zeros. The packed value lies in 0 .. 255, which the saturating
    // demotion keeps as it is (Highway's truncation to bytes is wrong on
    // AVX3_DL in the version this builds with).
    const auto v = hn::BitCast(d32, index);
    const auto packed =
        hn::Or(hn::Or(hn::And(hn::ShiftLeft<6>(v), hn::Set(d32, 0xC0)),
                      hn::And(hn::ShiftRight<4>(v), hn::Set(d32, 0x30))),
               hn::Or(hn::And(hn::ShiftRight<14>(v), hn::Set(d32, 0x0C)), hn::ShiftRight<24>(v)));
    hn::StoreU(hn::DemoteTo(dQuarter, packed), dQuarter, out + first / 4);
  };
  for (; done + lanes <= count; done += lanes) packVector(done);
  // The rest but the last few pixels by one more vector that ends before the
  // row does and starts on a byte's first pixel: the bytes it shares with the
  // one before get the same values again.
  if (done < count && count >= lanes) {
    const std::size_t first = (count - lanes) & ~std::size_t{3};
    packVector(first);
    done = first + lanes;
  }
#endif
  PackTail(rgb, done, count, colours, kept, out);
}

}  // namespace HWY_NAMESPACE
}  // namespace paletted
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace paletted {
HWY_EXPORT(PackRow);
}  // namespace paletted

void packPaletteRow(const std::uint8_t* rgb, std::size_t count,
                    const std::array<PaletteColor, kPaletteSize>& palette, int kept,
                    std::uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(paletted::PackRow)(rgb, count, palette.data(), kept, out);
}
#endif  // HWY_ONCE
