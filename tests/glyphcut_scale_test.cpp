// The page's scale and the local threshold: the settings' values, the factor
// chosen for a digit height, resampling and boxes mapped back, the ink's
// components and specks, the local rule on every instruction set, and the
// joining of pieces and counting of digits in a wide box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "local_threshold_simd.h"
#include "simd_test_support.h"

namespace {

using glyphcut::RunState;
using glyphcut::SymbolBox;

// A run state over an ink map of `width` x `height` with ink at `pixels` (x, y).
RunState inkState(int width, int height, const std::vector<std::pair<int, int>>& pixels) {
  RunState state;
  state.pageWidth = width;
  state.pageHeight = height;
  EXPECT_TRUE(glyphcut::allocateInkMap(state));
  for (const auto& [x, y] : pixels) state.inkMap[static_cast<std::size_t>(x) * height + y] = 0xFF;
  return state;
}

TEST(GlyphcutScaleSetting, Values) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    glyphcut::ScaleMode mode;
    double factor;
  };
  const std::vector<Case> cases = {
      {.name = "auto",
       .text = "auto",
       .valid = true,
       .mode = glyphcut::ScaleMode::automatic,
       .factor = 1},
      {.name = "a whole factor",
       .text = "2",
       .valid = true,
       .mode = glyphcut::ScaleMode::fixed,
       .factor = 2},
      {.name = "a fraction",
       .text = "0.5",
       .valid = true,
       .mode = glyphcut::ScaleMode::fixed,
       .factor = 0.5},
      {.name = "the smallest",
       .text = "0.05",
       .valid = true,
       .mode = glyphcut::ScaleMode::fixed,
       .factor = 0.05},
      {.name = "the largest",
       .text = "8",
       .valid = true,
       .mode = glyphcut::ScaleMode::fixed,
       .factor = 8},
      {.name = "too small",
       .text = "0.04",
       .valid = false,
       .mode = glyphcut::ScaleMode::off,
       .factor = 1},
      {.name = "too large",
       .text = "8.5",
       .valid = false,
       .mode = glyphcut::ScaleMode::off,
       .factor = 1},
      {.name = "zero", .text = "0", .valid = false, .mode = glyphcut::ScaleMode::off, .factor = 1},
      {.name = "a sign",
       .text = "-2",
       .valid = false,
       .mode = glyphcut::ScaleMode::off,
       .factor = 1},
      {.name = "an exponent",
       .text = "1e0",
       .valid = false,
       .mode = glyphcut::ScaleMode::off,
       .factor = 1},
      {.name = "two points",
       .text = "1.2.3",
       .valid = false,
       .mode = glyphcut::ScaleMode::off,
       .factor = 1},
      {.name = "empty", .text = "", .valid = false, .mode = glyphcut::ScaleMode::off, .factor = 1},
      {.name = "upper case",
       .text = "AUTO",
       .valid = false,
       .mode = glyphcut::ScaleMode::off,
       .factor = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glyphcut::ScaleSetting s = glyphcut::parseScale(c.text);
    EXPECT_EQ(s.valid, c.valid);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_DOUBLE_EQ(s.factor, c.factor);
  }
  EXPECT_EQ(glyphcut::parseThreshold("local").mode, glyphcut::ThresholdMode::local);
}

TEST(GlyphcutScaleFactor, DigitHeights) {
  struct Case {
    const char* name;
    int height;
    double factor;
  };
  const std::vector<Case> cases = {
      {.name = "no ink", .height = 0, .factor = 1},
      {.name = "lowest in range", .height = 30, .factor = 1},
      {.name = "highest in range", .height = 70, .factor = 1},
      {.name = "twice the working height", .height = 80, .factor = 0.5},
      {.name = "near four times: a whole ratio", .height = 163, .factor = 0.25},
      {.name = "between ratios", .height = 100, .factor = 0.4},
      {.name = "small digits: enlarged", .height = 20, .factor = 2},
      {.name = "small, between ratios", .height = 16, .factor = 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(glyphcut::scaleFactorFor(c.height), c.factor);
  }
}

TEST(GlyphcutResample, HalvingAveragesBlocksAndBoxesMapBackToThePixelsCovered) {
  ImagePtr page = imageNew(5, 4);
  for (std::size_t i = 0; i < page->buf.size(); ++i)
    page->buf[i] = static_cast<std::uint8_t>(i * 7);
  ImagePtr half = glyphcut::resampleImage(*page, 0.5);
  ASSERT_EQ(half->width, 3);  // the last column is a block of its own
  ASSERT_EQ(half->height, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        int n = 0;
        for (int j = 2 * y; j < 2 * y + 2; ++j)
          for (int i = 2 * x; i < std::min(2 * x + 2, 5); ++i, ++n)
            sum += page->buf[pixelOffset(*page, i, j) + c];
        EXPECT_EQ(half->buf[pixelOffset(*half, x, y) + c], static_cast<int>(sum / n + 0.5))
            << x << "," << y << " channel " << c;
      }
    }
  }
  const glyphcut::PageScale scale{.factor = 0.5, .pageWidth = 5, .pageHeight = 4};
  const SymbolBox mapped = glyphcut::pageBoxOf(scale, {1, 0, 2, 1});
  EXPECT_EQ(mapped.minX, 2);
  EXPECT_EQ(mapped.minY, 0);
  EXPECT_EQ(mapped.maxX, 4);  // cut to the page
  EXPECT_EQ(mapped.maxY, 3);
  ImagePtr twice = glyphcut::resampleImage(*page, 2.0);
  EXPECT_EQ(twice->width, 10);
  EXPECT_EQ(twice->buf[pixelOffset(*twice, 0, 0)], page->buf[0]);  // edges keep their pixel
}

TEST(GlyphcutInkComponents, EightConnectedAcrossColumnsAndSpecksDropped) {
  // A U whose arms meet only at the bottom, a diagonal touching at a corner,
  // and two single pixels: three components and two specks at height 40.
  std::vector<std::pair<int, int>> ink;
  for (int y = 0; y < 20; ++y) ink.push_back({2, y}), ink.push_back({12, y});
  for (int x = 2; x <= 12; ++x) ink.push_back({x, 0});
  for (int k = 0; k < 12; ++k) ink.push_back({20 + k, 5 + k});
  ink.push_back({40, 3});
  ink.push_back({44, 30});
  RunState state = inkState(50, 40, ink);
  state.inkPixels = ink.size();
  std::vector<glyphcut::InkComponent> found;
  glyphcut::forEachInkComponent(
      state, [&](RunState&, const glyphcut::InkComponent& c) { found.push_back(c); });
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].pixels, 20 + 20 + 9);
  EXPECT_EQ(found[0].box.maxX, 12);
  EXPECT_EQ(found[0].seedX, 2);
  EXPECT_EQ(found[1].pixels, 12);
  EXPECT_EQ(glyphcut::dropSpecks(state, 40), 2);
  EXPECT_EQ(state.inkMap[40 * 40 + 3], 0);
  EXPECT_EQ(state.inkMap[2 * 40 + 5], 0xFF);
  EXPECT_EQ(state.inkPixels, ink.size() - 2);
}

TEST(GlyphcutInkComponents, ManyComponentsReuseTheirLabels) {
  // Dots in every other column and row: every one a component of its own.
  std::vector<std::pair<int, int>> ink;
  for (int x = 0; x < 200; x += 2)
    for (int y = 0; y < 100; y += 2) ink.push_back({x, y});
  RunState state = inkState(200, 100, ink);
  int count = 0;
  glyphcut::forEachInkComponent(state, [&](RunState&, const glyphcut::InkComponent& c) {
    EXPECT_EQ(c.pixels, 1);
    ++count;
  });
  EXPECT_EQ(count, 100 * 50);
}

class GlyphcutLocalThreshold : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(GlyphcutLocalThreshold);

// The kernel decides every pixel as the plain formula does, on every target.
TEST_P(GlyphcutLocalThreshold, RowKernelMatchesTheFormula) {
  std::mt19937 random(7);
  constexpr int kCount = 37, kSpan = 5;
  std::vector<std::uint16_t> sums(kCount);
  std::vector<std::int64_t> running(kCount + kSpan), squares(kCount + kSpan);
  std::vector<double> inverseCells(kCount);
  std::int64_t s = 0, q = 0;
  for (int j = 0; j < kCount + kSpan; ++j) {
    const int column = static_cast<int>(random() % 766) * 3;  // three rows of one value
    s += column;
    q += static_cast<std::int64_t>(column / 3) * (column / 3) * 3;
    running[static_cast<std::size_t>(j)] = s;
    squares[static_cast<std::size_t>(j)] = q;
  }
  for (int c = 0; c < kCount; ++c) {
    sums[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(random() % 766);
    inverseCells[static_cast<std::size_t>(c)] = 1.0 / kSpan;
  }
  std::vector<std::uint8_t> ink(kCount);
  const int inkPixels =
      glyphcut::localInkRow(sums.data(), running.data(), squares.data(), kSpan, inverseCells.data(),
                            1.0 / 3, 0.1, kCount, ink.data());
  int expectedInk = 0;
  for (int c = 0; c < kCount; ++c) {
    const double inverseN = inverseCells[static_cast<std::size_t>(c)] * (1.0 / 3);
    const double mean = static_cast<double>(running[c + kSpan] - running[c]) * inverseN;
    const double variance =
        static_cast<double>(squares[c + kSpan] - squares[c]) * inverseN - mean * mean;
    const double above = sums[static_cast<std::size_t>(c)] - mean * (1.0 - 0.1);
    const double reach = mean * (0.1 / 382.5);
    const bool isInk = above <= 0.0 || above * above <= reach * reach * variance;
    expectedInk += isInk;
    EXPECT_EQ(ink[static_cast<std::size_t>(c)], isInk ? 0xFF : 0) << c;
  }
  EXPECT_EQ(inkPixels, expectedInk);
}

// The paper's gain scales every channel as the plain formula does, on every
// target: blocks of 1 to 40 columns (a vector may reach over several), gains
// from 1 to 765 (the largest wrap the 32-bit product, as the formula does) and
// a row whose length is no multiple of any vector.
TEST_P(GlyphcutLocalThreshold, GainKernelMatchesTheFormula) {
  std::mt19937 random(11);
  constexpr int kCount = 203;
  std::vector<std::uint8_t> pixels(3 * kCount);
  for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(random() % 256);
  std::vector<std::int32_t> block(kCount);
  std::vector<float> toward(kCount);
  int b = 0, left = 1 + static_cast<int>(random() % 40);
  for (int c = 0; c < kCount; ++c, --left) {
    if (left == 0) ++b, left = 1 + static_cast<int>(random() % 40);
    block[static_cast<std::size_t>(c)] = b;
    toward[static_cast<std::size_t>(c)] = static_cast<float>(random() % 1000) / 1000.0f;
  }
  std::vector<float> gains(static_cast<std::size_t>(b) + 2);
  for (float& g : gains) {
    g = random() % 4 == 0 ? 1.0f + static_cast<float>(random() % 765)
                          : 1.0f + static_cast<float>(random() % 1000) / 2000.0f;
  }
  std::vector<std::uint8_t> scaled = pixels;
  glyphcut::applyGains(scaled.data(), gains.data(), block.data(), toward.data(), kCount);
  for (int c = 0; c < kCount; ++c) {
    const float low = gains[static_cast<std::size_t>(block[static_cast<std::size_t>(c)])];
    const float high = gains[static_cast<std::size_t>(block[static_cast<std::size_t>(c)]) + 1];
    const float gain = low + (high - low) * toward[static_cast<std::size_t>(c)];
    const auto fixed = static_cast<std::uint32_t>(gain * 65536.0f);
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(3 * c + i)];
      const std::uint32_t expected = std::min<std::uint32_t>(255, (p * fixed + 32768) >> 16);
      EXPECT_EQ(scaled[static_cast<std::size_t>(3 * c + i)], expected) << c << " " << i;
    }
  }
}

// Under light that falls to less than half across the page, a dark square is
// ink and the paper around it is not, where the global threshold takes the
// whole dark half for ink.
TEST_P(GlyphcutLocalThreshold, InkUnderFallingLight) {
  constexpr int kWidth = 120, kHeight = 60;
  ImagePtr page = imageNew(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double light = 1.0 - 0.55 * x / (kWidth - 1);
      const bool square = x >= 90 && x < 100 && y >= 20 && y < 30;
      const auto v = static_cast<std::uint8_t>((square ? 40 : 250) * light);
      std::uint8_t* p = page->buf.data() + pixelOffset(*page, x, y);
      p[0] = p[1] = p[2] = v;
    }
  }
  RunState state;
  state.pageImage = std::move(page);
  state.pageWidth = kWidth;
  state.pageHeight = kHeight;
  ASSERT_TRUE(glyphcut::allocateInkMap(state));
  glyphcut::binarizeLocal(state, 31);
  EXPECT_EQ(state.inkPixels, 100u);
  EXPECT_EQ(state.inkMap[95 * kHeight + 25], 0xFF);
  EXPECT_EQ(state.inkMap[110 * kHeight + 25], 0);
}

// The whole page decided as the rule says, the window's sums taken pixel by
// pixel: pages shorter than the window, about as tall, and several windows
// tall (the rows' sums kept while they are in the window), on every target.
TEST_P(GlyphcutLocalThreshold, PageMatchesTheRuleOverEveryWindow) {
  struct Case {
    std::string name;
    int width, height, window;
  };
  const std::vector<Case> cases = {
      {.name = "shorter than the window", .width = 23, .height = 6, .window = 15},
      {.name = "as tall as the window", .width = 40, .height = 15, .window = 15},
      {.name = "one row more than the window", .width = 17, .height = 17, .window = 15},
      {.name = "several windows tall", .width = 45, .height = 71, .window = 15},
      {.name = "one row", .width = 30, .height = 1, .window = 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(3);
    ImagePtr page = imageNew(c.width, c.height);
    for (std::uint8_t& byte : page->buf) byte = static_cast<std::uint8_t>(random() % 256);
    RunState state;
    const auto sumAt = [&page](int x, int y) {
      const std::uint8_t* p = page->buf.data() + pixelOffset(*page, x, y);
      return static_cast<std::int64_t>(p[0] + p[1] + p[2]);
    };
    int wrong = 0;
    std::uint64_t ink = 0;
    const int half = c.window / 2;
    std::vector<bool> expected(static_cast<std::size_t>(c.width) * c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::int64_t sum = 0, squares = 0;
        const int x0 = std::max(x - half, 0), x1 = std::min(x + half, c.width - 1);
        const int y0 = std::max(y - half, 0), y1 = std::min(y + half, c.height - 1);
        for (int j = y0; j <= y1; ++j)
          for (int i = x0; i <= x1; ++i) sum += sumAt(i, j), squares += sumAt(i, j) * sumAt(i, j);
        const double inverseN = (1.0 / (x1 - x0 + 1)) * (1.0 / (y1 - y0 + 1));
        const double mean = static_cast<double>(sum) * inverseN;
        const double variance = static_cast<double>(squares) * inverseN - mean * mean;
        const double above = static_cast<double>(sumAt(x, y)) - mean * (1.0 - glyphcut::kLocalK);
        const double reach = mean * (glyphcut::kLocalK / 382.5);
        const bool isInk = above <= 0.0 || above * above <= reach * reach * variance;
        expected[static_cast<std::size_t>(x) * c.height + y] = isInk;
        ink += isInk;
      }
    }
    state.pageImage = std::move(page);
    state.pageWidth = c.width;
    state.pageHeight = c.height;
    ASSERT_TRUE(glyphcut::allocateInkMap(state));
    glyphcut::binarizeLocal(state, c.window);
    for (std::size_t i = 0; i < expected.size(); ++i)
      wrong += (state.inkMap[i] == 0xFF) != expected[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(state.inkPixels, ink);
  }
}

TEST(GlyphcutJoinPieces, PiecesOfOneDigitJoinAndNeighboursDoNot) {
  const auto candidate = [](SymbolBox b, bool accepted) {
    return glyphcut::Candidate{
        .box = b, .accepted = accepted, .firstX = b.minX, .firstY = b.minY};
  };
  // A line of 40-pixel digits; the third is broken into an upper and a lower
  // piece; a speck sits over the fourth's column; the fifth overlaps the
  // fourth in x by two columns, but together they are two digits wide.
  const std::vector<glyphcut::Candidate> candidates = {
      candidate({0, 0, 25, 39}, true),    candidate({60, 0, 85, 39}, true),
      candidate({120, 0, 145, 18}, true), candidate({122, 24, 140, 39}, false),
      candidate({180, 0, 205, 39}, true), candidate({190, 45, 191, 46}, false),
      candidate({204, 1, 230, 39}, true),
  };
  const std::vector<glyphcut::FoundSymbol> symbols = glyphcut::joinPieces(candidates);
  ASSERT_EQ(symbols.size(), 5u);
  EXPECT_EQ(symbols[2].box.minX, 120);
  EXPECT_EQ(symbols[2].box.maxY, 39);
  EXPECT_EQ(symbols[2].firstX, 120);
  EXPECT_EQ(symbols[3].box.maxX, 205);
  EXPECT_EQ(symbols[4].box.minX, 204);
}

TEST(GlyphcutSplit, DigitsAcrossABox) {
  struct Case {
    const char* name;
    int width;
    glyphcut::DigitCounts counts;
  };
  const glyphcut::LineDigit digit{.height = 40, .width = 28};  // 0.75 * 40 = 30 is wider
  const std::vector<Case> cases = {
      {.name = "one digit", .width = 28, .counts = {1, 1}},
      {.name = "just below the factor", .width = 33, .counts = {1, 1}},
      {.name = "two or whole", .width = 40, .counts = {1, 2}},
      {.name = "surely more than one", .width = 45, .counts = {2, 2}},
      {.name = "two", .width = 56, .counts = {2, 2}},
      {.name = "two or three", .width = 70, .counts = {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glyphcut::DigitCounts counts = glyphcut::digitsAcross({0, 0, c.width - 1, 39}, digit);
    EXPECT_EQ(counts.least, c.counts.least);
    EXPECT_EQ(counts.most, c.counts.most);
  }
}

}  // namespace
