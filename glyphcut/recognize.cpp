// Recognition: the network's answer for one symbol.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

namespace {

// The network's outputs (as the output layer holds them) and the answer line.
void printAnswer(const NeuralNet* net, int number) {
  const int symbol = netPrintOutputs(net);
  std::printf("Simbolo:%d  Numero: %d\n\n", symbol, number);
}

}  // namespace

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
  printAnswer(state.network.get(), state.symbolCount);
}

void recognizeGrids(RunState& state, const std::vector<SymbolGrid>& grids,
                    const std::vector<int>& numbers) {
  NeuralNet* net = state.network.get();
  if (net == nullptr || grids.empty()) return;
  std::vector<InputVector> inputs(grids.size());
  std::vector<const float*> pointers(grids.size());
  for (std::size_t i = 0; i < grids.size(); ++i) {
    inputs[i] = inputVector(grids[i]);
    pointers[i] = inputs[i].data();
  }
  std::vector<float>& top = net->outputs[static_cast<std::size_t>(net->layers - 1)];
  std::vector<float> results(grids.size() * top.size());
  netEvaluateMany(net, static_cast<int>(grids.size()), pointers.data(), kInputCount,
                  results.data());
  // Each line is printed from the output layer, which ends holding the last
  // symbol's outputs, as after evaluating one symbol at a time.
  for (std::size_t i = 0; i < grids.size(); ++i) {
    const auto first = results.begin() + static_cast<std::ptrdiff_t>(i * top.size());
    std::copy(first, first + static_cast<std::ptrdiff_t>(top.size()), top.begin());
    printAnswer(net, numbers[i]);
  }
}

void recognizeSymbol(RunState& state, int minX, int minY, int maxX, int maxY) {
  recognizeGrid(state, symbolGrid(state, minX, minY, maxX, maxY));
}

}  // namespace glyphcut
