// Paletted images: the packed indices of every pixel on every instruction set,
// rows in display order, and PNG files that libpng reads back as the same
// pixels.
#include "paletted_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "simd_test_support.h"

namespace {

constexpr std::array<PaletteColor, kPaletteSize> kPalette = {
    {{255, 255, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}}};

// The index that a pixel must get when the first `kept` colours after 0 are kept.
int expectedIndex(const std::uint8_t* p, int kept) {
  for (int k = 1; k <= kept; ++k)
    if (p[0] == kPalette[k].r && p[1] == kPalette[k].g && p[2] == kPalette[k].b) return k;
  return 0;
}

// A picture whose pixels are the palette's colours, near misses of them (one
// channel off by one) and other bytes, without a period.
ImagePtr mixedPicture(int width, int height) {
  ImagePtr image = imageNew(width, height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      std::uint8_t* p = image->buf.data() + pixelOffset(*image, x, y);
      const PaletteColor& c = kPalette[(seed >> 8) % kPaletteSize];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      const int change = static_cast<int>((seed >> 16) % 8);
      if (change < 3) p[change] = static_cast<std::uint8_t>(p[change] ^ 1);  // a near miss
      if (change == 3) p[1] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  return image;
}

class PalettedFromImage : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(PalettedFromImage);

TEST_P(PalettedFromImage, EveryPixelGetsItsIndexInDisplayOrder) {
  struct Case {
    std::string name;
    int width, height, kept;
  };
  const std::vector<Case> cases = {
      {.name = "one pixel", .width = 1, .height = 1, .kept = 3},
      {.name = "rows shorter than a vector", .width = 13, .height = 3, .kept = 3},
      {.name = "rows of whole vectors", .width = 128, .height = 2, .kept = 3},
      {.name = "rows with a tail", .width = 301, .height = 5, .kept = 3},
      {.name = "two colours kept", .width = 205, .height = 4, .kept = 2},
      {.name = "no colour kept", .width = 70, .height = 2, .kept = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImagePtr image = mixedPicture(c.width, c.height);
    const PalettedImage paletted = palettedFromImage(*image, kPalette, c.kept);
    ASSERT_EQ(paletted.width, c.width);
    ASSERT_EQ(paletted.height, c.height);
    ASSERT_EQ(paletted.rowBytes, static_cast<std::size_t>(c.width + 3) / 4);
    ASSERT_EQ(paletted.pixels.size(), paletted.rowBytes * c.height);
    int wrong = 0;
    for (int row = 0; row < c.height; ++row) {
      for (int x = 0; x < c.width; ++x) {
        const int y = c.height - 1 - row;  // the image's row 0 is the bottom one
        wrong += palettedGet(paletted, x, row) !=
                 expectedIndex(image->buf.data() + pixelOffset(*image, x, y), c.kept);
      }
      // The bits after a row's last pixel are 0.
      const int unused = static_cast<int>(paletted.rowBytes) * 4 - c.width;
      const std::uint8_t last = paletted.pixels[(row + 1) * paletted.rowBytes - 1];
      EXPECT_EQ(last & ((1 << (2 * unused)) - 1), 0) << "row " << row;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PalettedImage, SetChangesOnePixelOnly) {
  PalettedImage image = palettedFromImage(*mixedPicture(9, 2), kPalette, 3);
  const PalettedImage before = image;
  palettedSet(image, 5, 1, 2);
  palettedSet(image, 5, 1, 3);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 9; ++x) {
      const int want = x == 5 && row == 1 ? 3 : palettedGet(before, x, row);
      EXPECT_EQ(palettedGet(image, x, row), want) << x << "," << row;
    }
  }
}

TEST(PalettedImage, FillRowChangesItsPixelsOnly) {
  struct Case {
    std::string name;
    int x, count;
  };
  const std::vector<Case> cases = {
      {.name = "inside one byte", .x = 5, .count = 2},
      {.name = "up to a byte's end", .x = 2, .count = 2},
      {.name = "whole bytes", .x = 4, .count = 12},
      {.name = "parts of bytes on both sides", .x = 3, .count = 19},
      {.name = "the whole row", .x = 0, .count = 27},
      {.name = "nothing", .x = 9, .count = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PalettedImage before = palettedFromImage(*mixedPicture(27, 3), kPalette, 3);
    for (int index = 0; index < kPaletteSize; ++index) {
      PalettedImage image = before;
      palettedFillRow(image, c.x, 1, c.count, index);
      int wrong = 0;
      for (int row = 0; row < 3; ++row) {
        for (int x = 0; x < 27; ++x) {
          const bool filled = row == 1 && x >= c.x && x < c.x + c.count;
          wrong += palettedGet(image, x, row) != (filled ? index : palettedGet(before, x, row));
        }
      }
      EXPECT_EQ(wrong, 0) << "index " << index;
      EXPECT_EQ(image.pixels[2 * image.rowBytes - 1] & 3, 0)
          << "the bits after the row's last pixel";
    }
  }
}

// The PNG file read by libpng with its palette expanded: the palette colour
// of every pixel, row by row from the top.
std::vector<std::uint8_t> decodedRgb(const std::vector<std::uint8_t>& file, int& width,
                                     int& height) {
  png_image decoded;
  std::memset(&decoded, 0, sizeof decoded);
  decoded.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoded, file.data(), file.size())) return {};
  decoded.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(decoded));
  if (!png_image_finish_read(&decoded, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(decoded.width);
  height = static_cast<int>(decoded.height);
  return rgb;
}

TEST(PalettedImage, PngFileHoldsEveryPixelsColour) {
  for (const int width : {1, 4, 97}) {
    SCOPED_TRACE(width);
    const PalettedImage image = palettedFromImage(*mixedPicture(width, 7), kPalette, 3);
    const std::vector<std::uint8_t> file = pngEncode(image);
    ASSERT_FALSE(file.empty());
    int decodedWidth = 0, decodedHeight = 0;
    const std::vector<std::uint8_t> rgb = decodedRgb(file, decodedWidth, decodedHeight);
    ASSERT_EQ(decodedWidth, width);
    ASSERT_EQ(decodedHeight, 7);
    int wrong = 0;
    for (int row = 0; row < 7; ++row) {
      for (int x = 0; x < width; ++x) {
        const PaletteColor& c = kPalette[palettedGet(image, x, row)];
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(row) * width + x) * 3;
        wrong += p[0] != c.r || p[1] != c.g || p[2] != c.b;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
