// glyphcut PAGE: the symbol extractor (PAGE a TGA, PNG or JPEG image).
#include <csignal>

#include "glyphcut.h"
#include "simd_setting.h"

int main(int argc, char** argv) {
  // A closed output pipe shows as a failed write, which the run reports.
  std::signal(SIGPIPE, SIG_IGN);
  if (!simdChooseFromEnvironment()) return 1;
  glyphcut::RunState state;
  return glyphcut::runGlyphcut(state, argc, argv);
}
