// Reading order: a page's symbols grouped into text lines, the lines from the
// top of the page down and the symbols of each line from left to right.
#pragma once

#include <span>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

// The lines of the symbols whose boxes are given, in the page's coordinates
// (row 0 the bottom row of the picture, so a larger y lies higher on the page
// as it is displayed). lines[l][p] is the index into `boxes` of the symbol at
// line l + 1, position p + 1.
//
// The boxes are taken from left to right (by minX, then from the top down). A
// symbol joins the line whose last symbol's vertical extent overlaps its own
// by at least half the smaller of the two heights (the largest such overlap
// when several lines qualify); otherwise it starts a line. Comparing with the
// line's last symbol rather than the whole line lets a line slope across the
// page. Lines are ordered by the mean centre of their symbols, top first.
std::vector<std::vector<int>> groupIntoLines(std::span<const SymbolBox> boxes);

}  // namespace glyphcut
