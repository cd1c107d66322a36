// Paletted images: the index of every pixel on every instruction set (a kept
// colour or the gray of its channel sum), rows in display order, grays near
// their pixels, and PNG files that libpng reads back as the same pixels.
#include "paletted_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "simd_test_support.h"

namespace {

// The colours after the grays: the first two are kept where a pixel has them.
constexpr std::array<PaletteColor, 3> kColors = {{{0, 255, 0}, {255, 0, 0}, {0, 0, 255}}};

// The index that a pixel must get when the first `kept` colours are kept.
int expectedIndex(const std::uint8_t* p, int kept) {
  for (int j = 0; j < kept; ++j)
    if (p[0] == kColors[j].r && p[1] == kColors[j].g && p[2] == kColors[j].b)
      return kGrayLevels + j;
  return (p[0] + p[1] + p[2]) / kGraySumStep;
}

// A picture whose pixels are the colours, near misses of them (one channel off
// by one), grays and other bytes, without a period.
ImagePtr mixedPicture(int width, int height) {
  ImagePtr image = imageNew(width, height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      std::uint8_t* p = image->buf.data() + pixelOffset(*image, x, y);
      const PaletteColor& c = kColors[(seed >> 8) % kColors.size()];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      const int change = static_cast<int>((seed >> 16) % 8);
      if (change < 3) p[change] = static_cast<std::uint8_t>(p[change] ^ 1);  // a near miss
      if (change == 3) p[1] = static_cast<std::uint8_t>(seed >> 24);
      if (change >= 5) p[0] = p[1] = p[2] = static_cast<std::uint8_t>(seed >> 24);  // a gray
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
      {.name = "one pixel", .width = 1, .height = 1, .kept = 2},
      {.name = "rows shorter than a vector", .width = 13, .height = 3, .kept = 2},
      {.name = "rows of whole vectors", .width = 128, .height = 2, .kept = 2},
      {.name = "rows with a tail", .width = 301, .height = 5, .kept = 2},
      {.name = "three colours kept", .width = 205, .height = 4, .kept = 3},
      {.name = "no colour kept", .width = 70, .height = 2, .kept = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImagePtr image = mixedPicture(c.width, c.height);
    const PalettedImage paletted = palettedFromImage(*image, kColors, c.kept);
    ASSERT_EQ(paletted.width, c.width);
    ASSERT_EQ(paletted.height, c.height);
    ASSERT_EQ(paletted.pixels.size(), static_cast<std::size_t>(c.width) * c.height);
    ASSERT_EQ(paletted.palette.size(), kGrayLevels + kColors.size());
    for (std::size_t j = 0; j < kColors.size(); ++j) {
      const PaletteColor& got = paletted.palette[kGrayLevels + j];
      EXPECT_TRUE(got.r == kColors[j].r && got.g == kColors[j].g && got.b == kColors[j].b) << j;
    }
    int wrong = 0;
    for (int row = 0; row < c.height; ++row) {
      for (int x = 0; x < c.width; ++x) {
        const int y = c.height - 1 - row;  // the image's row 0 is the bottom one
        wrong += palettedGet(paletted, x, row) !=
                 expectedIndex(image->buf.data() + pixelOffset(*image, x, y), c.kept);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Every channel sum is shown as a gray within 3 of the mean of its channels.
TEST(PalettedImage, GrayLevelsStayNearTheirPixels) {
  for (int sum = 0; sum <= 765; ++sum) {
    const PaletteColor gray = grayOfLevel(sum / kGraySumStep);
    EXPECT_TRUE(gray.r == gray.g && gray.g == gray.b) << sum;
    EXPECT_LE(std::abs(gray.r - sum / 3.0), 3.0) << sum;
  }
  EXPECT_EQ(grayOfLevel(0).r, 3);
  EXPECT_EQ(grayOfLevel(kGrayLevels - 1).r, 253);
}

TEST(PalettedImage, SetChangesOnePixelOnly) {
  PalettedImage image = palettedFromImage(*mixedPicture(9, 2), kColors, 2);
  const PalettedImage before = image;
  palettedSet(image, 5, 1, kGrayLevels + 2);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 9; ++x) {
      const int want = x == 5 && row == 1 ? kGrayLevels + 2 : palettedGet(before, x, row);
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
      {.name = "one pixel", .x = 5, .count = 1},
      {.name = "from the row's start", .x = 0, .count = 4},
      {.name = "up to the row's end", .x = 20, .count = 7},
      {.name = "the whole row", .x = 0, .count = 27},
      {.name = "nothing", .x = 9, .count = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PalettedImage before = palettedFromImage(*mixedPicture(27, 3), kColors, 2);
    PalettedImage image = before;
    palettedFillRow(image, c.x, 1, c.count, kGrayLevels + 2);
    int wrong = 0;
    for (int row = 0; row < 3; ++row) {
      for (int x = 0; x < 27; ++x) {
        const bool filled = row == 1 && x >= c.x && x < c.x + c.count;
        wrong +=
            palettedGet(image, x, row) != (filled ? kGrayLevels + 2 : palettedGet(before, x, row));
      }
    }
    EXPECT_EQ(wrong, 0);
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

// Pictures of one band, of a band and a few rows, and of three bands: the
// file shows every pixel in its palette colour.
TEST(PalettedImage, PngFileHoldsEveryPixelsColour) {
  struct Case {
    std::string name;
    int width, height;
  };
  const std::vector<Case> cases = {
      {.name = "one pixel", .width = 1, .height = 1},
      {.name = "a few rows", .width = 97, .height = 7},
      {.name = "a band and a row", .width = 4, .height = kPngBandRows + 1},
      {.name = "three bands", .width = 61, .height = 2 * kPngBandRows + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PalettedImage image = palettedFromImage(*mixedPicture(c.width, c.height), kColors, 2);
    const std::vector<std::uint8_t> file = pngEncode(image);
    ASSERT_FALSE(file.empty());
    int decodedWidth = 0, decodedHeight = 0;
    const std::vector<std::uint8_t> rgb = decodedRgb(file, decodedWidth, decodedHeight);
    ASSERT_EQ(decodedWidth, c.width);
    ASSERT_EQ(decodedHeight, c.height);
    int wrong = 0;
    for (int row = 0; row < c.height; ++row) {
      for (int x = 0; x < c.width; ++x) {
        const PaletteColor& want =
            image.palette[static_cast<std::size_t>(palettedGet(image, x, row))];
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(row) * c.width + x) * 3;
        wrong += p[0] != want.r || p[1] != want.g || p[2] != want.b;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
