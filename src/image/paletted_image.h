// Images of palette indices, one byte a pixel with the rows in display order,
// as a PNG file stores them: made from an RGB image as the grays of its
// channel sums and a few exact colours, and written as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image.h"

// The three bytes of a palette colour, red first.
struct PaletteColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// The first kGrayLevels entries of every palette are grays: level k stands
// for the pixels whose channel sum r + g + b lies in k * kGraySumStep ..
// (k + 1) * kGraySumStep - 1, and shows the middle of that range's grays.
inline constexpr int kGraySumStep = 16;
inline constexpr int kGrayLevels = 765 / kGraySumStep + 1;  // 48
inline constexpr int kMostPaletteColors = 256;

// Row 0 is the TOP row as the picture is displayed (the RGB image's last row).
struct PalettedImage {
  int width = 0;
  int height = 0;
  std::vector<PaletteColor> palette;  // colour of each index: the grays, then the caller's
  std::vector<std::uint8_t> pixels;   // height * width indices, row after row
};

// The palette's gray of level k (0 <= k < kGrayLevels).
PaletteColor grayOfLevel(int k);

// The RGB image in display order: a pixel whose three bytes equal colors[j]
// for some j < kept (the smallest such j) gets index kGrayLevels + j, every
// other pixel the gray level of its channel sum. The palette is the grays
// followed by `colors` (those after the first `kept` are for what the caller
// draws); at most kMostPaletteColors - kGrayLevels colours. Empty pixels
// when the memory cannot be had.
PalettedImage palettedFromImage(const Image& image, std::span<const PaletteColor> colors, int kept);

inline int palettedGet(const PalettedImage& image, int x, int row) {
  return image.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) +
                      static_cast<std::size_t>(x)];
}

// Pixel operations do not check coordinates: 0 <= x < width, 0 <= row < height.
inline void palettedSet(PalettedImage& image, int x, int row, int index) {
  image.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) +
               static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(index);
}

// Gives the pixels x .. x + count - 1 of the row the index.
void palettedFillRow(PalettedImage& image, int x, int row, int count, int index);

// The bytes of a PNG file of the image: 8-bit palette, rows unfiltered,
// deflated with run-length matches at the fastest level (a fifth faster than
// the other filters and strategies on a page of noisy paper, and the smallest
// file of them). The rows are deflated in bands of kPngBandRows, each band on
// a thread of its own where threads can be had: the file's bytes are the
// same whatever the number of threads. Empty when libpng fails or the memory
// cannot be had.
inline constexpr int kPngBandRows = 256;
std::vector<std::uint8_t> pngEncode(const PalettedImage& image);
