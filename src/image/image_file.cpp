// The reader of every supported format: the file opened once, its format told
// from its first bytes, the format's reader run over it.
#include "image_file.h"

#include <algorithm>
#include <array>
#include <cstring>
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

ImageFileRead tgaResult(TgaDecoded decoded) {
  ImageFileRead result;
  ImageFileInfo& info = result.info;
  info.format = ImageFormat::tga;
  info.width = decoded.header.imageWidth;
  info.height = decoded.header.imageHeight;
  info.problem = problemOf(decoded.verdict.problem);
  info.reason = std::move(decoded.verdict.reason);
  if (info.problem == ImageProblem::unsupported)
    info.failedCheck = tgaFailedCheck(decoded.verdict.problem);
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
    return imageRefusal(info, ImageProblem::tooLarge, outOfMemoryReason(info.width, info.height));
  return read;
}

ImageFileRead readImage(const std::string& path, bool headerOnly) {
  ImageSource source = openImageSource(path);
  if (source.streamTooLong) {
    return imageRefusal({}, ImageProblem::tooLarge, "arquivo grande demais para a memoria");
  }
  if (!source.file)
    return imageRefusal({}, ImageProblem::cannotOpen, std::strerror(source.openError));
  const std::vector<std::uint8_t> start = readFileStart(source, kFormatBytes);
  if (start.empty()) return imageRefusal({}, ImageProblem::unknownFormat, "arquivo vazio");
  switch (formatOf(start)) {
    case ImageFormat::png:
      return upright(pngReadSource(source, headerOnly));
    case ImageFormat::jpeg:
      return upright(jpegReadSource(source, headerOnly));
    case ImageFormat::tga:
      return tgaResult(tgaReadSource(source, start, headerOnly));
    case ImageFormat::unknown:
      break;
  }
  return imageRefusal({}, ImageProblem::unknownFormat, "formato nao reconhecido");
}

}  // namespace

ImageFileRead imageRefusal(ImageFileInfo info, ImageProblem problem, std::string reason) {
  info.problem = problem;
  info.reason = std::move(reason);
  return {std::move(info), nullptr};
}

std::string tooLargeReason(std::int64_t width, std::int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width > kImageMaxSide || height > kImageMaxSide)
    return "imagem grande demais (" + size + "; no maximo 65535 x 65535)";
  return "imagem grande demais para a memoria (" + size + ")";
}

std::string outOfMemoryReason(std::int64_t width, std::int64_t height) {
  return "memoria insuficiente para " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels";
}

std::string tooShortReason(std::uint64_t fileBytes, std::int64_t width, std::int64_t height) {
  return "arquivo truncado (" + std::to_string(fileBytes) + " bytes nao bastam para " +
         std::to_string(width) + " x " + std::to_string(height) + " pixels)";
}

ImageFileInfo imageFileProbe(const std::string& path) {
  return readImage(path, true).info;
}

ImageFileRead imageFileRead(const std::string& path) {
  return readImage(path, false);
}

void imageFileFailedCheck(const ImageFileInfo& info) {
  if (info.failedCheck) imageCheckFailed(info.failedCheck, __LINE__);
}
