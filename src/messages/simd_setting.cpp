// GLYPH_SIMD, taken from the environment.
#include "simd_setting.h"

#include <cstdio>
#include <cstdlib>

#include "simd_choice.h"

// Hands the GLYPH_SIMD variable to simdChoose and, when that refuses the name, prints one line
// listing the targets that can run here.
std::string simdRefusedText(const std::string& name) {
  std::string names;
  for (const std::string& target : simdRunnableTargets()) {
    // The space precedes each name but the first, so none trails the list.
    if (!names.empty()) names += ' ';
    names += target;
  }
  return "GLYPH_SIMD=" + name +
         ": conjunto de instrucoes que este programa nao executa neste processador; use um "
         "destes: " +
         names;
}

bool simdChooseFromEnvironment() {
  const char* name = std::getenv("GLYPH_SIMD");
  if (simdChoose(name)) return true;
  std::fprintf(stderr, "%s\n", simdRefusedText(name).c_str());
  return false;
}
