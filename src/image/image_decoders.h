// The format readers behind image_file.h, each over an opened ImageSource.
// Used only inside the image store.
#pragma once

#include "image.h"
#include "image_file.h"
#include "image_source.h"

// A TGA file whose first bytes (up to kTgaHeaderBytes) are `start`: its
// header and status, and with `headerOnly` false its image. With
// `headerOnly` the image is never read (and never set).
TgaDecoded tgaReadSource(ImageSource& source, std::span<const std::uint8_t> start, bool headerOnly);

// The memory that reading a TGA file whose header tgaCheck accepted takes
// besides the image: the file's bytes and the unpacked run-length data,
// unless the file is of the streamed variant.
std::uint64_t tgaDecoderBytes(const TgaHeader& header, std::uint64_t fileBytes);

// A PNG file (through libpng) or a JPEG file (through libjpeg): the info, and
// with `headerOnly` false the image. The source is at its start.
ImageFileRead pngReadSource(ImageSource& source, bool headerOnly);
ImageFileRead jpegReadSource(ImageSource& source, bool headerOnly);

// A read that ends in `problem`, with what `info` already says of the file.
ImageFileRead failedRead(ImageFileInfo info, ImageProblem problem, ImageWhy why);
ImageFileRead failedRead(ImageFileInfo info, ImageProblem problem, ImageCause cause);

// The cause of an image of width x height that imageFitsInMemory refuses.
ImageCause sizeCause(std::int64_t width, std::int64_t height);

// Why with the cause and the info's width and height as its values.
ImageWhy sizeWhy(ImageCause cause, const ImageFileInfo& info);
// A file of `fileBytes` bytes that cannot hold the info's pixels.
ImageWhy tooShortWhy(std::uint64_t fileBytes, const ImageFileInfo& info);
