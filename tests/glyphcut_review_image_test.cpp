// The review picture: where the labels go (never over another box or label,
// at least 10 pixels of text, sized by the line), what the picture shows,
// its PNG file, and where the pictures of a run go.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "label_font.h"
#include "review_image.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using glyphcut::PageResults;
using glyphcut::PixelRect;
using glyphcut::ResultSymbol;
using glyphcut::ReviewLabel;
using glyphcut::SymbolReading;

// Rectangles are half-open: a rectangle at x 10 of width 20 covers columns 10 to 29, so one that
// starts at x 30 touches it without overlapping. The strict comparisons let a label rest directly
// on a box.
bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Edges may coincide, so a rectangle counts as within itself and a label may touch the border of
// the picture.
bool within(const PixelRect& inner, const PixelRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

PixelRect boxOf(const ResultSymbol& s) {
  return {.x = s.x, .y = s.y, .width = s.width, .height = s.height};
}

// A page of lines of boxes: `columns` boxes of width x height per line,
// `gapX` and `gapY` pixels apart, the boxes' heights and tops varied a little
// by a fixed pattern.
PageResults gridPage(int lines, int columns, int width, int height, int gapX, int gapY) {
  PageResults page;
  // One slot of width + gapX for each box, plus one more gapX so that there is a margin on both
  // sides. The sideways shift of the boxes is not reserved here, so the real gap between
  // neighbours runs from gapX - 2 to gapX + 4.
  page.width = columns * (width + gapX) + gapX;
  // The 4 extra rows take up the downward shift of 0 to 3 pixels given to the tops, so the boxes
  // of one line stay clear of the next line by more than gapY.
  page.height = lines * (height + 4 + gapY) + gapY;
  int number = 0;
  for (int l = 0; l < lines; ++l) {
    std::string digits;
    for (int c = 0; c < columns; ++c) {
      ResultSymbol s;
      s.number = ++number;
      s.line = l + 1;
      s.position = c + 1;
      s.x = gapX + c * (width + gapX) + (number * 7) % 3;
      s.y = gapY + l * (height + 4 + gapY) + (number * 5) % 4;
      s.width = width - (number * 3) % 4;
      s.height = height - (number * 11) % 5;
      // The digit is the last digit of the symbol's number, which lets expectLabelsPlacedWell work
      // out the label text from the number alone: symbol 13 reads as 3 and is labelled "3 #13".
      s.reading =
          SymbolReading{.digit = number % 10, .output = 0.9f, .second = 1, .secondOutput = 0.1f};
      s.doubtful = number % 7 == 0;
      digits.push_back(static_cast<char>('0' + number % 10));
      page.symbols.push_back(s);
    }
    page.lines.push_back(digits);
  }
  return page;
}

// The lower median of the box heights of a line.
int lineMedian(const PageResults& page, int line) {
  std::vector<int> heights;
  for (const ResultSymbol& s : page.symbols)
    if (s.line == line) heights.push_back(s.height);
  std::sort(heights.begin(), heights.end());
  // With an even count this takes the lower of the two middle values: 95, 8, 92, 91 sort to 8, 91,
  // 92, 95 and index 3 / 2 = 1 gives 91. The line must have at least one box, because size() - 1
  // would wrap round on an empty list; the caller passes the line of an existing symbol.
  return heights[(heights.size() - 1) / 2];
}

// The properties every placement must have: a label lies in the picture,
// covers no box but its own, covers no other label, and has text at least 10 pixels high, at most
// of the scale its line asks for.
void expectLabelsPlacedWell(const PageResults& page, const std::vector<ReviewLabel>& labels) {
  // Labels and symbols are paired by index from here on, so the sizes must match first. A failed
  // ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(labels.size(), page.symbols.size());
  const PixelRect picture{.x = 0, .y = 0, .width = page.width, .height = page.height};
  // Bad rectangles and pairs are counted and compared with zero once at the end, so a broken
  // placement gives one failure instead of one for each pair.
  int faults = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const ReviewLabel& label = labels[i];
    const ResultSymbol& s = page.symbols[i];
    EXPECT_GE(glyphcut::kGlyphRows * label.scale, 10);
    // This is an upper bound, since a label may be drawn smaller to fit. For boxes about 130
    // pixels high the limit is 130 / 30 = 4, and for lines under 30 pixels the max keeps it at 1.
    EXPECT_LE(label.scale, std::max(1, lineMedian(page, s.line) / 30));
    EXPECT_EQ(label.text, std::to_string(s.number % 10) + " #" + std::to_string(s.number));
    // Scale and text are required even of a label that found no place; its rectangle is not looked
    // at, here or when other labels are compared with it.
    if (!label.placed) continue;
    const PixelRect& r = label.rect;
    // The rectangle is the text plus a margin of one font pixel on each side, and the margin grows
    // with the scale: at scale 2 it is 2 picture pixels wide.
    EXPECT_EQ(r.height, (glyphcut::kGlyphRows + 2) * label.scale);
    EXPECT_EQ(r.width, (glyphcut::labelColumns(label.text) + 2) * label.scale);
    if (!within(r, picture)) ++faults;
    for (std::size_t j = 0; j < labels.size(); ++j) {
      // Skipping the label's own index is what allows it to lie over its own box, as it may have
      // to when lines are close together.
      if (j == i) continue;
      if (overlaps(r, boxOf(page.symbols[j]))) ++faults;
      if (labels[j].placed && overlaps(r, labels[j].rect)) ++faults;
    }
  }
  EXPECT_EQ(faults, 0);
}

int placedCount(const std::vector<ReviewLabel>& labels) {
  return static_cast<int>(
      std::count_if(labels.begin(), labels.end(), [](const ReviewLabel& l) { return l.placed; }));
}

TEST(GlyphcutReviewLabels, NeverCoverAnotherBoxOrLabel) {
  struct Case {
    std::string name;
    PageResults page;
    // Without this minimum, a placement that gave up on every label would pass, because the
    // overlap checks skip labels that are not placed. The first two cases ask for all of their
    // labels (4 x 6 = 24 and 6 x 8 = 48); the crowded ones accept fewer, such as 40 of 50.
    int placedAtLeast;  // how many labels find a place at least
  };
  const std::vector<Case> cases = {
      {.name = "roomy page: every label",
       .page = gridPage(4, 6, 30, 40, 30, 30),
       .placedAtLeast = 24},
      {.name = "lines 3 pixels apart: over their boxes",
       .page = gridPage(6, 8, 30, 40, 22, 3),
       .placedAtLeast = 48},
      {.name = "boxes 1 pixel apart", .page = gridPage(5, 10, 30, 40, 1, 1), .placedAtLeast = 40},
      {.name = "small boxes, close: labels wider than a box and its gap",
       .page = gridPage(8, 12, 12, 14, 4, 6),
       .placedAtLeast = 12},
      {.name = "tall boxes close together: smaller labels",
       .page = gridPage(3, 5, 60, 130, 20, 12),
       .placedAtLeast = 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ReviewLabel> labels = glyphcut::placeLabels(c.page);
    expectLabelsPlacedWell(c.page, labels);
    EXPECT_GE(placedCount(labels), c.placedAtLeast);
  }
}

// Boxes placed at random, many of them overlapping, on pages of every
// density.
TEST(GlyphcutReviewLabels, NeverCoverAnotherBoxOnRandomLayouts) {
  // The fixed seed gives the same 20 layouts on each run, so a failing round can be repeated.
  // Adding or reordering calls of next changes all layouts that follow.
  std::uint32_t seed = 4242;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    // The lowest 8 bits are dropped because the low bits of such a generator repeat after short
    // cycles. The result lies in 0 to range - 1, and range must be positive.
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PageResults page;
    page.width = 200 + next(400);
    page.height = 150 + next(300);
    const int count = 5 + next(120);
    for (int n = 1; n <= count; ++n) {
      ResultSymbol s;
      s.number = n;
      s.line = 1 + next(4);
      s.width = 5 + next(50);
      s.height = 5 + next(80);
      // Size is drawn before position so that the box stays inside the page. The range stays
      // positive: the narrowest page is 200 wide and the widest box 54, and below, the lowest page
      // is 150 high and the tallest box 84.
      s.x = next(page.width - s.width);
      s.y = next(page.height - s.height);
      page.symbols.push_back(s);
    }
    // Groups the symbols by line, as on a page from gridPage. The sort need not keep the order
    // within a line, so the text check below uses the symbol's own number and not its index.
    std::sort(page.symbols.begin(), page.symbols.end(),
              [](const ResultSymbol& a, const ResultSymbol& b) { return a.line < b.line; });
    const std::vector<ReviewLabel> labels = glyphcut::placeLabels(page);
    ASSERT_EQ(labels.size(), page.symbols.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // These symbols are given no reading, so a question mark stands where the digit would be.
      EXPECT_EQ(labels[i].text, "? #" + std::to_string(page.symbols[i].number));
      if (!labels[i].placed) continue;
      for (std::size_t j = 0; j < labels.size(); ++j) {
        if (j == i) continue;
        EXPECT_FALSE(overlaps(labels[i].rect, boxOf(page.symbols[j]))) << i << " covers box " << j;
        if (!labels[j].placed) continue;
        EXPECT_FALSE(overlaps(labels[i].rect, labels[j].rect)) << i << ", " << j;
      }
    }
  }
}

TEST(GlyphcutReviewLabels, ScaleFollowsTheLinesMedianHeight) {
  struct Case {
    std::string name;
    std::vector<int> heights;  // of one line's boxes
    // The expected scale is the lower median divided by 30 in whole numbers, at least 1. Heights
    // 95, 8, 92, 91 have median 91 and give 3, where their mean of 71.5 would give 2; 40, 300, 41
    // have median 41 and give 1, where the mean of 127 would give 4.
    int scale;
  };
  const std::vector<Case> cases = {
      {.name = "small digits: the 10-pixel font", .heights = {12, 14, 13}, .scale = 1},
      {.name = "59 pixels", .heights = {59, 59}, .scale = 1},
      {.name = "60 pixels", .heights = {60, 61, 59}, .scale = 2},
      {.name = "a hyphen-high mark does not shrink a tall line",
       .heights = {95, 8, 92, 91},
       .scale = 3},
      {.name = "one tall mark does not swell a line", .heights = {40, 300, 41}, .scale = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageResults page;
    page.width = 2000;
    page.height = 600;
    for (std::size_t i = 0; i < c.heights.size(); ++i) {
      ResultSymbol s;
      s.number = static_cast<int>(i) + 1;
      s.line = 1;
      s.position = s.number;
      // Boxes 50 wide start 200 pixels apart, with 200 free rows above them, so lack of room
      // cannot shrink or move a label and the scale depends on the heights alone.
      s.x = 20 + 200 * static_cast<int>(i);
      s.y = 200;
      s.width = 50;
      s.height = c.heights[i];
      page.symbols.push_back(s);
    }
    for (const ReviewLabel& label : glyphcut::placeLabels(page)) {
      EXPECT_EQ(label.scale, c.scale);
      EXPECT_TRUE(label.placed);
      EXPECT_EQ(label.rect.y + label.rect.height, 200) << "above its box";
    }
  }
}

// The font's glyphs are 5 columns by 10 rows of '#' and '.', no two alike.
TEST(GlyphcutReviewLabels, FontGlyphsAreWellFormed) {
  std::vector<std::string> seen;
  // Iterating over a std::string visits the 12 characters only; a bare literal would also yield
  // its terminating zero.
  for (const char c : std::string("0123456789?#")) {
    const glyphcut::Glyph* glyph = glyphcut::labelGlyph(c);
    ASSERT_NE(glyph, nullptr) << c;
    std::string all;
    for (const char* row : *glyph) {
      ASSERT_EQ(std::strlen(row), static_cast<std::size_t>(glyphcut::kGlyphColumns)) << c;
      EXPECT_EQ(std::strspn(row, "#."), std::strlen(row)) << c;
      // The rows are joined into one string so that whole glyphs are compared; two different
      // digits may well share single rows.
      all += row;
    }
    EXPECT_EQ(std::find(seen.begin(), seen.end(), all), seen.end()) << c << " repeats a glyph";
    seen.push_back(all);
  }
  // A space has no glyph, only an advance, so code that draws a label must handle the null
  // pointer.
  EXPECT_EQ(glyphcut::labelGlyph(' '), nullptr);
  EXPECT_EQ(glyphcut::labelGlyph('a'), nullptr);
  EXPECT_EQ(glyphcut::labelColumns("7 #23"),
            4 * glyphcut::kGlyphAdvance + glyphcut::kSpaceAdvance - 1);
}

// A result image 80 x 60: ink (green) in a patch, a red outline, other pixels
// of every colour and gray; row 0 of the image is the bottom row of the picture.
TEST(GlyphcutReviewPicture, ShowsInkBoxesAndLabelsUpright) {
  ImagePtr result = imageNew(80, 60);
  // Neighbouring bytes differ by 13 modulo 256, so no untouched pixel can be exactly (0, 255, 0)
  // or (255, 0, 0), the two colours that the expectation below takes as ink and outline.
  for (std::size_t i = 0; i < result->buf.size(); ++i)
    result->buf[i] = static_cast<std::uint8_t>(i * 13);
  const auto paint = [&](int x, int row, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = result->buf.data() + pixelOffset(*result, x, 59 - row);  // row from the top
    p[0] = r, p[1] = g, p[2] = b;
  };
  // Box of a sure reading: columns 10 .. 29, rows 20 .. 49 from the top;
  // a doubtful one at columns 50 .. 69.
  for (int row = 20; row < 50; ++row) {
    for (int x = 10; x < 30; ++x) {
      const bool edge = row == 20 || row == 49 || x == 10 || x == 29;
      if (edge)
        paint(x, row, 255, 0, 0);
      else if ((x + row) % 3 == 0)
        paint(x, row, 0, 255, 0);
      // The doubtful box is the same outline moved 40 columns to the right, but its inside is
      // solid ink, while the first box keeps page pixels between its ink.
      paint(x + 40, row, edge ? 255 : 0, edge ? 0 : 255, 0);
    }
  }
  PageResults page;
  page.width = 80;
  page.height = 60;
  page.symbols = {
      {.number = 1,
       .line = 1,
       .position = 1,
       .x = 10,
       .y = 20,
       .width = 20,
       .height = 30,
       .reading = SymbolReading{.digit = 7, .output = 0.9f, .second = 1, .secondOutput = 0.1f},
       .doubtful = false,
       .sample = ""},
      {.number = 2,
       .line = 1,
       .position = 2,
       .x = 50,
       .y = 20,
       .width = 20,
       .height = 30,
       .reading = std::nullopt,
       .doubtful = true,
       .sample = ""},
  };
  // The test places the labels itself and expects reviewPicture to arrive at the same rectangles
  // for the same page. Both boxes are 30 high, so the scale is 30 / 30 = 1 and one font pixel is
  // one picture pixel.
  const std::vector<ReviewLabel> labels = glyphcut::placeLabels(page);
  const PalettedImage picture = glyphcut::reviewPicture(*result, page);
  ASSERT_EQ(picture.width, 80);
  ASSERT_EQ(picture.height, 60);

  // Indices after the grays: ink, box, doubtful box, the paper under a label.
  constexpr int kInk = kGrayLevels, kBox = kGrayLevels + 1, kDoubtful = kGrayLevels + 2,
                kLabelPaper = kGrayLevels + 3;
  int wrong = 0;
  for (int row = 0; row < 60; ++row) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t* p = result->buf.data() + pixelOffset(*result, x, 59 - row);
      // The expected index is built in layers, each overriding the one before: gray, ink, outline,
      // label paper, label text. The order matters where a label lies over other content.
      int want = (p[0] + p[1] + p[2]) / kGraySumStep;  // the page's own gray
      if (p[0] == 0 && p[1] == 255 && p[2] == 0) want = kInk;
      // Both outlines are the same red in the result image; the picture must tell them apart by
      // the symbol's doubtful flag, which here means from column 50 on.
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) want = x >= 50 ? kDoubtful : kBox;
      for (std::size_t i = 0; i < labels.size(); ++i) {
        const PixelRect& r = labels[i].rect;
        if (!labels[i].placed || x < r.x || x >= r.x + r.width || row < r.y ||
            row >= r.y + r.height)
          continue;
        // The label's text from its font, scale 1, one pixel inside the margin.
        want = kLabelPaper;
        int column = r.x + 1;
        for (const char c : labels[i].text) {
          const glyphcut::Glyph* glyph = glyphcut::labelGlyph(c);
          if (glyph == nullptr) {
            column += glyphcut::kSpaceAdvance;
            continue;
          }
          // Position within the current glyph's cell; it may be negative or past the cell, so the
          // bounds are tested before the glyph is indexed.
          const int gx = x - column, gy = row - (r.y + 1);
          if (gx >= 0 && gx < glyphcut::kGlyphColumns && gy >= 0 && gy < glyphcut::kGlyphRows &&
              (*glyph)[gy][gx] == '#')
            want = i == 1 ? kDoubtful : kBox;
          column += glyphcut::kGlyphAdvance;
        }
      }
      wrong += palettedGet(picture, x, row) != want;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The comparison above skips labels that are not placed, so without this check a picture with no
  // labels at all could pass.
  ASSERT_TRUE(labels[0].placed && labels[1].placed);
  EXPECT_EQ(labels[0].text, "7 #1");
  EXPECT_EQ(labels[1].text, "? #2");
  EXPECT_EQ(labels[0].rect.y + labels[0].rect.height, 20) << "above the box";

  // The PNG file shows ink, boxes and labels in their colours, and every other
  // pixel as a gray within 3 of the mean of its channels.
  const std::vector<std::uint8_t> file = glyphcut::reviewPng(*result, page);
  png_image decoded;
  // libpng's simplified API requires the structure to be zeroed and its version set before reading
  // begins.
  std::memset(&decoded, 0, sizeof decoded);
  decoded.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, file.data(), file.size()));
  // Reading the header fills in the file's own format, so the wanted one is set afterwards, and
  // before the buffer is sized, because PNG_IMAGE_SIZE depends on it. RGB at 80 x 60 takes 14400
  // bytes.
  decoded.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(decoded));
  ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, rgb.data(), 0, nullptr));
  // Listed in the order of the indices after the grays: ink green, sure box red, doubtful box
  // blue, label paper white.
  const std::uint8_t colours[4][3] = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
  int wrongColours = 0, farGrays = 0;
  for (int row = 0; row < 60; ++row) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t* got = rgb.data() + (static_cast<std::size_t>(row) * 80 + x) * 3;
      const int index = palettedGet(picture, x, row);
      if (index >= kGrayLevels) {
        wrongColours += std::memcmp(got, colours[index - kGrayLevels], 3) != 0;
        continue;
      }
      const std::uint8_t* p = result->buf.data() + pixelOffset(*result, x, 59 - row);
      const double mean = (p[0] + p[1] + p[2]) / 3.0;
      farGrays += got[0] != got[1] || got[1] != got[2] || std::abs(got[0] - mean) > 3.0;
    }
  }
  EXPECT_EQ(wrongColours, 0);
  EXPECT_EQ(farGrays, 0);
}

// A single page takes the review name as it stands; several pages put one PNG each into the
// folder, named by the file name without its last extension, so "x.y.png" keeps "x.y".
TEST(GlyphcutReviewFiles, OnePageOrAFolderOfPages) {
  struct Case {
    std::string name, review;
    std::vector<std::string> pages, files;
  };
  // Names are given out in page order and a taken one gets a number. In the last case p.png takes
  // "p", p.tga becomes "p_2", and p_2.tga then finds its own stem taken and becomes "p_2_2".
  const std::vector<Case> cases = {
      {.name = "one page: the name itself",
       .review = "check.png",
       .pages = {"scans/p1.tga"},
       .files = {"check.png"}},
      {.name = "several: the stems in the folder",
       .review = "out",
       .pages = {"scans/p1.tga", "p2.jpg", "/abs/x.y.png"},
       .files = {"out/p1.png", "out/p2.png", "out/x.y.png"}},
      {.name = "folder named with its slash",
       .review = "out/",
       .pages = {"a.tga", "b.tga"},
       .files = {"out/a.png", "out/b.png"}},
      {.name = "the same stem twice",
       .review = "r",
       .pages = {"a/p.tga", "b/p.tga", "p.png"},
       .files = {"r/p.png", "r/p_2.png", "r/p_3.png"}},
      {.name = "a stem that another page's numbered stem has",
       .review = "r",
       .pages = {"p.png", "p.tga", "p_2.tga"},
       .files = {"r/p.png", "r/p_2.png", "r/p_2_2.png"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glyphcut::reviewFiles(c.review, c.pages), c.files) << c.name;
}

TEST(GlyphcutReviewFiles, NamesThatCannotTakeTheReview) {
  // Supplies a folder that exists for the case of two pages; "none" inside it is not created,
  // which makes the last case unusable.
  testsupport::TempDir dir("review");
  struct Case {
    std::string name, review;
    std::size_t pages;
    bool usable;
  };
  const std::vector<Case> cases = {
      {.name = "png name", .review = "r.png", .pages = 1, .usable = true},
      {.name = "PNG in capitals", .review = "R.PNG", .pages = 1, .usable = true},
      {.name = "other extension", .review = "r.tga", .pages = 1, .usable = false},
      {.name = "no extension", .review = "review", .pages = 1, .usable = false},
      {.name = "several pages, a folder", .review = dir.path.string(), .pages = 2, .usable = true},
      {.name = "several pages, no folder", .review = dir / "none", .pages = 3, .usable = false},
  };
  // An empty problem text means the name can be used, so emptiness is compared with the expected
  // flag and the wording is left open.
  for (const Case& c : cases)
    EXPECT_EQ(glyphcut::reviewPathProblem(c.review, c.pages).empty(), c.usable) << c.name;
}

}  // namespace
