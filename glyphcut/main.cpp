// glyphcut PAGE: the symbol extractor (PAGE a TGA, PNG or JPEG image).
#include "glyphcut.h"
#include "simd_choice.h"

int main(int argc, char** argv) {
  if (!simdChooseFromEnvironment()) return 1;
  glyphcut::RunState state;
  return glyphcut::runGlyphcut(state, argc, argv);
}
