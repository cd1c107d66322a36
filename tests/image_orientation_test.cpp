// The EXIF orientation: the Exif block's entry as libexif parses it, broken
// blocks taken for upright, and JPEG and PNG files of every orientation read
// upright, with the probe giving the upright size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image.h"
#include "image_file.h"
#include "image_fixtures.h"
#include "orientation.h"
#include "pillow_support.h"
#include "test_support.h"

namespace {

using fixtures::Bytes;
using fixtures::ExifBlock;
using fixtures::exifBlock;
using fixtures::Picture;
using testsupport::TempDir;

// JPEG at quality 100, 4:4:4: each channel within this of the picture.
constexpr int kJpegTolerance = 6;

// Takes its own copy, so shortening it leaves the caller's block whole and one block can serve
// several rows. A size beyond the block's length would pad it with zeros instead of cutting it.
Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The orientation here is the expected answer, not the value written into the block: a block
// holding 9 expects 1, upright.
struct BlockRow {
  const char* name;
  Bytes block;
  int orientation;
};

// Serves two tests: one parses every block directly, the other puts the non-empty rows that expect
// 1 into real files. A new row expecting 1 therefore also has to hold as the metadata of a JPEG
// and of a PNG.
std::vector<BlockRow> blockRows() {
  std::vector<BlockRow> rows;
  for (int k = 1; k <= 8; ++k)
    rows.push_back(
        {.name = "little-endian", .block = exifBlock({.orientation = k}), .orientation = k});
  // The base for the damaged rows. Its orientation is 6, so a parser that still got a value out of
  // the damage would answer 6 and not the expected 1.
  const Bytes six = exifBlock({.orientation = 6});
  const std::vector<BlockRow> more = {
      {.name = "big-endian",
       .block = exifBlock({.orientation = 6, .bigEndian = true}),
       .orientation = 6},
      {.name = "bare TIFF data, as in a PNG eXIf chunk",
       .block = exifBlock({.orientation = 8, .header = false}),
       .orientation = 8},
      {.name = "bare big-endian TIFF data",
       .block = exifBlock({.orientation = 5, .header = false, .bigEndian = true}),
       .orientation = 5},
      {.name = "value 0", .block = exifBlock({.orientation = 0}), .orientation = 1},
      {.name = "value 9", .block = exifBlock({.orientation = 9}), .orientation = 1},
      {.name = "value 65535", .block = exifBlock({.orientation = 65535}), .orientation = 1},
      {.name = "a LONG instead of a SHORT",
       .block = exifBlock({.orientation = 6, .type = 4}),
       .orientation = 1},
      {.name = "two values", .block = exifBlock({.orientation = 6, .count = 2}), .orientation = 1},
      {.name = "only in the thumbnail's directory",
       .block = exifBlock({.orientation = 6, .inSecondIfd = true}),
       .orientation = 1},
      {.name = "empty", .block = {}, .orientation = 1},
      {.name = "the Exif header alone", .block = cut(six, 6), .orientation = 1},
      {.name = "cut inside the TIFF header", .block = cut(six, 10), .orientation = 1},
      {.name = "cut inside the entry", .block = cut(six, 20), .orientation = 1},
      {.name = "no byte order",
       .block =
           [&] {
             Bytes b = six;
             // The first six bytes are the Exif header, so the TIFF data starts at index 6 with
             // its two-byte order mark. Without a valid mark no later number in the block can be
             // read.
             b[6] = 'X';
             b[7] = 'Y';
             return b;
           }(),
       .orientation = 1},
      {.name = "directory offset past the end",
       .block =
           [&] {
             Bytes b = six;
             // Index 10 is four bytes into the TIFF data, after the order mark and the magic
             // number: the lowest byte of the little-endian offset of the first directory. 0xF0
             // makes that offset at least 240.
             b[10] = 0xF0;
             return b;
           }(),
       .orientation = 1},
      {.name = "not Exif (an XMP packet)",
       .block = Bytes{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0},
       .orientation = 1},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

TEST(ExifOrientation, TheFirstDirectorysEntryOrUprightForAnythingElse) {
  for (const BlockRow& row : blockRows()) {
    // The eight little-endian rows share one name, so the orientation is needed to tell which of
    // them failed.
    SCOPED_TRACE(std::string(row.name) + ", orientation " + std::to_string(row.orientation));
    EXPECT_EQ(exifOrientation(row.block), row.orientation);
  }
}

// The file reads as `upright` with orientation `orientation`, the probe agreeing.
void expectReadsAs(const std::string& path, const Picture& upright, int orientation,
                   int tolerance) {
  const ImageFileInfo probe = imageFileProbe(path);
  // An ASSERT returns from this helper only; the calling test goes on with its next file.
  ASSERT_EQ(probe.problem, ImageProblem::none) << static_cast<int>(probe.why.cause);
  // The orientation reported is the one the file carries, even though the size and pixels are
  // already upright.
  EXPECT_EQ(probe.orientation, orientation);
  EXPECT_EQ(probe.width, upright.width);
  EXPECT_EQ(probe.height, upright.height);
  const ImageFileRead read = imageFileRead(path);
  // Has to hold before the image is dereferenced below.
  ASSERT_EQ(read.info.problem, ImageProblem::none) << static_cast<int>(read.info.why.cause);
  EXPECT_EQ(read.info.orientation, orientation);
  // Equal sizes come first, since comparing pixels means something only between pictures of the
  // same shape.
  ASSERT_EQ(read.image->width, upright.width);
  ASSERT_EQ(read.image->height, upright.height);
  const ImagePtr expected = fixtures::expectedImage(upright);
  // Zero asks for identical buffers, which lossless PNG can meet. JPEG rounds, so there only the
  // largest channel difference is bounded.
  if (tolerance == 0) {
    EXPECT_TRUE(read.image->buf == expected->buf)
        << "largest channel difference " << fixtures::largestDifference(*read.image, *expected);
  } else {
    EXPECT_LE(fixtures::largestDifference(*read.image, *expected), tolerance);
  }
}

Bytes jpegWithApp1(const Picture& stored, Bytes app1) {
  fixtures::JpegEncoding e = fixtures::jpegEncoding(3, 100);
  e.app1 = std::move(app1);
  return fixtures::encodeJpeg(stored, e);
}

Bytes pngWithExif(const Picture& stored, Bytes exif) {
  fixtures::PngEncoding e = fixtures::pngEncoding(PNG_COLOR_TYPE_RGB, 8);
  e.exif = std::move(exif);
  return fixtures::encodePng(stored, e);
}

TEST(ImageOrientation, EveryOrientationOfJpegAndPngReadsUpright) {
  TempDir dir("orientation");
  const Picture upright = fixtures::colorPicture();  // 13 x 7: a swap of the sides shows
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("orientation " + std::to_string(k));
    const Picture stored = fixtures::storedPicture(upright, k);
    testsupport::writeBytes(dir / "page.jpg", jpegWithApp1(stored, exifBlock({.orientation = k})));
    expectReadsAs(dir / "page.jpg", upright, k, kJpegTolerance);
    // A PNG eXIf chunk holds bare TIFF data, so the block is built without the Exif header that
    // the JPEG segment needs.
    testsupport::writeBytes(dir / "page.png",
                            pngWithExif(stored, exifBlock({.orientation = k, .header = false})));
    expectReadsAs(dir / "page.png", upright, k, 0);
  }
}

TEST(ImageOrientation, TheExifBlockAmongOtherApp1MarkersCounts) {
  TempDir dir("orientation_xmp");
  const Picture upright = fixtures::colorPicture();
  const Picture stored = fixtures::storedPicture(upright, 6);
  // An XMP packet first, then the Exif block.
  fixtures::JpegEncoding e = fixtures::jpegEncoding(3, 100);
  e.app1 = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', 0};
  Bytes jpeg = fixtures::encodeJpeg(stored, e);
  const Bytes exif = exifBlock({.orientation = 6});
  // Found before anything is inserted, so the position stays valid for the insertion below, which
  // puts the Exif segment just ahead of the quantisation tables.
  const std::size_t dqt = fixtures::jpegMarker(jpeg, 0xDB);
  // The segment length is big-endian and counts its own two bytes but not the FF E1 marker: a
  // block of 300 bytes gives 302, written as 01 2E.
  Bytes marker = {0xFF, 0xE1, static_cast<std::uint8_t>((exif.size() + 2) >> 8),
                  static_cast<std::uint8_t>(exif.size() + 2)};
  marker.insert(marker.end(), exif.begin(), exif.end());
  jpeg.insert(jpeg.begin() + static_cast<long>(dqt), marker.begin(), marker.end());
  testsupport::writeBytes(dir / "page.jpg", jpeg);
  expectReadsAs(dir / "page.jpg", upright, 6, kJpegTolerance);
}

// The expected picture is the stored one, with its sides still swapped. Had the reader applied a 6
// from a damaged block, width and height would already disagree.
TEST(ImageOrientation, ABrokenBlockLeavesThePictureAsStored) {
  TempDir dir("orientation_broken");
  const Picture stored = fixtures::storedPicture(fixtures::colorPicture(), 6);
  for (const BlockRow& row : blockRows()) {
    // The intact block with orientation 1 passes this filter too, and gives the same result as the
    // broken ones.
    if (row.orientation != 1 || row.block.empty()) continue;
    SCOPED_TRACE(row.name);
    Bytes withHeader = row.block;
    // A JPEG Exif segment starts with the Exif header, so a block without it gets one. The XMP row
    // thus becomes an Exif segment whose TIFF data is nonsense. The size test comes first to keep
    // the index in range.
    if (withHeader.size() < 6 || withHeader[0] != 'E') {
      withHeader.insert(withHeader.begin(), {'E', 'x', 'i', 'f', 0, 0});
    }
    testsupport::writeBytes(dir / "page.jpg", jpegWithApp1(stored, withHeader));
    expectReadsAs(dir / "page.jpg", stored, 1, kJpegTolerance);
    // The PNG gets the block unchanged, so most of these rows put the Exif header inside the chunk
    // as well.
    testsupport::writeBytes(dir / "page.png", pngWithExif(stored, row.block));
    expectReadsAs(dir / "page.png", stored, 1, 0);
  }
}

// Pillow, as a user's tool writes them: each stored picture is the upright one
// turned by Pillow's inverse of the orientation, tagged with the orientation.
constexpr const char* kPillowWriter = R"(
import sys
from PIL import Image
folder, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
upright = Image.frombytes('RGBA', (width, height),
                          open(folder + '/upright.rgba', 'rb').read()).convert('RGB')
T = Image.Transpose
inverse = {1: None, 2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM,
           5: T.TRANSPOSE, 6: T.ROTATE_90, 7: T.TRANSVERSE, 8: T.ROTATE_270}
for k, method in inverse.items():
    stored = upright if method is None else upright.transpose(method)
    exif = Image.Exif()
    exif[0x0112] = k
    stored.save('%s/%d.jpg' % (folder, k), quality=100, subsampling=0, exif=exif)
    stored.save('%s/%d.png' % (folder, k), exif=exif)
)";

// Checks the reader against files from an independent writer. For orientation 6 Pillow turns the
// 13 x 7 picture a quarter counterclockwise and stores it as 7 x 13; reading has to turn it
// clockwise to match again.
TEST(ImageOrientation, PillowsFilesOfEveryOrientationReadUpright) {
  const std::string python = pillow::python();
  if (python.empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir dir("orientation_pillow");
  const Picture upright = fixtures::colorPicture();
  // Raw pixels carry no size, so the width and height go to the script as arguments.
  testsupport::writeBytes(dir / "upright.rgba", upright.rgba);
  const auto run =
      testsupport::runProgram(python,
                              {"-c", kPillowWriter, dir.path.string(),
                               std::to_string(upright.width), std::to_string(upright.height)},
                              "", dir.path);
  // Stops here with the script's error output, as otherwise each missing file would fail on its
  // own below.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("orientation " + std::to_string(k));
    const std::string jpeg = dir / (std::to_string(k) + ".jpg");
    const std::string png = dir / (std::to_string(k) + ".png");
    // The script saves at quality 100 without chroma subsampling, the conditions the tolerance is
    // set for.
    expectReadsAs(jpeg, upright, k, kJpegTolerance);
    expectReadsAs(png, upright, k, 0);
  }
}

}  // namespace
