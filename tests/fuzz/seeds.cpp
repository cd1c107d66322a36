// Writes the seed corpora of the fuzz targets with the project's own writers:
// TGA files from tgaWrite and the tests' TGA encoder, PNG and JPEG files from
// the tests' libpng and libjpeg writers (some with an Exif orientation), network file pairs from
// netSave (packed into the netload target's input layout), and pages in the page target's layout.
//   fuzz_seeds <folder>   creates <folder>/tga, <folder>/image, <folder>/netload, <folder>/page
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image.h"
#include "image_fixtures.h"
#include "neuralnet.h"
#include "page_input.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Every channel byte different, so that swaps of rows, columns or channels show.
ImagePtr distinctImage(int width, int height) {
  ImagePtr image = imageNew(width, height);
  for (std::size_t i = 0; i < image->buf.size(); ++i)
    image->buf[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return image;
}

// The TGA variants beside the writer's own: every image type, the depths and
// origins, run-length packets, colour maps with alpha.
void writeTgaVariants(const fs::path& dir) {
  using fixtures::tgaEncoding;
  const fixtures::Picture color = fixtures::colorPicture();
  const fixtures::Picture alpha = fixtures::withAlpha(color, true, false);
  const fixtures::Picture gray = fixtures::withAlpha(fixtures::grayPicture(), true, true);
  const struct {
    const char* name;
    const fixtures::Picture& picture;
    fixtures::TgaEncoding encoding;
  } variants[] = {
      {"rle24", color, tgaEncoding(10, 24)},
      {"rle32_topleft", alpha, tgaEncoding(10, 32, 0x28)},
      {"rgb15", color, tgaEncoding(2, 15)},
      {"rgb16_alpha_right", alpha, tgaEncoding(2, 16, 0x11)},
      {"gray8", gray, tgaEncoding(3, 8)},
      {"gray_alpha_rle", gray, tgaEncoding(11, 16, 0x28)},
      {"mapped8", color, tgaEncoding(1, 8)},
      {"mapped16_rle_alpha", alpha, tgaEncoding(9, 16, 0x08, 32, 300)},
      {"mapped_map15", color, tgaEncoding(1, 8, 0x30, 15, 3)},
  };
  for (const auto& variant : variants)
    writeAll(dir / (std::string(variant.name) + ".tga"),
             fixtures::encodeTga(variant.picture, variant.encoding));
}

// Files of every format for the image target: the TGA variants, and PNG and
// JPEG of the test pictures in their common kinds.
void writeImageSeeds(const fs::path& dir) {
  using fixtures::jpegEncoding;
  using fixtures::pngEncoding;
  fs::create_directories(dir);
  writeTgaVariants(dir);
  const fixtures::Picture color = fixtures::colorPicture();
  const fixtures::Picture alpha = fixtures::withAlpha(color, true, false);
  const fixtures::Picture gray = fixtures::withAlpha(fixtures::grayPicture(), true, true);
  const fixtures::Picture blackWhite = fixtures::blackAndWhitePicture();
  const fixtures::Picture keyed = fixtures::withAlpha(color, false, false);
  const struct {
    const char* name;
    const fixtures::Picture& picture;
    fixtures::PngEncoding encoding;
  } pngs[] = {
      {"rgb.png", color, pngEncoding(PNG_COLOR_TYPE_RGB, 8)},
      {"rgba16.png", alpha, pngEncoding(PNG_COLOR_TYPE_RGBA, 16)},
      {"gray_alpha.png", gray, pngEncoding(PNG_COLOR_TYPE_GRAY_ALPHA, 8)},
      {"gray1.png", blackWhite, pngEncoding(PNG_COLOR_TYPE_GRAY, 1)},
      {"palette_trns_interlaced.png", alpha, pngEncoding(PNG_COLOR_TYPE_PALETTE, 8, true, true)},
      {"rgb16_trns.png", keyed, pngEncoding(PNG_COLOR_TYPE_RGB, 16, false, true)},
  };
  for (const auto& png : pngs)
    writeAll(dir / png.name, fixtures::encodePng(png.picture, png.encoding));
  const struct {
    const char* name;
    fixtures::JpegEncoding encoding;
  } jpegs[] = {
      {"gray.jpg", jpegEncoding(1, 90)},
      {"color444.jpg", jpegEncoding(3, 90)},
      {"progressive.jpg", jpegEncoding(3, 75, true)},
      {"cmyk.jpg", jpegEncoding(4, 90)},
  };
  for (const auto& jpeg : jpegs)
    writeAll(dir / jpeg.name,
             fixtures::encodeJpeg(jpeg.encoding.components == 1 ? gray : color, jpeg.encoding));
  fixtures::JpegEncoding subsampled = jpegEncoding(3, 60);
  subsampled.fullChroma = false;
  writeAll(dir / "color420.jpg", fixtures::encodeJpeg(color, subsampled));
  // Orientations of an Exif block, for the turn upright and libexif's parse.
  for (const int orientation : {3, 6, 7}) {
    fixtures::JpegEncoding tagged = jpegEncoding(3, 75);
    tagged.app1 = fixtures::exifBlock({.orientation = orientation});
    writeAll(dir / ("exif" + std::to_string(orientation) + ".jpg"),
             fixtures::encodeJpeg(color, tagged));
    fixtures::PngEncoding chunk = pngEncoding(PNG_COLOR_TYPE_RGB, 8);
    chunk.exif = fixtures::exifBlock(
        {.orientation = orientation + 1, .header = false, .bigEndian = orientation == 6});
    writeAll(dir / ("exif" + std::to_string(orientation + 1) + ".png"),
             fixtures::encodePng(color, chunk));
  }
}

void writeTgaSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  const struct {
    const char* name;
    int width;
    int height;
  } shapes[] = {{"1x1", 1, 1},     {"4x3", 4, 3}, {"7x1", 7, 1}, {"1x7", 1, 7},
                {"20x20", 20, 20}, {"0x0", 0, 0}, {"0x5", 0, 5}};
  for (const auto& shape : shapes) {
    ImagePtr image = distinctImage(shape.width, shape.height);
    tgaWrite((dir / (std::string(shape.name) + ".tga")).string(), *image);
  }
  // Header fields the reader reports but accepts: an ID length, a colour-map
  // type, a top-left origin.
  const std::vector<std::uint8_t> base = readAll(dir / "4x3.tga");
  const struct {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  } edits[] = {{"id3", 0, 3}, {"colormap", 1, 1}, {"topleft", 17, 0x20}};
  for (const auto& edit : edits) {
    std::vector<std::uint8_t> bytes = base;
    bytes[edit.offset] = edit.value;
    writeAll(dir / (std::string(edit.name) + ".tga"), bytes);
  }
  writeTgaVariants(dir);
}

// The netload target's input: descriptor length (2 bytes), descriptor, weights.
std::vector<std::uint8_t> packNetwork(const std::vector<std::uint8_t>& descriptor,
                                      const std::vector<std::uint8_t>& weights) {
  std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(descriptor.size() & 0xFF),
                                     static_cast<std::uint8_t>((descriptor.size() >> 8) & 0x7F)};
  input.insert(input.end(), descriptor.begin(), descriptor.end());
  input.insert(input.end(), weights.begin(), weights.end());
  return input;
}

std::vector<std::uint8_t> withCrLf(const std::vector<std::uint8_t>& text) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void writeNetworkSeeds(const fs::path& dir) {
  fs::create_directories(dir);
  static const std::vector<std::vector<int>> shapes = {{3}, {2, 5, 3}, {4, 2}, {3, 2, 2, 1}};
  std::freopen("/dev/null", "w", stdout);  // netSave reports its progress
  randSeed(7);
  int n = 0;
  for (const std::vector<int>& sizes : shapes) {
    NetPtr net;
    if (netCreate(net, static_cast<int>(sizes.size()), sizes.data()) != kNetOk) continue;
    netRandomize(net.get());
    const fs::path base = dir / ("net" + std::to_string(n));
    netSave(base.string().c_str(), net.get());
    const std::vector<std::uint8_t> descriptor = readAll(base.string() + ".nnt");
    const std::vector<std::uint8_t> weights = readAll(base.string() + ".bin");
    fs::remove(base.string() + ".nnt");
    fs::remove(base.string() + ".bin");
    writeAll(dir / ("net" + std::to_string(n) + ".seed"), packNetwork(descriptor, weights));
    writeAll(dir / ("net" + std::to_string(n) + "_crlf.seed"),
             packNetwork(withCrLf(descriptor), weights));
    ++n;
  }
}

// On pages 256 pixels wide and high a coordinate byte is the pixel itself.
void writePageSeeds(const fs::path& dir) {
  using pageinput::PageBuilder;
  fs::create_directories(dir);
  PageBuilder digits(256, 256);
  digits.rect(20, 20, 5, 40, 0);                                                   // a one
  digits.rect(60, 20, 24, 4, 10).rect(60, 56, 24, 4, 10).rect(60, 20, 4, 40, 10);  // a zero
  digits.rect(80, 20, 4, 40, 10);
  digits.rect(110, 20, 26, 4, 30).line(135, 20, 115, 60, 0).line(134, 20, 114, 60, 0);  // a seven
  digits.rect(240, 240, 30, 30, 60);  // cut by the last column and row
  const std::vector<std::uint8_t> grays = {0, 128, 200, 221, 222, 255, 90, 10};
  PageBuilder squares(256, 256);
  squares.rect(10, 10, 20, 20, 0).rect(40, 10, 20, 20, 0);    // 10 columns apart: one symbol
  squares.rect(100, 10, 20, 20, 0).rect(131, 10, 20, 20, 0);  // 11 apart: two
  squares.rect(10, 100, 20, 20, 0).rect(10, 136, 20, 20, 0);  // 16 rows apart: one
  squares.rect(200, 5, 17, 17, 0).rect(200, 60, 18, 17, 0);   // area 256 dropped, 272 kept
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } pages[] = {
      {"digits", digits.bytes},
      {"squares", squares.bytes},
      {"diagonal", PageBuilder(320, 320).line(0, 0, 255, 255, 0).bytes},
      {"threshold",
       PageBuilder(10, 10).pixel(0, 0, 222, 222, 221).pixel(255, 255, 222, 222, 222).bytes},
      {"grays", PageBuilder(30, 30).run(0, 0, grays).rect(0, 128, 30, 8, 100).bytes},
      {"column", PageBuilder(1, 300).rect(0, 0, 1, 300, 0).bytes},
      {"row", PageBuilder(300, 2).rect(0, 0, 255, 2, 0).bytes},
      {"empty", PageBuilder(0, 7).bytes},
      {"tiny", PageBuilder(5, 5).rect(0, 0, 5, 5, 0).bytes},
  };
  for (const auto& page : pages) writeAll(dir / (std::string(page.name) + ".page"), page.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  writeTgaSeeds(root / "tga");
  writeImageSeeds(root / "image");
  writeNetworkSeeds(root / "netload");
  writePageSeeds(root / "page");
  return 0;
}
