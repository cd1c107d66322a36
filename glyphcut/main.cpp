// glyphcut <page.tga>: the symbol extractor.
#include "glyphcut.h"

int main(int argc, char** argv) {
  glyphcut::RunState state;
  return glyphcut::runGlyphcut(state, argc, argv);
}
