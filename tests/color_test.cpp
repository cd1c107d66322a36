// Colour arithmetic, channel by channel, clamped where the operation clamps.
#include <gtest/gtest.h>

#include <vector>

#include "image.h"

namespace {

// Compares within four units in the last place, because the operations round. The checks are
// non-fatal, so one bad row still reports its other channels, and `name` tells which row failed.
void expectColor(ColorF actual, ColorF expected, const char* name) {
  EXPECT_FLOAT_EQ(actual.r, expected.r) << name << ": red";
  EXPECT_FLOAT_EQ(actual.g, expected.g) << name << ": green";
  EXPECT_FLOAT_EQ(actual.b, expected.b) << name << ": blue";
}

TEST(ColorArithmetic, Operations) {
  struct Row {
    const char* name;
    ColorF actual, expected;
  };
  // The operations run while this table is built; the loop below just compares. In the mul-scale
  // row, 4 * 0.5 * 0.25 = 0.5 stays, 4 * 0.5 * 1 = 2 is cut to 1, and 4 * 0.5 * 0.1 = 0.2 stays.
  const std::vector<Row> rows = {
      {.name = "add clamps both ways",
       .actual = colorAdd({0.75f, 0.5f, 0.1f}, {0.5f, 0.25f, -0.2f}),
       .expected = {1.0f, 0.75f, 0.0f}},
      {.name = "scale by 2 clamps",
       .actual = colorScale(2.0f, {0.25f, 0.6f, 0.0f}),
       .expected = {0.5f, 1.0f, 0.0f}},
      {.name = "scale by -1 gives black",
       .actual = colorScale(-1.0f, {0.3f, 1.0f, 0.7f}),
       .expected = {0.0f, 0.0f, 0.0f}},
      {.name = "mul does not clamp",
       .actual = colorMul({2.0f, 0.5f, 1.0f}, {0.75f, 0.5f, -1.0f}),
       .expected = {1.5f, 0.25f, -1.0f}},
      {.name = "mul-scale multiplies then scales, clamped",
       .actual = colorMulScale(4.0f, {0.5f, 0.5f, 0.5f}, {0.25f, 1.0f, 0.1f}),
       .expected = {0.5f, 1.0f, 0.2f}},
      {.name = "from bytes",
       .actual = colorFromBytes(255, 0, 128),
       .expected = {1.0f, 0.0f, 0.501960814f}},
      {.name = "from 255 does not clamp",
       .actual = colorFrom255(510.0f, 127.5f, -255.0f),
       .expected = {2.0f, 0.5f, -1.0f}},
  };
  for (const Row& row : rows) expectColor(row.actual, row.expected, row.name);
  // From bytes follows the byte-to-value rule exactly.
  EXPECT_EQ(colorFromBytes(255, 0, 128).b, byteToValue(128));
}

// Values outside 0 to 1 must come through unclamped, and bit for bit, hence the exact comparisons.
TEST(ColorArithmetic, SplitAndRgba) {
  float r = 0, g = 0, b = 0;
  colorSplit(0.1f, 2.5f, -3.0f, &r, &g, &b);
  EXPECT_EQ(r, 0.1f);
  EXPECT_EQ(g, 2.5f);
  EXPECT_EQ(b, -3.0f);
  // Alpha starts at 0, so the 1 expected below has to come from the call.
  ColorF4 rgba{0, 0, 0, 0};
  colorToRgba(0.2f, 0.4f, 7.0f, &rgba);
  EXPECT_EQ(rgba.r, 0.2f);
  EXPECT_EQ(rgba.g, 0.4f);
  EXPECT_EQ(rgba.b, 7.0f);
  EXPECT_EQ(rgba.a, 1.0f);
}

}  // namespace
