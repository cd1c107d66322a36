// Reading order: box layouts grouped into lines, top to bottom and left to
// right, as a reader of the page sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading_order.h"

namespace {

using glyphcut::groupIntoLines;
using glyphcut::SymbolBox;

constexpr int kPageHeight = 2000;

// A box given as a viewer shows it: left, top (row 0 at the top), width, height.
struct Shown {
  int left, top, width, height;
};

SymbolBox pageBox(const Shown& s) {
  const int maxY = kPageHeight - 1 - s.top;
  return {.minX = s.left, .minY = maxY - s.height + 1, .maxX = s.left + s.width - 1, .maxY = maxY};
}

// A row of `count` digits of the given size, `pitch` apart, each `rise` pixels
// higher on the page than the one before it (negative: lower).
std::vector<Shown> rowOf(int count, int left, int top, int width, int height, int pitch,
                         int rise = 0) {
  std::vector<Shown> row;
  for (int i = 0; i < count; ++i)
    row.push_back({.left = left + i * pitch, .top = top - i * rise, .width = width,
                   .height = height});
  return row;
}

std::vector<Shown> joined(std::vector<std::vector<Shown>> parts) {
  std::vector<Shown> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int> range(int first, int count) {
  std::vector<int> indices;
  for (int i = 0; i < count; ++i) indices.push_back(first + i);
  return indices;
}

struct LayoutCase {
  std::string name;
  std::vector<Shown> boxes;
  std::vector<std::vector<int>> lines;  // indices into boxes
};

std::vector<LayoutCase> layoutCases() {
  return {
      {.name = "Nothing", .boxes = {}, .lines = {}},
      {.name = "OneSymbol",
       .boxes = {{.left = 40, .top = 30, .width = 20, .height = 40}},
       .lines = {{0}}},
      // Given bottom line first and right to left within each line.
      {.name = "TwoStraightLinesGivenBackwards",
       .boxes = joined({{{.left = 300, .top = 200, .width = 30, .height = 60},
                         {.left = 100, .top = 200, .width = 30, .height = 60}},
                        {{.left = 300, .top = 100, .width = 30, .height = 60},
                         {.left = 200, .top = 100, .width = 30, .height = 60},
                         {.left = 100, .top = 100, .width = 30, .height = 60}}}),
       .lines = {{4, 3, 2}, {1, 0}}},
      // Ten digits rising 9 pixels each: the last one of the lower line lies
      // higher than the first one of the upper line.
      {.name = "LinesThatSlopeUp",
       .boxes = joined({rowOf(10, 0, 300, 30, 60, 50, 9), rowOf(10, 0, 390, 30, 60, 50, 9)}),
       .lines = {range(0, 10), range(10, 10)}},
      {.name = "LinesThatSlopeDown",
       .boxes = joined({rowOf(10, 0, 100, 30, 60, 50, -9), rowOf(10, 0, 190, 30, 60, 50, -9)}),
       .lines = {range(0, 10), range(10, 10)}},
      // A mark one sixth of a digit's height, halfway up, between tall digits.
      {.name = "HyphenHighMarkBesideTallDigits",
       .boxes = {{.left = 0, .top = 100, .width = 30, .height = 60},
                 {.left = 40, .top = 125, .width = 20, .height = 10},
                 {.left = 70, .top = 100, .width = 30, .height = 60},
                 {.left = 0, .top = 200, .width = 30, .height = 60}},
       .lines = {{0, 1, 2}, {3}}},
      // A mark at the foot of a line shares too few rows with its digits.
      {.name = "LowMarkSharingTooLittleStartsALine",
       .boxes = {{.left = 0, .top = 100, .width = 30, .height = 60},
                 {.left = 40, .top = 155, .width = 20, .height = 12},
                 {.left = 70, .top = 100, .width = 30, .height = 60}},
       .lines = {{0, 2}, {1}}},
      // One row between the lines, then lines that share a fifth of their height.
      {.name = "LinesOneRowApart",
       .boxes = joined({rowOf(3, 0, 100, 30, 60, 50), rowOf(3, 10, 161, 30, 60, 50)}),
       .lines = {range(0, 3), range(3, 3)}},
      {.name = "LinesThatShareAFifthOfTheirHeight",
       .boxes = joined({rowOf(3, 0, 100, 30, 60, 50), rowOf(3, 10, 148, 30, 60, 50)}),
       .lines = {range(0, 3), range(3, 3)}},
      // Half the smaller height is enough: a 30-high digit sharing 15 rows.
      {.name = "HalfTheSmallerHeightJoins",
       .boxes = {{.left = 0, .top = 100, .width = 30, .height = 60},
                 {.left = 40, .top = 145, .width = 20, .height = 30}},
       .lines = {{0, 1}}},
      {.name = "JustUnderHalfStartsALine",
       .boxes = {{.left = 0, .top = 100, .width = 30, .height = 60},
                 {.left = 40, .top = 146, .width = 20, .height = 30}},
       .lines = {{0}, {1}}},
      // Two symbols that begin in the same column: the upper one comes first.
      {.name = "SameLeftColumnOneAboveTheOther",
       .boxes = {{.left = 0, .top = 300, .width = 30, .height = 60},
                 {.left = 0, .top = 100, .width = 30, .height = 60}},
       .lines = {{1}, {0}}},
      // A short line to the right between two long ones keeps its place.
      {.name = "ShortLineBetweenLongOnes",
       .boxes = joined({rowOf(8, 0, 100, 30, 60, 50), rowOf(2, 500, 200, 30, 60, 50),
                        rowOf(8, 0, 300, 30, 60, 50)}),
       .lines = {range(0, 8), range(8, 2), range(10, 8)}},
  };
}

class ReadingOrder : public testing::TestWithParam<LayoutCase> {};

TEST_P(ReadingOrder, GroupsTheLayoutIntoItsLines) {
  const LayoutCase& c = GetParam();
  std::vector<SymbolBox> boxes;
  for (const Shown& s : c.boxes) boxes.push_back(pageBox(s));
  EXPECT_EQ(groupIntoLines(boxes), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReadingOrder, testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
