// Paletted images: made from RGB images row by row, and filled.
#include "paletted_image.h"

#include <cstring>
#include <new>

#include "paletted_simd.h"

PalettedImage palettedFromImage(const Image& image,
                                const std::array<PaletteColor, kPaletteSize>& palette, int kept) {
  PalettedImage paletted;
  paletted.width = image.width;
  paletted.height = image.height;
  paletted.rowBytes = (static_cast<std::size_t>(image.width) + 3) / 4;
  paletted.palette = palette;
  try {
    paletted.pixels.resize(paletted.rowBytes * image.height);
  } catch (const std::bad_alloc&) {
    return paletted;
  }
  for (int row = 0; row < paletted.height; ++row) {
    const int y = paletted.height - 1 - row;
    packPaletteRow(image.buf.data() + pixelOffset(image, 0, y), image.width, palette, kept,
                   paletted.pixels.data() + static_cast<std::size_t>(row) * paletted.rowBytes);
  }
  return paletted;
}

void palettedFillRow(PalettedImage& image, int x, int row, int count, int index) {
  std::uint8_t* const line = image.pixels.data() + static_cast<std::size_t>(row) * image.rowBytes;
  int at = x;
  const int end = x + count;
  for (; at < end && at % 4 != 0; ++at) palettedSet(image, at, row, index);
  // Whole bytes: four pixels of the same index.
  const int wholeBytes = (end - at) / 4;
  if (wholeBytes > 0) {
    std::memset(line + at / 4, (index & 3) * 0x55, static_cast<std::size_t>(wholeBytes));
    at += 4 * wholeBytes;
  }
  for (; at < end; ++at) palettedSet(image, at, row, index);
}
