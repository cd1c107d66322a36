// Test pictures and independent writers of every image variant the image
// store reads: TGA encoded here byte by byte, PNG through libpng, JPEG
// through libjpeg; and edits of such files. Shared by the image file tests and the fuzz seed
// writer; no GoogleTest here.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "image.h"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// A picture as viewers show it: row 0 the top row, four bytes per pixel
// (red, green, blue, alpha).
struct Picture {
  int width = 0;
  int height = 0;
  Bytes rgba;
  const std::uint8_t* at(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  std::uint8_t* at(int x, int y) {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// The 32 channel values that five bits hold exactly: x * 8 + x / 4.
inline std::uint8_t fiveBitLevel(int x) {
  return static_cast<std::uint8_t>((x % 32) << 3 | (x % 32) >> 2);
}

inline constexpr int kWidth = 13;  // not square, odd, wider than tall
inline constexpr int kHeight = 7;

// The ink of every fixture: the left column and most of the top row are
// black, so that it touches two edges, and a bar across the middle row.
inline bool isInk(int x, int y) {
  return x == 0 || (y == 0 && x < 9) || (y == 3 && x >= 4 && x < 8);
}

// A light paper whose three channels differ everywhere and change along both
// axes, so that a swap of channels, rows or columns shows; each row ends in a
// run of one colour that carries on into the next row, for run-length packets
// that cross rows. Every value is a five-bit level.
inline Picture colorPicture() {
  Picture p{kWidth, kHeight, Bytes(kWidth * kHeight * 4)};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = p.at(x, y);
      if (isInk(x, y)) {
        px[0] = px[1] = px[2] = 0;
      } else if (x >= 10 || (y > 0 && x == 1 && y % 2 == 0)) {
        px[0] = fiveBitLevel(30);  // the run at the end of every row
        px[1] = fiveBitLevel(27);
        px[2] = fiveBitLevel(24);
      } else {
        px[0] = fiveBitLevel(16 + x);
        px[1] = fiveBitLevel(20 + y * 2);
        px[2] = fiveBitLevel(4 + x + y);
      }
      px[3] = 255;
    }
  }
  return p;
}

// The same layout in gray: r = g = b.
inline Picture grayPicture() {
  Picture p = colorPicture();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = p.at(x, y);
      px[1] = px[2] = px[0];
    }
  }
  return p;
}

// The key colour of the fully transparent pixels: no opaque pixel has it, so
// that a single transparent value (a PNG tRNS of gray or RGB) can mark them.
inline constexpr std::uint8_t kKey[3] = {40, 48, 56};  // five-bit levels 5, 6, 7

// Transparency over the colour (or gray) picture: a transparent pixel in the
// key colour now and then; with `partial`, also pixels of alpha 64, 128 and 200.
inline Picture withAlpha(Picture p, bool partial, bool gray) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = p.at(x, y);
      const int k = (x * 3 + y * 5) % 11;
      if (k == 0 && !isInk(x, y)) {
        px[0] = kKey[0];
        px[1] = gray ? kKey[0] : kKey[1];
        px[2] = gray ? kKey[0] : kKey[2];
        px[3] = 0;
      } else if (partial && k == 4) {
        px[3] = 64;
      } else if (partial && k == 7) {
        px[3] = 128;
      } else if (partial && k == 9) {
        px[3] = 200;
      }
    }
  }
  return p;
}

// A gray picture of the fixture's ink, black, on a paper whose gray level at
// (x, y) is paper(x, y).
template <class Paper>
Picture grayPicture(Paper paper) {
  Picture p = colorPicture();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* px = p.at(x, y);
      px[0] = px[1] = px[2] = isInk(x, y) ? 0 : paper(x, y);
    }
  return p;
}

// Black and white: the ink black, the paper white, for 1-bit files.
inline Picture blackAndWhitePicture() {
  return grayPicture([](int, int) { return std::uint8_t{255}; });
}

// Four grays (0, 85, 170, 255: exact in 2 bits), for 2-bit files.
inline Picture fourGrayPicture() {
  return grayPicture(
      [](int x, int y) { return static_cast<std::uint8_t>(85 * (1 + (x + y) % 3)); });
}

// Sixteen grays (multiples of 17: exact in 4 bits), for 4-bit files.
inline Picture sixteenGrayPicture() {
  return grayPicture(
      [](int x, int y) { return static_cast<std::uint8_t>(17 * (4 + (x + 2 * y) % 12)); });
}

// The image the store must make of a picture: alpha laid over white with the
// store's rule, row 0 the bottom row.
inline ImagePtr expectedImage(const Picture& p) {
  ImagePtr image = imageNew(p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = p.at(x, y);
      std::uint8_t* out = image->buf.data() + pixelOffset(*image, x, p.height - 1 - y);
      for (int c = 0; c < 3; ++c) out[c] = pixelOverWhite(px[c], px[3]);
    }
  }
  return image;
}

// The largest difference of one channel between two images of the same size.
inline int largestDifference(const Image& a, const Image& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.buf.size(); ++i)
    largest = std::max(largest, std::abs(int{a.buf[i]} - int{b.buf[i]}));
  return largest;
}

// The distinct colours (with alpha) of a picture, in the order they first
// appear, and each pixel's index among them.
struct Palette {
  std::vector<std::uint32_t> colors;  // r | g << 8 | b << 16 | a << 24
  std::vector<int> indices;           // per pixel, view order
};

inline Palette paletteOf(const Picture& p) {
  Palette palette;
  std::map<std::uint32_t, int> index;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    const std::uint32_t c = p.rgba[i] | p.rgba[i + 1] << 8 | p.rgba[i + 2] << 16 |
                            static_cast<std::uint32_t>(p.rgba[i + 3]) << 24;
    auto [it, added] = index.emplace(c, static_cast<int>(palette.colors.size()));
    if (added) palette.colors.push_back(c);
    palette.indices.push_back(it->second);
  }
  return palette;
}

// ---------------------------------------------------------------------------
// TGA, encoded byte by byte from the format's description.

struct TgaEncoding {
  int imageType = 2;           // 1, 2, 3 or 9, 10, 11
  int depth = 24;              // bits per pixel (or per index)
  int descriptor = 0;          // alpha bits | 0x10 right to left | 0x20 top row first
  int mapDepth = 24;           // bits per colour-map entry (colour-mapped types)
  int mapFirst = 0;            // the index of the first map entry
  int skippedMap = 0;          // entries of a map that a true-colour or gray file carries unused
  std::string id;              // the ID field
  std::uint8_t filler = 0x5A;  // what a 32-bit or 16-bit gray file stores where alpha is not
};

inline TgaEncoding tgaEncoding(int imageType, int depth, int descriptor = 0, int mapDepth = 24,
                               int mapFirst = 0) {
  TgaEncoding e;
  e.imageType = imageType;
  e.depth = depth;
  e.descriptor = descriptor;
  e.mapDepth = mapDepth;
  e.mapFirst = mapFirst;
  return e;
}

inline void putU16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A colour of `bits` bits, as TGA stores it.
inline void putTgaColor(Bytes& out, const std::uint8_t* px, int bits, bool alpha,
                        std::uint8_t filler) {
  if (bits == 15 || bits == 16) {
    unsigned value = (px[0] >> 3) << 10 | (px[1] >> 3) << 5 | px[2] >> 3;
    if (bits == 16 && (!alpha || px[3] >= 128)) value |= 0x8000;
    putU16(out, value);
    return;
  }
  out.insert(out.end(), {px[2], px[1], px[0]});
  if (bits == 32) out.push_back(alpha ? px[3] : filler);
}

// Run-length packets over the whole pixel stream (crossing rows): a run of two
// or more equal pixels becomes a run packet, everything else raw packets.
inline Bytes runLengthPackets(const std::vector<Bytes>& pixels) {
  Bytes out;
  std::size_t i = 0;
  while (i < pixels.size()) {
    std::size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels[i].begin(), pixels[i].end());
      i += run;
      continue;
    }
    std::size_t raw = 1;
    while (i + raw < pixels.size() && raw < 128 &&
           (i + raw + 1 >= pixels.size() || pixels[i + raw] != pixels[i + raw + 1]))
      ++raw;
    out.push_back(static_cast<std::uint8_t>(raw - 1));
    for (std::size_t k = 0; k < raw; ++k)
      out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
    i += raw;
  }
  return out;
}

inline Bytes encodeTga(const Picture& p, const TgaEncoding& e) {
  const bool mapped = e.imageType == 1 || e.imageType == 9;
  const bool gray = e.imageType == 3 || e.imageType == 11;
  const bool alpha = (e.descriptor & 0x0F) != 0;
  const Palette palette = paletteOf(p);
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(e.id.size()));
  out.push_back(mapped || e.skippedMap ? 1 : 0);
  out.push_back(static_cast<std::uint8_t>(e.imageType));
  const int mapEntries = mapped ? static_cast<int>(palette.colors.size()) : e.skippedMap;
  putU16(out, mapped ? e.mapFirst : 0);
  putU16(out, mapEntries);
  out.push_back(static_cast<std::uint8_t>(mapped || e.skippedMap ? e.mapDepth : 0));
  putU16(out, 0);
  putU16(out, 0);
  putU16(out, p.width);
  putU16(out, p.height);
  out.push_back(static_cast<std::uint8_t>(e.depth));
  out.push_back(static_cast<std::uint8_t>(e.descriptor));
  out.insert(out.end(), e.id.begin(), e.id.end());
  for (int i = 0; i < mapEntries; ++i) {
    std::uint8_t px[4] = {0x11, 0x22, 0x33, 0xFF};  // the skipped map's entries
    if (mapped) {
      const std::uint32_t c = palette.colors[i];
      for (int k = 0; k < 4; ++k) px[k] = static_cast<std::uint8_t>(c >> (8 * k));
    }
    putTgaColor(out, px, e.mapDepth, alpha, e.filler);
  }
  std::vector<Bytes> pixels;
  for (int r = 0; r < p.height; ++r) {
    const int y = (e.descriptor & 0x20) ? r : p.height - 1 - r;
    for (int c = 0; c < p.width; ++c) {
      const int x = (e.descriptor & 0x10) ? p.width - 1 - c : c;
      const std::uint8_t* px = p.at(x, y);
      Bytes value;
      if (mapped) {
        const int index = palette.indices[static_cast<std::size_t>(y) * p.width + x] + e.mapFirst;
        if (e.depth == 8) {
          value.push_back(static_cast<std::uint8_t>(index));
        } else {
          putU16(value, static_cast<unsigned>(index));
        }
      } else if (gray) {
        value.push_back(px[0]);
        if (e.depth == 16) value.push_back(alpha ? px[3] : e.filler);
      } else {
        putTgaColor(value, px, e.depth, alpha, e.filler);
      }
      pixels.push_back(value);
    }
  }
  if (e.imageType >= 9) {
    const Bytes packets = runLengthPackets(pixels);
    out.insert(out.end(), packets.begin(), packets.end());
  } else {
    for (const Bytes& value : pixels) out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

// ---------------------------------------------------------------------------
// PNG through libpng. Errors end the test program: these writers only get
// well-formed requests.

struct PngEncoding {
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk: per palette entry, or the key colour
  Bytes exif;                 // the TIFF data of an eXIf chunk before the image data, if any
};

inline PngEncoding pngEncoding(int colorType, int bitDepth, bool interlaced = false,
                               bool transparency = false) {
  PngEncoding e;
  e.colorType = colorType;
  e.bitDepth = bitDepth;
  e.interlaced = interlaced;
  e.transparency = transparency;
  return e;
}

inline void appendPngBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

inline void flushNothing(png_structp) {}

// Sample `value` (8 bits) at `bits`: the top bits, or v * 257 at 16.
inline unsigned pngSample(std::uint8_t value, int bits) {
  return bits == 16 ? value * 257u : static_cast<unsigned>(value >> (8 - bits));
}

inline void putSample(Bytes& row, std::size_t& bitAt, unsigned sample, int bits) {
  if (bits == 16) {
    row.push_back(static_cast<std::uint8_t>(sample >> 8));
    row.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    return;
  }
  if (bits == 8) {
    row.push_back(static_cast<std::uint8_t>(sample));
    return;
  }
  if (bitAt % 8 == 0) row.push_back(0);
  row.back() |= static_cast<std::uint8_t>(sample << (8 - bits - bitAt % 8));
  bitAt += static_cast<std::size_t>(bits);
}

inline Bytes encodePng(const Picture& p, const PngEncoding& e) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!png || !info || setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, appendPngBytes, flushNothing);
  png_set_IHDR(png, info, p.width, p.height, e.bitDepth, e.colorType,
               e.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const Palette palette = paletteOf(p);
  const bool indexed = e.colorType == PNG_COLOR_TYPE_PALETTE;
  std::vector<png_color> entries;
  std::vector<png_byte> alphas;
  if (indexed) {
    for (std::uint32_t c : palette.colors) {
      entries.push_back({static_cast<png_byte>(c), static_cast<png_byte>(c >> 8),
                         static_cast<png_byte>(c >> 16)});
      alphas.push_back(static_cast<png_byte>(c >> 24));
    }
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    if (e.transparency)
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  } else if (e.transparency) {
    png_color_16 key{};
    key.gray = static_cast<png_uint_16>(pngSample(kKey[0], e.bitDepth));
    key.red = static_cast<png_uint_16>(pngSample(kKey[0], e.bitDepth));
    key.green = static_cast<png_uint_16>(pngSample(kKey[1], e.bitDepth));
    key.blue = static_cast<png_uint_16>(pngSample(kKey[2], e.bitDepth));
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  Bytes exif = e.exif;  // libpng copies it, from a pointer that is not const
  if (!exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  png_write_info(png, info);
  std::vector<Bytes> rows(static_cast<std::size_t>(p.height));
  std::vector<png_bytep> rowPointers;
  for (int y = 0; y < p.height; ++y) {
    Bytes& row = rows[static_cast<std::size_t>(y)];
    std::size_t bitAt = 0;
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = p.at(x, y);
      if (indexed) {
        putSample(row, bitAt, static_cast<unsigned>(palette.indices[y * p.width + x]), e.bitDepth);
        continue;
      }
      const bool color = (e.colorType & PNG_COLOR_MASK_COLOR) != 0;
      for (int c = 0; c < (color ? 3 : 1); ++c)
        putSample(row, bitAt, pngSample(px[c], e.bitDepth), e.bitDepth);
      if (e.colorType & PNG_COLOR_MASK_ALPHA)
        putSample(row, bitAt, pngSample(px[3], e.bitDepth), e.bitDepth);
    }
    rowPointers.push_back(row.data());
  }
  png_write_image(png, rowPointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---------------------------------------------------------------------------
// JPEG through libjpeg.

struct JpegEncoding {
  int components = 3;  // 1 gray, 3 colour, 4 CMYK
  int quality = 95;
  bool progressive = false;
  bool arithmetic = false;
  bool fullChroma = true;  // 4:4:4 instead of libjpeg's 4:2:0
  Bytes app1;              // the data of an APP1 marker after the JFIF one, if any
};

inline JpegEncoding jpegEncoding(int components, int quality, bool progressive = false,
                                 bool arithmetic = false) {
  JpegEncoding e;
  e.components = components;
  e.quality = quality;
  e.progressive = progressive;
  e.arithmetic = arithmetic;
  return e;
}

inline Bytes encodeJpeg(const Picture& p, const JpegEncoding& e) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = e.components;
  cinfo.in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, e.quality, TRUE);
  if (e.fullChroma && e.components == 3)
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  if (e.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = e.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (!e.app1.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, e.app1.data(), static_cast<unsigned>(e.app1.size()));
  Bytes row(static_cast<std::size_t>(p.width) * e.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* px = p.at(x, y);
      for (int c = 0; c < e.components; ++c)
        row[static_cast<std::size_t>(x) * e.components + c] =
            e.components == 4 ? static_cast<std::uint8_t>(255 - (c < 3 ? px[c] : 0)) : px[c];
    }
    JSAMPROW rowPointer = row.data();
    jpeg_write_scanlines(&cinfo, &rowPointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// ---------------------------------------------------------------------------
// EXIF orientation.

// The picture that a camera stores for the upright picture `p` when it tags
// it with `orientation`: the stored pixel at column c, row r (row 0 the top)
// is the upright pixel where the orientation's definition puts it (1: row 0
// at the top, column 0 at the left; 2: top, right; 3: bottom, right;
// 4: bottom, left; 5: left, top; 6: right, top; 7: right, bottom; 8: left,
// bottom). 5 to 8 swap width and height.
inline Picture storedPicture(const Picture& p, int orientation) {
  const bool swapped = orientation >= 5;
  const int width = swapped ? p.height : p.width, height = swapped ? p.width : p.height;
  Picture stored{width, height, Bytes(p.rgba.size())};
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int x = c, y = r;
      switch (orientation) {
        case 2:
          x = width - 1 - c;
          break;
        case 3:
          x = width - 1 - c;
          y = height - 1 - r;
          break;
        case 4:
          y = height - 1 - r;
          break;
        case 5:
          x = r;
          y = c;
          break;
        case 6:
          x = height - 1 - r;
          y = c;
          break;
        case 7:
          x = height - 1 - r;
          y = width - 1 - c;
          break;
        case 8:
          x = r;
          y = width - 1 - c;
          break;
        default:
          break;
      }
      std::copy_n(p.at(x, y), 4, stored.at(c, r));
    }
  }
  return stored;
}

// A hand-made Exif block: TIFF data of one image file directory that holds
// one entry, the orientation (tag 0x0112), then no further directory.
struct ExifBlock {
  int orientation = 1;
  bool header = true;        // "Exif\0\0" first, as in a JPEG APP1 marker
  bool bigEndian = false;    // "MM" instead of "II"
  int type = 3;              // the entry's TIFF type: 3 SHORT, 4 LONG
  int count = 1;             // the entry's count of values
  bool inSecondIfd = false;  // the first directory empty, the entry in the next one (a thumbnail's)
};

inline Bytes exifBlock(const ExifBlock& e) {
  Bytes out;
  if (e.header) out = {'E', 'x', 'i', 'f', 0, 0};
  const auto put = [&out, &e](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = e.bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  const auto putEntry = [&] {
    put(1, 2);  // one entry
    put(0x0112, 2);
    put(static_cast<std::uint32_t>(e.type), 2);
    put(static_cast<std::uint32_t>(e.count), 4);
    // The value, left in its four bytes as TIFF keeps values that fit.
    put(static_cast<std::uint32_t>(e.orientation), e.type == 3 ? 2 : 4);
    if (e.type == 3) put(0, 2);
    put(0, 4);  // no further directory
  };
  out.insert(out.end(), e.bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                    : std::initializer_list<std::uint8_t>{'I', 'I'});
  put(42, 2);
  put(8, 4);  // the first directory right after the TIFF header
  if (e.inSecondIfd) {
    put(0, 2);   // no entry
    put(14, 4);  // the next directory: after this one's 2 + 4 bytes
  }
  putEntry();
  return out;
}

// ---------------------------------------------------------------------------
// Editing files.

// The offset of the first PNG chunk of this type, or 0.
inline std::size_t pngChunk(const Bytes& png, const char* type) {
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 |
                               png[at + 2] << 8 | png[at + 3];
    if (std::equal(type, type + 4, png.begin() + static_cast<long>(at) + 4)) return at;
    at += 12 + length;
  }
  return 0;
}

// The offset of the first JPEG marker 0xFF `code`, or 0.
inline std::size_t jpegMarker(const Bytes& jpeg, std::uint8_t code) {
  for (std::size_t at = 2; at + 1 < jpeg.size(); ++at)
    if (jpeg[at] == 0xFF && jpeg[at + 1] == code) return at;
  return 0;
}

// A copy of a valid PNG with the IHDR width and height replaced (and its CRC
// made right again).
inline Bytes pngWithSize(Bytes png, std::uint32_t width, std::uint32_t height) {
  const std::size_t ihdr = pngChunk(png, "IHDR");
  for (int i = 0; i < 4; ++i) {
    png[ihdr + 8 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[ihdr + 12 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, png.data() + ihdr + 4, 17);
  for (int i = 0; i < 4; ++i) png[ihdr + 21 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// A copy of a JPEG with the frame's height and width replaced.
inline Bytes jpegWithSize(Bytes jpeg, unsigned width, unsigned height) {
  const std::size_t sof = jpegMarker(jpeg, 0xC0);
  jpeg[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  jpeg[sof + 6] = static_cast<std::uint8_t>(height);
  jpeg[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  jpeg[sof + 8] = static_cast<std::uint8_t>(width);
  return jpeg;
}

inline Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

}  // namespace fixtures
