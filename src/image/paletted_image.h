// Images of few colours: every pixel an index into a palette of at most four
// colours, packed two bits to a pixel with the rows in display order, as a PNG
// file stores them; made from an RGB image and written as PNG.
#pragma once

#include <array>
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

inline constexpr int kPaletteSize = 4;

// Row 0 is the TOP row as the picture is displayed (the RGB image's last row).
// Each row holds rowBytes bytes; the first pixel of a byte is in its two high
// bits, and the bits after the row's last pixel are 0.
struct PalettedImage {
  int width = 0;
  int height = 0;
  std::size_t rowBytes = 0;                          // (width + 3) / 4
  std::array<PaletteColor, kPaletteSize> palette{};  // colour of each index
  std::vector<std::uint8_t> pixels;                  // height * rowBytes bytes
};

// The RGB image in display order over `palette`: a pixel whose three bytes
// equal palette[k] for some k in 1 .. kept (the smallest such k) gets index
// k, every other pixel index 0 (entries after `kept` are for what the caller
// draws). Empty pixels when the memory cannot be had.
PalettedImage palettedFromImage(const Image& image,
                                const std::array<PaletteColor, kPaletteSize>& palette, int kept);

inline int palettedGet(const PalettedImage& image, int x, int row) {
  const std::uint8_t byte = image.pixels[static_cast<std::size_t>(row) * image.rowBytes + x / 4];
  return (byte >> (6 - 2 * (x % 4))) & 3;
}

// Pixel operations do not check coordinates: 0 <= x < width, 0 <= row < height.
inline void palettedSet(PalettedImage& image, int x, int row, int index) {
  std::uint8_t& byte = image.pixels[static_cast<std::size_t>(row) * image.rowBytes + x / 4];
  const int shift = 6 - 2 * (x % 4);
  byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | ((index & 3) << shift));
}

// Gives the pixels x .. x + count - 1 of the row the index.
void palettedFillRow(PalettedImage& image, int x, int row, int count, int index);

// The bytes of a PNG file of the image (2-bit palette, rows filtered by their
// difference to the row above, deflated with run-length matches only: the
// fastest compression that keeps the file small for pages of few colours).
// Empty when libpng fails (out of memory).
std::vector<std::uint8_t> pngEncode(const PalettedImage& image);
