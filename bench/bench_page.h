// A generated page for the speed measurements of the page pipeline: dark gray,
// digit-like strokes on a slightly noisy white background, one symbol per cell
// of a square grid, the same page for the same layout on every machine.
#pragma once

#include <cstdint>

#include "image.h"

// Where and how the symbols are drawn.
struct BenchPageLayout {
  int width = 3000;   // page width in pixels
  int height = 3000;  // page height in pixels
  int pitch = 60;     // cell size: one symbol per pitch x pitch cell
  int minSize = 30;   // smallest symbol height in pixels
  int maxSize = 42;   // largest symbol height; at most pitch - 18, so that neighbours never merge
  int specks = 400;   // isolated dark dots of one to two pixels, dropped by the extractor
  std::uint64_t seed = 20261218;  // the same seed draws the same page
};

// Cells of the layout, and so the number of drawn symbols.
int benchPageCells(const BenchPageLayout& layout);

// Draws the page. The caller owns the image. Every pixel is either background
// (byte sum above 700, never ink) or part of a stroke, a speck or a stroke's
// soft edge.
ImagePtr benchPageNew(const BenchPageLayout& layout);
