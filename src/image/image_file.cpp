// The reader of every supported format.
#include "image_file.h"

#include <cstring>

namespace {

std::string truncatedReason(std::uint64_t present, std::uint64_t announced) {
  return "arquivo truncado (" + std::to_string(present) + " de " + std::to_string(announced) +
         " bytes)";
}

ImageFileInfo tgaInfo(const TgaFileRead& read) {
  ImageFileInfo info;
  if (!read.opened) {
    info.problem = ImageProblem::cannotOpen;
    info.reason = std::strerror(read.openError);
    return info;
  }
  info.format = ImageFormat::tga;
  info.width = read.header.imageWidth;
  info.height = read.header.imageHeight;
  switch (read.problem) {
    case TgaProblem::none:
      break;
    case TgaProblem::imageType:
      info.problem = ImageProblem::unsupported;
      info.reason = "TGA de tipo " + std::to_string(read.header.imageType) + " nao suportado";
      break;
    case TgaProblem::bitCount:
      info.problem = ImageProblem::unsupported;
      info.reason =
          "TGA de " + std::to_string(read.header.bitCount) + " bits por pixel nao suportado";
      break;
    case TgaProblem::truncated:
      info.problem = ImageProblem::truncated;
      info.reason = truncatedReason(read.pixelBytesRead, read.pixelBytes);
      break;
  }
  return info;
}

}  // namespace

ImageFileInfo imageFileProbe(const std::string& path) {
  // Until the other formats join, the probe is a read.
  return imageFileRead(path).info;
}

ImageFileRead imageFileRead(const std::string& path) {
  TgaFileRead read = tgaReadFile(path);
  ImageFileRead result;
  result.info = tgaInfo(read);
  if (result.info.problem == ImageProblem::none) result.image = std::move(read.image);
  return result;
}
