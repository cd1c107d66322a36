// The review picture: the result image in its grays, ink and boxes, the
// doubtful boxes outlined again, and a label beside every box where one fits.
#include "review_image.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "label_font.h"
#include "page_results.h"
#include "reports.h"

namespace glyphcut {

namespace {

// The picture's colours after the palette's grays: ink and boxes are the
// result image's pure green and pure red, kept where the result image has
// them; every other pixel shows the gray of its channel sum. Doubtful boxes
// and the paper under the labels are drawn.
constexpr std::array<PaletteColor, 4> kReviewColors = {
    {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}}};
constexpr int kKeptColours = 2;
constexpr int kInk = kGrayLevels;
constexpr int kBox = kGrayLevels + 1;
constexpr int kDoubtfulBox = kGrayLevels + 2;
constexpr int kLabelPaper = kGrayLevels + 3;
static_assert(kInk < kGrayLevels + kKeptColours && kBox < kGrayLevels + kKeptColours,
              "ink and boxes are among the kept colours");

constexpr int kBoxHeightPerScale = 30;  // a line of boxes this high gets labels of scale 1

PixelRect boxRect(const ResultSymbol& symbol) {
  return {.x = symbol.x, .y = symbol.y, .width = symbol.width, .height = symbol.height};
}

bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The rectangles that a label must not cover (the boxes and the labels
// placed so far), listed by the square cells of the picture that they reach.
struct RectGrid {
  int cell = 1;  // side of a cell in pixels
  int columns = 0;
  int rows = 0;
  std::vector<std::vector<int>> cells;  // indices into rects, cell (c, r) at r * columns + c
  std::vector<PixelRect> rects;
};

// Cells of about the area of one symbol each, so that a test looks at a few
// rectangles whatever the page's size.
RectGrid rectGrid(int width, int height, std::size_t symbols) {
  RectGrid grid;
  const double area = static_cast<double>(width) * height / static_cast<double>(symbols + 1);
  grid.cell = std::max(16, static_cast<int>(std::sqrt(area)));
  grid.columns = std::max(1, (width + grid.cell - 1) / grid.cell);
  grid.rows = std::max(1, (height + grid.cell - 1) / grid.cell);
  grid.cells.resize(static_cast<std::size_t>(grid.columns) * grid.rows);
  return grid;
}

// Calls visit(cell list) for every cell that the rectangle, which lies in the picture, reaches.
template <class Visit>
bool everyCell(const RectGrid& grid, const PixelRect& r, Visit visit) {
  const int c0 = std::clamp(r.x / grid.cell, 0, grid.columns - 1);
  const int c1 = std::clamp((r.x + r.width - 1) / grid.cell, 0, grid.columns - 1);
  const int r0 = std::clamp(r.y / grid.cell, 0, grid.rows - 1);
  const int r1 = std::clamp((r.y + r.height - 1) / grid.cell, 0, grid.rows - 1);
  for (int row = r0; row <= r1; ++row) {
    for (int column = c0; column <= c1; ++column) {
      if (!visit(static_cast<std::size_t>(row) * grid.columns + column)) return false;
    }
  }
  return true;
}

void addRect(RectGrid& grid, const PixelRect& r) {
  const int index = static_cast<int>(grid.rects.size());
  grid.rects.push_back(r);
  everyCell(grid, r, [&grid, index](std::size_t cell) {
    grid.cells[cell].push_back(index);
    return true;
  });
}

// True when the rectangle covers none of the grid's rectangles but `except`.
bool isFree(const RectGrid& grid, const PixelRect& r, int except) {
  return everyCell(grid, r, [&grid, &r, except](std::size_t cell) {
    for (const int i : grid.cells[cell]) {
      if (i != except && overlaps(grid.rects[static_cast<std::size_t>(i)], r)) return false;
    }
    return true;
  });
}

// The label scale of each symbol: its line's median box height (the lower
// median of an even count) over kBoxHeightPerScale, at least 1.
std::vector<int> labelScales(const PageResults& page) {
  std::vector<int> scales(page.symbols.size(), 1);
  std::size_t first = 0;
  while (first < page.symbols.size()) {
    std::size_t end = first;
    std::vector<int> heights;
    while (end < page.symbols.size() && page.symbols[end].line == page.symbols[first].line)
      heights.push_back(page.symbols[end++].height);
    const auto middle = heights.begin() + static_cast<std::ptrdiff_t>((heights.size() - 1) / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    const int scale = std::max(1, *middle / kBoxHeightPerScale);
    std::fill(scales.begin() + static_cast<std::ptrdiff_t>(first),
              scales.begin() + static_cast<std::ptrdiff_t>(end), scale);
    first = end;
  }
  return scales;
}

// The places tried for a label of width w and height h, in order: beside
// the box, then over it (inside its outline when the label fits there).
std::vector<PixelRect> candidatePlaces(const PixelRect& box, int w, int h) {
  const int left = box.x, top = box.y;
  const int right = box.x + box.width, bottom = box.y + box.height;  // one past the box
  std::vector<PixelRect> places = {
      {left, top - h, w, h}, {right - w, top - h, w, h},    // above
      {left, bottom, w, h},  {right - w, bottom, w, h},     // below
      {right, top, w, h},    {right, bottom - h, w, h},     // to the right
      {left - w, top, w, h}, {left - w, bottom - h, w, h},  // to the left
  };
  if (w <= box.width - 2 && h <= box.height - 2) places.push_back({left + 1, top + 1, w, h});
  places.push_back({left, top, w, h});
  places.push_back({left, bottom - h, w, h});
  return places;
}

bool inPicture(const PixelRect& r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height;
}

void fillRect(PalettedImage& picture, const PixelRect& r, int index) {
  for (int row = r.y; row < r.y + r.height; ++row)
    palettedFillRow(picture, r.x, row, r.width, index);
}

void outlineRect(PalettedImage& picture, const PixelRect& r, int index) {
  const int lastX = r.x + r.width - 1, lastRow = r.y + r.height - 1;
  for (int x = r.x; x <= lastX; ++x) {
    palettedSet(picture, x, r.y, index);
    palettedSet(picture, x, lastRow, index);
  }
  for (int row = r.y; row <= lastRow; ++row) {
    palettedSet(picture, r.x, row, index);
    palettedSet(picture, lastX, row, index);
  }
}

void drawLabel(PalettedImage& picture, const ReviewLabel& label, int index) {
  fillRect(picture, label.rect, kLabelPaper);
  const int s = label.scale;
  int column = label.rect.x + s;  // the text starts one font pixel inside the margin
  const int top = label.rect.y + s;
  for (const char c : label.text) {
    const Glyph* glyph = labelGlyph(c);
    if (glyph == nullptr) {
      column += kSpaceAdvance * s;
      continue;
    }
    for (int gy = 0; gy < kGlyphRows; ++gy) {
      for (int gx = 0; gx < kGlyphColumns; ++gx) {
        if ((*glyph)[gy][gx] != '#') continue;
        for (int row = top + gy * s; row < top + (gy + 1) * s; ++row)
          palettedFillRow(picture, column + gx * s, row, s, index);
      }
    }
    column += kGlyphAdvance * s;
  }
}

}  // namespace

std::vector<ReviewLabel> placeLabels(const PageResults& page) {
  const std::vector<int> scales = labelScales(page);
  RectGrid grid = rectGrid(page.width, page.height, page.symbols.size());
  for (const ResultSymbol& symbol : page.symbols) addRect(grid, boxRect(symbol));
  std::vector<ReviewLabel> labels(page.symbols.size());
  for (std::size_t i = 0; i < page.symbols.size(); ++i) {
    const ResultSymbol& symbol = page.symbols[i];
    ReviewLabel& label = labels[i];
    label.text =
        std::string(1, digitCharacter(symbol.reading)) + " #" + std::to_string(symbol.number);
    // The line's scale first; where no place is free, smaller ones down to 1.
    for (int scale = scales[i]; scale >= 1 && !label.placed; --scale) {
      label.scale = scale;
      const int w = (labelColumns(label.text) + 2) * scale;
      const int h = (kGlyphRows + 2) * scale;
      for (const PixelRect& place : candidatePlaces(boxRect(symbol), w, h)) {
        if (!inPicture(place, page.width, page.height)) continue;
        if (!isFree(grid, place, static_cast<int>(i))) continue;
        label.rect = place;
        label.placed = true;
        addRect(grid, place);
        break;
      }
    }
    if (!label.placed) label.scale = scales[i];
  }
  return labels;
}

PalettedImage reviewPicture(const Image& result, const PageResults& page) {
  PalettedImage picture = palettedFromImage(result, kReviewColors, kKeptColours);
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height)
    return picture;
  for (const ResultSymbol& symbol : page.symbols) {
    if (symbol.doubtful) outlineRect(picture, boxRect(symbol), kDoubtfulBox);
  }
  const std::vector<ReviewLabel> labels = placeLabels(page);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].placed)
      drawLabel(picture, labels[i], page.symbols[i].doubtful ? kDoubtfulBox : kBox);
  }
  return picture;
}

std::vector<std::string> reviewFiles(const std::string& review,
                                     std::span<const std::string> pages) {
  if (pages.size() <= 1) return std::vector<std::string>(pages.size(), review);
  const std::string folder = review.empty() || review.back() == '/' ? review : review + "/";
  std::vector<std::string> files;
  for (const std::string& tag : pageTags(pages)) files.push_back(folder + tag + ".png");
  return files;
}

std::string reviewPathProblem(const std::string& review, std::size_t pageCount) {
  if (pageCount <= 1) {
    if (endsWithIgnoringCase(review, ".png")) return {};
    return "o nome da revisao deve terminar em .png";
  }
  std::error_code error;
  if (std::filesystem::is_directory(review, error)) return {};
  return "com varias paginas, a revisao deve ser uma pasta existente";
}

std::vector<std::uint8_t> reviewPng(const Image& result, const PageResults& page) {
  const PalettedImage picture = reviewPicture(result, page);
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) return {};
  return pngEncode(picture);
}

}  // namespace glyphcut
