// The 20 x 20 sampling grid laid over a box of a gray picture: how the box's
// columns and rows fall into the cells, and the cells' mean intensities.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

inline constexpr int kSampleGridCells = 20;  // cells along each axis

// How the lines of one axis of a box (its columns or its rows) fall into the
// 20 cells. Line i of a box of `length` lines sits at the running coordinate
// i * (20 / length), formed by repeated single-precision addition, and goes
// to the nearest cell, halves upwards; the coordinate never decreases, so
// every cell holds one run of consecutive lines, and the lines that reach
// index 20 (which no cell receives) are the last ones.
struct SampleGridAxis {
  int lines = 0;                     // lines in cells 0 .. 19: the first `lines` of the axis
  int first[kSampleGridCells] = {};  // first line of each cell
  int count[kSampleGridCells] = {};  // lines of each cell, 0 for a cell that none reaches
  int longest = 0;                   // the largest count
};

// The cells of an axis of `length` lines, length > 0.
SampleGridAxis sampleGridAxis(int length);

// A gray picture of intensities (0 black .. 1 white), column by column:
// pixel (x, y) is values[x * height + y]. The caller owns it.
struct GrayRaster {
  int width = 0;
  int height = 0;
  std::vector<float> values;  // width * height
};

// A box of lines x0 .. x0 + width - 1 by y0 .. y0 + height - 1; it may reach
// beyond the picture, whose outside is paper (intensity 1).
struct GridRegion {
  int x0 = 0;
  int y0 = 0;
  int width = 1;   // > 0
  int height = 1;  // > 0
};

// How the grid is laid over a symbol's box: over the box itself, stretched to
// fill the grid along both axes ("box"), or over the square around the box's
// centre, so that the symbol keeps its proportions ("aspect").
enum class SampleShape { box, aspect };

// "box" or "aspect".
std::string_view sampleShapeName(SampleShape shape);
// The shape of that name; nullopt for any other text.
std::optional<SampleShape> parseSampleShape(std::string_view name);

// Mean intensity of each cell, means[cx][cy]; 1.0 where no pixel fell.
struct SampleGridMeans {
  float means[kSampleGridCells][kSampleGridCells];
};

// The region widened to a square around its centre: the shorter side grows
// to the longer one, by half the difference on each side (the odd line after
// the far end). A square region is returned as it is.
GridRegion squareRegion(const GridRegion& region);

// The region the grid is laid over for a symbol's box of that shape: the box
// itself, or squareRegion of it.
GridRegion shapedRegion(const GridRegion& box, SampleShape shape);

// The grid of `region` over the raster: every cell's pixels are summed in
// single precision column by column and, within a column, row by row, and
// the sum divided by the product of the cell's column and row counts; a cell
// that no line reaches gets 1.0.
SampleGridMeans sampleGridMeans(const GrayRaster& raster, const GridRegion& region);
