// Binarisation with a scale or the local threshold: the digits' height is
// measured on the ink, the page resampled when the height calls for it, and
// the ink found again on the working page.
#include <cmath>
#include <cstdio>
#include <new>

#include "glyphcut.h"

namespace glyphcut {

namespace {

bool isLocal(const RunState& state) {
  return state.thresholdMode == ThresholdMode::local;
}

// Makes the resampled page the working page. False when it cannot be had.
bool resamplePage(RunState& state, double factor) {
  const long long width = scaledLength(state.pageWidth, factor);
  const long long height = scaledLength(state.pageHeight, factor);
  if (width > 65535 || height > 65535) return false;
  state.inkMap = {};  // the page's own map is no longer needed
  try {
    state.pageImage = resampleImage(*state.pageImage, factor);
  } catch (const std::bad_alloc&) {
    return false;
  }
  state.scale.factor = factor;
  state.pageWidth = state.pageImage->width;
  state.pageHeight = state.pageImage->height;
  return true;
}

// Two windows that differ by less than this factor give nearly the same ink.
constexpr double kWindowTolerance = 1.5;

// The local threshold's window for digits of `height` pixels, or of the
// working height when it is not known (0).
int windowOf(int height) {
  return localWindowFor(height == 0 ? kWorkingDigitHeight : height);
}

}  // namespace

bool preparePage(RunState& state) {
  const bool local = isLocal(state);
  // The page as read. At a global threshold its ink is painted on the result
  // image at once, and stays right whatever the working page becomes.
  int window = windowOf(kWorkingDigitHeight);  // the one the map's ink was found with
  if (local) {
    binarizeLocal(state, window);
  } else {
    binarizePage(state);
  }
  const bool measured = state.scaleMode == ScaleMode::automatic || local;
  InkMeasure measure;
  if (measured) measure = measureInk(state);
  int height = measure.digitHeight;
  bool sameInk = true;  // the map holds the ink that `measure` saw
  const double factor = state.scaleMode == ScaleMode::fixed       ? state.requestedScale
                        : state.scaleMode == ScaleMode::automatic ? scaleFactorFor(height)
                                                                  : 1.0;
  if (factor != 1.0) {
    height = static_cast<int>(std::lround(height * factor));
    window = windowOf(height);
    if (!resamplePage(state, factor) || !allocateInkMap(state)) {
      std::fprintf(state.err, "Memoria insuficiente para a pagina reamostrada por %g\n", factor);
      return false;
    }
    if (local) {
      binarizeLocal(state, window);
    } else {
      binarizeWorkingPage(state);
    }
    sameInk = false;
  }
  if (!local) return true;
  const int wanted = windowOf(height);
  const double ratio = static_cast<double>(wanted) / window;
  if (ratio > kWindowTolerance || ratio < 1.0 / kWindowTolerance) {
    state.inkMap = {};
    if (!allocateInkMap(state)) {
      std::fputs("Memoria insuficiente para o mapa de tinta\n", state.err);
      return false;
    }
    binarizeLocal(state, wanted);
    sameInk = false;
  }
  if (height > 0 && sameInk) dropSpecksAmong(state, height, measure.small);
  if (height > 0 && !sameInk) dropSpecks(state, height);
  paintInkMappedBack(state);
  flattenPaper(state, wanted);
  printPageMarks(state);
  return true;
}

}  // namespace glyphcut
