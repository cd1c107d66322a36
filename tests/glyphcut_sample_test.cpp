// Sampling: the 20 x 20 grid over a symbol's box, the sample file's bytes and
// name, and the colour crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "sample_rows_simd.h"
#include "simd_test_support.h"
#include "test_support.h"

namespace {

using glyphcut::RunState;
using testsupport::readBytes;
using testsupport::TempDir;

void setGray(Image& image, int x, int y, int level) {
  std::uint8_t* p = image.buf.data() + pixelOffset(image, x, y);
  p[0] = p[1] = p[2] = static_cast<std::uint8_t>(level);
}

// A run state over a page of width x height, every pixel gray `level`,
// writing its samples into `dir`.
RunState pageState(int width, int height, int level, const TempDir& dir) {
  RunState state;
  state.pageImage = imageNew(width, height);
  state.pageImage->buf.assign(state.pageImage->buf.size(), static_cast<std::uint8_t>(level));
  state.pageWidth = width;
  state.pageHeight = height;
  state.sampleDir = (dir.path / "").string();
  state.symbolName = std::string(1, 's');
  state.symbolCount = 1;
  return state;
}

// The bytes of a 20 x 20 gray sample file; gray[cx][cy] is pixel (cx, cy).
std::vector<std::uint8_t> sampleFileBytes(const std::vector<std::vector<int>>& gray) {
  std::vector<std::uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 20, 0, 24, 0};
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const auto level = static_cast<std::uint8_t>(gray[x][y]);
      bytes.insert(bytes.end(), {level, level, level});
    }
  }
  return bytes;
}

std::vector<std::vector<int>> uniformGray(int level) {
  return std::vector<std::vector<int>>(20, std::vector<int>(20, level));
}

// The sample file of the box, as the program writes it.
std::vector<std::uint8_t> writeAndRead(RunState& state, int minX, int minY, int maxX, int maxY) {
  EXPECT_TRUE(
      glyphcut::writeSampleFile(state, glyphcut::symbolGrid(state, minX, minY, maxX, maxY)));
  return readBytes(glyphcut::sampleFileName(state));
}

// The gray levels whose single-precision intensity lies just below level / 255.
int grayAfterSampling(int level) {
  const bool oneLower = level >= 173 && level <= 253 && (level - 173) % 8 == 0;
  return oneLower ? level - 1 : level;
}

// Box 20 x 20: cell (cx, cy) is page pixel (minX + cx, minY + cy); every gray
// level comes back, except eleven that come out one lower.
TEST(GlyphcutSample, Box20CopiesThePixels) {
  TempDir dir("sample20");
  RunState state = pageState(40, 30, 0, dir);
  const int minX = 7, minY = 4;
  std::vector<std::vector<int>> expected = uniformGray(0);
  for (int cx = 0; cx < 20; ++cx) {
    for (int cy = 0; cy < 20; ++cy) {
      const int level = (cx + 20 * cy) % 256;
      setGray(*state.pageImage, minX + cx, minY + cy, level);
      expected[cx][cy] = grayAfterSampling(level);
    }
  }
  EXPECT_EQ(writeAndRead(state, minX, minY, minX + 20, minY + 20), sampleFileBytes(expected));
}

// Box 10 wide, 20 high: column k goes to cell 2k, the odd cells stay white.
TEST(GlyphcutSample, Box10LeavesOddCellsWhite) {
  TempDir dir("sample10");
  RunState state = pageState(30, 30, 0, dir);
  const int minX = 3, minY = 2;
  std::vector<std::vector<int>> expected = uniformGray(255);
  for (int k = 0; k < 10; ++k) {
    for (int cy = 0; cy < 20; ++cy) {
      const int level = 10 + 7 * k + 3 * cy;
      setGray(*state.pageImage, minX + k, minY + cy, level);
      expected[2 * k][cy] = grayAfterSampling(level);
    }
  }
  EXPECT_EQ(writeAndRead(state, minX, minY, minX + 10, minY + 20), sampleFileBytes(expected));

  const glyphcut::SymbolGrid grid = glyphcut::symbolGrid(state, minX, minY, minX + 10, minY + 20);
  for (int cx = 1; cx < 20; cx += 2)
    for (int cy = 0; cy < 20; ++cy) EXPECT_EQ(grid.means[cx][cy], 1.0f) << cx << "," << cy;
}

// Box 40 wide, 20 high: cell 0 takes the first column, the others two
// columns each, and the fortieth column is dropped.
TEST(GlyphcutSample, Box40DropsItsFortiethColumn) {
  TempDir dir("sample40");
  RunState state = pageState(50, 25, 0, dir);
  const int minX = 4, minY = 3, maxX = minX + 40, maxY = minY + 20;
  for (int k = 0; k < 41; ++k)
    for (int cy = 0; cy < 21; ++cy) setGray(*state.pageImage, minX + k, minY + cy, 5 * k + cy);
  std::vector<std::vector<int>> expected = uniformGray(0);
  for (int cy = 0; cy < 20; ++cy) {
    expected[0][cy] = valueToByte(imageIntensity(*state.pageImage, minX, minY + cy));
    for (int c = 1; c < 20; ++c) {
      const float a = imageIntensity(*state.pageImage, minX + 2 * c - 1, minY + cy);
      const float b = imageIntensity(*state.pageImage, minX + 2 * c, minY + cy);
      expected[c][cy] = valueToByte((a + b) / 2.0f);
    }
  }
  const std::vector<std::uint8_t> bytes = writeAndRead(state, minX, minY, maxX, maxY);
  EXPECT_EQ(bytes, sampleFileBytes(expected));
  for (int cy = 0; cy < 21; ++cy) setGray(*state.pageImage, maxX - 1, minY + cy, 255);
  EXPECT_EQ(writeAndRead(state, minX, minY, maxX, maxY), bytes) << "column maxX - 1 is dropped";
}

// A dark line on a white page lands in the cell that repeated single-precision
// addition of the step gives (12), not the exactly computed one (13).
TEST(GlyphcutSample, RunningCoordinatesAddTheStep) {
  struct Case {
    const char* name;
    bool alongX;
  };
  for (const Case& c :
       {Case{"column 15 of a box 24 wide", true}, Case{"row 15 of a box 24 high", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir("running");
    RunState state = pageState(40, 40, 255, dir);
    const int minX = 5, minY = 6;
    const int maxX = minX + (c.alongX ? 24 : 20), maxY = minY + (c.alongX ? 20 : 24);
    for (int k = 0; k < 20; ++k) {
      if (c.alongX)
        setGray(*state.pageImage, minX + 15, minY + k, 0);
      else
        setGray(*state.pageImage, minX + k, minY + 15, 0);
    }
    const glyphcut::SymbolGrid grid = glyphcut::symbolGrid(state, minX, minY, maxX, maxY);
    for (int k = 0; k < 20; ++k) {
      const float cell12 = c.alongX ? grid.means[12][k] : grid.means[k][12];
      const float cell13 = c.alongX ? grid.means[13][k] : grid.means[k][13];
      EXPECT_EQ(cell12, 0.5f) << k;  // lines 14 and 15
      EXPECT_EQ(cell13, 1.0f) << k;  // line 16 alone
    }
  }
}

struct BoxCase {
  const char* name;
  int minX, minY, maxX, maxY;
};

// The pixels of column maxX and row maxY never contribute.
TEST(GlyphcutSample, LastColumnAndRowChangeNothing) {
  const std::vector<BoxCase> cases = {
      {.name = "20 x 20", .minX = 2, .minY = 3, .maxX = 22, .maxY = 23},
      {.name = "33 x 27", .minX = 1, .minY = 0, .maxX = 34, .maxY = 27},
      {.name = "10 x 45", .minX = 0, .minY = 1, .maxX = 10, .maxY = 46},
      {.name = "63 x 41", .minX = 0, .minY = 0, .maxX = 63, .maxY = 41},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("lastline");
    RunState state = pageState(70, 50, 0, dir);
    for (int x = 0; x < 70; ++x)
      for (int y = 0; y < 50; ++y) setGray(*state.pageImage, x, y, (x * 13 + y * 29) % 256);
    const std::vector<std::uint8_t> before = writeAndRead(state, c.minX, c.minY, c.maxX, c.maxY);
    for (int y = c.minY; y <= c.maxY; ++y) setGray(*state.pageImage, c.maxX, y, 0);
    for (int x = c.minX; x <= c.maxX; ++x) setGray(*state.pageImage, x, c.maxY, 255);
    EXPECT_EQ(writeAndRead(state, c.minX, c.minY, c.maxX, c.maxY), before);
  }
}

// The grid as plainly formed: one walk down each column, every pixel's
// intensity and a weight of 1.0 added into its cell as the walk meets it.
glyphcut::SymbolGrid plainGrid(const Image& page, int minX, int minY, int maxX, int maxY) {
  const float stepX = 20.0f / static_cast<float>(maxX - minX);
  const float stepY = 20.0f / static_cast<float>(maxY - minY);
  const auto cell = [](float coordinate) {
    return std::min(static_cast<int>(static_cast<double>(coordinate) + 0.5), 20);
  };
  float sums[21][21] = {};
  float weights[21][21] = {};
  float cellX = 0.0f;
  for (int x = minX; x < maxX; ++x) {
    float cellY = 0.0f;
    for (int y = minY; y < maxY; ++y) {
      sums[cell(cellX)][cell(cellY)] += imageIntensity(page, x, y);
      weights[cell(cellX)][cell(cellY)] += 1.0f;
      cellY += stepY;
    }
    cellX += stepX;
  }
  glyphcut::SymbolGrid grid;
  for (int cx = 0; cx < 20; ++cx)
    for (int cy = 0; cy < 20; ++cy)
      grid.means[cx][cy] = weights[cx][cy] == 0.0f ? 1.0f : sums[cx][cy] / weights[cx][cy];
  return grid;
}

class GlyphcutSampleKernel : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(GlyphcutSampleKernel);

// Random colour pages and boxes of every shape, from one pixel to larger than
// the page's cells, on every instruction set: every mean bit for bit as the
// plain walk forms it. Boxes at the page's edges, short and wide ones (one
// row of slots per column, many columns), and ones taller than a band holds
// for several columns (the band is split) or even for one (a buffer of their own).
TEST_P(GlyphcutSampleKernel, GridAgreesBitForBitWithPlainWalk) {
  struct Case {
    const char* name;
    int pageWidth, pageHeight;
    int minWidth, maxWidth, minHeight, maxHeight;  // box sizes are drawn from these ranges
    bool atEdges;                                  // every box touches a corner of the page
    int boxes;
  };
  const std::vector<Case> cases = {
      {.name = "small boxes, most cells empty",
       .pageWidth = 241,
       .pageHeight = 237,
       .minWidth = 1,
       .maxWidth = 19,
       .minHeight = 1,
       .maxHeight = 19,
       .atEdges = false,
       .boxes = 300},
      {.name = "boxes around the grid size",
       .pageWidth = 241,
       .pageHeight = 237,
       .minWidth = 1,
       .maxWidth = 45,
       .minHeight = 1,
       .maxHeight = 45,
       .atEdges = false,
       .boxes = 300},
      {.name = "wide and tall boxes",
       .pageWidth = 241,
       .pageHeight = 237,
       .minWidth = 1,
       .maxWidth = 230,
       .minHeight = 1,
       .maxHeight = 230,
       .atEdges = false,
       .boxes = 60},
      {.name = "boxes at the page's corners",
       .pageWidth = 241,
       .pageHeight = 237,
       .minWidth = 1,
       .maxWidth = 241,
       .minHeight = 1,
       .maxHeight = 237,
       .atEdges = true,
       .boxes = 80},
      {.name = "short and wide",
       .pageWidth = 700,
       .pageHeight = 12,
       .minWidth = 100,
       .maxWidth = 700,
       .minHeight = 1,
       .maxHeight = 12,
       .atEdges = false,
       .boxes = 40},
      {.name = "tall and narrow, several bands",
       .pageWidth = 60,
       .pageHeight = 1300,
       .minWidth = 1,
       .maxWidth = 60,
       .minHeight = 400,
       .maxHeight = 1300,
       .atEdges = false,
       .boxes = 20},
      {.name = "taller than a band holds",
       .pageWidth = 9,
       .pageHeight = 8500,
       .minWidth = 1,
       .maxWidth = 9,
       .minHeight = 8300,
       .maxHeight = 8500,
       .atEdges = false,
       .boxes = 4},
  };
  std::uint32_t seed = 4242;
  const auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (const Case& c : cases) {
    TempDir dir("plainwalk");
    RunState state = pageState(c.pageWidth, c.pageHeight, 0, dir);
    for (std::uint8_t& byte : state.pageImage->buf) byte = static_cast<std::uint8_t>(next(256));
    GrayRaster intensities{.width = c.pageWidth, .height = c.pageHeight, .values = {}};
    for (int x = 0; x < c.pageWidth; ++x)
      for (int y = 0; y < c.pageHeight; ++y)
        intensities.values.push_back(imageIntensity(*state.pageImage, x, y));
    int mismatches = 0, plainMismatches = 0;
    std::string first;
    for (int b = 0; b < c.boxes; ++b) {
      const int width = c.minWidth + next(c.maxWidth - c.minWidth + 1);
      const int height = c.minHeight + next(c.maxHeight - c.minHeight + 1);
      int minX = next(c.pageWidth - width + 1), minY = next(c.pageHeight - height + 1);
      if (c.atEdges) {
        minX = b % 2 == 0 ? 0 : c.pageWidth - width;
        minY = b % 4 < 2 ? 0 : c.pageHeight - height;
      }
      const glyphcut::SymbolGrid got =
          glyphcut::symbolGrid(state, minX, minY, minX + width, minY + height);
      const glyphcut::SymbolGrid want =
          plainGrid(*state.pageImage, minX, minY, minX + width, minY + height);
      // The image store's plain grid over the page's intensities is the same walk.
      const SampleGridMeans shared = sampleGridMeans(
          intensities, {.x0 = minX, .y0 = minY, .width = width, .height = height});
      if (std::memcmp(&shared, &want, sizeof shared) != 0) ++plainMismatches;
      if (std::memcmp(&got, &want, sizeof got) == 0) continue;
      if (mismatches++ == 0)
        first = std::to_string(width) + " x " + std::to_string(height) + " at " +
                std::to_string(minX) + ", " + std::to_string(minY);
    }
    EXPECT_EQ(mismatches, 0) << c.name << ": first at the box " << first;
    EXPECT_EQ(plainMismatches, 0) << c.name;
  }
}

// At "aspect" the grid is laid over the square around the box, the box's own
// pixels in it and paper around them, even where the square reaches past the
// page or over ink beside the box.
TEST(GlyphcutSample, AspectLaysTheGridOverTheSquareAroundTheBox) {
  TempDir dir("aspect");
  RunState state = pageState(30, 60, 0, dir);  // all ink: the square's sides would be ink too
  state.sampleShape = SampleShape::aspect;
  const glyphcut::SymbolGrid grid = glyphcut::symbolGrid(state, 0, 0, 10, 40);
  // The box's 10 columns become cells 8 .. 12 of 20 (the square is 40 wide,
  // from x = -15): paper beside them, ink within.
  for (int cx = 0; cx < 20; ++cx) {
    SCOPED_TRACE(cx);
    const float expected = cx >= 8 && cx <= 12 ? 0.0f : 1.0f;
    for (int cy = 0; cy < 20; ++cy) EXPECT_EQ(grid.means[cx][cy], expected) << cy;
  }
}

TEST(SampleGrid, SquareRegionGrowsTheShorterSideAboutTheCentre) {
  struct Case {
    const char* name;
    GridRegion box, square;
  };
  const Case cases[] = {
      {.name = "square", .box = {.x0 = 3, .y0 = 4, .width = 7, .height = 7},
       .square = {.x0 = 3, .y0 = 4, .width = 7, .height = 7}},
      {.name = "tall, even difference", .box = {.x0 = 10, .y0 = 0, .width = 4, .height = 10},
       .square = {.x0 = 7, .y0 = 0, .width = 10, .height = 10}},
      {.name = "tall, odd difference", .box = {.x0 = 10, .y0 = 0, .width = 5, .height = 10},
       .square = {.x0 = 8, .y0 = 0, .width = 10, .height = 10}},
      {.name = "wide", .box = {.x0 = 0, .y0 = 2, .width = 30, .height = 6},
       .square = {.x0 = 0, .y0 = -10, .width = 30, .height = 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GridRegion got = squareRegion(c.box);
    EXPECT_EQ(got.x0, c.square.x0);
    EXPECT_EQ(got.y0, c.square.y0);
    EXPECT_EQ(got.width, c.square.width);
    EXPECT_EQ(got.height, c.square.height);
    const GridRegion shaped = shapedRegion(c.box, SampleShape::box);
    EXPECT_EQ(shaped.width, c.box.width);
    EXPECT_EQ(shaped.x0, c.box.x0);
  }
}

TEST(SampleGrid, ShapeNames) {
  EXPECT_EQ(parseSampleShape("box"), SampleShape::box);
  EXPECT_EQ(parseSampleShape("aspect"), SampleShape::aspect);
  for (const char* other : {"", "Box", "aspect ", "square"}) EXPECT_FALSE(parseSampleShape(other));
  EXPECT_EQ(sampleShapeName(SampleShape::aspect), "aspect");
  EXPECT_EQ(sampleShapeName(SampleShape::box), "box");
}

// The row kernel against pixelIntensity: rows of every length up to several
// vectors (every tail, and rows shorter than one vector), at every offset of
// the output, and every one of the 2^24 colours. No float after the row may change.
TEST_P(GlyphcutSampleKernel, RowIntensitiesAsPixelIntensity) {
  constexpr int kGuard = 32;
  std::mt19937 random(17);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int count = 0; count <= 100; ++count) {
    SCOPED_TRACE(std::to_string(count) + " pixels");
    std::vector<std::uint8_t> pixels(3 * static_cast<std::size_t>(count));
    for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(byte(random));
    std::vector<float> got(static_cast<std::size_t>(count) + kGuard, -7.0f);
    std::vector<float> want = got;
    for (int c = 0; c < count; ++c) want[c] = pixelIntensity(pixels.data() + 3 * c);
    glyphcut::rowIntensities(pixels.data(), count, got.data());
    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
  }
  // Every colour once: rows of 4096 pixels, red and green running through all
  // their values, blue one per row.
  std::vector<std::uint8_t> row(3 * 256 * 16);
  std::vector<float> got(256 * 16), want(256 * 16);
  int mismatches = 0;
  for (int b = 0; b < 256; ++b) {
    for (int g0 = 0; g0 < 256; g0 += 16) {
      for (int i = 0; i < 256 * 16; ++i) {
        row[3 * i] = static_cast<std::uint8_t>(i % 256);
        row[3 * i + 1] = static_cast<std::uint8_t>(g0 + i / 256);
        row[3 * i + 2] = static_cast<std::uint8_t>(b);
        want[i] = pixelIntensity(row.data() + 3 * i);
      }
      glyphcut::rowIntensities(row.data(), static_cast<int>(got.size()), got.data());
      if (std::memcmp(got.data(), want.data(), got.size() * sizeof(float)) != 0) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "rows of 4096 colours that differ";
}

TEST(GlyphcutSample, WhiteAreaGivesWhiteSample) {
  TempDir dir("white");
  RunState state = pageState(60, 60, 255, dir);
  EXPECT_EQ(writeAndRead(state, 3, 4, 50, 31), sampleFileBytes(uniformGray(255)));
}

// Distinct channels: the grid uses the mean of the three, in the page's own order.
TEST(GlyphcutSample, ColourPixelsAverageTheirChannels) {
  TempDir dir("colour");
  RunState state = pageState(30, 30, 0, dir);
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 30; ++y) {
      std::uint8_t* p = state.pageImage->buf.data() + pixelOffset(*state.pageImage, x, y);
      p[0] = static_cast<std::uint8_t>(x * 8);
      p[1] = static_cast<std::uint8_t>(y * 8);
      p[2] = static_cast<std::uint8_t>(255 - x * 3);
    }
  }
  std::vector<std::vector<int>> expected = uniformGray(0);
  for (int cx = 0; cx < 20; ++cx)
    for (int cy = 0; cy < 20; ++cy)
      expected[cx][cy] = valueToByte(imageIntensity(*state.pageImage, 5 + cx, 2 + cy));
  EXPECT_EQ(writeAndRead(state, 5, 2, 25, 22), sampleFileBytes(expected));
}

TEST(GlyphcutSample, SampleFileName) {
  struct Case {
    const char* name;
    std::string sampleDir, symbolName;
    int count;
    std::string file;
  };
  const std::string longName(300, 'n');
  const std::vector<Case> cases = {
      {.name = "symbol 7, number 3",
       .sampleDir = "Teste/",
       .symbolName = "7",
       .count = 3,
       .file = "Teste/7_3.tga"},
      {.name = "folder path kept",
       .sampleDir = "/tmp/a b/Teste/",
       .symbolName = "x",
       .count = 12,
       .file = "/tmp/a b/Teste/x_12.tga"},
      {.name = "long name not cut",
       .sampleDir = "Teste/",
       .symbolName = longName,
       .count = 1,
       .file = "Teste/" + longName + "_1.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.sampleDir = c.sampleDir;
    state.symbolName = c.symbolName;
    state.symbolCount = c.count;
    EXPECT_EQ(glyphcut::sampleFileName(state), c.file);
  }
}

// A full disk: the sample write reports failure instead of success, and no
// part of the file stays; the next sample, with room, is written.
TEST(GlyphcutSample, FailedWriteIsReported) {
  TempDir dir("full");
  RunState state = pageState(30, 30, 255, dir);
  const glyphcut::SymbolGrid grid = glyphcut::symbolGrid(state, 0, 0, 20, 20);
  {
    const testsupport::FileSizeLimit full(1000, false);  // a sample file takes 1218 bytes
    EXPECT_FALSE(glyphcut::writeSampleFile(state, grid));
  }
  EXPECT_EQ(state.sampleWrite.outcome, WriteOutcome::incomplete);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  state.symbolCount = 2;
  EXPECT_TRUE(glyphcut::writeSampleFile(state, grid));
  EXPECT_EQ(std::filesystem::file_size(dir / "s_2.tga"), 1218u);
}

}  // namespace
