// The review picture: the page as the result image shows it, upright, with
// beside every box the digit read and the symbol's number, for a person to
// check the reading against the page.
//
// The picture shows ink green and boxes red, as the result image has them,
// the boxes of doubtful readings (isDoubtful) blue, and every other pixel of
// the result image (the paper and the marks that are not ink) as a gray of
// its channel sum, in kGrayLevels steps. A label reads "<digit> #<number>"
// ("?" for the digit without a network) in its box's colour on white. Its text is
// kGlyphRows * scale rows high, scale the line's median box height / 30 and
// at least 1 (so never under 10 pixels); it goes above the box, else below,
// to the right, to the left, or last over its own box (inside the outline
// when it fits there), at the first of these places where it covers no other
// box and no earlier label. Where none is free, the smaller scales down to 1
// are tried; a label that fits nowhere is left out.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "paletted_image.h"

namespace glyphcut {

// Columns x .. x + width - 1 and rows y .. y + height - 1 of the picture, row 0 at the top.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The label of one symbol.
struct ReviewLabel {
  std::string text;     // "<digit> #<number>"
  int scale = 1;        // every font pixel is a scale x scale block
  PixelRect rect;       // the text with a margin of one font pixel all round
  bool placed = false;  // false: no free place, not drawn
};

// The labels of the page's symbols, labels[i] for page.symbols[i], placed in
// the reading order.
std::vector<ReviewLabel> placeLabels(const PageResults& page);

// The review picture of the page from its result image.
PalettedImage reviewPicture(const Image& result, const PageResults& page);

// Where the review pictures of a run's pages go: with one page, `review`
// itself; with several, `review` is a folder and each page's picture is
// "<tag>.png" in it, the page's tag (pageTags) naming it as it names the
// page's other files.
std::vector<std::string> reviewFiles(const std::string& review, std::span<const std::string> pages);

// Why `review` cannot take the review of `pageCount` pages, or "" when it
// can: one page needs a name ending in ".png" (in any case), several need a
// folder that exists.
std::string reviewPathProblem(const std::string& review, std::size_t pageCount);

// The PNG file of the page's review picture; empty when the memory for it
// cannot be had.
std::vector<std::uint8_t> reviewPng(const Image& result, const PageResults& page);

}  // namespace glyphcut
