// The row kernel of binarisation, vectorised for every instruction set.
#pragma once

#include <cstdint>

namespace glyphcut {

// Ink bytes of `count` RGB pixels into `ink`: 0xFF for a pixel whose bytes sum
// to at most maxInkSum, else 0. Ink pixels of `painted` become (0, 255, 0),
// every other pixel keeps its bytes, and a run of pixels without ink is not
// written at all (most of a page is background, so most of the result image is
// neither read nor written here). Returns the number of ink pixels.
int binarizeRow(const std::uint8_t* pixels, std::uint8_t* painted, std::uint8_t* ink, int count,
                int maxInkSum);

}  // namespace glyphcut
