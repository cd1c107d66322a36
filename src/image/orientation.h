// Pictures that a camera stored turned or mirrored: the EXIF orientation that
// a JPEG's Exif block (APP1 marker) or a PNG's eXIf chunk gives, and the turn
// that makes the image upright. The JPEG and PNG readers apply it (see
// image_file.h); nothing here prints.
#pragma once

#include <cstdint>
#include <span>

#include "image.h"

// The EXIF orientation values say where the stored picture's first row and
// first column lie in the upright picture:
//   1 row 0 at the top, column 0 at the left (upright as stored)
//   2 top, right        (mirrored left to right)
//   3 bottom, right     (turned half round)
//   4 bottom, left      (mirrored top to bottom)
//   5 left, top         (mirrored along the diagonal from the top left corner)
//   6 right, top        (to be turned a quarter clockwise)
//   7 right, bottom     (mirrored along the diagonal from the top right corner)
//   8 left, bottom      (to be turned a quarter counter-clockwise)
inline constexpr int kUpright = 1;

// Whether the block starts with the header that an Exif block of a JPEG APP1
// marker has before its TIFF data ("Exif" and two zero bytes).
bool startsWithExifHeader(std::span<const std::uint8_t> block);

// The orientation in an Exif block: TIFF data ("II" or "MM" first), with or
// without the Exif header before it. It is the orientation entry of the first
// image file directory, one 16-bit value from 1 to 8; a block without one,
// with another value or type, or that cannot be parsed at all gives 1.
int exifOrientation(std::span<const std::uint8_t> block);

// Whether turning upright swaps width and height (orientations 5 to 8).
bool orientationSwapsSides(int orientation);

// The memory that turning a width x height image upright takes beyond the
// image itself: a second image buffer of width * height * 3 bytes for
// orientations 5 to 8 (held until the turn is done), nothing for the others,
// which are turned in place.
std::uint64_t orientationExtraBytes(int width, int height, int orientation);

// Turns the image in the handle upright for its orientation (any value but 2
// to 8 leaves it as it is). False, the image unchanged, when the second buffer
// of orientations 5 to 8 cannot be had.
bool imageTurnUpright(ImagePtr& image, int orientation);
