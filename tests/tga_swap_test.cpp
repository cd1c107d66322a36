// The blue/red exchange: every whole pixel of any length, at any address,
// nothing outside it touched, and files of many pixels byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "simd_test_support.h"
#include "test_support.h"

namespace {

// Bytes with no period that could hide a byte taken from the wrong pixel.
std::uint8_t patternByte(std::size_t i) {
  return static_cast<std::uint8_t>(i * 37 + (i >> 3) * 11 + 5);
}

struct SwapRow {
  std::string name;
  std::size_t pixels;      // whole pixels in the span
  std::size_t extraBytes;  // 0..2 bytes after them that belong to no whole pixel
  std::size_t offset;      // where the span starts in its buffer (alignment)
};

class TgaSwapRedBlue : public simdtest::PerTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(TgaSwapRedBlue);

TEST_P(TgaSwapRedBlue, ExchangesFirstAndThirdByteOfEveryWholePixelOnly) {
  const std::vector<SwapRow> rows = {
      {.name = "empty", .pixels = 0, .extraBytes = 0, .offset = 0},
      {.name = "two stray bytes", .pixels = 0, .extraBytes = 2, .offset = 0},
      {.name = "one pixel", .pixels = 1, .extraBytes = 0, .offset = 0},
      {.name = "fifteen pixels", .pixels = 15, .extraBytes = 0, .offset = 1},
      {.name = "sixteen pixels", .pixels = 16, .extraBytes = 0, .offset = 0},
      {.name = "sixteen pixels at an odd address", .pixels = 16, .extraBytes = 0, .offset = 3},
      {.name = "seventeen pixels and a stray byte", .pixels = 17, .extraBytes = 1, .offset = 0},
      {.name = "thirty-one pixels", .pixels = 31, .extraBytes = 2, .offset = 7},
      {.name = "thirty-two pixels", .pixels = 32, .extraBytes = 0, .offset = 5},
      {.name = "forty-seven pixels", .pixels = 47, .extraBytes = 0, .offset = 0},
      {.name = "a thousand and one pixels", .pixels = 1001, .extraBytes = 2, .offset = 9},
  };
  constexpr std::size_t kGuard = 16;  // untouchable bytes on either side of the span
  for (const SwapRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t length = row.pixels * 3 + row.extraBytes;
    std::vector<std::uint8_t> buffer(row.offset + length + 2 * kGuard);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = patternByte(i);
    const std::vector<std::uint8_t> before = buffer;
    const std::size_t start = kGuard + row.offset;

    tgaSwapRedBlue(std::span<std::uint8_t>(buffer.data() + start, length));

    std::vector<std::uint8_t> expected = before;
    for (std::size_t p = 0; p < row.pixels; ++p) {
      expected[start + 3 * p] = before[start + 3 * p + 2];
      expected[start + 3 * p + 2] = before[start + 3 * p];
    }
    for (std::size_t i = 0; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], expected[i]) << "byte " << i << " of the buffer, span from " << start;

    tgaSwapRedBlue(std::span<std::uint8_t>(buffer.data() + start, length));
    EXPECT_EQ(buffer, before) << "a second exchange restores the bytes";
  }
}

// Images whose rows are longer than one step of the exchange, with a tail
// that is not: the file holds blue, green, red of every pixel, and both the
// caller's image and the image read back hold red, green, blue.
TEST_P(TgaSwapRedBlue, FilesOfManyPixelsHoldBlueGreenRed) {
  struct Size {
    std::string name;
    int width;
    int height;
  };
  const std::vector<Size> sizes = {{.name = "37 x 3", .width = 37, .height = 3},
                                   {.name = "16 x 1", .width = 16, .height = 1},
                                   {.name = "5 x 67", .width = 5, .height = 67}};
  testsupport::TempDir dir("tga_swap");
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.name);
    ImagePtr image = imageNew(size.width, size.height);
    for (std::size_t i = 0; i < image->buf.size(); ++i) image->buf[i] = patternByte(i);
    const ByteBuffer pixels = image->buf;

    const std::string path = dir / (size.name + ".tga");
    ASSERT_EQ(tgaWrite(path, *image), 1);
    EXPECT_EQ(image->buf, pixels) << "the caller's image is restored";

    const std::vector<std::uint8_t> file = testsupport::readBytes(path);
    ASSERT_EQ(file.size(), kTgaHeaderBytes + pixels.size());
    for (std::size_t p = 0; p < pixels.size() / 3; ++p) {
      const std::size_t at = kTgaHeaderBytes + 3 * p;
      ASSERT_EQ(file[at], pixels[3 * p + 2]) << "blue of pixel " << p;
      ASSERT_EQ(file[at + 1], pixels[3 * p + 1]) << "green of pixel " << p;
      ASSERT_EQ(file[at + 2], pixels[3 * p]) << "red of pixel " << p;
    }

    ImagePtr back = tgaRead(path);
    EXPECT_EQ(back->width, size.width);
    EXPECT_EQ(back->height, size.height);
    EXPECT_EQ(back->buf, pixels);
  }
}

}  // namespace
