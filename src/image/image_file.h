// Page and sample images from files of any format the store reads, told from
// the file's first bytes (never from its name). Every format ends as the same
// in-memory RGB image (row 0 the bottom row, as the TGA writer stores it).
// Nothing here prints or ends the program: the caller decides what to say.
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
};

// Opens the file and reads as much as its header: the format, the size and
// the first problem that the header or the file's length show. Allocates
// nothing that the header alone asks for.
ImageFileInfo imageFileProbe(const std::string& path);

// A whole file read into an image.
struct ImageFileRead {
  ImageFileInfo info;
  ImagePtr image;  // set exactly when info.problem is none
};

ImageFileRead imageFileRead(const std::string& path);
