// The ink threshold that a user may choose (GLYPHCUT_THRESHOLD), the paper's
// intensity measured on a page, and the page divided by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "glyphcut_test_support.h"

namespace {

using glyphcut::parseThreshold;
using glyphcut::ThresholdMode;
using glyphcut::ThresholdSetting;
using glyphtest::Rgb;
using glyphtest::setPixel;

TEST(GlyphcutThreshold, ValuesThatAreThresholds) {
  struct Case {
    std::string text;
    ThresholdMode mode;
    int maxInkSum;  // the largest sum s with s / 765 below the value
  };
  const std::vector<Case> cases = {
      {.text = "0.87",
       .mode = ThresholdMode::fixed,
       .maxInkSum = 665},  // the standard threshold: 765 * 0.87 = 665.55
      {.text = ".87", .mode = ThresholdMode::fixed, .maxInkSum = 665},
      {.text = "0.870000", .mode = ThresholdMode::fixed, .maxInkSum = 665},
      {.text = "0.5", .mode = ThresholdMode::fixed, .maxInkSum = 382},  // 382.5
      // 765 * 0.2 = 153 exactly: a sum of 153 is not below it.
      {.text = "0.2", .mode = ThresholdMode::fixed, .maxInkSum = 152},
      {.text = "0.2000000000000000000000000001", .mode = ThresholdMode::fixed, .maxInkSum = 153},
      {.text = "0.1999999999999999999999999999", .mode = ThresholdMode::fixed, .maxInkSum = 152},
      {.text = "0.0001", .mode = ThresholdMode::fixed, .maxInkSum = 0},  // only black is ink
      {.text = "0.00130718954248366",
       .mode = ThresholdMode::fixed,
       .maxInkSum = 0},  // just below 1 / 765
      {.text = "0.00130718954248367",
       .mode = ThresholdMode::fixed,
       .maxInkSum = 1},                                                      // just above 1 / 765
      {.text = "0.999999", .mode = ThresholdMode::fixed, .maxInkSum = 764},  // all but white
      {.text = "auto", .mode = ThresholdMode::automatic, .maxInkSum = glyphcut::kDefaultMaxInkSum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ThresholdSetting setting = parseThreshold(c.text);
    EXPECT_TRUE(setting.valid);
    EXPECT_EQ(setting.mode, c.mode);
    EXPECT_EQ(setting.maxInkSum, c.maxInkSum);
  }
}

// Every value of four decimals against integer arithmetic: the largest s with
// s * 10000 < 765 * k.
TEST(GlyphcutThreshold, EveryFourDecimalValue) {
  int wrong = 0;
  for (int k = 1; k < 10000; ++k) {
    std::string digits = std::to_string(k);
    digits.insert(0, 4 - digits.size(), '0');
    const ThresholdSetting setting = parseThreshold("0." + digits);
    const int expected = (765 * k - 1) / 10000;
    if (!setting.valid || setting.maxInkSum != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(GlyphcutThreshold, ValuesThatAreNot) {
  for (const std::string text :
       {"",     "0",    "1",    "1.0",  "1.5",   "0.0",   "0.000",  ".",    "0.",
        "00.5", "-0.5", "+0.5", "0,87", " 0.87", "0.87 ", "0.87\n", "1e-1", "0x0.8",
        "nan",  "inf",  "AUTO", "Auto", "auto ", "0.8.7", "0.5x"}) {
    EXPECT_FALSE(parseThreshold(text).valid) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------------------
// The paper.

// A page of `paper` with a block of `ink` covering `inkShare` of its pixels
// (the first ones, row after row), and `edge` pixels of each of the given
// mid levels after them, as the edges of strokes have.
ImagePtr paperPage(Rgb paper, Rgb ink, double inkShare, const std::vector<Rgb>& edges = {},
                   int edgeCount = 0) {
  ImagePtr page = imageNew(100, 80);
  const int pixels = 100 * 80;
  const int inkPixels = static_cast<int>(pixels * inkShare);
  int i = 0;
  for (; i < inkPixels; ++i) setPixel(*page, i % 100, i / 100, ink);
  for (const Rgb& edge : edges)
    for (int n = 0; n < edgeCount; ++n, ++i) setPixel(*page, i % 100, i / 100, edge);
  for (; i < pixels; ++i) setPixel(*page, i % 100, i / 100, paper);
  return page;
}

TEST(GlyphcutPaper, PaperSumOfPages) {
  struct Case {
    const char* name;
    ImagePtr page;
    int paperSum;
  };
  std::vector<Case> cases;
  cases.push_back({.name = "white paper, black ink",
                   .page = paperPage({255, 255, 255}, {0, 0, 0}, 0.1),
                   .paperSum = 765});
  cases.push_back({.name = "gray paper 215",
                   .page = paperPage({215, 215, 215}, {30, 30, 30}, 0.1),
                   .paperSum = 645});
  cases.push_back({.name = "colour paper: the sum of its channels",
                   .page = paperPage({230, 220, 180}, {30, 40, 50}, 0.2),
                   .paperSum = 630});
  // Light edge pixels fall into the light class, but fewer than the paper:
  // the median stays on the paper.
  cases.push_back({.name = "white paper with light stroke edges",
                   .page = paperPage({255, 255, 255}, {0, 0, 0}, 0.1,
                                     {{200, 200, 200}, {230, 230, 230}, {250, 250, 250}}, 700),
                   .paperSum = 765});
  cases.push_back({.name = "mostly ink: the light class is still the paper",
                   .page = paperPage({220, 220, 220}, {20, 20, 20}, 0.7),
                   .paperSum = 660});
  cases.push_back({.name = "a page of one colour is all paper",
                   .page = paperPage({90, 100, 110}, {90, 100, 110}, 0.5),
                   .paperSum = 300});
  cases.push_back({.name = "an empty page", .page = imageNew(0, 0), .paperSum = 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(glyphcut::estimatePaperSum(*c.page), c.paperSum);
  }
}

// A paper of two sums, each half of the paper: the lower median.
TEST(GlyphcutPaper, EvenPaperCountTakesTheLowerMedian) {
  ImagePtr page = paperPage({240, 240, 240}, {0, 0, 0}, 0.2);
  int light = 0;
  for (int i = 0; i < 100 * 80; ++i) {
    if (glyphtest::pixelAt(*page, i % 100, i / 100).r == 0) continue;
    if (light++ % 2 == 0) setPixel(*page, i % 100, i / 100, {250, 250, 250});
  }
  EXPECT_EQ(glyphcut::estimatePaperSum(*page), 720);
}

ImagePtr levelsPage(const std::vector<std::uint8_t>& bytes) {
  ImagePtr page = imageNew(static_cast<int>(bytes.size() / 3), 1);
  page->buf.assign(bytes.begin(), bytes.end());
  return page;
}

// A byte of a page on white paper as the same page on gray paper 215 has it:
// multiplied by 215 / 255, rounded, halves up.
std::uint8_t onGrayPaper(int byte) {
  return static_cast<std::uint8_t>((byte * 215 * 2 + 255) / 510);
}

// Gray paper divided by itself is white; every level of the page on white
// comes back from the gray page exactly or one off (gray paper has 216 levels
// for white paper's 256: 216 come back exactly, the other 40 one off).
TEST(GlyphcutPaper, GrayPaperDividedComesBackWithinOneLevel) {
  std::vector<std::uint8_t> bytes;
  for (int v = 0; v < 256; ++v) bytes.push_back(onGrayPaper(v));
  ImagePtr page = levelsPage(bytes);
  glyphcut::normalizeToPaper(*page, 645);
  int exact = 0, oneOff = 0, further = 0;
  for (int v = 0; v < 256; ++v) {
    const int back = page->buf[static_cast<std::size_t>(v)];
    if (back == v) {
      ++exact;
    } else if (back == v + 1 || back == v - 1) {
      ++oneOff;
    } else {
      ++further;
    }
  }
  EXPECT_EQ(page->buf[255], 255) << "the paper becomes white";
  EXPECT_EQ(exact, 216);
  EXPECT_EQ(oneOff, 40);
  EXPECT_EQ(further, 0);
}

TEST(GlyphcutPaper, EveryChannelScaledRoundedHalvesUpAndClamped) {
  struct Case {
    const char* name;
    int paperSum;
    std::vector<std::uint8_t> before, after;
  };
  const std::vector<Case> cases = {
      // 765 / 510 = 1.5: 1 -> 1.5 -> 2, 3 -> 4.5 -> 5; 10, 20, 30 alike.
      {.name = "halves up, channels alike",
       .paperSum = 510,
       .before = {1, 3, 10, 20, 30, 0},
       .after = {2, 5, 15, 30, 45, 0}},
      {.name = "above the paper: 255",
       .paperSum = 510,
       .before = {171, 200, 255},
       .after = {255, 255, 255}},
      {.name = "white paper: unchanged",
       .paperSum = 765,
       .before = {0, 17, 254, 255, 128, 3},
       .after = {0, 17, 254, 255, 128, 3}},
      {.name = "no paper: unchanged",
       .paperSum = 0,
       .before = {0, 0, 0, 9, 9, 9},
       .after = {0, 0, 0, 9, 9, 9}},
      // 765 / 764: 255 * 765 / 764 = 255.33 -> 255, 254 -> 254.33 -> 254, 128 -> 128.17 -> 128.
      {.name = "almost white paper",
       .paperSum = 764,
       .before = {255, 254, 128},
       .after = {255, 254, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr page = levelsPage(c.before);
    glyphcut::normalizeToPaper(*page, c.paperSum);
    EXPECT_EQ(std::vector<std::uint8_t>(page->buf.begin(), page->buf.end()), c.after);
  }
}

}  // namespace
