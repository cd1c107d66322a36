// Separation: the window growth on synthetic ink maps, the area test, the
// numbering, the red boxes and the progress marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "glyphcut_test_support.h"
#include "test_support.h"

namespace {

using glyphtest::pixelAt;
using glyphtest::Rgb;

using glyphcut::Candidate;
using glyphcut::Corner;
using glyphcut::RunState;
using glyphcut::SymbolBox;
using testsupport::captureStdout;
using testsupport::TempDir;

// Covers columns x to x + width - 1 and rows y to y + height - 1. A SymbolBox instead names its
// last column and row, so the Rect {10, 12, 17, 17} corresponds to the box (10,12)-(26,28).
struct Rect {
  int x, y, width, height;
};

// A run state holding only an ink map (all 0) of width x height.
RunState mapState(int width, int height) {
  // No images, network, sample folder or name are set here. That is enough for a scan with the
  // handlers used below; a test that draws boxes or writes samples has to add the images and names
  // itself.
  RunState state;
  state.pageWidth = width;
  state.pageHeight = height;
  state.inkMap.assign(static_cast<std::size_t>(width) * height, 0);
  return state;
}

// The map is stored column by column: entry (x, y) lies at x * pageHeight + y, so (2, 5) on a page
// 50 high is index 105. Nothing is range-checked; a y of pageHeight would land on the top of the
// next column. The reference points into inkMap and is lost once the map is reassigned.
std::uint8_t& entry(RunState& state, int x, int y) {
  return state.inkMap[static_cast<std::size_t>(x) * state.pageHeight + y];
}

// The rectangle must lie wholly on the page, since entry() does not clip. Overlapping rectangles
// are harmless, as the same value is written twice. 0xFF is the value on which PlainGrowth::scan
// starts a growth.
void fill(RunState& state, const Rect& r) {
  for (int x = r.x; x < r.x + r.width; ++x)
    for (int y = r.y; y < r.y + r.height; ++y) entry(state, x, y) = 0xFF;
}

// Counts entries, not their values. Growth sets what it takes to 0, so the difference before and
// after a growth is the number of pixels taken.
int inkLeft(const RunState& state) {
  int count = 0;
  for (std::uint8_t e : state.inkMap) count += e != 0;
  return count;
}

// Has the same three values in the same order as the Candidate built in describe(), so
// expectations and results go through one formatter and can be compared as text.
struct Expected {
  SymbolBox box;
  int pixels;
  bool accepted;
};

// Gives for example "(10,12)-(26,28) 289 dropped". Comparing lists of such strings covers box,
// pixel count and verdict at once, and a failing EXPECT_EQ prints them readably.
std::string describe(const Candidate& c) {
  return "(" + std::to_string(c.box.minX) + "," + std::to_string(c.box.minY) + ")-(" +
         std::to_string(c.box.maxX) + "," + std::to_string(c.box.maxY) + ") " +
         std::to_string(c.pixels) + (c.accepted ? " accepted" : " dropped");
}

std::string describe(const Expected& e) {
  return describe(Candidate{e.box, e.pixels, e.accepted});
}

// Every candidate of a scan, in order.
std::vector<Candidate> scanAll(RunState& state) {
  // The scan consumes the map: the ink of each candidate is cleared while it grows. A second call
  // on the same state would therefore find nothing, and whoever needs the original map must copy
  // it first.
  std::vector<Candidate> found;
  // Capturing keeps the progress marks out of the test log. The handler returns true for dropped
  // candidates too, because false would end the scan at that point.
  captureStdout([&] {
    glyphcut::scanSymbols(state, [&](RunState&, const Candidate& c) {
      found.push_back(c);
      return true;
    });
  });
  return found;
}

// The default initialisers let a case leave out ink and candidates. The page without ink uses this
// and so expects an empty candidate list.
struct ScanCase {
  const char* name;
  int width, height;
  std::vector<Rect> ink{};
  std::vector<Expected> candidates{};
};

// Builds one 1 x 1 rectangle per pixel, from (x0, y0) down to the right. The last pixel is (x0 +
// length - 1, y0 + length - 1), so the page must reach at least that far.
std::vector<Rect> diagonal(int x0, int y0, int length) {
  std::vector<Rect> pixels;
  for (int k = 0; k < length; ++k) pixels.push_back({x0 + k, y0 + k, 1, 1});
  return pixels;
}

// Takes the list by value, so the shared fivePixels and sixPixels stay unchanged and can serve
// several cases.
std::vector<Rect> withSquare(std::vector<Rect> ink, const Rect& square) {
  ink.push_back(square);
  return ink;
}

// The accept test multiplies maxX - minX by maxY - minY, each one less than the pixel extent, and
// wants more than 256. So 17 x 17 pixels give 16 * 16 = 256 and are dropped, 18 x 17 give 17 * 16
// = 272 and pass, and a line in one row or column has area 0 however long it is.
TEST(GlyphcutSeparate, CandidatesOfSyntheticMaps) {
  // Five pixels are one short of the six a window must take to go on. The window around (20, 30)
  // covers columns 14 to 26, so a square starting at column 26 is met by that same window, while
  // one starting at 27 is out of reach.
  const std::vector<Rect> fivePixels = {{20, 30, 5, 1}};
  // The sixth pixel lets the growth move on to centres at column 26, whose windows cover columns
  // 20 to 32 and so meet the square at 27.
  const std::vector<Rect> sixPixels = {{20, 30, 6, 1}};
  // The pieces of 409 come from the depth limit: the first window takes 7 pixels of a line or
  // diagonal, and depths 1 to 67 take 6 more each, 7 + 67 * 6 = 409. The next piece starts on the
  // first pixel left. Gaps are bridged up to 10 columns but up to 16 rows; the maps are otherwise
  // mirror images, so this difference comes from the order in which the corners are tried, and
  // changing that order changes these results.
  const std::vector<ScanCase> cases = {
      {.name = "17 x 17 square dropped (area 256)",
       .width = 60,
       .height = 50,
       .ink = {{10, 12, 17, 17}},
       .candidates = {{{10, 12, 26, 28}, 289, false}}},
      {.name = "18 x 17 rectangle accepted (area 272)",
       .width = 60,
       .height = 50,
       .ink = {{10, 12, 18, 17}},
       .candidates = {{{10, 12, 27, 28}, 306, true}}},
      {.name = "bar 3 wide dropped (area 198)",
       .width = 40,
       .height = 130,
       .ink = {{5, 10, 3, 100}},
       .candidates = {{{5, 10, 7, 109}, 300, false}}},
      {.name = "bar 4 wide accepted (area 297)",
       .width = 40,
       .height = 130,
       .ink = {{5, 10, 4, 100}},
       .candidates = {{{5, 10, 8, 109}, 400, true}}},
      {.name = "line in one row dropped",
       .width = 400,
       .height = 20,
       .ink = {{10, 7, 300, 1}},
       .candidates = {{{10, 7, 309, 7}, 300, false}}},
      {.name = "line in one column dropped",
       .width = 20,
       .height = 400,
       .ink = {{7, 10, 1, 300}},
       .candidates = {{{7, 10, 7, 309}, 300, false}}},
      {.name = "long line in one row cut into pieces of 409",
       .width = 1100,
       .height = 20,
       .ink = {{10, 7, 1000, 1}},
       .candidates = {{{10, 7, 418, 7}, 409, false},
                      {{419, 7, 827, 7}, 409, false},
                      {{828, 7, 1009, 7}, 182, false}}},
      {.name = "squares 10 columns apart are one symbol",
       .width = 100,
       .height = 50,
       .ink = {{10, 10, 20, 20}, {40, 10, 20, 20}},
       .candidates = {{{10, 10, 59, 29}, 800, true}}},
      {.name = "squares 11 columns apart are two symbols",
       .width = 100,
       .height = 50,
       .ink = {{10, 10, 20, 20}, {41, 10, 20, 20}},
       .candidates = {{{10, 10, 29, 29}, 400, true}, {{41, 10, 60, 29}, 400, true}}},
      {.name = "squares 16 rows apart are one symbol",
       .width = 50,
       .height = 100,
       .ink = {{10, 10, 20, 20}, {10, 46, 20, 20}},
       .candidates = {{{10, 10, 29, 65}, 800, true}}},
      {.name = "squares 17 rows apart are two symbols",
       .width = 50,
       .height = 100,
       .ink = {{10, 10, 20, 20}, {10, 47, 20, 20}},
       .candidates = {{{10, 10, 29, 29}, 400, true}, {{10, 47, 29, 66}, 400, true}}},
      {.name = "diagonal of 1000 pixels gives 409, 409 and 182",
       .width = 1010,
       .height = 1010,
       .ink = diagonal(0, 0, 1000),
       .candidates = {{{0, 0, 408, 408}, 409, true},
                      {{409, 409, 817, 817}, 409, true},
                      {{818, 818, 999, 999}, 182, true}}},
      {.name = "five pixels then a square at x0 + 7: the pixels are dropped on their own",
       .width = 80,
       .height = 70,
       .ink = withSquare(fivePixels, {27, 20, 20, 20}),
       .candidates = {{{20, 30, 24, 30}, 5, false}, {{27, 20, 46, 39}, 400, true}}},
      {.name = "five pixels and a square at x0 + 6 are one symbol",
       .width = 80,
       .height = 70,
       .ink = withSquare(fivePixels, {26, 20, 20, 20}),
       .candidates = {{{20, 20, 45, 39}, 405, true}}},
      {.name = "six pixels carry the growth on to a square at x0 + 7",
       .width = 80,
       .height = 70,
       .ink = withSquare(sixPixels, {27, 20, 20, 20}),
       .candidates = {{{20, 20, 46, 39}, 406, true}}},
      {.name = "squares come in scan order",
       .width = 100,
       .height = 100,
       .ink = {{50, 10, 20, 20}, {10, 60, 20, 20}, {10, 10, 20, 20}},
       .candidates = {{{10, 10, 29, 29}, 400, true},
                      {{10, 60, 29, 79}, 400, true},
                      {{50, 10, 69, 29}, 400, true}}},
      {.name = "a symbol on the last column and row",
       .width = 50,
       .height = 40,
       .ink = {{30, 20, 20, 20}},
       .candidates = {{{30, 20, 49, 39}, 400, true}}},
      {.name = "a page without ink", .width = 30, .height = 20},
      // The first window takes 7 pixels of the row; its upper right corner,
      // tried before the lower right one, takes the other 6 and goes on to the
      // block above. In the other order the lower corner takes them and the
      // block stays apart.
      {.name = "upper right corner before lower right",
       .width = 60,
       .height = 60,
       .ink = {{10, 30, 13, 1}, {24, 12, 5, 6}},
       .candidates = {{{10, 12, 28, 30}, 43, true}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state = mapState(c.width, c.height);
    for (const Rect& r : c.ink) fill(state, r);
    // The scan reports dropped candidates as well as accepted ones, so specks and lines appear in
    // the expected lists too.
    const std::vector<Candidate> found = scanAll(state);
    std::vector<std::string> got, want;
    for (const Candidate& f : found) got.push_back(describe(f));
    for (const Expected& e : c.candidates) want.push_back(describe(e));
    EXPECT_EQ(got, want);
    // Dropped candidates lose their ink like accepted ones. Ink left behind would mean that a
    // start pixel was skipped or that a window counted a pixel without clearing it.
    EXPECT_EQ(inkLeft(state), 0) << "every ink entry is taken by the end";
  }
}

// The growth as its rules read, one pixel and one window at a time, for
// comparison with the program's scan on irregular ink.
struct PlainGrowth {
  // The map uses the same column-by-column layout as RunState::inkMap, which allows a straight
  // copy. box and taken belong to the growth in progress and are reset by scan() before each one.
  int width, height;
  std::vector<std::uint8_t> map;
  SymbolBox box;
  int taken = 0;

  // Takes all ink in the 13 x 13 window around (x, y), then recurses to the four centres 6 away on
  // the diagonals. Neighbouring windows overlap, but a pixel is cleared when counted, so none
  // counts twice. Recursion ends on too little new ink or on depth.
  void grow(int x, int y, int depth, Corner from) {
    // The upper bounds are inclusive: a centre one past the last column or row is still worked on,
    // and its window is cut to the page below. With < instead of <=, ink near the right and lower
    // edges could be split off from its symbol.
    if (x < 0 || x > width || y < 0 || y > height) return;
    int count = 0;
    for (int i = x - 6; i <= x + 6; ++i) {
      for (int j = y - 6; j <= y + 6; ++j) {
        // Clipping is per pixel, so a window centred on x = width still takes its six columns
        // width - 6 to width - 1.
        if (i < 0 || i >= width || j < 0 || j >= height) continue;
        std::uint8_t& e = map[static_cast<std::size_t>(i) * height + j];
        // Any value other than 0 counts as ink here, whereas scan() wants exactly 0xFF to start.
        // The test maps hold just these two values, so both conditions agree on them.
        if (e == 0) continue;
        ++count;
        // Clearing on the spot is what makes the result depend on the visiting order: a pixel
        // belongs to the first window that reaches it and no longer helps a later one to its six.
        e = 0;
        if (i < box.minX) box.minX = i;
        if (j < box.minY) box.minY = j;
        if (i > box.maxX) box.maxX = i;
        if (j > box.maxY) box.maxY = j;
      }
    }
    taken += count;
    // The test comes after the taking, so a window with one to five pixels still adds them to the
    // box and the count; it merely does not spread further.
    if (count < 6) return;
    // Depth 66 still recurses and depth 67 takes its window and stops. A growth thus reaches at
    // most 67 * 6 + 6 = 408 columns or rows from its start.
    if (depth > 66) return;
    // The last argument names the corner at which the caller lies as seen from the new window:
    // stepping to low x and low y puts the caller at high x and high y. That corner is left out,
    // since its window has just been emptied. The order of these four calls is part of the
    // expected behaviour.
    if (from != Corner::lowXLowY) grow(x - 6, y - 6, depth + 1, Corner::highXHighY);
    if (from != Corner::lowXHighY) grow(x - 6, y + 6, depth + 1, Corner::highXLowY);
    if (from != Corner::highXLowY) grow(x + 6, y - 6, depth + 1, Corner::lowXHighY);
    if (from != Corner::highXHighY) grow(x + 6, y + 6, depth + 1, Corner::lowXLowY);
  }

  // Walks the columns from left to right and each from top to bottom, so candidates are ordered by
  // their start pixel. That pixel need not be a corner of the box: in the case with five pixels
  // and a square at column 26, growth starts at (20, 30) but the box begins at row 20.
  std::vector<std::string> scan() {
    std::vector<std::string> found;
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        if (map[static_cast<std::size_t>(x) * height + y] != 0xFF) continue;
        // These limits lie outside any page used here, so the first pixel taken sets all four
        // sides. The start pixel is ink and inside its own window, so the box is filled before it
        // is read.
        box = {66666, 66666, -66666, -66666};
        taken = 0;
        grow(x, y, 0, Corner::none);
        // Uses differences of inclusive coordinates, not widths. A bar of 3 x 100 pixels gives 2 *
        // 99 = 198 and is dropped; 4 x 100 gives 3 * 99 = 297 and is accepted.
        const bool accepted = (box.maxX - box.minX) * (box.maxY - box.minY) > 256;
        found.push_back(describe(Candidate{box, taken, accepted}));
      }
    }
    return found;
  }
};

TEST(GlyphcutSeparate, ScanAgreesWithPlainGrowthOnIrregularInk) {
  // With blobs at 0, fillPercent applies to the whole page; otherwise it applies inside each
  // random rectangle. At 100 the page is solid, because next(100) stays below 100.
  struct PageCase {
    const char* name;
    int width, height;
    int blobs;
    int fillPercent;
  };
  const std::vector<PageCase> cases = {
      {.name = "sparse specks and strokes",
       .width = 300,
       .height = 200,
       .blobs = 400,
       .fillPercent = 60},
      {.name = "dense blots", .width = 200, .height = 300, .blobs = 150, .fillPercent = 85},
      {.name = "one solid page beyond the depth limit",
       .width = 500,
       .height = 450,
       .blobs = 0,
       .fillPercent = 100},
      {.name = "noise", .width = 250, .height = 250, .blobs = 0, .fillPercent = 30},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state = mapState(c.width, c.height);
    // Starting every page from the same seed makes each case repeatable on its own, independent of
    // the cases before it.
    std::uint32_t seed = 777;
    auto next = [&seed](int n) {
      // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform.
      // The low bits of such a generator repeat after short periods, which is why the lowest eight
      // are shifted out before the remainder is taken.
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    if (c.blobs == 0) {
      for (std::uint8_t& e : state.inkMap) e = next(100) < c.fillPercent ? 0xFF : 0;
    }
    for (int b = 0; b < c.blobs; ++b) {
      // The four values are drawn in the order written, since each initialiser in a declaration is
      // complete before the next begins. Reordering them would give different pages.
      const int x0 = next(c.width), y0 = next(c.height), w = 1 + next(40), h = 1 + next(40);
      // Blobs may start anywhere on the page, so they are cut at its right and lower edges;
      // entry() would write outside the column or the map otherwise.
      for (int x = x0; x < std::min(c.width, x0 + w); ++x)
        for (int y = y0; y < std::min(c.height, y0 + h); ++y)
          if (next(100) < c.fillPercent) entry(state, x, y) = 0xFF;
    }
    // The copy has to be made before scanAll() below, which empties state.inkMap. The box given
    // here does not matter, as scan() resets it.
    PlainGrowth plain{c.width, c.height, {state.inkMap.begin(), state.inkMap.end()}, {}, 0};
    const std::vector<std::string> want = plain.scan();
    std::vector<std::string> got;
    for (const Candidate& f : scanAll(state)) got.push_back(describe(f));
    // Guards against a comparison that proves little. On the solid page it also shows the depth
    // limit at work: growth from column 0 cannot get past column 408 of 500, so a second candidate
    // must follow.
    EXPECT_GT(want.size(), 1u);
    EXPECT_EQ(got, want);
  }
}

// taken is the number of pixels cleared by the call including everything it recurses into. The
// offsets in untouched pin down where the growth stopped, which the count alone would not show.
struct WindowCase {
  const char* name;
  int x, y, depth;
  Corner from;
  int taken;
  std::vector<std::pair<int, int>> untouched{};  // offsets from (x, y) still ink afterwards
};

// Single windows on a page full of ink: depth limit, the way back left out,
// and centres one past the page.
TEST(GlyphcutSeparate, GrowSymbolWindows) {
  // The centre (40, 35) leaves room for offsets of 13 in all directions, so the cases around it
  // are not influenced by the page edges.
  const int w = 80, h = 70, cx = 40, cy = 35;
  // One window is 13 * 13 = 169 pixels. At depth 66 the four corner windows extend it to 25 x 25 =
  // 625. Leaving one corner out loses its 12 x 12 outer quarter less the 6 x 6 already in the
  // middle window: 625 - (144 - 36) = 517. Centres at -1 or one beyond the permitted edge take
  // nothing, although their windows would still overlap the page.
  const std::vector<WindowCase> cases = {
      {.name = "depth 67 takes its window and stops",
       .x = cx,
       .y = cy,
       .depth = 67,
       .from = Corner::none,
       .taken = 169,
       .untouched = {{7, 0}, {-7, 0}}},
      {.name = "depth 66 goes on to all four corners",
       .x = cx,
       .y = cy,
       .depth = 66,
       .from = Corner::none,
       .taken = 625,
       .untouched = {{13, 0}, {0, -13}}},
      {.name = "grown from (x - 6, y - 6): left out",
       .x = cx,
       .y = cy,
       .depth = 66,
       .from = Corner::lowXLowY,
       .taken = 517,
       .untouched = {{-12, -12}}},
      {.name = "grown from (x - 6, y + 6): left out",
       .x = cx,
       .y = cy,
       .depth = 66,
       .from = Corner::lowXHighY,
       .taken = 517,
       .untouched = {{-12, 12}}},
      {.name = "grown from (x + 6, y - 6): left out",
       .x = cx,
       .y = cy,
       .depth = 66,
       .from = Corner::highXLowY,
       .taken = 517,
       .untouched = {{12, -12}}},
      {.name = "grown from (x + 6, y + 6): left out",
       .x = cx,
       .y = cy,
       .depth = 66,
       .from = Corner::highXHighY,
       .taken = 517,
       .untouched = {{12, 12}}},
      {.name = "centre on x = pageWidth is cut to the page",
       .x = w,
       .y = cy,
       .depth = 67,
       .from = Corner::none,
       .taken = 6 * 13},
      {.name = "centre on y = pageHeight is cut to the page",
       .x = cx,
       .y = h,
       .depth = 67,
       .from = Corner::none,
       .taken = 13 * 6},
      {.name = "centre past the last column",
       .x = w + 1,
       .y = cy,
       .depth = 0,
       .from = Corner::none,
       .taken = 0},
      {.name = "centre past the last row",
       .x = cx,
       .y = h + 1,
       .depth = 0,
       .from = Corner::none,
       .taken = 0},
      {.name = "centre left of the page",
       .x = -1,
       .y = cy,
       .depth = 0,
       .from = Corner::none,
       .taken = 0},
      {.name = "centre above the page",
       .x = cx,
       .y = -1,
       .depth = 0,
       .from = Corner::none,
       .taken = 0},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state = mapState(w, h);
    fill(state, {0, 0, w, h});
    // Growth only widens the box, so it has to be reset before a direct call.
    glyphcut::resetSymbolBox(state.box);
    glyphcut::growSymbol(state, c.x, c.y, c.depth, c.from);
    // The page started completely full, so what is missing now is what the call took.
    EXPECT_EQ(w * h - inkLeft(state), c.taken);
    for (const auto& [dx, dy] : c.untouched)
      EXPECT_EQ(entry(state, c.x + dx, c.y + dy), 0xFF) << "offset " << dx << "," << dy;
  }
}

// The first pixel taken replaces all four reset values.
TEST(GlyphcutSeparate, ResetBoxIsReplacedByTheFirstPixel) {
  RunState state = mapState(30, 30);
  glyphcut::resetSymbolBox(state.box);
  EXPECT_EQ(state.box.minX, 66666);
  EXPECT_EQ(state.box.minY, 66666);
  EXPECT_EQ(state.box.maxX, -66666);
  EXPECT_EQ(state.box.maxY, -66666);
  entry(state, 12, 17) = 0xFF;
  // The window around (10, 20) spans columns 4 to 16 and rows 14 to 26 and so holds the single
  // pixel at (12, 17). The centre itself has no ink, which shows that the box follows pixels and
  // not window positions.
  glyphcut::growSymbol(state, 10, 20, 0, Corner::none);
  EXPECT_EQ(state.box.minX, 12);
  EXPECT_EQ(state.box.minY, 17);
  EXPECT_EQ(state.box.maxX, 12);
  EXPECT_EQ(state.box.maxY, 17);
}

// The whole phase: numbering, red outlines through the outermost pixels, one
// sample per accepted symbol, the marks and the final line end.
TEST(GlyphcutSeparate, SeparateSymbolsNumbersBoxesAndSamples) {
  TempDir dir("separate");
  const int w = 100, h = 100;
  RunState state = mapState(w, h);
  state.pageImage = imageNew(w, h);
  state.pageImage->buf.assign(state.pageImage->buf.size(), 255);
  state.resultImage = imageNew(w, h);
  // The three channels get different values, so a write to the wrong byte or a swapped channel
  // shows up in the pixel comparison below.
  for (std::size_t i = 0; i < state.resultImage->buf.size(); ++i)
    state.resultImage->buf[i] = static_cast<std::uint8_t>(100 + i % 3);  // 100, 101, 102
  // Appending an empty path adds the trailing separator. The expected samplePath below is the
  // folder joined with the file name.
  state.sampleDir = (dir.path / "").string();
  state.symbolName = "q";
  // Deliberately not in scan order, so numbers that followed the order of drawing would fail
  // against boxes.
  const std::vector<Rect> squares = {{50, 10, 20, 20}, {10, 60, 20, 20}, {10, 10, 20, 20}};
  for (const Rect& r : squares) fill(state, r);
  // Its box (80,80)-(81,81) has area 1. It must get no number, outline, sample or record, yet its
  // ink must be gone afterwards.
  fill(state, {80, 80, 2, 2});  // a speck, dropped

  bool completed = false;
  const std::string out = captureStdout([&] { completed = glyphcut::separateSymbols(state); });
  EXPECT_TRUE(completed);
  EXPECT_EQ(out, std::string(25, '*') + "\n");
  EXPECT_EQ(state.symbolCount, 3);
  EXPECT_EQ(inkLeft(state), 0);

  // Boxes in scan order: (10,10), (10,60), (50,10).
  const std::vector<Rect> boxes = {{10, 10, 20, 20}, {10, 60, 20, 20}, {50, 10, 20, 20}};
  // Marks the expected red pixels: first and last row and first and last column of each box. These
  // are the outermost ink pixels themselves, not a frame around them.
  std::vector<std::vector<bool>> outline(w, std::vector<bool>(h, false));
  for (const Rect& b : boxes) {
    for (int x = b.x; x < b.x + b.width; ++x)
      outline[x][b.y] = outline[x][b.y + b.height - 1] = true;
    for (int y = b.y; y < b.y + b.height; ++y)
      outline[b.x][y] = outline[b.x + b.width - 1][y] = true;
  }
  int wrong = 0;
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      const Rgb p = pixelAt(*state.resultImage, x, y);
      const Rgb want = outline[x][y] ? Rgb{255, 0, 0} : Rgb{100, 101, 102};
      if (p.r != want.r || p.g != want.g || p.b != want.b) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(std::filesystem::exists(dir / ("q_" + std::to_string(n) + ".tga"))) << n;
  // A dropped speck that used up a number would show here.
  EXPECT_FALSE(std::filesystem::exists(dir / "q_4.tga"));

  // One record per accepted symbol, in number order, without a reading.
  ASSERT_EQ(state.symbols.size(), 3u);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const glyphcut::SymbolRecord& record = state.symbols[i];
    const Rect& b = boxes[i];
    EXPECT_EQ(record.number, static_cast<int>(i) + 1);
    EXPECT_EQ(record.box.minX, b.x);
    EXPECT_EQ(record.box.minY, b.y);
    EXPECT_EQ(record.box.maxX, b.x + b.width - 1);
    EXPECT_EQ(record.box.maxY, b.y + b.height - 1);
    EXPECT_EQ(record.samplePath, (dir.path / ("q_" + std::to_string(i + 1) + ".tga")).string());
    EXPECT_FALSE(record.reading.has_value());
  }
}

TEST(GlyphcutSeparate, PageWithoutInkPrintsOnlyMarksAndLineEnd) {
  // No images or sample folder are set, so this also requires that a page without candidates gets
  // by without them.
  RunState state = mapState(100, 100);
  bool completed = false;
  const std::string out = captureStdout([&] { completed = glyphcut::separateSymbols(state); });
  EXPECT_TRUE(completed);
  EXPECT_EQ(out, std::string(25, '*') + "\n");
  EXPECT_EQ(state.symbolCount, 0);
}

// The handler can stop the scan: no further candidates, no further marks.
TEST(GlyphcutSeparate, StoppedScanEndsItsLine) {
  RunState state = mapState(100, 100);
  fill(state, {10, 10, 20, 20});
  fill(state, {60, 10, 20, 20});
  int calls = 0;
  // Starts as true so that the false expected below has to come from the scan; the tests expecting
  // success start from false for the same reason.
  bool completed = true;
  const std::string out = captureStdout([&] {
    completed = glyphcut::scanSymbols(state, [&](RunState&, const Candidate&) {
      ++calls;
      return false;
    });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(calls, 1);
  // A 100-column page yields 25 marks, one for every four columns. The first square stops the scan
  // in column 10, when two groups of four are complete. The line end is printed all the same.
  EXPECT_EQ(out, std::string(2, '*') + "\n") << "marks of columns 0 .. 9 only";
}

// The outline of each box on a page of random bytes: exactly the pixels that
// imageSetColor paints with ColorF{1, 0, 0} change, to the same bytes; boxes
// that overlap the ones drawn before leave the same page as drawn one by one.
TEST(GlyphcutSeparate, BoxOutlineAgreesWithSetColor) {
  // The boxes include degenerate ones, where first and last row or column coincide and pixels are
  // painted more than once, and ones touching the last column 46 and last row 38, where a step too
  // far would leave the row or the image.
  const std::vector<std::pair<const char*, SymbolBox>> boxes = {
      {"one pixel", {5, 6, 5, 6}},
      {"one column", {9, 2, 9, 30}},
      {"one row", {1, 17, 40, 17}},
      {"whole page", {0, 0, 46, 38}},
      {"corner of the page", {30, 25, 46, 38}},
      {"overlapping the one before", {20, 10, 35, 30}},
  };
  ImagePtr reference = imageNew(47, 39);
  std::uint32_t seed = 99;
  for (std::uint8_t& byte : reference->buf) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  RunState state;
  state.resultImage = std::make_unique<Image>(*reference);
  // Neither image is restored between boxes, so each comparison also covers all outlines drawn so
  // far.
  for (const auto& [name, b] : boxes) {
    SCOPED_TRACE(name);
    for (int x = b.minX; x <= b.maxX; ++x) {
      imageSetColor(*reference, x, b.minY, ColorF{1.0f, 0.0f, 0.0f});
      imageSetColor(*reference, x, b.maxY, ColorF{1.0f, 0.0f, 0.0f});
    }
    for (int y = b.minY; y <= b.maxY; ++y) {
      imageSetColor(*reference, b.minX, y, ColorF{1.0f, 0.0f, 0.0f});
      imageSetColor(*reference, b.maxX, y, ColorF{1.0f, 0.0f, 0.0f});
    }
    // drawSymbolBox() takes its rectangle from state.box, not from an argument.
    state.box = b;
    glyphcut::drawSymbolBox(state);
    EXPECT_EQ(state.resultImage->buf, reference->buf);
  }
}

// With a network, separation holds recognitions back and prints them in
// groups. What it prints, and when the scan stops, must be byte for byte what
// recognising every symbol at once prints: the lines of all symbols in order,
// every mark where it falls between them, and after a failed sample file the
// lines of the symbols before it, the line end and the report.
TEST(GlyphcutSeparate, GroupedRecognitionPrintsWhatImmediateRecognitionPrints) {
  struct Case {
    const char* name;
    int failedSample;  // the sample file that cannot be put in place (a folder at its name); 0: none
  };
  // The case names put a whole group at 32 symbols. Failures at 32, 33 and 35 then hit the last
  // place of a group, the first of the next and a partly filled one. Without a failure, the 40
  // symbols leave 8 for a final short group.
  const std::vector<Case> cases = {
      {.name = "every sample written", .failedSample = 0},
      {.name = "sample 35 cannot be written", .failedSample = 35},
      {.name = "sample 32 cannot be written", .failedSample = 32},
      {.name = "sample 33 cannot be written, one after a whole group", .failedSample = 33},
      {.name = "sample 1 cannot be written", .failedSample = 1},
  };
  const int w = 700, h = 100;  // a mark every 24 columns
  static const int kSizes[] = {glyphcut::kInputCount, 12, 10};
  NetPtr network;
  // A fixed seed gives the same weights in each run. Both states later receive copies of this one
  // network, so evaluating in one cannot disturb the other.
  randSeed(7);
  ASSERT_EQ(netCreate(network, 3, kSizes), kNetOk);
  ASSERT_EQ(netRandomize(network.get()), kNetOk);

  // 40 squares in two rows, 14 empty columns and 30 empty rows apart, on a
  // page whose grey levels vary from pixel to pixel.
  const auto makeState = [&](const std::filesystem::path& folder) {
    RunState state = mapState(w, h);
    state.pageImage = imageNew(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        imageSetGray(*state.pageImage, x, y, static_cast<float>((x * 7 + y * 13) % 256) / 255.0f);
    state.resultImage = std::make_unique<Image>(*state.pageImage);
    // The lower squares start 0, 1 or 2 columns after the upper ones, so recognitions fall at
    // varying places between the marks. The gap between lower squares shrinks to 12 columns at
    // worst, still enough to keep them apart. Scan order is upper then lower for each k, giving
    // the numbers 2k + 1 and 2k + 2.
    for (int k = 0; k < 20; ++k) {
      fill(state, {14 + 34 * k, 5, 20, 20});
      fill(state, {14 + 34 * k + (k % 3), 55, 20, 20});
    }
    state.sampleDir = (folder / "").string();
    state.symbolName = "g";
    state.network = std::make_unique<NeuralNet>(*network);
    return state;
  };
  // Every accepted symbol drawn, sampled and recognised before the next one.
  std::vector<glyphcut::SymbolReading> readings;
  // The reference for output and order. The count goes up before the sample is written, so a
  // failed symbol has been counted and outlined; it adds no reading because the handler returns
  // first.
  const auto immediately = [&readings](RunState& s, const Candidate& c) {
    if (!c.accepted) return true;
    ++s.symbolCount;
    glyphcut::drawSymbolBox(s);
    const glyphcut::SymbolGrid grid =
        glyphcut::symbolGrid(s, c.box.minX, c.box.minY, c.box.maxX, c.box.maxY);
    if (!glyphcut::writeSampleFile(s, grid)) return false;
    const glyphcut::InputVector input = glyphcut::inputVector(grid);
    netEvaluate(s.network.get(), glyphcut::kInputCount, input.data());
    const int symbol = netPrintOutputs(s.network.get());
    std::printf("Simbolo:%d  Numero: %d\n\n", symbol, s.symbolCount);
    // Layer 2 is the last of the three, the one with 10 outputs. The values are read right after
    // this evaluation, before the next symbol overwrites them.
    readings.push_back(glyphcut::readOutputs(s.network->outputs[2]));
    return true;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("grouped"), reference("immediate");
    // A folder with the name of the sample file makes putting that file in place fail. Both
    // directories need it, so that both runs stop at the same symbol.
    if (c.failedSample > 0) {
      const std::string file = "g_" + std::to_string(c.failedSample) + ".tga";
      std::filesystem::create_directory(dir.path / file);
      std::filesystem::create_directory(reference.path / file);
    }
    RunState grouped = makeState(dir.path);
    RunState plain = makeState(reference.path);
    // The failure report is held against its place after the bar's line end:
    // both streams into one.
    grouped.err = stdout;

    bool completed = false;
    const std::string out = captureStdout([&] { completed = glyphcut::separateSymbols(grouped); });
    std::string want = captureStdout([&] {
      if (!glyphcut::scanSymbols(plain, immediately))
        glyphcut::reportedWrite(stdout, glyphcut::sampleFileName(plain), plain.sampleWrite);
    });
    // The failure report names the folder, which differs between the two.
    const std::string referenceFolder = plain.sampleDir;
    // Without a failure the folder name does not occur in the output, find() gives npos and the
    // text stays as it is.
    if (const std::size_t at = want.find(referenceFolder); at != std::string::npos)
      want.replace(at, referenceFolder.size(), grouped.sampleDir);

    EXPECT_EQ(completed, c.failedSample == 0);
    // The failed symbol is included in the count, while the number of complete samples is one
    // lower: with sample 35 failing, 35 are counted and 34 written.
    EXPECT_EQ(grouped.symbolCount, c.failedSample == 0 ? 40 : c.failedSample);
    EXPECT_EQ(out, want);
    EXPECT_EQ(grouped.resultImage->buf, plain.resultImage->buf);
    const int written = c.failedSample == 0 ? 40 : c.failedSample - 1;
    for (int n = 1; n <= written; ++n) {
      const std::string file = "g_" + std::to_string(n) + ".tga";
      ASSERT_EQ(testsupport::readBytes(dir.path / file),
                testsupport::readBytes(reference.path / file))
          << file;
    }
    // The records hold the same readings; a symbol whose sample failed has
    // its record but no reading.
    ASSERT_EQ(readings.size(), static_cast<std::size_t>(written));
    ASSERT_EQ(grouped.symbols.size(),
              static_cast<std::size_t>(c.failedSample == 0 ? 40 : c.failedSample));
    for (int n = 1; n <= written; ++n) {
      const auto& reading = grouped.symbols[static_cast<std::size_t>(n) - 1].reading;
      ASSERT_TRUE(reading.has_value()) << n;
      EXPECT_EQ(reading->digit, readings[static_cast<std::size_t>(n) - 1].digit) << n;
      EXPECT_EQ(reading->output, readings[static_cast<std::size_t>(n) - 1].output) << n;
      EXPECT_EQ(reading->second, readings[static_cast<std::size_t>(n) - 1].second) << n;
    }
    // The record for the failed symbol is the last one, as the scan stops there.
    if (c.failedSample > 0) {
      EXPECT_FALSE(grouped.symbols.back().reading.has_value());
    }
    // readings is shared by all cases through the capture in immediately; without this the next
    // case would compare against the readings of the previous one.
    readings.clear();
    // Marks do fall between recognition lines here.
    if (written > 2) {
      EXPECT_NE(want.find("\n\n* "), std::string::npos);
    }
  }
}

}  // namespace
