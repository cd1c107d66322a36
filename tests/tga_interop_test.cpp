// TGA files against a common image tool (Python's Pillow): what we write opens
// there with the same pixels, and what it writes we read. Skipped without Pillow.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "image.h"
#include "pillow_support.h"
#include "test_support.h"

using testsupport::runProgram;
using testsupport::TempDir;

namespace {

ImagePtr distinctImage(int width, int height) {
  ImagePtr image = imageNew(width, height);
  // Since 7 is odd, the values repeat only after 256 bytes. The 45 bytes of a 5 x 3 image are
  // therefore all different, and a swapped channel, column or row shows up.
  for (std::size_t i = 0; i < image->buf.size(); ++i)
    image->buf[i] = static_cast<std::uint8_t>(7 * i + 3);
  return image;
}

// Pillow shows a bottom-left-origin file with our row 0 at the bottom.
TEST(TgaInterop, PillowSeesWhatWeWrite) {
  const std::string python = pillow::python();
  if (python.empty()) GTEST_SKIP() << "no Python with Pillow on this machine";
  TempDir dir("interop");
  ImagePtr image = distinctImage(5, 3);
  tgaWrite(dir / "ours.tga", *image);
  // The script gets the file's path as sys.argv[1]. It prints the size, then one line of red,
  // green and blue for each pixel, top row first and left to right, which is the order the loops
  // below read in.
  const auto run = runProgram(python,
                              {"-c",
                               "import sys\nfrom PIL import Image\n"
                               "im = Image.open(sys.argv[1]).convert('RGB')\n"
                               "print(im.size[0], im.size[1])\n"
                               "for y in range(im.size[1]):\n"
                               "  for x in range(im.size[0]):\n"
                               "    print(*im.getpixel((x, y)))\n",
                               dir / "ours.tga"},
                              "", dir.path);
  // Stops here with Python's error text, since there would be no numbers to parse.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream in(run.out);
  int width = 0, height = 0;
  in >> width >> height;
  ASSERT_EQ(width, 5);
  ASSERT_EQ(height, 3);
  for (int viewRow = 0; viewRow < 3; ++viewRow)
    for (int x = 0; x < 5; ++x) {
      int r, g, b;
      in >> r >> g >> b;
      // Pillow counts rows from the top and our image from the bottom, so view row 0 is our row 2
      // in an image three rows high.
      const ColorF ours = imageGetColor(*image, x, 2 - viewRow);
      EXPECT_EQ(r, valueToByte(ours.r)) << "x " << x << " view row " << viewRow;
      EXPECT_EQ(g, valueToByte(ours.g)) << "x " << x << " view row " << viewRow;
      EXPECT_EQ(b, valueToByte(ours.b)) << "x " << x << " view row " << viewRow;
    }
}

TEST(TgaInterop, WeReadWhatPillowWrites) {
  const std::string python = pillow::python();
  if (python.empty()) GTEST_SKIP() << "no Python with Pillow on this machine";
  TempDir dir("interop");
  // Each colour encodes its own position, with y counted from the top. The largest value is 200 +
  // 3 + 2 = 205, so nothing wraps in a byte.
  const auto run = runProgram(python,
                              {"-c",
                               "import sys\nfrom PIL import Image\n"
                               "im = Image.new('RGB', (4, 3))\n"
                               "for y in range(3):\n"
                               "  for x in range(4):\n"
                               "    im.putpixel((x, y), (10 + x, 100 + y, 200 + x + y))\n"
                               "im.save(sys.argv[1])\n",
                               dir / "pillow.tga"},
                              "", dir.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ImagePtr image;
  // The capture doubles as a check that reading this file prints nothing.
  EXPECT_EQ(testsupport::captureStdout([&] { image = tgaRead(dir / "pillow.tga"); }), "");
  ASSERT_EQ(image->width, 4);
  ASSERT_EQ(image->height, 3);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 4; ++x) {
      // Turns our row back into Pillow's y. Our row 0 at x = 3 was written with y = 2, so it must
      // read 13, 102, 205.
      const int viewRow = 2 - row;
      const ColorF c = imageGetColor(*image, x, row);
      EXPECT_EQ(valueToByte(c.r), 10 + x) << x << "," << row;
      EXPECT_EQ(valueToByte(c.g), 100 + viewRow) << x << "," << row;
      EXPECT_EQ(valueToByte(c.b), 200 + x + viewRow) << x << "," << row;
    }
}

}  // namespace
