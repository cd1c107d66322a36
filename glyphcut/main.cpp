// glyphcut <page.tga>: the symbol extractor.
#include "glyphcut.h"
#include "simd_choice.h"

int main(int argc, char** argv) {
  if (!simdChooseFromEnvironment()) return 1;
  glyphcut::RunState state;
  return glyphcut::runGlyphcut(state, argc, argv);
}
