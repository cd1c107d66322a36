// The row kernel of sampling, vectorised for every instruction set.
#pragma once

#include <cstdint>

namespace glyphcut {

// intensities[c] = pixelIntensity(pixels + 3 * c) for c < count, bit for bit:
// each channel byte / 255, ((r + g) + b) / 3, every step rounded to single
// precision.
void rowIntensities(const std::uint8_t* pixels, int count, float* intensities);

}  // namespace glyphcut
