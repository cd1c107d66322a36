// Image files of every format through imageFileProbe and imageFileRead: the
// same picture written in every variant reads as the same image as its 24-bit
// bottom-left TGA file; the rules for alpha and 16-bit channels; bad files
// refused with their problem and reason, allocating nothing that their header
// alone asks for.
#include "image_file.h"
#include "image_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "allocation_watch.h"
#include "image.h"
#include "image_fixtures.h"
#include "pillow_support.h"
#include "test_support.h"

namespace {

using fixtures::Bytes;
using fixtures::Picture;
using testsupport::TempDir;

// ---------------------------------------------------------------------------
// Every variant of the fixture picture.

enum class Pic {
  color,         // distinct channels
  gray,          // r = g = b
  colorAlpha,    // with transparent and partly transparent pixels
  colorKeyed,    // with transparent pixels only, all of the key colour
  grayAlpha,     // gray with transparent and partly transparent pixels
  grayKeyed,     // gray with transparent pixels of the key gray
  blackWhite,    // for 1-bit files
  fourGrays,     // for 2-bit files
  sixteenGrays,  // for 4-bit files
};

// Builds the picture afresh on each call, so the encoders and the expected image in variantRows
// and the variants test start from the same pixels. The two flags of withAlpha follow the
// enumerators: the first is true where partly transparent pixels are wanted besides the fully
// transparent ones, the second is true for a gray picture.
Picture picture(Pic which) {
  using namespace fixtures;
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a Pic is added.
  switch (which) {
    case Pic::color:
      return colorPicture();
    case Pic::gray:
      return grayPicture();
    case Pic::colorAlpha:
      return withAlpha(colorPicture(), true, false);
    case Pic::colorKeyed:
      return withAlpha(colorPicture(), false, false);
    case Pic::grayAlpha:
      return withAlpha(grayPicture(), true, true);
    case Pic::grayKeyed:
      return withAlpha(grayPicture(), false, true);
    case Pic::blackWhite:
      return blackAndWhitePicture();
    case Pic::fourGrays:
      return fourGrayPicture();
    case Pic::sixteenGrays:
      return sixteenGrayPicture();
  }
  // Reached only with a value outside the enumerators; it gives an empty picture instead of
  // running off the end of the function.
  return {};
}

// The pictures Pillow gets, by the name of their raw RGBA file.
const std::vector<std::pair<const char*, Pic>> kPillowPictures = {
    {"color", Pic::color},
    {"gray", Pic::gray},
    {"color_alpha", Pic::colorAlpha},
    {"color_keyed", Pic::colorKeyed},
    {"gray_alpha", Pic::grayAlpha},
    {"gray_keyed", Pic::grayKeyed},
    {"black_white", Pic::blackWhite},
};

// Writes every Pillow variant of the table below from the raw pictures.
constexpr const char* kPillowWriter = R"(
import sys
from PIL import Image
folder, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def pic(name):
    return Image.frombytes('RGBA', (width, height), open(folder + '/' + name + '.rgba', 'rb').read())
def palette(im):
    colours, index, data = [], {}, list(im.getdata())
    for c in data:
        if c not in index:
            index[c] = len(colours)
            colours.append(c)
    p = Image.new('P', im.size)
    p.putpalette([v for c in colours for v in c[:3]])
    p.putdata([index[c] for c in data])
    return p, bytes(c[3] for c in colours)
rgb = pic('color').convert('RGB')
gray = pic('gray').getchannel('R')
rgba = pic('color_alpha')
ga = pic('gray_alpha')
la = Image.merge('LA', (ga.getchannel('R'), ga.getchannel('A')))
gray_keyed = pic('gray_keyed').getchannel('R')
rgb_keyed = pic('color_keyed').convert('RGB')
bw = pic('black_white').getchannel('R').convert('1', dither=Image.Dither.NONE)
indexed, _ = palette(rgb.convert('RGBA'))
indexed_alpha, alphas = palette(rgba)
gray16 = gray.convert('I').point(lambda v: v * 257)
writers = {
    'rgb.tga': lambda f: rgb.save(f),
    'rgb_top.tga': lambda f: rgb.save(f, orientation=1),
    'rgb_id.tga': lambda f: rgb.save(f, id_section=b'scanner 1200 dpi'),
    'rgb_rle.tga': lambda f: rgb.save(f, compression='tga_rle'),
    'rgb_rle_top.tga': lambda f: rgb.save(f, compression='tga_rle', orientation=1),
    'rgba.tga': lambda f: rgba.save(f),
    'rgba_rle_top.tga': lambda f: rgba.save(f, compression='tga_rle', orientation=1),
    'gray.tga': lambda f: gray.save(f),
    'gray_rle_top.tga': lambda f: gray.save(f, compression='tga_rle', orientation=1),
    'la.tga': lambda f: la.save(f),
    'la_rle.tga': lambda f: la.save(f, compression='tga_rle'),
    'palette.tga': lambda f: indexed.save(f),
    'palette_rle_id_top.tga': lambda f: indexed.save(f, compression='tga_rle', id_section=b'P',
                                                     orientation=1),
    'rgb.png': lambda f: rgb.save(f),
    'rgba.png': lambda f: rgba.save(f),
    'gray.png': lambda f: gray.save(f),
    'la.png': lambda f: la.save(f),
    'gray16.png': lambda f: gray16.save(f),
    'bw.png': lambda f: bw.save(f),
    'palette.png': lambda f: indexed.save(f),
    'palette_trns.png': lambda f: indexed_alpha.save(f, transparency=alphas),
    'gray_trns.png': lambda f: gray_keyed.save(f, transparency=40),
    'rgb_trns.png': lambda f: rgb_keyed.save(f, transparency=(40, 48, 56)),
    'rgb.jpg': lambda f: rgb.save(f, quality=100, subsampling=0),
    'rgb_progressive.jpg': lambda f: rgb.save(f, quality=100, subsampling=0, progressive=True),
    'gray.jpg': lambda f: gray.save(f, quality=100),
}
for name, write in writers.items():
    write(folder + '/' + name)
)";

// JPEG is lossy: each channel within this of the original (at quality 100
// libjpeg-turbo and Pillow's JPEG come within 3).
constexpr int kJpegTolerance = 6;

// One file to read and what it must decode to. A row gets its bytes either from `write` or from a
// file that the Pillow script left in the test's folder; an empty `write` is how the test tells
// the two apart. The pillow helper fills the fields by position, so their order matters.
struct VariantRow {
  const char* name;
  Pic picture;
  ImageFormat format;
  std::function<Bytes()> write;  // empty: the Pillow file `pillowFile`
  const char* pillowFile = "";
  // The largest difference allowed in a channel; 0 asks for a pixel buffer equal byte for byte.
  int tolerance = 0;
};

// In a TGA file the ID field and then the colour map lie between the 18-byte header and the
// pixels. A true-colour image does not use the map, but the reader must still step over both
// blocks, or all its pixels are shifted.
fixtures::TgaEncoding withIdAndUnusedMap() {
  fixtures::TgaEncoding e;
  e.skippedMap = 5;
  e.id = "page 1";
  return e;
}

// The table behind the variants test. Rows of this program hold a function that encodes the
// picture when called; Pillow rows hold a file name. Because equality is asked of the 15-bit and
// 16-bit rows too, the opaque colours of their pictures must be ones that five bits a channel can
// hold.
std::vector<VariantRow> variantRows() {
  using fixtures::encodeJpeg;
  using fixtures::encodePng;
  using fixtures::encodeTga;
  using fixtures::JpegEncoding;
  using fixtures::jpegEncoding;
  using fixtures::PngEncoding;
  using fixtures::pngEncoding;
  using fixtures::TgaEncoding;
  using fixtures::tgaEncoding;
  // The picture is named twice in each row, here for the encoder and in `.picture` for the
  // expected image. The two must agree, or the row compares different pictures.
  const auto tga = [](Pic pic, TgaEncoding e) {
    // Captured by value, because the parameters of the outer lambda are gone by the time the test
    // calls the writer.
    return [=] { return encodeTga(picture(pic), e); };
  };
  const auto png = [](Pic pic, PngEncoding e) {
    return [=] { return encodePng(picture(pic), e); };
  };
  const auto jpeg = [](Pic pic, JpegEncoding e) {
    return [=] { return encodeJpeg(picture(pic), e); };
  };
  const auto pillow = [](const char* name, Pic pic, ImageFormat format, const char* file,
                         int tolerance = 0) {
    // Filled by position in the order of VariantRow's fields. The {} leaves `write` empty, which
    // marks the row as a Pillow one, to be left out when Pillow is not there.
    return VariantRow{name, pic, format, {}, file, tolerance};
  };
  const ImageFormat T = ImageFormat::tga, P = ImageFormat::png, J = ImageFormat::jpeg;
  // In the TGA descriptor 0x20 means top, 0x10 means right, and the low four bits count the alpha
  // bits: 0x31 is top right with one alpha bit, 0x28 top left with eight. After it come the depth
  // of the map's entries and its first index. Files with a one-bit alpha or a single transparent
  // colour take the keyed pictures, since they cannot store partly transparent pixels. The PNG
  // flags are interlacing and then tRNS.
  return {
      // TGA written here, byte by byte.
      {.name = "TGA 2, 24 bits, bottom left",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, TgaEncoding{})},
      {.name = "TGA 2, 24 bits, top left",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(2, 24, 0x20))},
      {.name = "TGA 2, 24 bits, bottom right",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(2, 24, 0x10))},
      {.name = "TGA 2, 24 bits, top right",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(2, 24, 0x30))},
      {.name = "TGA 2, 24 bits, ID field and an unused colour map",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, withIdAndUnusedMap())},
      {.name = "TGA 2, 15 bits",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(2, 15))},
      {.name = "TGA 2, 16 bits, top bit not alpha",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(2, 16))},
      {.name = "TGA 2, 16 bits, top bit alpha",
       .picture = Pic::colorKeyed,
       .format = T,
       .write = tga(Pic::colorKeyed, tgaEncoding(2, 16, 0x01))},
      {.name = "TGA 2, 32 bits, fourth byte not alpha",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(2, 32))},
      {.name = "TGA 2, 32 bits, alpha, top left",
       .picture = Pic::colorAlpha,
       .format = T,
       .write = tga(Pic::colorAlpha, tgaEncoding(2, 32, 0x28))},
      {.name = "TGA 10, 24 bits, packets across rows",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(10, 24))},
      {.name = "TGA 10, 16 bits, alpha, top right",
       .picture = Pic::colorKeyed,
       .format = T,
       .write = tga(Pic::colorKeyed, tgaEncoding(10, 16, 0x31))},
      {.name = "TGA 10, 32 bits, alpha",
       .picture = Pic::colorAlpha,
       .format = T,
       .write = tga(Pic::colorAlpha, tgaEncoding(10, 32, 0x08))},
      {.name = "TGA 3, 8 bits",
       .picture = Pic::gray,
       .format = T,
       .write = tga(Pic::gray, tgaEncoding(3, 8))},
      {.name = "TGA 3, 16 bits, second byte not alpha",
       .picture = Pic::gray,
       .format = T,
       .write = tga(Pic::gray, tgaEncoding(3, 16))},
      {.name = "TGA 11, 16 bits, gray and alpha, top right",
       .picture = Pic::grayAlpha,
       .format = T,
       .write = tga(Pic::grayAlpha, tgaEncoding(11, 16, 0x38))},
      {.name = "TGA 1, 8-bit indices, 24-bit map",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(1, 8))},
      {.name = "TGA 1, 16-bit indices from 300, 32-bit map with alpha",
       .picture = Pic::colorAlpha,
       .format = T,
       .write = tga(Pic::colorAlpha, tgaEncoding(1, 16, 0x08, 32, 300))},
      {.name = "TGA 1, 15-bit map, top left",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(1, 8, 0x20, 15))},
      {.name = "TGA 9, 16-bit map with alpha bit, first index 7",
       .picture = Pic::colorKeyed,
       .format = T,
       .write = tga(Pic::colorKeyed, tgaEncoding(9, 8, 0x01, 16, 7))},
      {.name = "TGA 9, 32-bit map without alpha",
       .picture = Pic::color,
       .format = T,
       .write = tga(Pic::color, tgaEncoding(9, 8, 0, 32))},
      // PNG written here with libpng: the depths and interlacing Pillow does not write.
      {.name = "PNG RGB 16 bits",
       .picture = Pic::color,
       .format = P,
       .write = png(Pic::color, pngEncoding(PNG_COLOR_TYPE_RGB, 16))},
      {.name = "PNG RGBA 16 bits",
       .picture = Pic::colorAlpha,
       .format = P,
       .write = png(Pic::colorAlpha, pngEncoding(PNG_COLOR_TYPE_RGBA, 16))},
      {.name = "PNG gray and alpha 16 bits",
       .picture = Pic::grayAlpha,
       .format = P,
       .write = png(Pic::grayAlpha, pngEncoding(PNG_COLOR_TYPE_GRAY_ALPHA, 16))},
      {.name = "PNG gray 16 bits with tRNS",
       .picture = Pic::grayKeyed,
       .format = P,
       .write = png(Pic::grayKeyed, pngEncoding(PNG_COLOR_TYPE_GRAY, 16, false, true))},
      {.name = "PNG RGB 16 bits with tRNS",
       .picture = Pic::colorKeyed,
       .format = P,
       .write = png(Pic::colorKeyed, pngEncoding(PNG_COLOR_TYPE_RGB, 16, false, true))},
      {.name = "PNG RGB interlaced",
       .picture = Pic::color,
       .format = P,
       .write = png(Pic::color, pngEncoding(PNG_COLOR_TYPE_RGB, 8, true))},
      {.name = "PNG RGBA interlaced",
       .picture = Pic::colorAlpha,
       .format = P,
       .write = png(Pic::colorAlpha, pngEncoding(PNG_COLOR_TYPE_RGBA, 8, true))},
      {.name = "PNG palette with tRNS, interlaced",
       .picture = Pic::colorAlpha,
       .format = P,
       .write = png(Pic::colorAlpha, pngEncoding(PNG_COLOR_TYPE_PALETTE, 8, true, true))},
      {.name = "PNG gray 1 bit",
       .picture = Pic::blackWhite,
       .format = P,
       .write = png(Pic::blackWhite, pngEncoding(PNG_COLOR_TYPE_GRAY, 1))},
      {.name = "PNG gray 2 bits, interlaced",
       .picture = Pic::fourGrays,
       .format = P,
       .write = png(Pic::fourGrays, pngEncoding(PNG_COLOR_TYPE_GRAY, 2, true))},
      {.name = "PNG gray 4 bits",
       .picture = Pic::sixteenGrays,
       .format = P,
       .write = png(Pic::sixteenGrays, pngEncoding(PNG_COLOR_TYPE_GRAY, 4))},
      {.name = "PNG palette 1 bit",
       .picture = Pic::blackWhite,
       .format = P,
       .write = png(Pic::blackWhite, pngEncoding(PNG_COLOR_TYPE_PALETTE, 1))},
      {.name = "PNG palette 2 bits",
       .picture = Pic::fourGrays,
       .format = P,
       .write = png(Pic::fourGrays, pngEncoding(PNG_COLOR_TYPE_PALETTE, 2))},
      {.name = "PNG palette 4 bits, interlaced",
       .picture = Pic::sixteenGrays,
       .format = P,
       .write = png(Pic::sixteenGrays, pngEncoding(PNG_COLOR_TYPE_PALETTE, 4, true))},
      // JPEG written here with libjpeg.
      {.name = "JPEG colour 4:4:4",
       .picture = Pic::color,
       .format = J,
       .write = jpeg(Pic::color, jpegEncoding(3, 100)),
       .pillowFile = "",
       .tolerance = kJpegTolerance},
      {.name = "JPEG colour progressive",
       .picture = Pic::color,
       .format = J,
       .write = jpeg(Pic::color, jpegEncoding(3, 100, true)),
       .pillowFile = "",
       .tolerance = kJpegTolerance},
      {.name = "JPEG gray",
       .picture = Pic::gray,
       .format = J,
       .write = jpeg(Pic::gray, jpegEncoding(1, 100)),
       .pillowFile = "",
       .tolerance = kJpegTolerance},
      // Written by Pillow, as a user's tool writes them.
      pillow("Pillow TGA RGB", Pic::color, T, "rgb.tga"),
      pillow("Pillow TGA RGB top left", Pic::color, T, "rgb_top.tga"),
      pillow("Pillow TGA RGB with an ID field", Pic::color, T, "rgb_id.tga"),
      pillow("Pillow TGA RGB run-length", Pic::color, T, "rgb_rle.tga"),
      pillow("Pillow TGA RGB run-length top left", Pic::color, T, "rgb_rle_top.tga"),
      pillow("Pillow TGA RGBA", Pic::colorAlpha, T, "rgba.tga"),
      pillow("Pillow TGA RGBA run-length top left", Pic::colorAlpha, T, "rgba_rle_top.tga"),
      pillow("Pillow TGA gray", Pic::gray, T, "gray.tga"),
      pillow("Pillow TGA gray run-length top left", Pic::gray, T, "gray_rle_top.tga"),
      pillow("Pillow TGA gray and alpha", Pic::grayAlpha, T, "la.tga"),
      pillow("Pillow TGA gray and alpha run-length", Pic::grayAlpha, T, "la_rle.tga"),
      pillow("Pillow TGA palette", Pic::color, T, "palette.tga"),
      pillow("Pillow TGA palette run-length, ID, top left", Pic::color, T,
             "palette_rle_id_top.tga"),
      pillow("Pillow PNG RGB", Pic::color, P, "rgb.png"),
      pillow("Pillow PNG RGBA", Pic::colorAlpha, P, "rgba.png"),
      pillow("Pillow PNG gray", Pic::gray, P, "gray.png"),
      pillow("Pillow PNG gray and alpha", Pic::grayAlpha, P, "la.png"),
      pillow("Pillow PNG gray 16 bits", Pic::gray, P, "gray16.png"),
      pillow("Pillow PNG 1 bit", Pic::blackWhite, P, "bw.png"),
      pillow("Pillow PNG palette", Pic::color, P, "palette.png"),
      pillow("Pillow PNG palette with tRNS", Pic::colorAlpha, P, "palette_trns.png"),
      pillow("Pillow PNG gray with tRNS", Pic::grayKeyed, P, "gray_trns.png"),
      pillow("Pillow PNG RGB with tRNS", Pic::colorKeyed, P, "rgb_trns.png"),
      pillow("Pillow JPEG colour", Pic::color, J, "rgb.jpg", kJpegTolerance),
      pillow("Pillow JPEG colour progressive", Pic::color, J, "rgb_progressive.jpg",
             kJpegTolerance),
      pillow("Pillow JPEG gray", Pic::gray, J, "gray.jpg", kJpegTolerance),
  };
}

// Writes the raw pictures into the folder and runs the Python script once, which leaves all its
// variants beside them. Returns false when the script fails, and the caller then leaves the Pillow
// rows out.
bool writePillowVariants(const std::string& python, const TempDir& dir) {
  // The script opens these files by name, so the names in kPillowPictures must match those it
  // passes to pic(). Image.frombytes also needs exactly four bytes for each of the width x height
  // pixels.
  for (const auto& [name, pic] : kPillowPictures)
    testsupport::writeBytes(dir / (std::string(name) + ".rgba"), picture(pic).rgba);
  // With -c, Python sets sys.argv[0] to "-c", so the folder, width and height arrive as argv[1] to
  // argv[3], where the script looks for them.
  const auto run =
      testsupport::runProgram(python,
                              {"-c", kPillowWriter, dir.path.string(),
                               std::to_string(fixtures::kWidth), std::to_string(fixtures::kHeight)},
                              "", dir.path);
  // A script that breaks fails the test here, with Python's own message, and is not mistaken for a
  // machine without Pillow.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.exitCode == 0;
}

// For each row, the picture is first written and read back as a plain TGA, the reference; then the
// variant is probed, read and compared with it. The ASSERT lines end the whole test, not just the
// row, while the EXPECT lines let the next rows run.
TEST(ImageFileVariants, EveryVariantReadsAsTheBottomLeftTgaOfTheSamePicture) {
  TempDir dir("image_variants");
  const std::string python = pillow::python();
  // The script runs only when a Python was found; an empty string stands for none.
  const bool withPillow = !python.empty() && writePillowVariants(python, dir);
  for (const VariantRow& row : variantRows()) {
    SCOPED_TRACE(row.name);
    if (!row.write && !withPillow) continue;
    // The reference: the picture as the TGA writer stores it, read back.
    const std::string reference = dir / "reference.tga";
    // The reference comes from the row's picture, not from its file, and overwrites that of the
    // row before. tgaWrite reports success as 1.
    ASSERT_EQ(tgaWrite(reference, *fixtures::expectedImage(picture(row.picture))), 1);
    const ImageFileRead expected = imageFileRead(reference);
    ASSERT_EQ(expected.info.problem, ImageProblem::none) << imageProblemText(expected.info);
    // Checks the reference itself against the picture computed in memory. Without this, a mistake
    // that the TGA reader makes in both files would go unnoticed, because the comparison below
    // would set two equally wrong images side by side.
    ASSERT_TRUE(expected.image->buf == fixtures::expectedImage(picture(row.picture))->buf);

    // Files encoded here share one name without an extension, whatever their format, so the format
    // has to be recognized from the bytes. The Pillow files keep their extensions.
    const std::string path = row.write ? dir / "variant" : dir / row.pillowFile;
    if (row.write) testsupport::writeBytes(path, row.write());
    // The probe must already know format and size; the read below has to come to the same values
    // by itself.
    const ImageFileInfo probe = imageFileProbe(path);
    EXPECT_EQ(probe.problem, ImageProblem::none) << imageProblemText(probe);
    EXPECT_EQ(probe.format, row.format);
    EXPECT_EQ(probe.width, fixtures::kWidth);
    EXPECT_EQ(probe.height, fixtures::kHeight);
    const ImageFileRead read = imageFileRead(path);
    ASSERT_EQ(read.info.problem, ImageProblem::none) << imageProblemText(read.info);
    // The image is dereferenced from here on, so a null one has to end the test first.
    ASSERT_TRUE(read.image);
    EXPECT_EQ(read.info.format, row.format);
    // The sizes are asserted before the pixels are compared, so a difference is measured only
    // between images of the same size.
    ASSERT_EQ(read.image->width, fixtures::kWidth);
    ASSERT_EQ(read.image->height, fixtures::kHeight);
    // Lossless rows must match in the whole buffer. On a mismatch the message gives the largest
    // channel difference, a single number, instead of printing two buffers.
    if (row.tolerance == 0) {
      EXPECT_TRUE(read.image->buf == expected.image->buf)
          << "largest channel difference " << fixtures::largestDifference(*read.image, *expected.image);
    } else {
      EXPECT_LE(fixtures::largestDifference(*read.image, *expected.image), row.tolerance);
    }
  }
  // Stands after the loop so that the rows encoded here have been checked before the test reports
  // itself as skipped. GoogleTest still counts the test as failed if an EXPECT failed earlier.
  if (!withPillow) GTEST_SKIP() << "no Python with Pillow: the Pillow rows were left out";
}

// ---------------------------------------------------------------------------
// The rules that the store applies the same way to every format.

TEST(ImageFileRules, AlphaOverWhiteRoundsToTheNearest) {
  // The expected values are the quotient rounded to the nearest. For 200 at alpha 200: 200 * 200 +
  // 255 * 55 = 54025, and 54025 / 255 = 211.86 gives 212, where cutting off would give 211. For 10
  // at alpha 254: 2795 / 255 = 10.96 gives 11. Alpha 0 gives white and alpha 255 gives the value
  // itself.
  struct Row {
    std::uint8_t value, alpha, expected;
  };
  // (value * alpha + 255 * (255 - alpha)) / 255
  const std::vector<Row> rows = {
      {.value = 0, .alpha = 255, .expected = 0},     {.value = 77, .alpha = 255, .expected = 77},
      {.value = 0, .alpha = 0, .expected = 255},     {.value = 123, .alpha = 0, .expected = 255},
      {.value = 0, .alpha = 128, .expected = 127},   {.value = 0, .alpha = 64, .expected = 191},
      {.value = 200, .alpha = 200, .expected = 212}, {.value = 100, .alpha = 1, .expected = 254},
      {.value = 255, .alpha = 37, .expected = 255},  {.value = 10, .alpha = 254, .expected = 11},
  };
  for (const Row& row : rows) {
    // The message prints the numbers through int, because a uint8_t goes to a stream as a
    // character.
    EXPECT_EQ(pixelOverWhite(row.value, row.alpha), row.expected)
        << int{row.value} << " at alpha " << int{row.alpha};
  }
}

// A 16-bit channel becomes (v * 255 + 32895) >> 16; alpha is reduced the same
// way before it is laid over white.
TEST(ImageFileRules, SixteenBitChannelsRoundToEightBitsBeforeAlpha) {
  // Values around the rounding steps: 128 gives 0 and 129 gives 1, 385 gives 1 and 386 gives 2,
  // and 65407 is the first value that reaches 255. The two ends and two values near the middle
  // (32767 gives 127, 32896 gives 128) complete the list.
  const std::vector<unsigned> values = {0, 128, 129, 385, 386, 32767, 32896, 65407, 65408, 65535};
  const auto reduced = [](unsigned v) {
    // Dropping the low byte would be a different rule: 129 >> 8 is 0, while (129 * 255 + 32895) >>
    // 16 = 65790 >> 16 is 1. The largest sum, for 65535, is 16744320 and fits in 32 bits.
    return static_cast<std::uint8_t>((v * 255 + 32895) >> 16);
  };
  Bytes png;
  {
    // One row: gray, alpha 65535, then each value as the gray of an opaque
    // pixel, then gray 30000 under each value as alpha.
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    ASSERT_TRUE(writer && info);
    // libpng reports an error by jumping back to this point, so it has to be set before the first
    // call that writes. On such a jump setjmp returns a nonzero value and FAIL ends the test.
    if (setjmp(png_jmpbuf(writer))) FAIL() << "libpng could not write the test file";
    // Hands `png` to the callbacks as their target, so the file grows in memory and nothing has to
    // be flushed.
    png_set_write_fn(writer, &png, fixtures::appendPngBytes, fixtures::flushNothing);
    // One row of 2 * 10 = 20 pixels, each with a 16-bit gray and a 16-bit alpha, thus 80 bytes of
    // samples.
    png_set_IHDR(writer, info, static_cast<png_uint_32>(2 * values.size()), 1, 16,
                 PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    Bytes row;
    // PNG stores 16-bit samples with the high byte first: 385 becomes the bytes 1 and 129.
    const auto put = [&row](unsigned v) {
      row.insert(row.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    // Pixels 0 to 9: an alpha of 65535 reduces to 255, so white adds nothing and the result shows
    // the reduction of the gray alone.
    for (unsigned v : values) {
      put(v);
      put(65535);
    }
    // Pixels 10 to 19: the gray stays at 30000, which reduces to 117, and the listed values now
    // serve as alpha.
    for (unsigned v : values) {
      put(30000);
      put(v);
    }
    // libpng takes no length here; it reads as many bytes as the header implies, so the row must
    // hold exactly those 80 bytes.
    png_write_row(writer, row.data());
    // Writes the rest of the compressed data and the IEND chunk; a file without them would be read
    // as truncated.
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
  }
  TempDir dir("image_rules");
  testsupport::writeBytes(dir / "16.png", png);
  const ImageFileRead read = imageFileRead(dir / "16.png");
  ASSERT_EQ(read.info.problem, ImageProblem::none) << imageProblemText(read.info);
  // The image has a single row of three bytes a pixel, so value i is found at pixel i as an opaque
  // gray and at pixel 10 + i as an alpha.
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    const std::uint8_t* opaque = read.image->buf.data() + 3 * i;
    const std::uint8_t* over = read.image->buf.data() + 3 * (values.size() + i);
    EXPECT_EQ(opaque[0], reduced(values[i]));
    // The order of the two steps shows in the result. Alpha 129 reduces to 1, and 117 at alpha 1
    // over white is 64887 / 255 = 254.46, thus 254. Laying the 16-bit values over white first and
    // reducing afterwards would give 255.
    EXPECT_EQ(over[0], pixelOverWhite(reduced(30000), reduced(values[i])));
    // A gray pixel has to fill all three channels of the image alike.
    EXPECT_EQ(opaque[1], opaque[0]);
    EXPECT_EQ(opaque[2], opaque[0]);
  }
}

// Five bits x become x * 8 + x / 4, so that 0 and 31 are black and white.
TEST(ImageFileRules, FiveBitChannelsSpreadOverTheByte) {
  // A 4 x 1 true-colour TGA of 15 bits: red 1, green 15, blue 16; then 31 of each.
  Bytes file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 15, 0};
  // Red lies in bits 10 to 14, green in bits 5 to 9 and blue in bits 0 to 4. The header gives a
  // width of 2 and a height of 1, so this word and the next are the whole image.
  fixtures::putU16(file, 1 << 10 | 15 << 5 | 16);
  fixtures::putU16(file, 0x7FFF);
  TempDir dir("image_rules");
  testsupport::writeBytes(dir / "15.tga", file);
  const ImageFileRead read = imageFileRead(dir / "15.tga");
  ASSERT_EQ(read.info.problem, ImageProblem::none) << imageProblemText(read.info);
  // By the rule above, 1 gives 8 + 0 = 8, 15 gives 120 + 3 = 123, 16 gives 128 + 4 = 132 and 31
  // gives 248 + 7 = 255.
  EXPECT_EQ(read.image->buf, (ByteBuffer{8, 123, 132, 255, 255, 255}));
}

// ---------------------------------------------------------------------------
// Bad files: each refused with its problem and reason, by the probe already
// when the header or the file's length show it, and never by allocating what
// a header claims.

Bytes flipped(Bytes bytes, std::size_t at) {
  // Changes one bit, enough to break a CRC. The bytes came in by value, so the caller's good file
  // stays whole for its other rows; `at` must lie inside them, as nothing checks it.
  bytes[at] ^= 0x01;
  return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A TGA header: type, depth, width, height; colour map fields for the mapped type.
Bytes tgaHeader(int type, int depth, int width, int height, int mapType = 0, int mapLength = 0,
                int mapDepth = 0, int idLength = 0) {
  // The 18 bytes in file order: ID length, map type, image type, first map index (0), map length,
  // map depth, the two origins, width, height, pixel depth and descriptor. The caller appends
  // whatever follows the header. Sizes go into 16-bit fields, so 65535 is the largest side this
  // can state.
  Bytes h = {static_cast<std::uint8_t>(idLength), static_cast<std::uint8_t>(mapType),
             static_cast<std::uint8_t>(type), 0, 0};
  fixtures::putU16(h, static_cast<unsigned>(mapLength));
  h.push_back(static_cast<std::uint8_t>(mapDepth));
  fixtures::putU16(h, 0);
  fixtures::putU16(h, 0);
  fixtures::putU16(h, static_cast<unsigned>(width));
  fixtures::putU16(h, static_cast<unsigned>(height));
  h.push_back(static_cast<std::uint8_t>(depth));
  // A descriptor of 0 means rows from the bottom left and no alpha bits.
  h.push_back(0);
  return h;
}

// What stands at the path when the row is tried: a file with the row's bytes, nothing at all, or a
// directory.
enum class Where { file, nothing, folder };

// One input to refuse. In this table the probe either finds the same problem as the read or finds
// none, which is the case where header and file length look right and only decoding the body shows
// the fault.
struct BadRow {
  const char* name;
  Bytes bytes{};
  ImageProblem probe;  // what the probe finds (none when only the body shows it)
  ImageProblem read;
  std::string reason;  // of the read; the probe's too when it finds the problem
  Where where = Where::file;
};

// Most PNG and JPEG rows are made from one good file of each kind by cutting it, flipping a bit or
// rewriting its size, so that a single thing is wrong in each. The TGA rows are built from a bare
// header and a few bytes.
std::vector<BadRow> badRows() {
  using fixtures::cut;
  const Picture color = fixtures::colorPicture();
  const Bytes png = fixtures::encodePng(color, fixtures::PngEncoding{});
  const Bytes jpeg = fixtures::encodeJpeg(color, fixtures::jpegEncoding(3, 90));
  // These offsets point at the start of a chunk, its length field. So ihdr + 21 skips length, type
  // and the 13 bytes of data and lands on the first byte of the CRC, and iend - 1 is the last byte
  // of the CRC before IEND.
  const std::size_t idat = fixtures::pngChunk(png, "IDAT");
  const std::size_t iend = fixtures::pngChunk(png, "IEND");
  const std::size_t ihdr = fixtures::pngChunk(png, "IHDR");
  // The start-of-scan marker. The entropy-coded data follows its segment, so a cut halfway from
  // here to the end leaves the headers whole: the probe passes and the read fails.
  const std::size_t sos = fixtures::jpegMarker(jpeg, 0xDA);
  Bytes undefinedTable = jpeg;
  // Offset 6 steps over the marker (2 bytes), the segment length (2), the number of components (1)
  // and the id of the first one (1). The high half of the byte names the DC table, the low half
  // the AC table.
  undefinedTable[sos + 6] = 0x33;  // the first component's scan uses Huffman tables 3
  // A packet byte with the top bit set repeats one pixel (low seven bits + 1) times: 0x82 gives 3
  // pixels and 0x81 gives 2, which makes 5 for an image of 4.
  const Bytes runPastTheEnd = concat(tgaHeader(10, 24, 2, 2), {0x82, 1, 2, 3, 0x81, 4, 5, 6});
  // With the top bit clear, 0x01 announces 2 literal pixels of 3 bytes. The first packet is whole;
  // the second holds one pixel and a single byte of the next, so 3 of 4 pixels arrive.
  const Bytes runCut = concat(tgaHeader(10, 24, 2, 2), {0x01, 1, 2, 3, 4, 5, 6, 0x01, 7, 8, 9, 10});
  // The map has 4 colours of 3 bytes, the 12 bytes of value 9. Index 3 is the last one on it,
  // index 200 is off it. The file has its full length, so only the read can notice.
  const Bytes offTheMap = concat(tgaHeader(1, 8, 2, 1, 1, 4, 24), concat(Bytes(12, 9), {3, 200}));
  const ImageProblem none = ImageProblem::none, truncated = ImageProblem::truncated,
                     corrupt = ImageProblem::corrupt, unsupported = ImageProblem::unsupported,
                     tooLarge = ImageProblem::tooLarge, unknown = ImageProblem::unknownFormat,
                     cannotOpen = ImageProblem::cannotOpen;
  // The numbers in the reasons follow from the headers: 65535 * 65535 * 3 = 12884508675 bytes of
  // pixels against the 82 present, and 18 + 200 = 218 bytes up to the pixels for the long ID
  // field. A claim of 65535 x 65535 is within the size limit, so it is the file's length that
  // refuses it; 70000 is over the limit. The system's reasons come from strerror, so they match
  // the C library's wording.
  return {
      {.name = "no such file",
       .probe = cannotOpen,
       .read = cannotOpen,
       .reason = std::strerror(ENOENT),
       .where = Where::nothing},
      {.name = "a folder",
       .probe = cannotOpen,
       .read = cannotOpen,
       .reason = std::strerror(EISDIR),
       .where = Where::folder},
      {.name = "empty file", .probe = unknown, .read = unknown, .reason = "arquivo vazio"},
      {.name = "GIF bytes",
       .bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
       .probe = unknown,
       .read = unknown,
       .reason = "formato nao reconhecido"},
      {.name = "text",
       .bytes = {'7', '\n'},
       .probe = unknown,
       .read = unknown,
       .reason = "formato nao reconhecido"},
      // PNG
      {.name = "PNG signature only",
       .bytes = cut(png, 8),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado"},
      {.name = "PNG cut inside IHDR",
       .bytes = cut(png, 20),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado"},
      {.name = "PNG cut inside the image data",
       .bytes = cut(png, idat + 20),
       .probe = none,
       .read = truncated,
       .reason = "arquivo truncado"},
      {.name = "PNG without IEND",
       .bytes = cut(png, iend),
       .probe = none,
       .read = truncated,
       .reason = "arquivo truncado"},
      {.name = "PNG with a broken IHDR CRC",
       .bytes = flipped(png, ihdr + 21),
       .probe = corrupt,
       .read = corrupt,
       .reason = "PNG invalido: IHDR: CRC error"},
      {.name = "PNG with a broken IDAT CRC",
       .bytes = flipped(png, iend - 1),
       .probe = none,
       .read = corrupt,
       .reason = "PNG invalido: IDAT: CRC error"},
      {.name = "PNG with a zero width",
       .bytes = fixtures::pngWithSize(png, 0, 7),
       .probe = corrupt,
       .read = corrupt,
       .reason = "PNG invalido: Invalid IHDR data"},
      {.name = "PNG claiming 65535 x 65535",
       .bytes = fixtures::pngWithSize(png, 65535, 65535),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado (" + std::to_string(png.size()) +
                 " bytes nao bastam para 65535 x 65535 pixels)"},
      {.name = "PNG 70000 pixels wide",
       .bytes = fixtures::pngWithSize(png, 70000, 7),
       .probe = tooLarge,
       .read = tooLarge,
       .reason = "imagem grande demais (70000 x 7 pixels; no maximo 65535 x 65535)"},
      {.name = "PNG 2^31 - 1 pixels high",
       .bytes = fixtures::pngWithSize(png, 13, 0x7FFFFFFF),
       .probe = tooLarge,
       .read = tooLarge,
       .reason = "imagem grande demais (13 x 2147483647 pixels; no maximo 65535 x 65535)"},
      // JPEG
      {.name = "JPEG cut inside its header",
       .bytes = cut(jpeg, 30),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado"},
      {.name = "JPEG cut inside the scan",
       .bytes = cut(jpeg, sos + (jpeg.size() - sos) / 2),
       .probe = none,
       .read = truncated,
       .reason = "arquivo truncado"},
      {.name = "JPEG without its end marker",
       .bytes = cut(jpeg, jpeg.size() - 2),
       .probe = none,
       .read = truncated,
       .reason = "arquivo truncado"},
      {.name = "JPEG whose scan names an undefined Huffman table",
       .bytes = undefinedTable,
       .probe = none,
       .read = corrupt,
       .reason = "JPEG invalido: Huffman table 0x03 was not defined"},
      {.name = "CMYK JPEG",
       .bytes = fixtures::encodeJpeg(color, fixtures::jpegEncoding(4, 90)),
       .probe = unsupported,
       .read = unsupported,
       .reason = "JPEG em CMYK nao suportado"},
      {.name = "arithmetic-coded JPEG",
       .bytes = fixtures::encodeJpeg(color, fixtures::jpegEncoding(3, 90, false, true)),
       .probe = unsupported,
       .read = unsupported,
       .reason = "JPEG com codificacao aritmetica nao suportado"},
      {.name = "JPEG claiming 65500 x 65500",
       .bytes = fixtures::jpegWithSize(jpeg, 65500, 65500),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado (" + std::to_string(jpeg.size()) +
                 " bytes nao bastam para 65500 x 65500 pixels)"},
      // TGA
      {.name = "TGA header cut before the pixel depth",
       .bytes = cut(tgaHeader(2, 24, 2, 2), 16),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado (cabecalho com 16 de 18 bytes)"},
      {.name = "TGA type 32 (Huffman)",
       .bytes = concat(tgaHeader(32, 24, 2, 2), Bytes(12)),
       .probe = unsupported,
       .read = unsupported,
       .reason = "TGA de tipo 32 nao suportado"},
      {.name = "TGA true colour of 8 bits",
       .bytes = concat(tgaHeader(2, 8, 2, 2), Bytes(4)),
       .probe = unsupported,
       .read = unsupported,
       .reason = "TGA de tipo 2 com 8 bits por pixel nao suportado"},
      {.name = "TGA gray of 1 bit",
       .bytes = concat(tgaHeader(3, 1, 8, 1), Bytes(1)),
       .probe = unsupported,
       .read = unsupported,
       .reason = "TGA de tipo 3 com 1 bits por pixel nao suportado"},
      {.name = "TGA colour map of 8-bit entries",
       .bytes = concat(tgaHeader(1, 8, 1, 1, 1, 2, 8), Bytes(3)),
       .probe = unsupported,
       .read = unsupported,
       .reason = "TGA com tabela de cores de 8 bits por cor nao suportado"},
      {.name = "TGA colour-mapped without a map",
       .bytes = concat(tgaHeader(1, 8, 2, 2), Bytes(4)),
       .probe = corrupt,
       .read = corrupt,
       .reason = "TGA de tipo 1 sem tabela de cores"},
      {.name = "TGA ID field longer than the file",
       .bytes = tgaHeader(2, 24, 1, 1, 0, 0, 0, 200),
       .probe = truncated,
       .read = truncated,
       .reason =
           "arquivo truncado (18 de 218 bytes de cabecalho, identificacao e tabela de cores)"},
      {.name = "TGA 65535 x 65535 in 100 bytes",
       .bytes = concat(tgaHeader(2, 24, 65535, 65535), Bytes(82)),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado (82 de 12884508675 bytes)"},
      {.name = "run-length TGA 65535 x 65535 in 100 bytes",
       .bytes = concat(tgaHeader(10, 24, 65535, 65535), Bytes(82, 0xFF)),
       .probe = truncated,
       .read = truncated,
       .reason = "arquivo truncado (100 bytes nao bastam para 65535 x 65535 pixels)"},
      {.name = "run-length packet past the end of the image",
       .bytes = runPastTheEnd,
       .probe = none,
       .read = corrupt,
       .reason = "pacote RLE passa do fim da imagem (no pixel 4 de 4)"},
      {.name = "run-length data ending inside a packet",
       .bytes = runCut,
       .probe = none,
       .read = truncated,
       .reason = "arquivo truncado (3 de 4 pixels)"},
      {.name = "colour index off the map",
       .bytes = offTheMap,
       .probe = none,
       .read = corrupt,
       .reason = "indice de cor 200 fora da tabela de cores (4 cores a partir de 0)"},
  };
}

// Each row is tried with the probe and then with the read, which has to refuse the file by itself
// and give the full reason even where the probe passed it.
TEST(ImageFileBadFiles, RefusedWithTheirProblemAndReason) {
  // 16 MiB, far under the 12 GiB of pixels that a 65535 x 65535 header claims, so a buffer sized
  // from such a header before the check would show.
  constexpr std::size_t kLargestAllowed = std::size_t{16} << 20;
  TempDir dir("image_bad");
  for (const BadRow& row : badRows()) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / "bad";
    // All rows share one path. The file or folder of the row before must go, or the row that wants
    // nothing there would find it, and a file could not be written where a folder stands.
    std::filesystem::remove_all(path);
    // A row without bytes still gets a file here, an empty one; that is different from
    // Where::nothing.
    if (row.where == Where::file) testsupport::writeBytes(path, row.bytes);
    if (row.where == Where::folder) std::filesystem::create_directory(path);

    // Set up after the row's file has been written, just before the two calls whose allocations
    // are to be judged.
    const allocationwatch::Watch watch;
    const ImageFileInfo probe = imageFileProbe(path);
    EXPECT_EQ(probe.problem, row.probe) << imageProblemText(probe);
    if (row.probe != ImageProblem::none) {
      EXPECT_EQ(imageProblemText(probe), row.reason);
    } else {
      // Without a problem the text must be empty, so a caller may not take a leftover reason for
      // an error.
      EXPECT_EQ(imageProblemText(probe), "");
    }
    const ImageFileRead read = imageFileRead(path);
    EXPECT_EQ(read.info.problem, row.read);
    EXPECT_EQ(imageProblemText(read.info), row.reason);
    // A refused file yields no image at all, not even the part decoded before the fault.
    EXPECT_FALSE(read.image);
    EXPECT_LT(watch.largestBlock(), kLargestAllowed)
        << "a block as large as the header claims";
  }
}

// A page through a pipe is read into memory first; a claim larger than what
// the pipe delivered is refused from the bytes that came.
TEST(ImageFileStreams, PipesAreReadWhole) {
  // A pipe has no length to ask for and its bytes can be taken once, so the checks against the
  // file's length have to work on what was received. The test therefore calls imageFileRead alone,
  // without a probe before it.
  TempDir dir("image_pipe");
  const std::string fifo = dir / "page";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer needs a thread of its own: opening a FIFO for writing waits until someone opens it
  // for reading, so doing both in this thread would hang.
  const auto feed = [&](const Bytes& bytes) {
    // The path and the bytes are copied into the thread, since `bytes` refers to a temporary of
    // the caller that is gone while the thread may still be writing.
    return std::thread([fifo, bytes] {
      std::FILE* out = std::fopen(fifo.c_str(), "wb");
      if (!out) return;
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      // Closing the last writing end is what gives the reader its end of file; without it a read
      // of the whole pipe would not finish.
      std::fclose(out);
    });
  };
  const Picture color = fixtures::colorPicture();
  std::thread feeder = feed(fixtures::encodePng(color, fixtures::PngEncoding{}));
  const ImageFileRead png = imageFileRead(fifo);
  // Joined before the ASSERT below, which may return from the test: destroying a thread that has
  // not been joined ends the whole process.
  feeder.join();
  ASSERT_EQ(png.info.problem, ImageProblem::none) << imageProblemText(png.info);
  EXPECT_TRUE(png.image->buf == fixtures::expectedImage(color)->buf);

  // Assigning to `feeder` is allowed because the first thread has been joined; over a running one
  // it would end the process. The good PNG is sent again, now with a header that claims 65535 x
  // 65535 pixels.
  feeder = feed(
      fixtures::pngWithSize(fixtures::encodePng(color, fixtures::PngEncoding{}), 65535, 65535));
  // Starts after the PNG has been built and handed to the thread, so the encoding is not part of
  // what is watched.
  const allocationwatch::Watch watch;
  const ImageFileRead huge = imageFileRead(fifo);
  feeder.join();
  // The problem is the missing data, not the size: 65535 on a side is still allowed, but the few
  // bytes that came cannot fill such an image.
  EXPECT_EQ(huge.info.problem, ImageProblem::truncated) << imageProblemText(huge.info);
  EXPECT_LT(watch.largestBlock(), std::size_t{16} << 20);
}

}  // namespace
