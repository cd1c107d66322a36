// The image store: RGB images in memory, pixel access, colour values and TGA
// files (the reader of every image format is in image_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "large_buffer.h"
#include "replace_file.h"

// An RGB raster. Rows lie one after another without gaps, each pixel three
// bytes red, green, blue: pixel (x, y) starts at byte (y * width + x) * 3.
// Row 0 is the bottom row of the picture, as the TGA writer stores it (origin
// bottom left); every reader turns its format's row order into this one.
struct Image {
  std::uint16_t width = 0;   // pixels per row
  std::uint16_t height = 0;  // number of rows
  ByteBuffer buf;            // width * height * 3 bytes, owned by the record
};

// An image belongs to whoever holds this handle; imageFree or the handle's end releases it.
using ImagePtr = std::unique_ptr<Image>;

// A colour as three channel values, nominally 0..1.
struct ColorF {
  float r;
  float g;
  float b;
};

// A colour with its alpha.
struct ColorF4 {
  float r;
  float g;
  float b;
  float a;
};

// ---------------------------------------------------------------------------
// Failed checks: report "Assertion failed: <condition>, file src/image, line <n>"
// on standard error (standard output is flushed first, so nothing printed
// before is lost) and end the program with abort().

[[noreturn]] void imageCheckFailed(const char* condition, int line);
#define IMAGE_CHECK(condition) ((condition) ? (void)0 : imageCheckFailed(#condition, __LINE__))

// ---------------------------------------------------------------------------
// Channel conversions, shared by every pixel and colour operation.

// Byte to value: byte / 255 in single precision (0 -> 0.0, 255 -> 1.0),
// looked up rather than divided, since the pixel loops convert every pixel.
inline constexpr std::array<float, 256> kByteValues = [] {
  std::array<float, 256> values{};
  for (int byte = 0; byte < 256; ++byte) values[byte] = static_cast<float>(byte) / 255.0f;
  return values;
}();

inline float byteToValue(std::uint8_t byte) {
  return kByteValues[byte];
}

// Value to byte: value * 255 formed in double, truncated toward zero, then
// taken modulo 256 (no clamping: 1.5 -> 126, -0.1 -> 231). Values whose product
// has no integer (NaN, beyond 2^63) give 0.
inline std::uint8_t valueToByte(float value) {
  const double product = static_cast<double>(value) * 255.0;
  if (!(product > -9.0e18 && product < 9.0e18)) return 0;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(product)));
}

// A channel value of opacity `alpha` (0 transparent .. 255 opaque) laid over
// white paper: (value * alpha + 255 * (255 - alpha)) / 255, rounded to the
// nearest integer (the quotient is never a half). Every reader composites
// alpha with this one rule; opaque keeps the value, transparent gives 255.
inline std::uint8_t pixelOverWhite(std::uint8_t value, std::uint8_t alpha) {
  const unsigned sum = unsigned{value} * alpha + 255u * (255u - alpha);
  return static_cast<std::uint8_t>((sum + 127u) / 255u);
}

// ---------------------------------------------------------------------------
// Images: create, use, release. Pixel operations do not check coordinates:
// callers keep 0 <= x < width and 0 <= y < height.

// A new image of width x height pixels (each kept as its low 16 bits), every
// byte 0. A failed allocation ends the program (checks `image`, `image->buf`).
ImagePtr imageNew(int width, int height);

// The largest width and height an image can have (the record holds 16 bits).
inline constexpr std::int64_t kImageMaxSide = 65535;

// Whether an image of width x height can be held: both sides between 0 and
// kImageMaxSide and its width * height * 3 bytes no more than the machine's
// physical memory (so that a buffer the system would only promise is never
// asked for).
bool imageFitsInMemory(std::int64_t width, std::int64_t height);

// A new image with its bytes left unset, for a reader that fills them all;
// never ends the program: an empty handle when the image does not fit in
// memory (imageFitsInMemory) or its buffer cannot be had.
ImagePtr imageTryNewUnfilled(int width, int height);

// Releases the image and empties the handle; an empty handle is ignored.
void imageFree(ImagePtr& image);

// Stores width and height into the destinations that are given (not null).
void imageSize(const Image& image, int* width, int* height);

inline std::size_t pixelOffset(const Image& image, int x, int y) {
  return (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
}

inline ColorF imageGetColor(const Image& image, int x, int y) {
  const std::uint8_t* p = image.buf.data() + pixelOffset(image, x, y);
  return {byteToValue(p[0]), byteToValue(p[1]), byteToValue(p[2])};
}

inline void imageSetColor(Image& image, int x, int y, ColorF color) {
  std::uint8_t* p = image.buf.data() + pixelOffset(image, x, y);
  p[0] = valueToByte(color.r);
  p[1] = valueToByte(color.g);
  p[2] = valueToByte(color.b);
}

// Stores the one byte of `value` into all three channels.
inline void imageSetGray(Image& image, int x, int y, float value) {
  std::uint8_t* p = image.buf.data() + pixelOffset(image, x, y);
  p[0] = p[1] = p[2] = valueToByte(value);
}

// The mean of the three channel values of the pixel whose bytes start at
// `rgb`, rounded to single precision after every step: ((r + g) + b) / 3.
// White gives exactly 1.0, black 0.0.
inline float pixelIntensity(const std::uint8_t* rgb) {
  float s = byteToValue(rgb[0]);
  s = byteToValue(rgb[1]) + s;
  s = byteToValue(rgb[2]) + s;
  return s / 3.0f;
}

// pixelIntensity of pixel (x, y).
inline float imageIntensity(const Image& image, int x, int y) {
  return pixelIntensity(image.buf.data() + pixelOffset(image, x, y));
}

// A new image of newWidth x newHeight by nearest-neighbour sampling, corners
// onto corners; a target width (height) of 1 takes source column (row) 0.
// The source must have at least one pixel unless the target is empty.
ImagePtr imageResize(const Image& source, int newWidth, int newHeight);

// ---------------------------------------------------------------------------
// Colour arithmetic. Clamped results are formed per channel in double, set to
// 1 above 1, then to 0 below 0, then rounded to single precision.

ColorF colorFromBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b);
ColorF colorAdd(ColorF p, ColorF q);                // p + q, clamped
ColorF colorScale(float k, ColorF c);               // k * c, clamped
ColorF colorMul(ColorF p, ColorF q);                // p * q, not clamped
ColorF colorMulScale(float k, ColorF p, ColorF q);  // (p * q) * k, clamped
ColorF colorFrom255(float r, float g, float b);     // value / 255, not clamped
void colorSplit(float r, float g, float b, float* r0, float* g0, float* b0);
void colorToRgba(float r, float g, float b, ColorF4* rgba);  // alpha 1.0

// ---------------------------------------------------------------------------
// TGA files. The writer stores uncompressed true colour, 24 bits per pixel;
// the reader takes every variant that common tools write.
//
// Layout, every 16-bit field little-endian:
//   offset 0  ID length (written 0)       offset 1  colour-map type (0 or 1)
//   offset 2  image type                  offset 3  colour-map first index, length
//   offset 7  colour-map entry depth      offset 8  X, Y origin, 2 x 2 bytes (0)
//   offset 12 width                       offset 14 height
//   offset 16 pixel depth                 offset 17 descriptor: alpha bits (0-3),
//                                                   right-to-left (bit 4), top-down (bit 5)
//   offset 18 the ID field (ID length bytes), then the colour map (length
//             entries), then the pixels, row by row, each row's pixels in order.
// The writer's files: image type 2, depth 24, descriptor 0 (the bottom row
// first, each row left to right), pixels blue, green, red, no ID and no map.
//
// The reader takes image types 1 (colour-mapped, indices of 8 or 16 bits into
// a map of 15-, 16-, 24- or 32-bit entries), 2 (true colour of 15, 16, 24 or
// 32 bits) and 3 (gray of 8 bits, or 16: gray and alpha), and their run-length
// forms 9, 10 and 11. It skips the ID field, skips a colour map that the type
// does not use, and honours both origin bits. 15- and 16-bit values hold five
// bits of red, green and blue (x -> x * 8 + x / 4); alpha comes from the top
// bit of a 16-bit value, the fourth byte of a 32-bit one or the second byte of
// 16-bit gray, only when the descriptor announces alpha bits, and is
// composited over white (see pixelOverWhite).

// The header fields. A single header byte past the end of the data reads as
// 255; a 16-bit field that is cut short reads as 0.
struct TgaHeader {
  std::uint8_t idLength = 0;
  std::uint8_t colorMapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t colorMapFirst = 0;   // index of the map's first entry
  std::uint16_t colorMapLength = 0;  // entries in the map
  std::uint8_t colorMapDepth = 0;    // bits per map entry
  std::uint16_t imageWidth = 0;
  std::uint16_t imageHeight = 0;
  std::uint8_t bitCount = 0;    // bits per pixel
  std::uint8_t descriptor = 0;  // alpha bits, origin
};

inline constexpr std::size_t kTgaHeaderBytes = 18;

// Exactly which check refused a file, and the numbers it names (the
// `values` of ImageWhy, in the order given here). Shared by every reader.
enum class ImageCause {
  none,
  openFailed,          // {errno}: missing, a folder, no permission
  streamTooLong,       // a pipe or device longer than the machine's memory
  emptyFile,           // no byte at all
  unknownFormat,       // first bytes of no format the store reads
  sideTooLong,         // {width, height}: a side longer than kImageMaxSide
  beyondMemory,        // {width, height}: more than the machine's physical memory
  outOfMemory,         // {width, height}: the memory for the pixels could not be had
  outOfMemoryForFile,  // the memory to read the file (or its decoder) could not be had
  tooShortForPixels,   // {file bytes, width, height}: too short even at the best compression
  dataEnded,           // the compressed data end before the image does
  bytesCut,            // {bytes present, bytes announced} of the pixel data
  pixelsCut,           // {pixels present, pixels announced} of run-length data
  tgaHeaderCut,        // {bytes present} of the 18 header bytes
  tgaLayoutCut,        // {bytes present, bytes of header, ID field and colour map}
  tgaMapType,          // {colour-map type}
  tgaImageType,        // {image type}
  tgaPixelDepth,       // {image type, bits per pixel}
  tgaNoMap,            // {image type}: a colour-mapped type without a map
  tgaMapDepth,         // {bits per map entry}
  tgaIndexOffMap,      // {index, map entries, index of the first entry}
  tgaRunPastImage,     // {pixel number, pixels}: a run-length packet past the image
  pngDecoder,          // libpng refused the data (its message in decoderText)
  pngRowsUnexpected,   // libpng's rows are not of the expected layout
  jpegDecoder,         // libjpeg refused the data (its message in decoderText)
  jpegProcess,         // a process libjpeg does not decode (its message in decoderText)
  jpegArithmetic,      // arithmetic coding
  jpegCmyk,            // CMYK or YCCK colour
  jpegComponents,      // {components}: no known colour space for that many
  jpegOutputUnexpected,  // libjpeg's output is not of the expected layout
};

// Why a file cannot become an image, as values for whoever words a message.
struct ImageWhy {
  ImageCause cause = ImageCause::none;
  std::array<std::uint64_t, 3> values{};  // as ImageCause lists them, the rest 0
  std::string decoderText;                // libpng's or libjpeg's own message, when it has one
  friend bool operator==(const ImageWhy&, const ImageWhy&) = default;
};

// Why a file cannot become an image, by the kind of check.
enum class TgaProblem {
  none,
  imageType,  // an image type (or colour-map type) the reader does not take
  bitCount,   // a pixel or colour-map depth the reader does not take for its type
  truncated,  // the file ends before the header, map or pixels it announces
  corrupt,    // the data contradict the header (a run past the image, an index off the map)
  tooLarge,   // the image does not fit in memory
};

// A problem and exactly why. `why` is ImageCause::none when there is no problem.
struct TgaStatus {
  TgaProblem problem = TgaProblem::none;
  ImageWhy why;
};

// Parses the header from the first bytes of a file (any number of them).
TgaHeader tgaParseHeader(std::span<const std::uint8_t> bytes);

// The first problem that the header and the file's size show, before any
// pixel is decoded: a header cut short, the image type, the depths, a
// colour-mapped type without a map, the image's size in memory, and whether
// the file can hold the pixels (all of them when uncompressed; for the
// run-length forms at least one packet per 128 pixels).
TgaStatus tgaCheck(const TgaHeader& header, std::uint64_t fileBytes);

// Exchanges the first and third byte of every 3-byte pixel, in place.
void tgaSwapRedBlue(std::span<std::uint8_t> pixels);

// A whole file decoded: no messages, no failed checks; `image` is set exactly
// when the status's problem is none.
struct TgaDecoded {
  TgaHeader header;
  TgaStatus status;
  ImagePtr image;
};

// Decodes a file held in memory.
TgaDecoded tgaDecode(std::span<const std::uint8_t> file);

// A whole file read from its path: no messages, no failed checks. A 24-bit
// uncompressed file stored bottom row first is streamed into the image with
// red and blue exchanged on the way; every other variant is read into memory
// (no more than its pixels can take) and decoded there. A stream that cannot
// tell its size (a pipe) is read into memory first.
struct TgaFileRead {
  bool opened = false;  // whether the file could be opened and read
  int openError = 0;    // errno of the failed open or first read
  TgaDecoded decoded;
};
TgaFileRead tgaReadFile(const std::string& path);

// Reads a file that must be a TGA the reader takes (the entry point of the
// original interface; the programs read with imageFileRead). Ends the program
// with a failed check when the file cannot be opened (`filePtr`), or with the
// failed check of the problem for a file it cannot read: `imageType == 2` (an
// image type it does not take), `bitCount == 24` (a depth),
// `pixelBytesRead == pixelBytes` (truncated), `pixelDataValid` (corrupt),
// `image->buf` (too large). Never returns without an image.
ImagePtr tgaRead(const std::string& path);

// Writes the image (header above, descriptor 0) in place of whatever `path`
// holds, as replaceFileContents does (replace_file.h): a temporary file beside
// it, flushed (to the disk when `durability` is synced), then renamed over it;
// a link at `path` is replaced, never followed, and on any failure `path` is
// as it was. The image is only read: its pixels are put in the file's order
// piece by piece. Never ends the program: the result says how the write went.
WriteResult tgaWriteFile(const std::string& path, const Image& image,
                         Durability durability = Durability::synced);

// tgaWriteFile that ends the program with the failed check `filePtr` when the
// file cannot be created (the entry point of the original interface). Returns
// 1, or 0 when a write failed.
int tgaWrite(const std::string& path, const Image& image);

// Reads a little-endian 16-bit value: 1 when both bytes came, else 0 with the
// destination unchanged.
int readU16(std::uint16_t& destination, std::FILE* filePtr);

// Writes a little-endian 16-bit value: 1 when both bytes were written, else 0.
int writeU16(std::uint16_t value, std::FILE* filePtr);
