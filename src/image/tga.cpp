// TGA files: header parsing, checks, decoding of every common variant, reading
// and writing.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "image.h"
#include "image_decoders.h"
#include "replace_file.h"
#include "rgb_swap_simd.h"

namespace {

// Header bytes from memory: a single byte past the end is 255, a 16-bit field
// cut short takes the bytes left and keeps its old value.
struct ByteSource {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;

  std::uint8_t byte() { return position < bytes.size() ? bytes[position++] : 255; }
  void u16(std::uint16_t& destination) {
    if (position + 2 <= bytes.size()) {
      destination = static_cast<std::uint16_t>(bytes[position] + 256 * bytes[position + 1]);
      position += 2;
    } else {
      position = bytes.size();
    }
  }
};

// How a pixel (or a colour-map entry) is stored, as the converters read it.
enum class PixelKind {
  index8,       // an 8-bit colour-map index
  index16,      // a 16-bit colour-map index
  gray8,        // one gray byte
  gray16,       // a gray byte and a byte that is not alpha
  grayAlpha16,  // a gray byte and its alpha
  rgb15,        // 16 bits: 5 of blue (low), green, red, and an unused top bit
  rgb15Alpha,   // the same with the top bit as alpha (1 opaque)
  bgr24,        // blue, green, red
  bgr32,        // blue, green, red and a byte that is not alpha
  bgra32,       // blue, green, red, alpha
};

// What the header says about where the parts of the file lie and how the
// pixels are stored. Only for a header that tgaCheck accepted.
struct TgaLayout {
  PixelKind pixel = PixelKind::bgr24;
  PixelKind mapEntry = PixelKind::bgr24;  // for the colour-mapped types
  bool mapped = false;
  bool runLength = false;
  std::uint64_t pixelBytes = 0;     // bytes per stored pixel
  std::uint64_t mapEntryBytes = 0;  // bytes per colour-map entry, 0 without a map
  std::uint64_t mapOffset = 0;      // offset of the colour map
  std::uint64_t dataOffset = 0;     // offset of the first pixel byte
  std::uint64_t pixelCount = 0;     // width * height
  bool topDown = false;             // the top row is stored first
  bool rightToLeft = false;         // each row is stored right to left
};

constexpr std::uint8_t kTopDownBit = 0x20;
constexpr std::uint8_t kRightToLeftBit = 0x10;
constexpr std::uint8_t kAlphaBitsMask = 0x0F;
constexpr std::uint64_t kMaxRunPixels = 128;  // pixels of one run-length packet

bool isMappedType(int type) {
  return type == 1 || type == 9;
}
bool isTrueColorType(int type) {
  return type == 2 || type == 10;
}
bool isGrayType(int type) {
  return type == 3 || type == 11;
}

std::uint64_t bytesOfDepth(int bits) {
  return (static_cast<std::uint64_t>(bits) + 7) / 8;
}

// The kind of a colour value of `bits` bits (true-colour pixel or map entry).
PixelKind colorKind(int bits, bool alpha) {
  switch (bits) {
    case 15:
      return PixelKind::rgb15;
    case 16:
      return alpha ? PixelKind::rgb15Alpha : PixelKind::rgb15;
    case 24:
      return PixelKind::bgr24;
    default:
      return alpha ? PixelKind::bgra32 : PixelKind::bgr32;
  }
}

bool isColorDepth(int bits) {
  return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

bool isPixelDepthOfType(int type, int bits) {
  if (isMappedType(type)) return bits == 8 || bits == 16;
  if (isTrueColorType(type)) return isColorDepth(bits);
  return bits == 8 || bits == 16;
}

TgaLayout layoutOf(const TgaHeader& header) {
  TgaLayout layout;
  const bool alpha = (header.descriptor & kAlphaBitsMask) != 0;
  const int type = header.imageType;
  layout.mapped = isMappedType(type);
  layout.runLength = type >= 9;
  layout.pixelBytes = bytesOfDepth(header.bitCount);
  if (layout.mapped) {
    layout.pixel = header.bitCount == 8 ? PixelKind::index8 : PixelKind::index16;
    layout.mapEntry = colorKind(header.colorMapDepth, alpha);
  } else if (isTrueColorType(type)) {
    layout.pixel = colorKind(header.bitCount, alpha);
  } else if (header.bitCount == 8) {
    layout.pixel = PixelKind::gray8;
  } else {
    layout.pixel = alpha ? PixelKind::grayAlpha16 : PixelKind::gray16;
  }
  if (header.colorMapType == 1) layout.mapEntryBytes = bytesOfDepth(header.colorMapDepth);
  layout.mapOffset = kTgaHeaderBytes + header.idLength;
  layout.dataOffset = layout.mapOffset + layout.mapEntryBytes * header.colorMapLength;
  layout.pixelCount = std::uint64_t{header.imageWidth} * header.imageHeight;
  layout.topDown = (header.descriptor & kTopDownBit) != 0;
  layout.rightToLeft = (header.descriptor & kRightToLeftBit) != 0;
  return layout;
}

// Stored bytes of the pixels when uncompressed.
std::uint64_t storedPixelBytes(const TgaLayout& layout) {
  return layout.pixelCount * layout.pixelBytes;
}

// The fewest bytes of run-length data that can hold the pixels: one run
// packet (a head byte and one pixel) per 128 pixels.
std::uint64_t fewestRunLengthBytes(const TgaLayout& layout) {
  return (layout.pixelCount + kMaxRunPixels - 1) / kMaxRunPixels * (1 + layout.pixelBytes);
}

// The most bytes the pixels can take in the file: every pixel in a packet of its own.
std::uint64_t mostStoredBytes(const TgaLayout& layout) {
  if (!layout.runLength) return storedPixelBytes(layout);
  return layout.pixelCount * (1 + layout.pixelBytes);
}

// The variant that is streamed from the file straight into the image.
bool isStreamedVariant(const TgaHeader& header) {
  return header.imageType == 2 && header.bitCount == 24 &&
         (header.descriptor & (kTopDownBit | kRightToLeftBit)) == 0;
}

TgaStatus status(TgaProblem problem, ImageCause cause, std::uint64_t a = 0, std::uint64_t b = 0,
                 std::uint64_t c = 0) {
  return {problem, {cause, {a, b, c}, {}}};
}

// ---------------------------------------------------------------------------
// Pixel conversion: stored pixels to the image's red, green, blue.

// x -> x * 8 + x / 4: 0 -> 0, 31 -> 255.
std::uint8_t expandFiveBits(unsigned value) {
  return static_cast<std::uint8_t>((value << 3) | (value >> 2));
}

void storeRgb15(const std::uint8_t* in, std::uint8_t* out, bool alpha) {
  const unsigned value = in[0] | unsigned{in[1]} << 8;
  std::uint8_t r = expandFiveBits((value >> 10) & 31);
  std::uint8_t g = expandFiveBits((value >> 5) & 31);
  std::uint8_t b = expandFiveBits(value & 31);
  if (alpha && !(value & 0x8000)) r = g = b = 255;  // transparent: the paper
  out[0] = r;
  out[1] = g;
  out[2] = b;
}

// Converts `count` stored colour or gray values (not indices).
void convertColors(PixelKind kind, const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  if (count == 0) return;  // an empty map or row: `out` may be no buffer at all
  switch (kind) {
    case PixelKind::gray8:
      for (std::size_t i = 0; i < count; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
      break;
    case PixelKind::gray16:
      for (std::size_t i = 0; i < count; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[2 * i];
      break;
    case PixelKind::grayAlpha16:
      for (std::size_t i = 0; i < count; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = pixelOverWhite(in[2 * i], in[2 * i + 1]);
      break;
    case PixelKind::rgb15:
      for (std::size_t i = 0; i < count; ++i) storeRgb15(in + 2 * i, out + 3 * i, false);
      break;
    case PixelKind::rgb15Alpha:
      for (std::size_t i = 0; i < count; ++i) storeRgb15(in + 2 * i, out + 3 * i, true);
      break;
    case PixelKind::bgr24:
      swapRedBlue(in, out, count);
      break;
    case PixelKind::bgr32:
      for (std::size_t i = 0; i < count; ++i) {
        out[3 * i] = in[4 * i + 2];
        out[3 * i + 1] = in[4 * i + 1];
        out[3 * i + 2] = in[4 * i];
      }
      break;
    case PixelKind::bgra32:
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t a = in[4 * i + 3];
        out[3 * i] = pixelOverWhite(in[4 * i + 2], a);
        out[3 * i + 1] = pixelOverWhite(in[4 * i + 1], a);
        out[3 * i + 2] = pixelOverWhite(in[4 * i], a);
      }
      break;
    case PixelKind::index8:
    case PixelKind::index16:
      break;  // indices go through lookUpIndices
  }
}

// The colour map converted to red, green, blue.
struct ColorMap {
  std::uint64_t first = 0;        // index of entry 0
  std::vector<std::uint8_t> rgb;  // three bytes per entry
  std::uint64_t entries() const { return rgb.size() / 3; }
};

ColorMap readColorMap(const TgaHeader& header, const TgaLayout& layout,
                      std::span<const std::uint8_t> file) {
  ColorMap map;
  map.first = header.colorMapFirst;
  map.rgb.resize(std::size_t{header.colorMapLength} * 3);
  convertColors(layout.mapEntry, file.data() + layout.mapOffset, map.rgb.data(),
                header.colorMapLength);
  return map;
}

// Looks `count` indices up in the map; the first index off the map, or -1.
long long lookUpIndices(const ColorMap& map, bool wide, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t count) {
  const std::uint64_t entries = map.entries();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t index = wide ? in[2 * i] | std::uint64_t{in[2 * i + 1]} << 8 : in[i];
    const std::uint64_t entry = index - map.first;  // wraps far past `entries` below the first
    if (entry >= entries) return static_cast<long long>(index);
    std::memcpy(out + 3 * i, map.rgb.data() + 3 * entry, 3);
  }
  return -1;
}

void reverseRow(std::uint8_t* row, std::size_t width) {
  for (std::size_t left = 0, right = width; left + 1 < right; ++left) {
    --right;
    std::swap_ranges(row + 3 * left, row + 3 * left + 3, row + 3 * right);
  }
}

// Puts the stored pixels (rows in file order) into the image, bottom row
// first and each row left to right.
TgaStatus storeRows(const TgaHeader& header, const TgaLayout& layout, const ColorMap& map,
                     const std::uint8_t* stored, Image& image) {
  const std::size_t width = header.imageWidth, height = header.imageHeight;
  if (width * height == 0) return {};
  const std::size_t storedRowBytes = width * layout.pixelBytes;
  for (std::size_t r = 0; r < height; ++r) {
    const std::size_t row = layout.topDown ? height - 1 - r : r;
    std::uint8_t* out = image.buf.data() + row * width * 3;
    const std::uint8_t* in = stored + r * storedRowBytes;
    if (layout.mapped) {
      const long long bad = lookUpIndices(map, layout.pixel == PixelKind::index16, in, out, width);
      if (bad >= 0) {
        return status(TgaProblem::corrupt, ImageCause::tgaIndexOffMap,
                      static_cast<std::uint64_t>(bad), map.entries(), map.first);
      }
    } else {
      convertColors(layout.pixel, in, out, width);
    }
    if (layout.rightToLeft) reverseRow(out, width);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Run-length data: packets of a head byte and pixels. A head with the top bit
// set repeats the one pixel after it (low 7 bits + 1) times; otherwise that
// many pixels follow as they are. Packets may cross rows.

enum class Unpacking { complete, dataEnded, pastTheImage };

struct Unpacked {
  Unpacking outcome = Unpacking::complete;
  std::uint64_t pixels = 0;  // pixels unpacked before the end or the bad packet
};

// `count` copies of the pixel at `pixel`: one copy, then the copies made so far
// doubled, so that a run costs a few block copies rather than one per pixel.
void repeatPixel(const std::uint8_t* pixel, std::size_t pixelBytes, std::size_t count,
                 std::uint8_t* to) {
  const std::size_t total = count * pixelBytes;
  std::memcpy(to, pixel, pixelBytes);
  for (std::size_t done = pixelBytes; done < total;) {
    const std::size_t step = std::min(done, total - done);
    std::memcpy(to + done, to, step);
    done += step;
  }
}

Unpacked unpackRunLength(std::span<const std::uint8_t> data, std::size_t pixelBytes,
                         std::uint64_t pixelCount, std::uint8_t* out) {
  Unpacked result;
  std::size_t at = 0;
  std::uint64_t& done = result.pixels;
  while (done < pixelCount) {
    if (at >= data.size()) {
      result.outcome = Unpacking::dataEnded;
      return result;
    }
    const std::uint8_t head = data[at++];
    const std::uint64_t count = (head & 0x7Fu) + 1;
    if (count > pixelCount - done) {
      result.outcome = Unpacking::pastTheImage;
      return result;
    }
    const std::size_t left = data.size() - at;
    std::uint8_t* to = out + done * pixelBytes;
    if (head & 0x80) {
      if (left < pixelBytes) {
        result.outcome = Unpacking::dataEnded;
        return result;
      }
      repeatPixel(data.data() + at, pixelBytes, static_cast<std::size_t>(count), to);
      at += pixelBytes;
    } else {
      const std::size_t bytes = count * pixelBytes;
      if (left < bytes) {
        const std::size_t whole = left / pixelBytes;
        std::memcpy(to, data.data() + at, whole * pixelBytes);
        done += whole;
        result.outcome = Unpacking::dataEnded;
        return result;
      }
      std::memcpy(to, data.data() + at, bytes);
      at += bytes;
    }
    done += count;
  }
  return result;
}

TgaStatus unpackingStatus(const Unpacked& unpacked, std::uint64_t pixelCount) {
  switch (unpacked.outcome) {
    case Unpacking::complete:
      break;
    case Unpacking::dataEnded:
      return status(TgaProblem::truncated, ImageCause::pixelsCut, unpacked.pixels, pixelCount);
    case Unpacking::pastTheImage:
      return status(TgaProblem::corrupt, ImageCause::tgaRunPastImage, unpacked.pixels + 1,
                    pixelCount);
  }
  return {};
}

// The pixels of a checked file held in memory, into the image.
TgaStatus decodePixels(const TgaHeader& header, const TgaLayout& layout,
                        std::span<const std::uint8_t> file, Image& image) {
  ColorMap map;
  if (layout.mapped) map = readColorMap(header, layout, file);
  const std::span<const std::uint8_t> data = file.subspan(layout.dataOffset);
  if (!layout.runLength) return storeRows(header, layout, map, data.data(), image);
  ByteBuffer unpacked;
  try {
    unpacked.resize(storedPixelBytes(layout));
  } catch (const std::bad_alloc&) {
    return status(TgaProblem::tooLarge, ImageCause::outOfMemory, header.imageWidth,
                  header.imageHeight);
  }
  const Unpacked outcome =
      unpackRunLength(data, layout.pixelBytes, layout.pixelCount, unpacked.data());
  TgaStatus result = unpackingStatus(outcome, layout.pixelCount);
  if (result.problem != TgaProblem::none) return result;
  return storeRows(header, layout, map, unpacked.data(), image);
}

// ---------------------------------------------------------------------------
// Files.

// Files are streamed through a buffer of this many bytes (whole pixels, small
// enough to stay in cache): the exchange of red and blue is done while the
// bytes move between it and the image, in one pass over the image.
constexpr std::size_t kPieceBytes = 3 * 64 * 1024;

// Reads `wanted` bytes into `pixels` with red and blue exchanged; returns how
// many came.
std::uint64_t readSwapped(std::FILE* filePtr, std::uint8_t* pixels, std::uint64_t wanted) {
  std::vector<std::uint8_t> piece(kPieceBytes);
  std::uint64_t got = 0;
  while (got < wanted) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, wanted - got));
    const std::size_t n = std::fread(piece.data(), 1, size, filePtr);
    swapRedBlue(piece.data(), pixels + got, n / 3);
    std::memcpy(pixels + got + n / 3 * 3, piece.data() + n / 3 * 3, n % 3);
    got += n;
    if (n < size) break;
  }
  return got;
}

// Writes the image's pixels with red and blue exchanged, piece by piece.
void writeSwapped(ReplacementFile& file, const ByteBuffer& pixels) {
  std::vector<std::uint8_t> piece(std::min(kPieceBytes, pixels.size()));
  for (std::size_t done = 0; done < pixels.size(); done += kPieceBytes) {
    const std::size_t size = std::min(kPieceBytes, pixels.size() - done);
    swapRedBlue(pixels.data() + done, piece.data(), size / 3);
    if (!replacementWrite(file, {piece.data(), size})) return;
  }
}

// The streamed variant: the pixels straight from the file into the image.
void streamPixels(ImageSource& source, const TgaLayout& layout, TgaDecoded& decoded) {
  const TgaHeader& header = decoded.header;
  ImagePtr image = imageTryNewUnfilled(header.imageWidth, header.imageHeight);
  if (!image) {
    decoded.status = status(TgaProblem::tooLarge, ImageCause::outOfMemory, header.imageWidth,
                            header.imageHeight);
    return;
  }
  const std::uint64_t wanted = storedPixelBytes(layout);
  std::uint64_t got = 0;
  if (std::fseek(source.file.get(), static_cast<long>(layout.dataOffset), SEEK_SET) == 0)
    got = readSwapped(source.file.get(), image->buf.data(), wanted);
  if (got < wanted) {  // the file shrank since its size was taken
    decoded.status = status(TgaProblem::truncated, ImageCause::bytesCut, got, wanted);
    return;
  }
  decoded.image = std::move(image);
}

// Every other variant: the bytes its pixels can take, read into memory and decoded.
TgaDecoded readIntoMemory(ImageSource& source, const TgaLayout& layout) {
  const std::uint64_t wanted = std::min(source.size, layout.dataOffset + mostStoredBytes(layout));
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    TgaDecoded decoded;
    decoded.status = status(TgaProblem::tooLarge, ImageCause::outOfMemoryForFile);
    return decoded;
  }
  std::rewind(source.file.get());
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), source.file.get()));
  return tgaDecode(bytes);
}

}  // namespace

TgaHeader tgaParseHeader(std::span<const std::uint8_t> bytes) {
  ByteSource source{bytes};
  TgaHeader header;
  header.idLength = source.byte();
  header.colorMapType = source.byte();
  header.imageType = source.byte();
  source.u16(header.colorMapFirst);
  source.u16(header.colorMapLength);
  header.colorMapDepth = source.byte();
  std::uint16_t origin = 0;  // the X and Y origin: not used
  source.u16(origin);
  source.u16(origin);
  source.u16(header.imageWidth);
  source.u16(header.imageHeight);
  header.bitCount = source.byte();
  header.descriptor = source.byte();
  return header;
}

TgaStatus tgaCheck(const TgaHeader& header, std::uint64_t fileBytes) {
  if (fileBytes < kTgaHeaderBytes)
    return status(TgaProblem::truncated, ImageCause::tgaHeaderCut, fileBytes);
  const int type = header.imageType;
  if (header.colorMapType > 1)
    return status(TgaProblem::imageType, ImageCause::tgaMapType, header.colorMapType);
  if (!isMappedType(type) && !isTrueColorType(type) && !isGrayType(type))
    return status(TgaProblem::imageType, ImageCause::tgaImageType, header.imageType);
  if (!isPixelDepthOfType(type, header.bitCount))
    return status(TgaProblem::bitCount, ImageCause::tgaPixelDepth, header.imageType, header.bitCount);
  if (isMappedType(type) && header.colorMapType == 0)
    return status(TgaProblem::corrupt, ImageCause::tgaNoMap, header.imageType);
  if (isMappedType(type) && !isColorDepth(header.colorMapDepth))
    return status(TgaProblem::bitCount, ImageCause::tgaMapDepth, header.colorMapDepth);
  if (!imageFitsInMemory(header.imageWidth, header.imageHeight))
    return status(TgaProblem::tooLarge, sizeCause(header.imageWidth, header.imageHeight),
                  header.imageWidth, header.imageHeight);
  const TgaLayout layout = layoutOf(header);
  if (fileBytes < layout.dataOffset)
    return status(TgaProblem::truncated, ImageCause::tgaLayoutCut, fileBytes, layout.dataOffset);
  const std::uint64_t present = fileBytes - layout.dataOffset;
  if (!layout.runLength && present < storedPixelBytes(layout))
    return status(TgaProblem::truncated, ImageCause::bytesCut, present, storedPixelBytes(layout));
  if (layout.runLength && present < fewestRunLengthBytes(layout)) {
    return status(TgaProblem::truncated, ImageCause::tooShortForPixels, fileBytes,
                  header.imageWidth, header.imageHeight);
  }
  return {};
}

void tgaSwapRedBlue(std::span<std::uint8_t> pixels) {
  swapRedBlue(pixels.data(), pixels.data(), pixels.size() / 3);
}

TgaDecoded tgaDecode(std::span<const std::uint8_t> file) {
  TgaDecoded decoded;
  decoded.header = tgaParseHeader(file);
  const TgaHeader& header = decoded.header;
  decoded.status = tgaCheck(header, file.size());
  if (decoded.status.problem != TgaProblem::none) return decoded;
  ImagePtr image = imageTryNewUnfilled(header.imageWidth, header.imageHeight);
  if (!image) {
    decoded.status = status(TgaProblem::tooLarge, ImageCause::outOfMemory, header.imageWidth,
                            header.imageHeight);
    return decoded;
  }
  decoded.status = decodePixels(header, layoutOf(header), file, *image);
  if (decoded.status.problem == TgaProblem::none) decoded.image = std::move(image);
  return decoded;
}

TgaDecoded tgaReadSource(ImageSource& source, std::span<const std::uint8_t> start,
                         bool headerOnly) {
  TgaDecoded decoded;
  decoded.header = tgaParseHeader(start);
  decoded.status = tgaCheck(decoded.header, source.size);
  if (decoded.status.problem != TgaProblem::none || headerOnly) return decoded;
  const TgaLayout layout = layoutOf(decoded.header);
  if (!isStreamedVariant(decoded.header)) return readIntoMemory(source, layout);
  streamPixels(source, layout, decoded);
  return decoded;
}

std::uint64_t tgaDecoderBytes(const TgaHeader& header, std::uint64_t fileBytes) {
  if (isStreamedVariant(header)) return kPieceBytes;
  const TgaLayout layout = layoutOf(header);
  const std::uint64_t fileRead = std::min(fileBytes, layout.dataOffset + mostStoredBytes(layout));
  return fileRead + (layout.runLength ? storedPixelBytes(layout) : 0);
}

TgaFileRead tgaReadFile(const std::string& path) {
  TgaFileRead result;
  ImageSource source = openImageSource(path);
  if (source.streamTooLong) {
    result.opened = true;
    result.decoded.status = status(TgaProblem::tooLarge, ImageCause::streamTooLong);
    return result;
  }
  if (!source.file) {
    result.openError = source.openError;
    return result;
  }
  result.opened = true;
  result.decoded = tgaReadSource(source, readFileStart(source, kTgaHeaderBytes), false);
  return result;
}

namespace {

// The condition of the failed check that ends tgaRead for a problem (null for none).
const char* tgaFailedCheck(TgaProblem problem) {
  switch (problem) {
    case TgaProblem::none:
      return nullptr;
    case TgaProblem::imageType:
      return "imageType == 2";
    case TgaProblem::bitCount:
      return "bitCount == 24";
    case TgaProblem::truncated:
      return "pixelBytesRead == pixelBytes";
    case TgaProblem::corrupt:
      return "pixelDataValid";
    case TgaProblem::tooLarge:
      return "image->buf";
  }
  return nullptr;
}

}  // namespace

ImagePtr tgaRead(const std::string& path) {
  TgaFileRead read = tgaReadFile(path);
  const bool filePtr = read.opened;
  IMAGE_CHECK(filePtr);
  const TgaProblem problem = read.decoded.status.problem;
  if (problem != TgaProblem::none) imageCheckFailed(tgaFailedCheck(problem), __LINE__);
  return std::move(read.decoded.image);
}

namespace {

// The 18 header bytes of a file of the writer's kind: type 2, depth 24,
// descriptor 0, no ID field and no colour map.
std::array<std::uint8_t, kTgaHeaderBytes> writtenHeader(const Image& image) {
  std::array<std::uint8_t, kTgaHeaderBytes> header{};
  header[2] = 2;
  header[12] = static_cast<std::uint8_t>(image.width & 0xFF);
  header[13] = static_cast<std::uint8_t>(image.width >> 8);
  header[14] = static_cast<std::uint8_t>(image.height & 0xFF);
  header[15] = static_cast<std::uint8_t>(image.height >> 8);
  header[16] = 24;
  return header;
}

}  // namespace

WriteResult tgaWriteFile(const std::string& path, const Image& image, Durability durability) {
  ReplacementFile file;
  file.durability = durability;
  if (!replacementOpen(file, path)) return file.result;
  replacementWrite(file, writtenHeader(image));
  writeSwapped(file, image.buf);
  return replacementCommit(file);
}

int tgaWrite(const std::string& path, const Image& image) {
  const WriteResult result = tgaWriteFile(path, image);
  const bool filePtr = result.outcome != WriteOutcome::notCreated;
  IMAGE_CHECK(filePtr);
  return result.outcome == WriteOutcome::written ? 1 : 0;
}

int readU16(std::uint16_t& destination, std::FILE* filePtr) {
  std::uint8_t temp[2];
  if (std::fread(temp, 1, 2, filePtr) < 2) return 0;
  destination = static_cast<std::uint16_t>(temp[0] + 256 * temp[1]);
  return 1;
}

int writeU16(std::uint16_t value, std::FILE* filePtr) {
  const std::uint8_t temp[2] = {static_cast<std::uint8_t>(value & 0xFF),
                                static_cast<std::uint8_t>(value >> 8)};
  return std::fwrite(temp, 1, 2, filePtr) == 2 ? 1 : 0;
}
