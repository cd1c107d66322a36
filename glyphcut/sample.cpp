// Sampling: the 20 x 20 grid of mean intensities over a symbol's box, and the
// gray sample file written from it.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "glyphcut.h"

namespace glyphcut {

namespace {

// Index 20 in either direction only receives the pixels whose rounded grid
// coordinate reaches 20; it is never read.
constexpr int kTableSize = kGridSize + 1;

// Asks for the box's page rows all at once: the page was read long before,
// and fetching each row only when the walk reaches it waits for each in turn.
void requestRows(const Image& page, int minX, int minY, int maxX, int maxY) {
#if defined(__GNUC__)
  const int bytes = (maxX - minX) * 3;
  for (int y = minY; y < maxY; ++y) {
    const std::uint8_t* row = page.buf.data() + pixelOffset(page, minX, y);
    for (int b = 0; b < bytes; b += 64) __builtin_prefetch(row + b);
    __builtin_prefetch(row + bytes - 1);
  }
#else
  (void)page, (void)minX, (void)minY, (void)maxX, (void)maxY;
#endif
}

// Nearest grid index of a running coordinate, halves upwards.
int gridIndex(float coordinate) {
  const int index = static_cast<int>(static_cast<double>(coordinate) + 0.5);
  return std::min(index, kGridSize);
}

}  // namespace

SymbolGrid symbolGrid(const RunState& state, int minX, int minY, int maxX, int maxY) {
  const Image& page = *state.pageImage;
  const std::size_t rowBytes = static_cast<std::size_t>(page.width) * 3;
  const float stepX = 20.0f / static_cast<float>(maxX - minX);
  const float stepY = 20.0f / static_cast<float>(maxY - minY);
  requestRows(page, minX, minY, maxX, maxY);
  float cellSums[kTableSize][kTableSize] = {};
  float cellCounts[kTableSize][kTableSize] = {};
  // The running coordinates advance by repeated addition, as single-precision
  // sums, so every pixel lands in the cell that this order of rounding gives.
  float cellX = 0.0f;
  for (int x = minX; x < maxX; ++x) {
    const int i = gridIndex(cellX);
    const std::uint8_t* p = page.buf.data() + pixelOffset(page, x, minY);
    float cellY = 0.0f;
    for (int y = minY; y < maxY; ++y, p += rowBytes) {
      const int j = gridIndex(cellY);
      cellSums[i][j] += pixelIntensity(p);
      cellCounts[i][j] += 1.0f;
      cellY += stepY;
    }
    cellX += stepX;
  }
  SymbolGrid grid;
  for (int cx = 0; cx < kGridSize; ++cx) {
    for (int cy = 0; cy < kGridSize; ++cy) {
      const float weight = cellCounts[cx][cy];
      grid.means[cx][cy] = weight == 0.0f ? 1.0f : cellSums[cx][cy] / weight;
    }
  }
  return grid;
}

std::string sampleFileName(const RunState& state) {
  return state.sampleDir + state.symbolName + "_" + std::to_string(state.symbolCount) + ".tga";
}

bool writeSampleFile(RunState& state, const SymbolGrid& grid) {
  ImagePtr sample = imageNew(kGridSize, kGridSize);
  for (int cx = 0; cx < kGridSize; ++cx) {
    for (int cy = 0; cy < kGridSize; ++cy) imageSetGray(*sample, cx, cy, grid.means[cx][cy]);
  }
  const std::string path = sampleFileName(state);
  TgaWriteOutcome outcome = tgaWriteFile(path, *sample);
  if (outcome == TgaWriteOutcome::notCreated) {
    // The lines of the symbols before this one come first, then the bar's line
    // end and the file with the reason; then the writer that ends in the
    // failed check tries once more.
    const int error = errno;
    printHeldRecognitions(state);
    std::fputs("\n", stdout);
    reportCreateFailure(path, error);
    outcome = tgaWrite(path, *sample) == 1 ? TgaWriteOutcome::written : TgaWriteOutcome::incomplete;
  }
  return outcome == TgaWriteOutcome::written;
}

}  // namespace glyphcut
