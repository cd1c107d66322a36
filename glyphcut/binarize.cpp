// Binarisation: which pixels are ink, recorded in the ink map and painted
// green on the result image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "binarize_rows_simd.h"
#include "byte_words.h"
#include "glyphcut.h"

namespace glyphcut {

namespace {

// The page is stored by rows and the map by columns. The page is read in
// strips of kStripRows whole rows, front to back (ink decided and painted by
// the vectorised row kernel, binarize_rows_simd.cpp); each strip's ink bytes are
// then stored column by column into the map.
constexpr int kStripRows = 64;

// Transposes 8 x 8 bytes held as 8 words (byte c of word r is element (r, c)):
// the off-diagonal halves are exchanged for blocks of 1, 2 and 4 bytes.
void transpose8x8(std::uint64_t (&a)[8]) {
  for (int r = 0; r < 8; r += 2) {
    const std::uint64_t t = ((a[r] >> 8) ^ a[r + 1]) & 0x00FF00FF00FF00FFull;
    a[r + 1] ^= t;
    a[r] ^= t << 8;
  }
  for (int r : {0, 1, 4, 5}) {
    const std::uint64_t t = ((a[r] >> 16) ^ a[r + 2]) & 0x0000FFFF0000FFFFull;
    a[r + 2] ^= t;
    a[r] ^= t << 16;
  }
  for (int r = 0; r < 4; ++r) {
    const std::uint64_t t = ((a[r] >> 32) ^ a[r + 4]) & 0x00000000FFFFFFFFull;
    a[r + 4] ^= t;
    a[r] ^= t << 32;
  }
}

// The number of marks the page's columns call for.
int marksOfPage(int width, int height) {
  ColumnProgress progress = progressStart(width, height);
  return progressColumnsDone(progress, width);
}

}  // namespace

// The ink of rows y0 .. y0 + rows - 1 of every column, from the strip (row
// after row) into the map, in blocks of 8 x 8 bytes where they fit. The map
// starts all 0, so only blocks and bytes with ink are stored: most of the map
// is never written here.
void storeInkStrip(const std::uint8_t* strip, int width, int rows, std::uint8_t* map, int height,
                int y0) {
  const int fullColumns = width - width % 8;
  const int fullRows = rows - rows % 8;
  for (int x = 0; x < fullColumns; x += 8) {
    for (int r = 0; r < fullRows; r += 8) {
      std::uint64_t block[8];
      std::uint64_t any = 0;
      for (int i = 0; i < 8; ++i) {
        block[i] = load8(strip + static_cast<std::size_t>(r + i) * width + x);
        any |= block[i];
      }
      if (any == 0) continue;
      transpose8x8(block);
      for (int c = 0; c < 8; ++c)
        store8(map + static_cast<std::size_t>(x + c) * height + y0 + r, block[c]);
    }
  }
  for (int x = 0; x < width; ++x) {
    std::uint8_t* column = map + static_cast<std::size_t>(x) * height + y0;
    for (int r = x < fullColumns ? fullRows : 0; r < rows; ++r) {
      const std::uint8_t ink = strip[static_cast<std::size_t>(r) * width + x];
      if (ink != 0) column[r] = ink;
    }
  }
}

void loadInkStrip(const std::uint8_t* map, int height, int y0, int rows, int width,
                  std::uint8_t* strip) {
  const int fullColumns = width - width % 8;
  const int fullRows = rows - rows % 8;
  for (int x = 0; x < fullColumns; x += 8) {
    for (int r = 0; r < fullRows; r += 8) {
      std::uint64_t block[8];
      std::uint64_t any = 0;
      for (int c = 0; c < 8; ++c) {
        block[c] = load8(map + static_cast<std::size_t>(x + c) * height + y0 + r);
        any |= block[c];
      }
      if (any != 0) transpose8x8(block);
      for (int i = 0; i < 8; ++i)
        store8(strip + static_cast<std::size_t>(r + i) * width + x, block[i]);
    }
  }
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* column = map + static_cast<std::size_t>(x) * height + y0;
    for (int r = x < fullColumns ? fullRows : 0; r < rows; ++r)
      strip[static_cast<std::size_t>(r) * width + x] = column[r];
  }
}

bool allocateInkMap(RunState& state) {
  const std::size_t entries = static_cast<std::size_t>(state.pageWidth) * state.pageHeight;
  try {
    state.inkMap = ZeroedByteBuffer(entries);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

// Fills the map strip by strip. With `paint`, ink pixels of resultImage are
// painted and the marks printed as the rows are done; without, the row
// kernel paints a scratch copy of each row instead.
void binarizeStrips(RunState& state, bool paint) {
  const Image& page = *state.pageImage;
  const int width = state.pageWidth, height = state.pageHeight;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  // The marks stand for finished columns; the strips finish all columns
  // together, so the marks are shown in step with the rows done instead.
  const int marks = paint ? marksOfPage(width, height) : 0;
  int marksShown = 0;
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(kStripRows) * width);
  std::vector<std::uint8_t> scratch(paint ? 0 : rowBytes);
  state.inkPixels = 0;
  for (int y0 = 0; y0 < height; y0 += kStripRows) {
    const int rows = std::min(kStripRows, height - y0);
    for (int r = 0; r < rows; ++r) {
      const std::size_t offset = static_cast<std::size_t>(y0 + r) * rowBytes;
      std::uint8_t* painted = paint ? state.resultImage->buf.data() + offset : scratch.data();
      if (!paint) std::memcpy(painted, page.buf.data() + offset, rowBytes);
      state.inkPixels += static_cast<std::uint64_t>(
          binarizeRow(page.buf.data() + offset, painted,
                      strip.data() + static_cast<std::size_t>(r) * width, width, state.maxInkSum));
    }
    storeInkStrip(strip.data(), width, rows, state.inkMap.data(), height, y0);
    if (!paint) continue;
    const int due = static_cast<int>(static_cast<long long>(marks) * (y0 + rows) / height);
    printProgressMarks(state, due - marksShown);
    marksShown = due;
  }
  if (!paint) return;
  printProgressMarks(state, marks - marksShown);
  endProgressLine(state);
}

}  // namespace

void binarizePage(RunState& state) {
  binarizeStrips(state, true);
}

void binarizeWorkingPage(RunState& state) {
  binarizeStrips(state, false);
}

void printPageMarks(const RunState& state) {
  printProgressMarks(state, marksOfPage(state.pageWidth, state.pageHeight));
  endProgressLine(state);
}

bool mostlyInk(const RunState& state) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(state.pageWidth) * state.pageHeight;
  return state.inkPixels > pixels / 2;
}

}  // namespace glyphcut
