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

void progressColumnsDone(ColumnProgress& progress, int columns,
                         const std::function<void()>& beforeFirstMark) {
  bool marked = false;
  for (int c = 0; c < columns; ++c) {
    if (progressColumnDone(progress)) {
      if (!marked && beforeFirstMark) beforeFirstMark();
      std::fputc('*', stdout);
      marked = true;
    }
  }
  // Shown at once, so the bar grows while the page is worked on.
  if (marked) std::fflush(stdout);
}

}  // namespace glyphcut
