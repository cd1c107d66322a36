/*
 * Reduces a box of a gray raster to a grid of mean intensities. Columns and rows are assigned to
 * cells independently, each axis by its own running coordinate, and the box is then walked one
 * column at a time, each column adding its runs of rows to one column of sums. Pixels outside the
 * raster count as paper in those sums.
 */
#include "sample_grid.h"

#include <algorithm>

namespace {

// Nearest cell of a running coordinate, halves upwards; kSampleGridCells for
// the lines beyond the last cell.
int cellOf(float coordinate) {
  // Added in double because a float sum could round up: 0.49999997f + 0.5f gives 1, not cell 0.
  const int index = static_cast<int>(static_cast<double>(coordinate) + 0.5);
  return std::min(index, kSampleGridCells);
}

// The region's column `column` (0 .. region.width - 1) as `region.height`
// intensities, paper where it lies outside the raster.
void regionColumn(const GrayRaster& raster, const GridRegion& region, int column,
                  std::vector<float>& out) {
  // The caller reuses the buffer, so the previous column must be overwritten even when nothing is
  // copied.
  std::fill(out.begin(), out.end(), 1.0f);
  const int x = region.x0 + column;
  if (x < 0 || x >= raster.width) return;
  // Rows inside the raster: y0 = -3, height 10 and a raster 5 high give 3 .. 7, copied from raster
  // rows 0 .. 4.
  const int from = std::max(0, -region.y0);
  const int to = std::min(region.height, raster.height - region.y0);
  if (from >= to) return;
  const float* source = raster.values.data() + static_cast<std::size_t>(x) * raster.height;
  std::copy(source + region.y0 + from, source + region.y0 + to, out.begin() + from);
}

}  // namespace

SampleGridAxis sampleGridAxis(int length) {
  SampleGridAxis axis;
  const float step = static_cast<float>(kSampleGridCells) / static_cast<float>(length);
  float coordinate = 0.0f;
  for (; axis.lines < length; ++axis.lines, coordinate += step) {
    const int cell = cellOf(coordinate);
    if (cell == kSampleGridCells) break;
    if (axis.count[cell]++ == 0) axis.first[cell] = axis.lines;
  }
  for (const int n : axis.count) axis.longest = std::max(axis.longest, n);
  return axis;
}

GridRegion squareRegion(const GridRegion& region) {
  const int side = std::max(region.width, region.height);
  // For 5 x 8 the difference 3 halves to 1: one column before, two after.
  return {.x0 = region.x0 - (side - region.width) / 2,
          .y0 = region.y0 - (side - region.height) / 2,
          .width = side,
          .height = side};
}

GridRegion shapedRegion(const GridRegion& box, SampleShape shape) {
  return shape == SampleShape::aspect ? squareRegion(box) : box;
}

std::string_view sampleShapeName(SampleShape shape) {
  return shape == SampleShape::aspect ? "aspect" : "box";
}

std::optional<SampleShape> parseSampleShape(std::string_view name) {
  if (name == "box") return SampleShape::box;
  if (name == "aspect") return SampleShape::aspect;
  return std::nullopt;
}

SampleGridMeans sampleGridMeans(const GrayRaster& raster, const GridRegion& region) {
  const SampleGridAxis across = sampleGridAxis(region.width);
  const SampleGridAxis down = sampleGridAxis(region.height);
  float sums[kSampleGridCells][kSampleGridCells] = {};
  std::vector<float> column(static_cast<std::size_t>(region.height));
  // Only moves forward, passing empty cells too, as their first + count is 0.
  int cx = 0;
  for (int i = 0; i < across.lines; ++i) {
    while (i >= across.first[cx] + across.count[cx]) ++cx;
    regionColumn(raster, region, i, column);
    float* cellSums = sums[cx];
    for (int cy = 0; cy < kSampleGridCells; ++cy) {
      const float* line = column.data() + down.first[cy];
      for (int r = 0; r < down.count[cy]; ++r) cellSums[cy] += line[r];
    }
  }
  SampleGridMeans grid;
  for (int c = 0; c < kSampleGridCells; ++c) {
    for (int r = 0; r < kSampleGridCells; ++r) {
      // A box 10 lines wide steps by 2, leaving odd cells empty.
      const int columns = across.count[c], rows = down.count[r];
      grid.means[c][r] = columns > 0 && rows > 0
                             ? sums[c][r] / (static_cast<float>(columns) * static_cast<float>(rows))
                             : 1.0f;
    }
  }
  return grid;
}
