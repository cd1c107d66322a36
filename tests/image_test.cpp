// Images in memory: channel conversions, pixel access, intensity, resizing.
#include "image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>
#include <vector>

namespace {

// Covers the whole byte range, so the truncation in valueToByte must not lose a level: byte /
// 255.0f times 255 may not land below the byte it came from.
TEST(ChannelConversion, EveryByteSurvivesTheRoundTrip) {
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_EQ(valueToByte(byteToValue(static_cast<std::uint8_t>(byte))), byte) << "byte " << byte;
}

TEST(ChannelConversion, ValueToByteTruncatesAndWraps) {
  struct Row {
    float value;
    int byte;
  };
  const std::vector<Row> rows = {{0.0f, 0},   {1.0f, 255}, {0.5f, 127},  {0.999f, 254},
                                 {0.25f, 63}, {1.5f, 126}, {-0.1f, 231}, {2.0f, 254},
                                 {-1.0f, 1},  {NAN, 0},    {1e30f, 0}};
  for (const Row& row : rows) EXPECT_EQ(valueToByte(row.value), row.byte) << "value " << row.value;
}

TEST(ChannelConversion, ByteToValueIsSinglePrecisionQuotient) {
  // The looked-up values are the quotients, bit for bit, for every byte.
  for (int byte = 0; byte < 256; ++byte) {
    // The divisor is a float as well, so the expected value is rounded once, in single precision.
    // A double quotient could differ in its last bits.
    const float quotient = static_cast<float>(byte) / 255.0f;
    // Comparing the bit patterns is stricter than comparing floats, which would let 0.0f and -0.0f
    // pass as equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(byteToValue(static_cast<std::uint8_t>(byte))),
              std::bit_cast<std::uint32_t>(quotient))
        << "byte " << byte;
  }
  EXPECT_EQ(byteToValue(0), 0.0f);
  EXPECT_EQ(byteToValue(255), 1.0f);
  EXPECT_EQ(byteToValue(128), 0.501960814f);
}

// The buffer holds width * height * 3 bytes without row padding: 7 x 3 gives 63. A zero width
// still yields a valid handle, with an empty buffer and the height kept.
TEST(ImageNew, SizesAndZeroedBuffer) {
  struct Row {
    int width, height;
    std::size_t bytes;
  };
  for (const Row& row : std::vector<Row>{{.width = 20, .height = 20, .bytes = 1200},
                                         {.width = 0, .height = 5, .bytes = 0},
                                         {.width = 7, .height = 3, .bytes = 63},
                                         {.width = 1, .height = 1, .bytes = 3}}) {
    ImagePtr image = imageNew(row.width, row.height);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, row.width) << row.width << "x" << row.height;
    EXPECT_EQ(image->height, row.height) << row.width << "x" << row.height;
    ASSERT_EQ(image->buf.size(), row.bytes) << row.width << "x" << row.height;
    // ASSERT stops at the first byte that is not zero, where EXPECT could report up to 1200
    // failures for one image.
    for (std::uint8_t byte : image->buf) ASSERT_EQ(byte, 0);
  }
}

// imageFree empties the caller's own handle, which is what makes the second call on the same
// variable possible.
TEST(ImageFree, ReleasesAndIgnoresAnEmptyHandle) {
  ImagePtr image = imageNew(3, 2);
  imageFree(image);
  EXPECT_FALSE(image);
  imageFree(image);  // nothing left: must be harmless
  EXPECT_FALSE(image);
}

TEST(ImageSize, FillsOnlyTheGivenDestinations) {
  ImagePtr image = imageNew(7, 3);
  // No image has a size of -1, so a destination that was never filled cannot pass for a result.
  int width = -1, height = -1;
  imageSize(*image, &width, nullptr);
  EXPECT_EQ(width, 7);
  imageSize(*image, nullptr, &height);
  EXPECT_EQ(height, 3);
  // Has no expectation of its own: it fails by crashing if either null pointer is written through.
  imageSize(*image, nullptr, nullptr);
}

// A non-square image whose every pixel has three distinct channel bytes that
// encode its own coordinates: a row/column or red/blue mix-up shows at once.
ImagePtr codedImage(int width, int height) {
  // Sizes must stay small for the code to be readable: blue wraps once x + y exceeds 55, and red
  // equals green where x is y + 90. The tests here use at most 6 columns and 5 rows.
  ImagePtr image = imageNew(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows follow each other without gaps, three bytes to a pixel. In a 5 x 3 image, pixel (4,
      // 1) starts at (1 * 5 + 4) * 3 = 27. The cast comes before the multiplication so that it is
      // done in std::size_t.
      std::uint8_t* p = image->buf.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      p[0] = static_cast<std::uint8_t>(10 + x);       // red: the column
      p[1] = static_cast<std::uint8_t>(100 + y);      // green: the row
      p[2] = static_cast<std::uint8_t>(200 + x + y);  // blue: both
    }
  return image;
}

TEST(PixelAccess, AddressesColumnThenRowInRedGreenBlueOrder) {
  ImagePtr image = codedImage(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const ColorF c = imageGetColor(*image, x, y);
      EXPECT_EQ(c.r, byteToValue(static_cast<std::uint8_t>(10 + x))) << x << "," << y;
      EXPECT_EQ(c.g, byteToValue(static_cast<std::uint8_t>(100 + y))) << x << "," << y;
      EXPECT_EQ(c.b, byteToValue(static_cast<std::uint8_t>(200 + x + y))) << x << "," << y;
    }
  // The last column of a middle row is chosen because a swapped x and y or a wrong row length
  // would then hit another pixel.
  imageSetColor(*image, 4, 1, {0.5f, 1.0f, 0.999f});
  const std::uint8_t* p = image->buf.data() + (1 * 5 + 4) * 3;
  EXPECT_EQ(p[0], 127);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 254);
  const ColorF back = imageGetColor(*image, 4, 1);
  // What was stored as 0.5 reads back as 127 / 255, about 0.498: the byte is what the image keeps,
  // not the float.
  EXPECT_EQ(back.r, 127.0f / 255.0f);
  EXPECT_EQ(back.g, 1.0f);
  EXPECT_EQ(back.b, 254.0f / 255.0f);
  // Neighbours untouched.
  EXPECT_EQ(image->buf[(1 * 5 + 3) * 3], 13);
  EXPECT_EQ(image->buf[(2 * 5 + 4) * 3], 14);

  // One gray value goes through the same truncation into all three channels: 0.25 * 255 = 63.75
  // becomes 63.
  imageSetGray(*image, 0, 2, 0.25f);
  const std::uint8_t* g = image->buf.data() + (2 * 5 + 0) * 3;
  EXPECT_EQ(g[0], 63);
  EXPECT_EQ(g[1], 63);
  EXPECT_EQ(g[2], 63);
}

// The shift of 85 per channel takes each channel through all 256 levels while the three bytes of a
// pixel differ. Pixel 200 holds 200, 285 - 256 = 29 and 370 - 256 = 114, so swapped channels show
// too.
TEST(PixelAccess, GetThenSetLeavesEveryByteUnchanged) {
  ImagePtr image = imageNew(256, 1);
  for (int x = 0; x < 256; ++x)
    for (int c = 0; c < 3; ++c)
      image->buf[x * 3 + c] = static_cast<std::uint8_t>((x + 85 * c) % 256);
  // A copy is needed because imageSetColor writes into the same buffer.
  const ByteBuffer before = image->buf;
  for (int x = 0; x < 256; ++x) imageSetColor(*image, x, 0, imageGetColor(*image, x, 0));
  EXPECT_EQ(image->buf, before);
}

// Sets the three bytes directly instead of through imageSetColor, so the intensity tests start
// from exact channel bytes.
float intensityOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  ImagePtr image = imageNew(1, 1);
  image->buf = {r, g, b};
  return imageIntensity(*image, 0, 0);
}

TEST(ImageIntensity, RoundsAfterEveryStep) {
  // This is the float nearest to 1/3; a mean carried in double precision and never rounded to
  // float would not compare equal.
  EXPECT_EQ(intensityOf(255, 0, 0), 0.333333343f);
  EXPECT_EQ(intensityOf(255, 255, 255), 1.0f);
  EXPECT_EQ(intensityOf(0, 0, 0), 0.0f);
}

// A gray level stored through the intensity comes back one lower for exactly
// these eleven levels: the single-precision mean lies just below level / 255.
TEST(ImageIntensity, GrayLevelsThatComeBackOneLower) {
  // Steps of 8 from 173 to 253 give 173, 181, ..., 253; the size check below guards the loop's
  // bounds.
  std::set<int> lower;
  for (int level = 173; level <= 253; level += 8) lower.insert(level);
  ASSERT_EQ(lower.size(), 11u);
  for (int level = 0; level < 256; ++level) {
    const auto byte = static_cast<std::uint8_t>(level);
    // For level 173 the mean times 255 ends just under 173, and truncation makes it 172. Rounding
    // to nearest in valueToByte would break these rows.
    const int expected = lower.count(level) ? level - 1 : level;
    EXPECT_EQ(valueToByte(intensityOf(byte, byte, byte)), expected) << "gray level " << level;
  }
}

// Target index j takes the source index nearest to j * (from - 1) / (to - 1), so the first and
// last pixels map onto each other. From 3 to 4 the positions are 0, 0.67, 1.33 and 2, hence
// columns 0, 1, 1, 2. With a target of 1 that divisor would be 0, and the expected column is 0; a
// target of 0 gives an empty image.
TEST(ImageResize, NearestNeighbourWithCornersOnCorners) {
  struct Row {
    const char* name;
    int from, to;
    std::vector<int> columns{};
  };
  const std::vector<Row> rows = {{.name = "2 to 4", .from = 2, .to = 4, .columns = {0, 0, 1, 1}},
                                 {.name = "3 to 4", .from = 3, .to = 4, .columns = {0, 1, 1, 2}},
                                 {.name = "4 to 2", .from = 4, .to = 2, .columns = {0, 3}},
                                 {.name = "5 to 3", .from = 5, .to = 3, .columns = {0, 2, 4}},
                                 {.name = "4 to 4", .from = 4, .to = 4, .columns = {0, 1, 2, 3}},
                                 {.name = "3 to 1", .from = 3, .to = 1, .columns = {0}},
                                 {.name = "3 to 0", .from = 3, .to = 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Along x, and (with a transposed source) along y.
    ImagePtr across = codedImage(row.from, 2);
    ImagePtr resized = imageResize(*across, row.to, 2);
    // The size is asserted first because the loops below index the buffer by it.
    ASSERT_EQ(resized->width, row.to);
    ASSERT_EQ(resized->height, 2);
    for (int j = 0; j < row.to; ++j)
      for (int i = 0; i < 2; ++i) {
        const std::uint8_t* p =
            resized->buf.data() + (static_cast<std::size_t>(i) * row.to + j) * 3;
        // Red minus 10 is the source column that was picked, so a failure tells which one was
        // taken.
        EXPECT_EQ(p[0], 10 + row.columns[j]) << "column " << j;
        EXPECT_EQ(p[1], 100 + i) << "row " << i;
        EXPECT_EQ(p[2], 200 + row.columns[j] + i) << "column " << j;
      }
    ImagePtr down = codedImage(3, row.from);
    ImagePtr tall = imageResize(*down, 3, row.to);
    ASSERT_EQ(tall->height, row.to);
    // Reads the green byte of the middle column, since green alone encodes the source row.
    for (int i = 0; i < row.to; ++i)
      EXPECT_EQ(tall->buf[(static_cast<std::size_t>(i) * 3 + 1) * 3 + 1], 100 + row.columns[i])
          << "row " << i;
  }
}

TEST(ImageResize, SameSizeCopiesExactlyAndLeavesTheSource) {
  ImagePtr source = codedImage(6, 4);
  const ByteBuffer before = source->buf;
  ImagePtr copy = imageResize(*source, 6, 4);
  EXPECT_EQ(copy->buf, before);
  EXPECT_EQ(source->buf, before);
  // A target width of 0 must give a real image without pixels, not an empty handle.
  ImagePtr empty = imageResize(*source, 0, 4);
  EXPECT_EQ(empty->width, 0);
  EXPECT_TRUE(empty->buf.empty());
}

}  // namespace
