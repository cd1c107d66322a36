// Page and sample images from files of any format the store reads, told from
// the file's first bytes (never from its name): PNG (through libpng), JPEG
// (through libjpeg) and TGA (the store's own reader, see image.h). Every
// format ends as the same in-memory RGB image (row 0 the bottom row, as the
// TGA writer stores it). Nothing here prints; only imageFileFailedCheck ends
// the program, when a caller asks it to.
//
// What each format becomes:
// - PNG: every colour type and bit depth, interlaced or not. 16-bit channels
//   are reduced to 8 bits as (v * 255 + 32895) >> 16 (v / 257 rounded);
//   palette, gray and gray + alpha become red, green, blue; alpha (an alpha
//   channel or a tRNS chunk) is laid over white with pixelOverWhite (image.h)
//   after that reduction. Gamma and colour profiles are not applied.
// - JPEG: gray and colour (YCbCr or RGB), baseline or progressive, Huffman
//   coded, decoded with libjpeg's defaults; gray becomes r = g = b. CMYK,
//   arithmetic coding and processes libjpeg does not decode are refused as
//   unsupported. Warnings that mean pixels were lost (the data end early, a bad
//   code, a lost restart marker, a broken progression) refuse the file as
//   truncated or corrupt; warnings about metadata do not.
// - TGA: see image.h.
// The EXIF orientation of a photo is not applied.
//
// Sizes: width and height at most kImageMaxSide, and the image no larger than
// the machine's physical memory (tooLarge). Before anything is allocated for
// the pixels, the file must be long enough to hold them at the best
// compression its format allows (truncated otherwise): PNG at most 1032 raw
// bytes per compressed byte, JPEG at least one bit per 8 x 8 block of the
// component with the fewest blocks, run-length TGA one packet per 128 pixels,
// uncompressed TGA every byte.
#pragma once

#include <string>

#include "image.h"

enum class ImageFormat { unknown, tga, png, jpeg };

// Why a file cannot become an image.
enum class ImageProblem {
  none,
  cannotOpen,     // missing, a folder, no permission: `reason` is the system's
  unknownFormat,  // first bytes of no format the store reads
  unsupported,    // a known format in a variant the store does not read (named in `reason`)
  truncated,      // ends before the image it announces
  corrupt,        // a decoder refused the data (its own message in `reason`)
  tooLarge,       // an image too large for memory
};

// What the header says, and whether the file can be read.
struct ImageFileInfo {
  ImageFormat format = ImageFormat::unknown;
  int width = 0;
  int height = 0;
  ImageProblem problem = ImageProblem::none;
  std::string reason;  // for a message "<path>: <reason>", empty when there is no problem
  // For a TGA of an image type or pixel depth the store does not read (problem
  // unsupported), the condition of the failed check that such a page ends
  // in: "imageType == 2" or "bitCount == 24". Null otherwise.
  const char* failedCheck = nullptr;
};

// Opens the file and reads as much as its header: the format, the size and
// the first problem that the header or the file's length show. Allocates
// nothing that the header alone asks for. A file the probe passes can still
// turn out truncated or corrupt when it is read. A path that is not a regular
// file (a pipe, a device) has no length to compare with: it is read whole
// first, by the probe too (and a pipe waits for its writer).
ImageFileInfo imageFileProbe(const std::string& path);

// A whole file read into an image.
struct ImageFileRead {
  ImageFileInfo info;
  ImagePtr image;  // set exactly when info.problem is none
};

ImageFileRead imageFileRead(const std::string& path);

// For an info whose failedCheck is set: ends the program with that failed
// check ("Assertion failed: <failedCheck>, file src/image, line <n>" on
// standard error, then abort), after the caller printed its message. For any
// other info it returns at once.
void imageFileFailedCheck(const ImageFileInfo& info);
