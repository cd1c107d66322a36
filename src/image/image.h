// The image store: RGB images in memory, pixel access, colour values and
// uncompressed 24-bit TGA files.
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

// An RGB raster. Rows lie one after another without gaps, each pixel three
// bytes red, green, blue: pixel (x, y) starts at byte (y * width + x) * 3.
// Row 0 is the first row that the TGA file stores; rows are never flipped.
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

// ---------------------------------------------------------------------------
// Images: create, use, release. Pixel operations do not check coordinates:
// callers keep 0 <= x < width and 0 <= y < height.

// A new image of width x height pixels (each kept as its low 16 bits), every
// byte 0. A failed allocation ends the program (checks `image`, `image->buf`).
ImagePtr imageNew(int width, int height);
// The same with the bytes left unset, for a caller that fills them all at once.
ImagePtr imageNewUnfilled(int width, int height);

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
// TGA files: uncompressed true colour, 24 bits per pixel (image type 2).
//
// Layout, every 16-bit field little-endian:
//   offset 0  ID length (written 0)       offset 1  colour-map type (written 0)
//   offset 2  image type (2)              offset 3  colour-map fields, 5 bytes (0)
//   offset 8  X, Y origin, 2 x 2 bytes (0)
//   offset 12 width                       offset 14 height
//   offset 16 pixel depth (24)            offset 17 descriptor (written 0)
//   offset 18 pixel data: width * height pixels, row 0 first, each blue, green, red.
// The reader always takes the pixels from offset 18 and never reorders rows.

// The header fields the reader keeps. A single header byte past the end of the
// data reads as 255; a 16-bit field that is cut short reads as 0.
struct TgaHeader {
  std::uint8_t idLength = 0;
  std::uint8_t colorMapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t imageWidth = 0;
  std::uint16_t imageHeight = 0;
  std::uint8_t bitCount = 0;
};

inline constexpr std::size_t kTgaHeaderBytes = 18;

// Why a file cannot become an image.
enum class TgaProblem {
  none,
  imageType,  // not image type 2
  bitCount,   // not 24 bits per pixel
  truncated,  // fewer pixel bytes than the header announces
};

// Parses the header from the first bytes of a file (any number of them).
TgaHeader tgaParseHeader(std::span<const std::uint8_t> bytes);

// Pixel bytes that the header announces: width * height * 3.
inline std::uint64_t tgaPixelBytes(const TgaHeader& header) {
  return static_cast<std::uint64_t>(header.imageWidth) * header.imageHeight * 3;
}

// Pixel bytes that a file of fileBytes bytes holds after offset 18.
inline std::uint64_t tgaPixelBytesPresent(std::uint64_t fileBytes) {
  return fileBytes > kTgaHeaderBytes ? fileBytes - kTgaHeaderBytes : 0;
}

// The first problem of a file with this header and size, in the reader's order.
TgaProblem tgaCheck(const TgaHeader& header, std::uint64_t fileBytes);

// Exchanges the first and third byte of every 3-byte pixel, in place.
void tgaSwapRedBlue(std::span<std::uint8_t> pixels);

// A whole file decoded from memory: no messages, no failed checks; `image` is
// set exactly when `problem` is none.
struct TgaDecoded {
  TgaHeader header;
  TgaProblem problem = TgaProblem::none;
  ImagePtr image;
};
TgaDecoded tgaDecode(std::span<const std::uint8_t> file);

// A whole file read from its path: no messages, no failed checks. `image` is
// set exactly when the file could be opened and `problem` is none.
struct TgaFileRead {
  bool opened = false;  // whether the file could be opened for reading
  int openError = 0;    // errno of the failed open
  TgaHeader header;
  TgaProblem problem = TgaProblem::none;
  std::uint64_t pixelBytes = 0;      // pixel bytes the header announces
  std::uint64_t pixelBytesRead = 0;  // pixel bytes the file held of them
  ImagePtr image;
};
TgaFileRead tgaReadFile(const std::string& path);

// Reads a file. Prints "erro na leitura de <path>: imagem com descritor" for an
// ID field and "... imagem com tabela de cores" for a colour map, and goes on.
// Ends the program with a failed check when the file cannot be opened
// (`filePtr`), is not type 2 (`imageType == 2`) or 24 bits (`bitCount == 24`),
// or is shorter than announced (message "arquivo truncado", then
// `pixelBytesRead == pixelBytes`). Never returns without an image.
ImagePtr tgaRead(const std::string& path);

// How writing a file ended.
enum class TgaWriteOutcome {
  written,     // every byte reached the file
  notCreated,  // the file could not be created (no folder, no permission)
  incomplete,  // a write or the close failed (a full disk)
};

// Writes the image (header above, descriptor 0); replaces an existing file.
// The image is only read: its pixels are put in the file's order piece by
// piece. Never ends the program: the outcome says how the write went.
TgaWriteOutcome tgaWriteFile(const std::string& path, const Image& image);

// tgaWriteFile that never leaves a half-written file at `path`: the image is
// written to a temporary file beside it ("<path>.<process id>.tmp"), flushed to
// the disk, and only then renamed over `path`. On any failure the temporary
// file is removed and whatever `path` held before stays as it was. A rename
// that fails (a folder of that name in the way) counts as notCreated; errno
// then holds the system's reason, as it does when the temporary file could not
// be created. A symbolic link at `path` is replaced, not written through.
TgaWriteOutcome tgaWriteFileReplacing(const std::string& path, const Image& image);

// tgaWriteFile that ends the program with the failed check `filePtr` when the
// file cannot be created. Returns 1, or 0 when a write or the close failed.
int tgaWrite(const std::string& path, const Image& image);

// Reads a little-endian 16-bit value: 1 when both bytes came, else 0 with the
// destination unchanged.
int readU16(std::uint16_t& destination, std::FILE* filePtr);

// Writes a little-endian 16-bit value: 1 when both bytes were written, else 0.
int writeU16(std::uint16_t value, std::FILE* filePtr);
