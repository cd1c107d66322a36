// The row kernels of the local threshold and of the paper's flattening,
// vectorised for every instruction set.
#pragma once

#include <cstdint>

namespace glyphcut {

// sums[c] = r + g + b of pixel c, for c < count.
void channelSums(const std::uint8_t* pixels, int count, std::uint16_t* sums);

// The window sums along a row and the ink they decide, for the pixels c < count:
//   - the window of pixel c holds the column sums from rowSum[c] up to but not
//     including rowSum[c + span] (running sums along the row: the window's
//     sum is their difference), likewise for the squares;
//   - it holds n = 1 / (inverseCells[c] * inverseRows) sums: m = sum / n is
//     their mean and v = squares / n - m * m their variance;
//   - the pixel is ink (0xFF, else 0) when its sum s is at most
//     m * (1 - k) + k * m * sqrt(v) / 382.5, decided without the root: when
//     a = s - m * (1 - k) is at most 0, or a * a <= (k * m / 382.5)^2 * v.
// Returns the number of ink pixels.
int localInkRow(const std::uint16_t* pixelSums, const std::int64_t* rowSum,
                const std::int64_t* rowSquares, int span, const double* inverseCells,
                double inverseRows, double k, int count, std::uint8_t* ink);

// Multiplies the three channels of pixels c < count by the gain of pixel c,
// the one between the gains of block[c] and block[c] + 1 at toward[c]:
//   g = left + (right - left) * toward[c] in single precision (left =
//   gains[block[c]], right = gains[block[c] + 1]), f = uint32(g * 65536), and
//   each channel p becomes min(255, (p * f + 32768) >> 16) in 32-bit unsigned
//   arithmetic.
void applyGains(std::uint8_t* pixels, const float* gains, const std::int32_t* block,
                const float* toward, int count);

}  // namespace glyphcut
