// Draws the measurement page: digit-like strokes, one per grid cell.
#include "bench_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// splitmix64: a small generator whose output is the same on every platform
// (the standard distributions are not).
struct Random {
  std::uint64_t state;

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number in lo .. hi, both included.
  int between(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // A value in 0 .. 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// One pen stroke in the unit box of a glyph (u to the right, v downwards, both
// 0 .. 1): a straight segment from (a, b) to (c, d), or an elliptic arc around
// (a, b) with radii (c, d) from angle `from` to angle `to` (degrees; -90 is the top).
struct Stroke {
  bool arc;
  double a, b, c, d;
  double from = 0, to = 0;
};

Stroke line(double u0, double v0, double u1, double v1) {
  return {false, u0, v0, u1, v1};
}
Stroke arc(double cu, double cv, double ru, double rv, double from, double to) {
  return {true, cu, cv, ru, rv, from, to};
}

// The pen strokes of the ten digit shapes.
const std::array<std::vector<Stroke>, 10>& digitShapes() {
  static const std::array<std::vector<Stroke>, 10> shapes = {{
      {arc(0.5, 0.5, 0.5, 0.5, 0, 360)},
      {line(0.6, 0, 0.6, 1), line(0.6, 0, 0.2, 0.3), line(0.15, 1, 0.95, 1)},
      {arc(0.5, 0.28, 0.45, 0.28, 180, 390), line(0.89, 0.42, 0, 1), line(0, 1, 1, 1)},
      {arc(0.5, 0.26, 0.42, 0.26, 200, 450), arc(0.5, 0.74, 0.5, 0.26, -90, 160)},
      {line(0.72, 0, 0, 0.68), line(0, 0.68, 1, 0.68), line(0.72, 0, 0.72, 1)},
      {line(0.95, 0, 0.12, 0), line(0.12, 0, 0.08, 0.45), arc(0.5, 0.68, 0.48, 0.32, 200, 500)},
      {arc(0.5, 0.7, 0.48, 0.3, 0, 360), line(0.04, 0.66, 0.75, 0)},
      {line(0, 0, 1, 0), line(1, 0, 0.35, 1)},
      {arc(0.5, 0.25, 0.4, 0.25, 0, 360), arc(0.5, 0.74, 0.5, 0.26, 0, 360)},
      {arc(0.5, 0.3, 0.48, 0.3, 0, 360), line(0.96, 0.34, 0.45, 1)},
  }};
  return shapes;
}

// Where a glyph's centre line lies on the page: its unit box mapped onto
// [x0, x0 + w] x [y0, y0 + h]. v = 0 goes to the largest y, so that a viewer,
// which shows row 0 at the bottom, shows the digit upright.
struct GlyphFrame {
  double x0, y0, w, h;
};

struct Point {
  double x, y;
};

Point strokePoint(const Stroke& s, const GlyphFrame& f, double t) {
  double u, v;
  if (s.arc) {
    const double angle = (s.from + (s.to - s.from) * t) * std::numbers::pi / 180.0;
    u = s.a + s.c * std::cos(angle);
    v = s.b + s.d * std::sin(angle);
  } else {
    u = s.a + (s.c - s.a) * t;
    v = s.b + (s.d - s.b) * t;
  }
  return {f.x0 + u * f.w, f.y0 + (1.0 - v) * f.h};
}

// Enough points along the stroke that neighbours lie at most half a pixel apart.
int strokeSamples(const Stroke& s, const GlyphFrame& f) {
  double length;
  if (s.arc) {
    const double radians = std::abs(s.to - s.from) * std::numbers::pi / 180.0;
    length = radians * std::max(s.c * f.w, s.d * f.h);
  } else {
    length = std::hypot((s.c - s.a) * f.w, (s.d - s.b) * f.h);
  }
  return std::max(8, static_cast<int>(std::ceil(length * 2.0)));
}

// Distance from every pixel of one cell to the nearest point of its strokes.
struct CellDistances {
  int x0, y0, side;
  std::vector<float> d;  // side * side, row by row; large where no stroke is near
};

void stampPoint(CellDistances& cell, Point p, double reach) {
  const int i0 = std::max(0, static_cast<int>(std::floor(p.x - reach)) - cell.x0);
  const int i1 = std::min(cell.side - 1, static_cast<int>(std::ceil(p.x + reach)) - cell.x0);
  const int j0 = std::max(0, static_cast<int>(std::floor(p.y - reach)) - cell.y0);
  const int j1 = std::min(cell.side - 1, static_cast<int>(std::ceil(p.y + reach)) - cell.y0);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      const float distance = static_cast<float>(std::hypot(cell.x0 + i - p.x, cell.y0 + j - p.y));
      float& best = cell.d[static_cast<std::size_t>(j) * cell.side + i];
      best = std::min(best, distance);
    }
  }
}

std::uint8_t clampByte(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Background: white with a little noise per channel, byte sum at least 723.
void paintBackground(Image& page, Random& random) {
  for (std::uint8_t& byte : page.buf) byte = static_cast<std::uint8_t>(255 - random.between(0, 14));
}

void paintPixel(Image& page, int x, int y, int level, Random& random) {
  std::uint8_t* p = page.buf.data() + pixelOffset(page, x, y);
  for (int c = 0; c < 3; ++c) p[c] = clampByte(level + random.between(-15, 15));
}

constexpr double kSoftEdge = 1.0;  // grey ramp from the stroke's edge to the background
constexpr int kMargin = 9;         // white pixels between a glyph and its cell's sides, at least

// Offset of a glyph of `size` pixels within a cell of `pitch`: centred, moved
// at random as far as the margins allow.
int placeInCell(int pitch, int size, Random& random) {
  const int slack = pitch - size;
  const int jitter = std::max(0, (slack - 2 * kMargin) / 2);
  return slack / 2 + random.between(-jitter, jitter);
}

// One digit-like glyph in the cell whose corner is (cellX, cellY).
void drawGlyph(Image& page, const BenchPageLayout& layout, int cellX, int cellY, Random& random) {
  const int digit = random.between(0, 9);
  const int height = random.between(layout.minSize, layout.maxSize);
  const int width = std::max(20, static_cast<int>(height * (0.6 + 0.35 * random.unit())));
  const double radius = 1.5 + 1.5 * random.unit();  // strokes 3 to 6 pixels thick
  const int ink = random.between(35, 95);

  // The ink, soft edge included, stays inside width x height, jittered within
  // the cell but at least kMargin pixels from its sides, so that neighbouring
  // glyphs lie at least 2 * kMargin apart and the extractor never joins them.
  const int left = cellX + placeInCell(layout.pitch, width, random);
  const int top = cellY + placeInCell(layout.pitch, height, random);
  const double inset = radius + kSoftEdge;
  const GlyphFrame frame{left + inset, top + inset, width - 1 - 2 * inset, height - 1 - 2 * inset};

  CellDistances cell{
      cellX, cellY, layout.pitch,
      std::vector<float>(static_cast<std::size_t>(layout.pitch) * layout.pitch, 1e9f)};
  for (const Stroke& stroke : digitShapes()[static_cast<std::size_t>(digit)]) {
    const int samples = strokeSamples(stroke, frame);
    for (int s = 0; s <= samples; ++s)
      stampPoint(cell, strokePoint(stroke, frame, static_cast<double>(s) / samples),
                 radius + kSoftEdge);
  }

  for (int j = 0; j < cell.side; ++j) {
    for (int i = 0; i < cell.side; ++i) {
      const double d = cell.d[static_cast<std::size_t>(j) * cell.side + i];
      if (d >= radius + kSoftEdge) continue;
      const int x = cellX + i, y = cellY + j;
      if (x >= page.width || y >= page.height) continue;
      const double t = d <= radius ? 0.0 : (d - radius) / kSoftEdge;
      paintPixel(page, x, y, static_cast<int>(ink + (248 - ink) * t), random);
    }
  }
}

void drawSpecks(Image& page, const BenchPageLayout& layout, Random& random) {
  for (int s = 0; s < layout.specks; ++s) {
    const int x = random.between(0, page.width - 2), y = random.between(0, page.height - 2);
    const int w = random.between(1, 2), h = random.between(1, 2);
    const int level = random.between(20, 90);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) paintPixel(page, x + i, y + j, level, random);
  }
}

}  // namespace

int benchPageCells(const BenchPageLayout& layout) {
  return (layout.width / layout.pitch) * (layout.height / layout.pitch);
}

ImagePtr benchPageNew(const BenchPageLayout& layout) {
  ImagePtr page = imageNew(layout.width, layout.height);
  Random random{layout.seed};
  paintBackground(*page, random);
  for (int cy = 0; cy + layout.pitch <= layout.height; cy += layout.pitch)
    for (int cx = 0; cx + layout.pitch <= layout.width; cx += layout.pitch)
      drawGlyph(*page, layout, cx, cy, random);
  drawSpecks(*page, layout, random);
  return page;
}
