// The reader of every supported format: the file opened once, its format told
// from its first bytes, the format's reader run over it.
#include "image_file.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "image_decoders.h"
#include "orientation.h"

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};
// Enough of the start of a file to tell every format.
constexpr std::size_t kFormatBytes = kTgaHeaderBytes;

// The file starts with the signature, or is shorter than it and all of it
// agrees (a file cut inside its signature is that format, truncated).
bool startsWith(std::span<const std::uint8_t> start, std::span<const std::uint8_t> signature) {
  const std::size_t compared = std::min(start.size(), signature.size());
  return compared >= 2 && std::equal(start.begin(), start.begin() + compared, signature.begin());
}

// TGA files have no signature: a colour-map type of 0 or 1 and one of the
// image types the format defines (0 no image, 1-3 and 9-11, 32 and 33 the
// Huffman-coded ones) make a TGA.
bool looksLikeTga(std::span<const std::uint8_t> start) {
  if (start.size() < 3 || start[1] > 1) return false;
  switch (start[2]) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
    case 32:
    case 33:
      return true;
    default:
      return false;
  }
}

ImageFormat formatOf(std::span<const std::uint8_t> start) {
  if (startsWith(start, kPngSignature)) return ImageFormat::png;
  if (startsWith(start, kJpegSignature)) return ImageFormat::jpeg;
  if (looksLikeTga(start)) return ImageFormat::tga;
  return ImageFormat::unknown;
}

ImageProblem problemOf(TgaProblem problem) {
  switch (problem) {
    case TgaProblem::none:
      return ImageProblem::none;
    case TgaProblem::imageType:
    case TgaProblem::bitCount:
      return ImageProblem::unsupported;
    case TgaProblem::truncated:
      return ImageProblem::truncated;
    case TgaProblem::corrupt:
      return ImageProblem::corrupt;
    case TgaProblem::tooLarge:
      return ImageProblem::tooLarge;
  }
  return ImageProblem::corrupt;
}

ImageFileRead tgaResult(TgaDecoded decoded, const ImageSource& source) {
  ImageFileRead result;
  ImageFileInfo& info = result.info;
  info.format = ImageFormat::tga;
  info.width = decoded.header.imageWidth;
  info.height = decoded.header.imageHeight;
  info.problem = problemOf(decoded.status.problem);
  info.why = std::move(decoded.status.why);
  if (info.problem == ImageProblem::none)
    info.decoderBytes = tgaDecoderBytes(decoded.header, source.size);
  result.image = std::move(decoded.image);
  return result;
}

// A JPEG or PNG read as stored, made upright: the sides swapped in the info
// and the image turned. A turn whose second buffer cannot be had refuses the
// image as too large for memory.
ImageFileRead upright(ImageFileRead read) {
  ImageFileInfo& info = read.info;
  if (orientationSwapsSides(info.orientation)) std::swap(info.width, info.height);
  if (read.image && !imageTurnUpright(read.image, info.orientation))
    return failedRead(info, ImageProblem::tooLarge, sizeWhy(ImageCause::outOfMemory, info));
  return read;
}

ImageFileRead readImage(const std::string& path, bool headerOnly) {
  ImageSource source = openImageSource(path);
  if (source.streamTooLong) return failedRead({}, ImageProblem::tooLarge, ImageCause::streamTooLong);
  if (!source.file) {
    return failedRead({}, ImageProblem::cannotOpen,
                      {ImageCause::openFailed, {static_cast<std::uint64_t>(source.openError)}, {}});
  }
  const std::vector<std::uint8_t> start = readFileStart(source, kFormatBytes);
  if (start.empty()) return failedRead({}, ImageProblem::unknownFormat, ImageCause::emptyFile);
  switch (formatOf(start)) {
    case ImageFormat::png:
      return upright(pngReadSource(source, headerOnly));
    case ImageFormat::jpeg:
      return upright(jpegReadSource(source, headerOnly));
    case ImageFormat::tga:
      return tgaResult(tgaReadSource(source, start, headerOnly), source);
    case ImageFormat::unknown:
      break;
  }
  return failedRead({}, ImageProblem::unknownFormat, ImageCause::unknownFormat);
}

}  // namespace

ImageFileRead failedRead(ImageFileInfo info, ImageProblem problem, ImageWhy why) {
  info.problem = problem;
  info.why = std::move(why);
  return {std::move(info), nullptr};
}

ImageFileRead failedRead(ImageFileInfo info, ImageProblem problem, ImageCause cause) {
  return failedRead(std::move(info), problem, ImageWhy{cause, {}, {}});
}

ImageCause sizeCause(std::int64_t width, std::int64_t height) {
  return width > kImageMaxSide || height > kImageMaxSide ? ImageCause::sideTooLong
                                                         : ImageCause::beyondMemory;
}

ImageWhy sizeWhy(ImageCause cause, const ImageFileInfo& info) {
  return {cause, {static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height)},
          {}};
}

ImageWhy tooShortWhy(std::uint64_t fileBytes, const ImageFileInfo& info) {
  return {ImageCause::tooShortForPixels,
          {fileBytes, static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height)},
          {}};
}

ImageFileInfo imageFileProbe(const std::string& path) {
  return readImage(path, true).info;
}

ImageFileRead imageFileRead(const std::string& path) {
  return readImage(path, false);
}
