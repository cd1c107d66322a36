// Binarisation: which pixels are ink, recorded in the ink map and painted
// green on the result image.
#include <algorithm>
#include <cstdio>
#include <new>

#include "glyphcut.h"

namespace glyphcut {

namespace {

// Columns handled together: the page is stored by rows and the map by
// columns, so a band of columns is walked row by row, reading each row's
// piece of the band contiguously while the band's map columns fill in step.
constexpr int kBandColumns = 64;

// One band of columns [x0, x0 + columns) over every row.
void binarizeBand(const Image& page, Image& result, std::uint8_t* map, int height, int x0,
                  int columns) {
  const std::size_t rowBytes = static_cast<std::size_t>(page.width) * 3;
  const std::uint8_t* source = page.buf.data() + static_cast<std::size_t>(x0) * 3;
  std::uint8_t* painted = result.buf.data() + static_cast<std::size_t>(x0) * 3;
  std::uint8_t* column = map + static_cast<std::size_t>(x0) * height;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = source + y * rowBytes;
    std::uint8_t* q = painted + y * rowBytes;
    for (int c = 0; c < columns; ++c) {
      const std::uint8_t ink = isInk(p[3 * c], p[3 * c + 1], p[3 * c + 2]) ? 0xFF : 0;
      // Ink becomes (0, 255, 0); other pixels keep their bytes.
      q[3 * c] = static_cast<std::uint8_t>(q[3 * c] & ~ink);
      q[3 * c + 1] = static_cast<std::uint8_t>(q[3 * c + 1] | ink);
      q[3 * c + 2] = static_cast<std::uint8_t>(q[3 * c + 2] & ~ink);
      column[static_cast<std::size_t>(c) * height + y] = ink;
    }
  }
}

}  // namespace

bool allocateInkMap(RunState& state) {
  const std::size_t entries = static_cast<std::size_t>(state.pageWidth) * state.pageHeight;
  try {
    state.inkMap.assign(entries, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void binarizePage(RunState& state) {
  const Image& page = *state.pageImage;
  Image& result = *state.resultImage;
  ColumnProgress progress = progressStart(state.pageWidth, state.pageHeight);
  for (int x0 = 0; x0 < state.pageWidth; x0 += kBandColumns) {
    const int columns = std::min(kBandColumns, state.pageWidth - x0);
    // A page of height 0 has columns (and their marks) but no pixel buffer.
    if (state.pageHeight > 0) {
      binarizeBand(page, result, state.inkMap.data(), state.pageHeight, x0, columns);
    }
    progressColumnsDone(progress, columns);
  }
  std::fputs("\n", stdout);
}

}  // namespace glyphcut
