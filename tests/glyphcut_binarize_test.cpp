// Binarisation: the ink rule, the row kernel on every instruction set, the
// column layout of the ink map, the green paint on the result image and the
// progress marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "binarize_rows_simd.h"
#include "glyphcut.h"
#include "glyphcut_test_support.h"
#include "simd_test_support.h"
#include "test_support.h"

namespace {

using glyphtest::pixelAt;
using glyphtest::Rgb;
using glyphtest::setPixel;

using glyphcut::RunState;
using testsupport::captureStdout;

ImagePtr copyOf(const Image& image) {
  ImagePtr copy = imageNew(image.width, image.height);
  copy->buf = image.buf;
  return copy;
}

// A run state over `page` as the driver sets it up before binarisation.
RunState stateFor(const Image& page) {
  RunState state;
  state.pageImage = copyOf(page);
  state.resultImage = copyOf(page);
  state.pageWidth = page.width;
  state.pageHeight = page.height;
  EXPECT_TRUE(glyphcut::allocateInkMap(state));
  return state;
}

ImagePtr filledPage(int width, int height, Rgb colour) {
  ImagePtr page = imageNew(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) setPixel(*page, x, y, colour);
  return page;
}

// Every colour: the byte-sum rule and the intensity threshold agree.
TEST(GlyphcutInkRule, ByteSumAgreesWithIntensityForEveryColour) {
  ImagePtr pixel = imageNew(1, 1);
  long long disagreements = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        pixel->buf[0] = static_cast<std::uint8_t>(r);
        pixel->buf[1] = static_cast<std::uint8_t>(g);
        pixel->buf[2] = static_cast<std::uint8_t>(b);
        const bool byIntensity = imageIntensity(*pixel, 0, 0) < 0.87;
        const bool bySum = glyphcut::isInk(pixel->buf[0], pixel->buf[1], pixel->buf[2]);
        if (byIntensity != bySum) ++disagreements;
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

struct ThresholdCase {
  const char* name;
  Rgb colour;
  bool ink;
};

class GlyphcutBinarize : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(GlyphcutBinarize);

TEST_P(GlyphcutBinarize, ThresholdAndPaint) {
  const std::vector<ThresholdCase> cases = {
      {.name = "sum 665 is ink", .colour = {222, 222, 221}, .ink = true},
      {.name = "sum 666 is not ink", .colour = {222, 222, 222}, .ink = false},
      {.name = "sum 665 with distinct channels", .colour = {255, 255, 155}, .ink = true},
      {.name = "sum 666 with distinct channels", .colour = {156, 255, 255}, .ink = false},
      {.name = "black", .colour = {0, 0, 0}, .ink = true},
      {.name = "white", .colour = {255, 255, 255}, .ink = false},
      {.name = "pure blue", .colour = {0, 0, 255}, .ink = true},
      {.name = "light colour keeps its bytes", .colour = {250, 240, 230}, .ink = false},
  };
  const Rgb background{200, 230, 250};  // not ink
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr page = filledPage(3, 2, background);
    setPixel(*page, 2, 1, c.colour);
    RunState state = stateFor(*page);
    captureStdout([&] { glyphcut::binarizePage(state); });
    EXPECT_EQ(state.inkMap[2 * 2 + 1], c.ink ? 0xFF : 0);
    const Rgb painted = pixelAt(*state.resultImage, 2, 1);
    const Rgb expected = c.ink ? Rgb{0, 255, 0} : c.colour;
    EXPECT_EQ(painted.r, expected.r);
    EXPECT_EQ(painted.g, expected.g);
    EXPECT_EQ(painted.b, expected.b);
    EXPECT_EQ(state.pageImage->buf, page->buf) << "the page itself is never painted";
  }
}

// A small non-square page with ink in the corners: the map is by columns.
TEST_P(GlyphcutBinarize, InkMapIsLaidOutByColumns) {
  ImagePtr page = filledPage(7, 5, {250, 240, 230});
  setPixel(*page, 1, 0, {10, 20, 30});
  setPixel(*page, 6, 4, {10, 20, 30});
  setPixel(*page, 0, 3, {10, 20, 30});
  RunState state = stateFor(*page);
  captureStdout([&] { glyphcut::binarizePage(state); });
  ZeroedByteBuffer expected(7 * 5);
  expected[1 * 5 + 0] = 0xFF;
  expected[6 * 5 + 4] = 0xFF;
  expected[0 * 5 + 3] = 0xFF;
  EXPECT_EQ(state.inkMap, expected);
}

// Pages wider than one band of columns, with colours around the threshold:
// every map entry and every result pixel against the intensity rule. Dense
// pages have ink in nearly every group of pixels; on sparse ones most groups
// of 8 and 64 pixels have none, so the groups that are skipped are mixed with
// those that are painted.
TEST_P(GlyphcutBinarize, WholePageAgainstIntensityRule) {
  struct Size {
    const char* name;
    int width, height;
    int lowestByte;  // channel bytes are drawn from lowestByte .. 255
  };
  const std::vector<Size> sizes = {
      {.name = "wide", .width = 150, .height = 37, .lowestByte = 180},
      {.name = "tall", .width = 37, .height = 150, .lowestByte = 180},
      {.name = "one band exactly", .width = 64, .height = 9, .lowestByte = 180},
      {.name = "band plus one", .width = 65, .height = 3, .lowestByte = 180},
      {.name = "sparse, several strips, ragged right edge",
       .width = 203,
       .height = 141,
       .lowestByte = 215},
      {.name = "sparse, rows of whole groups", .width = 256, .height = 72, .lowestByte = 218},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.name);
    ImagePtr page = imageNew(size.width, size.height);
    std::uint32_t seed = 12345;
    const int spread = 256 - size.lowestByte;
    for (std::uint8_t& byte : page->buf) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(size.lowestByte + static_cast<int>(seed >> 24) % spread);
    }
    RunState state = stateFor(*page);
    captureStdout([&] { glyphcut::binarizePage(state); });
    ImagePtr expectedResult = copyOf(*page);
    int mismatches = 0;
    for (int x = 0; x < size.width; ++x) {
      for (int y = 0; y < size.height; ++y) {
        const bool ink = imageIntensity(*page, x, y) < 0.87;
        if (state.inkMap[static_cast<std::size_t>(x) * size.height + y] != (ink ? 0xFF : 0))
          ++mismatches;
        if (ink) setPixel(*expectedResult, x, y, {0, 255, 0});
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(state.resultImage->buf, expectedResult->buf);
  }
}

// A bound chosen by the user: every map entry and result pixel against the
// channel sum, and the count of ink pixels. Bytes cover the whole range so
// that sums on both sides of every bound occur; the widths leave ragged ends
// after the groups of 8 and 64 pixels.
TEST(GlyphcutBinarizeBound, ChosenBoundOnWholePages) {
  struct Size {
    int width, height;
  };
  for (const int bound : {0, 152, 382, 664, 666, 764}) {
    for (const Size size : {Size{150, 37}, Size{203, 141}}) {
      SCOPED_TRACE("bound " + std::to_string(bound) + ", width " + std::to_string(size.width));
      ImagePtr page = imageNew(size.width, size.height);
      std::uint32_t seed = 777;
      for (std::uint8_t& byte : page->buf) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
      }
      RunState state = stateFor(*page);
      state.maxInkSum = bound;
      captureStdout([&] { glyphcut::binarizePage(state); });
      ImagePtr expectedResult = copyOf(*page);
      std::uint64_t inkCount = 0;
      int mismatches = 0;
      for (int x = 0; x < size.width; ++x) {
        for (int y = 0; y < size.height; ++y) {
          const Rgb p = pixelAt(*page, x, y);
          const bool ink = p.r + p.g + p.b <= bound;
          if (state.inkMap[static_cast<std::size_t>(x) * size.height + y] != (ink ? 0xFF : 0))
            ++mismatches;
          if (ink) {
            setPixel(*expectedResult, x, y, {0, 255, 0});
            ++inkCount;
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
      EXPECT_EQ(state.resultImage->buf, expectedResult->buf);
      EXPECT_EQ(state.inkPixels, inkCount);
      const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * size.height;
      EXPECT_EQ(glyphcut::mostlyInk(state), 2 * inkCount > pixels);
    }
  }
}

// The row kernel against the plain rule: bounds across the whole range of
// sums (and beyond it), rows of every length up to several vectors so that
// every tail is met, and pixels whose sums lie around the bound. The result
// image starts with bytes of its own, which only ink pixels may lose, and no
// byte after the row may change.
TEST_P(GlyphcutBinarize, RowKernelForEveryBound) {
  const int bounds[] = {-1, 0, 1, 100, 254, 255, 256, 509, 510, 511, 664, 665, 764, 765, 766, 9999};
  constexpr std::size_t kGuard = 64;
  std::mt19937 random(99);
  std::uniform_int_distribution<int> byte(0, 255), near(-3, 3), coin(0, 1);
  for (int bound : bounds) {
    for (int count = 0; count <= 140; ++count) {
      SCOPED_TRACE("bound " + std::to_string(bound) + ", " + std::to_string(count) + " pixels");
      const std::size_t bytes = 3 * static_cast<std::size_t>(count);
      std::vector<std::uint8_t> pixels(bytes + kGuard), painted(bytes + kGuard),
          ink(static_cast<std::size_t>(count) + kGuard, 0x5A);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(byte(random));
        painted[i] = static_cast<std::uint8_t>(byte(random));
      }
      // Half of the pixels get a sum within 3 of the bound, split at random.
      for (int c = 0; c < count; ++c) {
        if (coin(random) == 0) continue;
        const int sum = std::clamp(bound + near(random), 0, 765);
        const int r =
            std::uniform_int_distribution<int>(std::max(0, sum - 510), std::min(255, sum))(random);
        const int g = std::uniform_int_distribution<int>(std::max(0, sum - r - 255),
                                                         std::min(255, sum - r))(random);
        pixels[3 * c] = static_cast<std::uint8_t>(r);
        pixels[3 * c + 1] = static_cast<std::uint8_t>(g);
        pixels[3 * c + 2] = static_cast<std::uint8_t>(sum - r - g);
      }
      std::vector<std::uint8_t> expectedInk = ink, expectedPainted = painted;
      int expectedCount = 0;
      for (int c = 0; c < count; ++c) {
        const int sum = pixels[3 * c] + pixels[3 * c + 1] + pixels[3 * c + 2];
        expectedInk[c] = sum <= bound ? 0xFF : 0;
        if (sum <= bound) {
          ++expectedCount;
          expectedPainted[3 * c] = 0;
          expectedPainted[3 * c + 1] = 255;
          expectedPainted[3 * c + 2] = 0;
        }
      }
      const std::vector<std::uint8_t> page = pixels;
      ASSERT_EQ(glyphcut::binarizeRow(pixels.data(), painted.data(), ink.data(), count, bound),
                expectedCount);
      ASSERT_EQ(ink, expectedInk);
      ASSERT_EQ(painted, expectedPainted);
      ASSERT_EQ(pixels, page) << "the page itself is never changed";
    }
  }
}

struct MarksCase {
  const char* name;
  int width, height;
  int marks;
};

// On all-white pages: the bar's marks, no ink, the result image untouched.
TEST_P(GlyphcutBinarize, ProgressMarks) {
  const std::vector<MarksCase> cases = {
      {.name = "5 x 5, step 0, one mark per column", .width = 5, .height = 5, .marks = 5},
      {.name = "31 x 31", .width = 31, .height = 31, .marks = 15},
      {.name = "100 x 100, a mark every fourth column", .width = 100, .height = 100, .marks = 25},
      {.name = "1000 x 1000, a mark every 34 columns", .width = 1000, .height = 1000, .marks = 29},
      {.name = "31 x 1", .width = 31, .height = 1, .marks = 31},
      {.name = "1 x 31", .width = 1, .height = 31, .marks = 1},
      {.name = "3000 x 3000, a mark every 100 columns", .width = 3000, .height = 3000, .marks = 30},
  };
  for (const MarksCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr page = filledPage(c.width, c.height, {255, 255, 255});
    RunState state = stateFor(*page);
    const std::string out = captureStdout([&] { glyphcut::binarizePage(state); });
    EXPECT_EQ(out, std::string(c.marks, '*') + "\n");
    EXPECT_EQ(state.inkMap, ZeroedByteBuffer(state.inkMap.size()));
    EXPECT_EQ(state.resultImage->buf, page->buf);
  }
}

}  // namespace
