// The "*" marks that binarisation and separation print under their scale.
#include <cstdio>

#include "glyphcut.h"

namespace glyphcut {

ColumnProgress progressStart(int pageWidth, int pageHeight) {
  ColumnProgress progress;
  progress.step = static_cast<long long>(pageWidth) * pageHeight / 30;
  progress.height = pageHeight;
  return progress;
}

bool progressColumnDone(ColumnProgress& progress) {
  progress.counter += progress.height;
  if (progress.counter < progress.step) return false;
  progress.counter = 0;
  return true;
}

int progressColumnsDone(ColumnProgress& progress, int columns) {
  int marks = 0;
  for (int c = 0; c < columns; ++c) marks += progressColumnDone(progress) ? 1 : 0;
  return marks;
}

void printProgressMarks(const RunState& state, int count) {
  if (state.quiet) return;
  for (int k = 0; k < count; ++k) std::fputc('*', state.out);
  // Shown at once, so the bar grows while the page is worked on.
  if (count > 0) std::fflush(state.out);
}

void endProgressLine(const RunState& state) {
  if (!state.quiet) std::fputs("\n", state.out);
}

}  // namespace glyphcut
