// One row of RGB pixels as palette indices, one byte a pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "paletted_image.h"

// Writes the indices of `count` pixels (3 bytes each from `rgb`) into `out`:
// a pixel equal to colors[j], j < kept (the smallest such j), gets
// kGrayLevels + j, every other pixel its channel sum / kGraySumStep.
void paletteIndexRow(const std::uint8_t* rgb, std::size_t count, const PaletteColor* colors,
                     int kept, std::uint8_t* out);
