// Helpers of the glyphcut tests: pixels as byte triples, and the console
// lines that every run prints alike.
#pragma once

#include <cstdint>
#include <regex>
#include <string>

#include "image.h"

namespace glyphtest {

// The three bytes of a pixel, red first.
struct Rgb {
  std::uint8_t r, g, b;
};

inline void setPixel(Image& image, int x, int y, Rgb c) {
  std::uint8_t* p = image.buf.data() + pixelOffset(image, x, y);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

inline Rgb pixelAt(const Image& image, int x, int y) {
  const std::uint8_t* p = image.buf.data() + pixelOffset(image, x, y);
  return {p[0], p[1], p[2]};
}

// The scale printed under each phase title.
inline const std::string kScale = "|0 ******** 50 ********* 100|\n";

// A run's output with its measured time replaced by "#".
inline std::string withoutTime(const std::string& out) {
  return std::regex_replace(out, std::regex("Tempo Total gasto = [0-9]+ ms \n"),
                            "Tempo Total gasto = # ms \n");
}

}  // namespace glyphtest
