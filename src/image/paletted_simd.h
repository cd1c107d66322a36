// One row of RGB pixels as 2-bit palette indices, four pixels to a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "paletted_image.h"

// Writes the indices of `count` pixels (3 bytes each from `rgb`) into
// (count + 3) / 4 bytes of `out`: a pixel equal to palette[k], k in 1 .. kept
// (the smallest such k), gets k, others 0; the first pixel in a byte's high
// bits, the bits after the last pixel 0.
void packPaletteRow(const std::uint8_t* rgb, std::size_t count,
                    const std::array<PaletteColor, kPaletteSize>& palette, int kept,
                    std::uint8_t* out);
