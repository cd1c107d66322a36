// Sampling: the 20 x 20 grid of mean intensities over a symbol's box, and the
// gray sample file written from it.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "glyphcut.h"
#include "sample_rows_simd.h"

namespace glyphcut {

namespace {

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

// The intensities of a band of the box's columns, laid out for the sums: slot
// (c, r, cy) of column c holds the intensity of the r-th row of cell row cy,
// or +0 where that cell row has fewer rows (adding +0 changes no sum, which
// is never -0). The slots of a column are at (c * rank + r) * 20 + cy, where
// `rank` is the most rows that any cell row holds, so the 20 sums of a
// column's cells advance together, a whole row of slots at a time. A band of
// kBandFloats holds an ordinary symbol whole; a box too tall for one column
// in it gets a buffer of its own.
constexpr int kBandFloats = 8192;

struct SlotBand {
  float* slots;
  int rank;  // slot rows per column
};

// The rows y of cell row cy, each read from the page as a row of `width`
// pixels from column x0 of the box, into their slots.
void fillBand(const Image& page, int minX, int minY, int x0, int width, const SampleGridAxis& down,
              SlotBand band, float* rowIntensity) {
  const std::size_t columnSlots = static_cast<std::size_t>(band.rank) * kGridSize;
  std::fill_n(band.slots, static_cast<std::size_t>(width) * columnSlots, 0.0f);
  for (int cy = 0; cy < kGridSize; ++cy) {
    for (int r = 0; r < down.count[cy]; ++r) {
      const int y = minY + down.first[cy] + r;
      rowIntensities(page.buf.data() + pixelOffset(page, minX + x0, y), width, rowIntensity);
      float* slot = band.slots + static_cast<std::size_t>(r) * kGridSize + cy;
      for (int c = 0; c < width; ++c, slot += columnSlots) *slot = rowIntensity[c];
    }
  }
}

// Adds the band's columns, in ascending order, into the sums of their cells:
// for each cell the pixels arrive column by column and, within a column, row
// by row, the order of a walk down every column of the page.
void addBand(const SlotBand& band, int x0, int width, const SampleGridAxis& across,
             float (&sums)[kGridSize][kGridSize]) {
  int cx = 0;
  const float* slot = band.slots;
  for (int x = x0; x < x0 + width; ++x) {
    while (x >= across.first[cx] + across.count[cx]) ++cx;
    float* cellSums = sums[cx];
    for (int r = 0; r < band.rank; ++r, slot += kGridSize) {
      for (int cy = 0; cy < kGridSize; ++cy) cellSums[cy] += slot[cy];
    }
  }
}

// Per cell of one axis: its line count as a float, 1 in place of 0, and
// whether it holds any line (1.0 or 0.0).
struct CellFactors {
  float weight[kGridSize];
  float held[kGridSize];
};

CellFactors cellFactors(const SampleGridAxis& axis) {
  CellFactors factors;
  for (int cell = 0; cell < kGridSize; ++cell) {
    factors.weight[cell] = static_cast<float>(std::max(axis.count[cell], 1));
    factors.held[cell] = axis.count[cell] > 0 ? 1.0f : 0.0f;
  }
  return factors;
}

// The grid over the box itself, summed band by band straight from the page.
SymbolGrid boxGrid(const Image& page, int minX, int minY, int maxX, int maxY) {
  const SampleGridAxis across = sampleGridAxis(maxX - minX);
  const SampleGridAxis down = sampleGridAxis(maxY - minY);
  const int columns = across.lines;
  requestRows(page, minX, minY, minX + columns, minY + down.lines);
  float ownSlots[kBandFloats];
  float rowIntensity[kBandFloats / kGridSize];
  std::vector<float> tallSlots;
  SlotBand band{ownSlots, down.longest};
  const int columnSlots = down.longest * kGridSize;
  int bandColumns = std::min(columns, kBandFloats / columnSlots);
  if (bandColumns == 0) {
    tallSlots.resize(static_cast<std::size_t>(columnSlots));
    band.slots = tallSlots.data();
    bandColumns = 1;
  }
  float sums[kGridSize][kGridSize] = {};
  for (int x0 = 0; x0 < columns; x0 += bandColumns) {
    const int width = std::min(bandColumns, columns - x0);
    fillBand(page, minX, minY, x0, width, down, band, rowIntensity);
    addBand(band, x0, width, across, sums);
  }
  // Every pixel added 1.0 to its cell's weight: the weight is the product of
  // the cell's column and row counts, exact in single precision (below 2^24
  // on any page). Where a count is 0 (the sum is 0) it is taken as 1, and the
  // mean gets 1.0 added; the other means get +0 added, which leaves them
  // (never -0) as they are. So every cell takes the same steps, no branch.
  const CellFactors columnFactors = cellFactors(across), rowFactors = cellFactors(down);
  SymbolGrid grid;
  for (int cx = 0; cx < kGridSize; ++cx) {
    const float columns = columnFactors.weight[cx], columnHas = columnFactors.held[cx];
    for (int cy = 0; cy < kGridSize; ++cy) {
      const float weight = columns * rowFactors.weight[cy];
      const float empty = 1.0f - columnHas * rowFactors.held[cy];
      grid.means[cx][cy] = sums[cx][cy] / weight + empty;
    }
  }
  return grid;
}

// The grid over the square around the box: the box's pixels are taken into a
// raster of their own, and the rest of the square is paper, so that no ink
// of a neighbour beside the box comes into the sample.
SymbolGrid squareGrid(const Image& page, int minX, int minY, int maxX, int maxY) {
  GrayRaster box{.width = maxX - minX, .height = maxY - minY, .values = {}};
  box.values.resize(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
  std::vector<float> row(static_cast<std::size_t>(box.width));
  for (int y = 0; y < box.height; ++y) {
    rowIntensities(page.buf.data() + pixelOffset(page, minX, minY + y), box.width, row.data());
    float* column = box.values.data() + y;
    for (int x = 0; x < box.width; ++x, column += box.height) *column = row[x];
  }
  return sampleGridMeans(box, squareRegion({.x0 = 0, .y0 = 0, .width = box.width,
                                            .height = box.height}));
}

}  // namespace

SymbolGrid symbolGrid(const RunState& state, int minX, int minY, int maxX, int maxY) {
  return imageGrid(*state.pageImage, state.sampleShape, minX, minY, maxX, maxY);
}

SymbolGrid imageGrid(const Image& image, SampleShape shape, int minX, int minY, int maxX,
                     int maxY) {
  if (shape == SampleShape::aspect) return squareGrid(image, minX, minY, maxX, maxY);
  return boxGrid(image, minX, minY, maxX, maxY);
}

std::string sampleFileName(const RunState& state) {
  const std::string tag = state.pageTag.empty() ? std::string() : state.pageTag + "_";
  return state.sampleDir + state.symbolName + "_" + tag + std::to_string(state.symbolCount) +
         ".tga";
}

bool writeSampleFile(RunState& state, const SymbolGrid& grid) {
  ImagePtr sample = imageNew(kGridSize, kGridSize);
  for (int cx = 0; cx < kGridSize; ++cx) {
    for (int cy = 0; cy < kGridSize; ++cy) imageSetGray(*sample, cx, cy, grid.means[cx][cy]);
  }
  // A page's samples are many small files, each put in place whole; flushing
  // every one to the disk would cost more than the rest of the run.
  state.sampleWrite = tgaWriteFile(sampleFileName(state), *sample, Durability::cached);
  return state.sampleWrite.outcome == WriteOutcome::written;
}

}  // namespace glyphcut
