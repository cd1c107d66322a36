// Generated image banks for the netdrill tests: N training images per digit
// (20 unless a test asks for another count) and ten test images of 20 x 20
// pixels, written with the image store's own writer; and the console lines
// that the tests expect of netdrill.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image.h"

namespace drilltest {

inline std::string trainingName(int symbol, int sample) {
  std::string name = std::to_string(symbol);
  name += '_';
  name += std::to_string(sample);
  name += ".tga";
  return name;
}

inline std::string testName(int symbol) {
  return "Teste_" + std::to_string(symbol) + ".tga";
}

inline ImagePtr grayImage(int width, int height, std::uint8_t gray) {
  ImagePtr image = imageNew(width, height);
  for (std::uint8_t& byte : image->buf) byte = gray;
  return image;
}

inline void setPixel(Image& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t* p = image.buf.data() + pixelOffset(image, x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// Called for every file before it is written: symbol, sample number (1..N,
// or 0 for the test image), file name and the white 20 x 20 image. It may
// replace the image (another size) or change its pixels.
using Painter =
    std::function<void(int symbol, int sample, const std::string& fileName, ImagePtr& image)>;

// Writes a complete bank of `samples` training images per symbol into `dir`.
inline void writeBank(const std::string& dir, const Painter& paint = {}, int samples = 20) {
  for (int s = 0; s < 10; ++s) {
    for (int n = 0; n <= samples; ++n) {
      const std::string name = n == 0 ? testName(s) : trainingName(s, n);
      ImagePtr image = grayImage(20, 20, 255);
      if (paint) paint(s, n, name, image);
      tgaWrite(dir + "/" + name, *image);
    }
  }
}

// The console lines of a complete load: every training image's path, in
// loading order, up to and including `lastName` when it is given.
inline std::string pathLines(const std::string& dir, const std::string& lastName = "",
                             int samples = 20) {
  std::string text;
  for (int s = 0; s < 10; ++s) {
    for (int n = 1; n <= samples; ++n) {
      text += dir + "/" + trainingName(s, n) + "\n";
      if (trainingName(s, n) == lastName) return text;
    }
    if (testName(s) == lastName) return text;
  }
  return text;
}

// The loader's refusal of a file, on standard output: the Latin-1 byte 0xE1,
// and no line end.
inline const std::string kLoaderRefusal =
    "Erro ao inicializar imagens, arquivo inv\xE1"
    "lido!";

// The file the loader refused and why, on standard error.
inline std::string refusedFile(const std::string& path, const std::string& reason) {
  return "netdrill: " + path + ": " + reason + "\n";
}

// Why the loader refuses an image that is not 20 x 20.
inline std::string wrongSize(int width, int height) {
  return "imagem de " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, o banco pede 20 x 20";
}

// The refusal of a setting's value, with the range it must be in.
inline std::string settingRefusal(const std::string& variable, const std::string& value,
                                  const std::string& range) {
  return variable + " invalido: \"" + value + "\" (use um inteiro decimal de " + range + ")\n";
}
inline std::string seedRefusal(const std::string& value) {
  return settingRefusal("NETDRILL_SEED", value, "0 a 4294967295");
}
inline std::string samplesRefusal(const std::string& value) {
  return settingRefusal("NETDRILL_SAMPLES", value, "1 a 67107");
}
inline std::string stepsRefusal(const std::string& value) {
  return settingRefusal("NETDRILL_STEPS", value, "1 a 2147483647");
}

// The report of a bank with bad files: the count of bad files among `total`,
// the first ten "<path>: <reason>" lines of `bad` (in loading order) and a
// count of the others.
inline std::string badFilesReport(const std::vector<std::string>& badLines, int total) {
  std::string text = "Arquivos do banco de imagens ausentes ou ilegiveis: " +
                     std::to_string(badLines.size()) + " de " + std::to_string(total) + "\n";
  for (std::size_t i = 0; i < badLines.size() && i < 10; ++i) text += badLines[i] + "\n";
  if (badLines.size() > 10) text += "... e mais " + std::to_string(badLines.size() - 10) + "\n";
  return text;
}

// The report of a bank folder that cannot be used.
inline std::string folderReport(const std::string& dir, const std::string& reason) {
  return "Pasta do banco de imagens inacessivel: " + dir + ": " + reason + "\n";
}

// The last line of a run whose bank could not be read whole.
inline std::string incompleteBank(const std::string& dir) {
  return "Banco de imagens incompleto em " + dir +
         ": treinamento cancelado, nenhuma rede gravada\n";
}

}  // namespace drilltest
