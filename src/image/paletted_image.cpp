// Paletted images: made from RGB images row by row, and filled.
#include "paletted_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "paletted_simd.h"

PaletteColor grayOfLevel(int k) {
  // The middle of the sums k * step .. (k + 1) * step - 1 (the last level
  // ends at 765), as a gray: a third of it, rounded.
  const int low = k * kGraySumStep;
  const int high = std::min((k + 1) * kGraySumStep - 1, 765);
  const auto v = static_cast<std::uint8_t>((low + high + 3) / 6);
  return {v, v, v};
}

PalettedImage palettedFromImage(const Image& image, std::span<const PaletteColor> colors,
                                int kept) {
  PalettedImage paletted;
  paletted.width = image.width;
  paletted.height = image.height;
  for (int k = 0; k < kGrayLevels; ++k) paletted.palette.push_back(grayOfLevel(k));
  paletted.palette.insert(paletted.palette.end(), colors.begin(), colors.end());
  try {
    paletted.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  } catch (const std::bad_alloc&) {
    return paletted;
  }
  for (int row = 0; row < paletted.height; ++row) {
    const int y = paletted.height - 1 - row;
    paletteIndexRow(image.buf.data() + pixelOffset(image, 0, y), image.width, colors.data(), kept,
                    paletted.pixels.data() + static_cast<std::size_t>(row) * image.width);
  }
  return paletted;
}

void palettedFillRow(PalettedImage& image, int x, int row, int count, int index) {
  if (count <= 0) return;
  std::memset(image.pixels.data() + static_cast<std::size_t>(row) * image.width + x,
              static_cast<std::uint8_t>(index), static_cast<std::size_t>(count));
}
