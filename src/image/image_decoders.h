// The format readers behind image_file.h, each over an opened ImageSource.
// Used only inside the image store.
#pragma once

#include "image.h"
#include "image_file.h"
#include "image_source.h"

// A TGA file whose first bytes (up to kTgaHeaderBytes) are `start`: its
// header and verdict, and with `headerOnly` false its image. With
// `headerOnly` the image is never read (and never set).
TgaDecoded tgaReadSource(ImageSource& source, std::span<const std::uint8_t> start, bool headerOnly);

// The condition of the failed check that ends tgaRead for a problem (null for none).
const char* tgaFailedCheck(TgaProblem problem);

// A PNG file (through libpng) or a JPEG file (through libjpeg): the info, and
// with `headerOnly` false the image. The source is at its start.
ImageFileRead pngReadSource(ImageSource& source, bool headerOnly);
ImageFileRead jpegReadSource(ImageSource& source, bool headerOnly);

// A read that ends in `problem`, with what `info` already says of the file.
ImageFileRead imageRefusal(ImageFileInfo info, ImageProblem problem, std::string reason);

// The reasons shared by the readers.
std::string tooLargeReason(std::int64_t width, std::int64_t height);
std::string outOfMemoryReason(std::int64_t width, std::int64_t height);
// A file of `fileBytes` bytes that cannot hold the width x height pixels it announces.
std::string tooShortReason(std::uint64_t fileBytes, std::int64_t width, std::int64_t height);
