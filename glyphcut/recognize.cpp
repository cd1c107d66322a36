// Recognition: the network's answer for one symbol.
#include <cstdio>

#include "glyphcut.h"

namespace glyphcut {

InputVector inputVector(const SymbolGrid& grid) {
  InputVector input;
  for (int cx = 0; cx < kGridSize; ++cx) {
    for (int cy = 0; cy < kGridSize; ++cy) {
      float darkness = 1.0f - grid.means[cx][cy];
      if (darkness > 1.0f) darkness = 1.0f;
      if (darkness < 0.0f) darkness = 0.0f;
      input[cx * kGridSize + cy] = darkness;
    }
  }
  return input;
}

void recognizeGrid(RunState& state, const SymbolGrid& grid) {
  if (!state.network) return;
  const InputVector input = inputVector(grid);
  netEvaluate(state.network.get(), kInputCount, input.data());
  const int symbol = netPrintOutputs(state.network.get());
  std::printf("Simbolo:%d  Numero: %d\n\n", symbol, state.symbolCount);
}

void recognizeSymbol(RunState& state, int minX, int minY, int maxX, int maxY) {
  recognizeGrid(state, symbolGrid(state, minX, minY, maxX, maxY));
}

}  // namespace glyphcut
