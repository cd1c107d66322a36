// Recognition: the network's answer for one symbol.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

namespace {

// The network's outputs (as the output layer holds them) and the answer line.
void printAnswer(const RunState& state, const NeuralNet* net, int digit, int number) {
  std::fputs(netOutputsLine(net).c_str(), state.out);
  std::fprintf(state.out, "Simbolo:%d  Numero: %d\n\n", digit, number);
}

// The record of symbol `number`, or null when the run keeps none for it.
SymbolRecord* recordOf(RunState& state, int number) {
  // Numbers count from 1, so symbol n sits at index n - 1. The record's own number is compared as
  // well, so a reading is not stored with another symbol.
  if (number < 1 || static_cast<std::size_t>(number) > state.symbols.size()) return nullptr;
  SymbolRecord& record = state.symbols[static_cast<std::size_t>(number) - 1];
  return record.number == number ? &record : nullptr;
}

}  // namespace

// Finds the largest output, then the largest among the rest. Ties keep the lower index: 0.2, 0.9,
// 0.9 give digit 1 and second 2, a lead of 0 that isDoubtful counts as doubtful.
SymbolReading readOutputs(std::span<const float> outputs) {
  SymbolReading reading;
  if (outputs.empty()) return reading;
  for (std::size_t k = 1; k < outputs.size(); ++k) {
    if (outputs[static_cast<std::size_t>(reading.digit)] < outputs[k])
      reading.digit = static_cast<int>(k);
  }
  reading.output = outputs[static_cast<std::size_t>(reading.digit)];
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (static_cast<int>(k) == reading.digit) continue;
    // The test for a negative second comes first, since it must not be used as an index. With a
    // single output it stays negative.
    if (reading.second < 0 || outputs[static_cast<std::size_t>(reading.second)] < outputs[k])
      reading.second = static_cast<int>(k);
  }
  if (reading.second >= 0) reading.secondOutput = outputs[static_cast<std::size_t>(reading.second)];
  return reading;
}

InputVector inputVector(const SymbolGrid& grid) {
  InputVector input;
  for (int cx = 0; cx < kGridSize; ++cx) {
    for (int cy = 0; cy < kGridSize; ++cy) {
      // Dark cells give high inputs: a mean of 0.25 becomes 0.75. The clamps keep the input within
      // 0 to 1.
      float darkness = 1.0f - grid.means[cx][cy];
      if (darkness > 1.0f) darkness = 1.0f;
      if (darkness < 0.0f) darkness = 0.0f;
      // Cells are laid out column by column, cy running fastest.
      input[cx * kGridSize + cy] = darkness;
    }
  }
  return input;
}

// The symbol is held under the current symbolCount, so call this before the next symbol is
// counted. A group that is not full waits until printHeldRecognitions is called.
void holdRecognition(RunState& state, const SymbolGrid& grid) {
  if (!state.network) return;
  state.held.grids.push_back(grid);
  state.held.numbers.push_back(state.symbolCount);
  if (state.held.grids.size() >= kRecognitionGroup) printHeldRecognitions(state);
}

void printHeldRecognitions(RunState& state) {
  HeldRecognitions& held = state.held;
  NeuralNet* net = state.network.get();
  if (net == nullptr || held.grids.empty()) return;
  const std::size_t count = held.grids.size();
  std::vector<InputVector> inputs(count);
  std::vector<const float*> pointers(count);
  for (std::size_t i = 0; i < count; ++i) {
    inputs[i] = inputVector(held.grids[i]);
    // The inputs vector has its full size already, so these pointers stay valid through the
    // evaluation.
    pointers[i] = inputs[i].data();
  }
  std::vector<float>& top = net->outputs[static_cast<std::size_t>(net->layers - 1)];
  std::vector<float> results(count * top.size());
  netEvaluateMany(net, static_cast<int>(count), pointers.data(), kInputCount, results.data());
  // Each line is printed from the output layer, which ends holding the last
  // symbol's outputs, as after evaluating one symbol at a time.
  for (std::size_t i = 0; i < count; ++i) {
    // Results lie one symbol after another: with 10 outputs, symbol i = 2 starts at 20.
    const auto first = results.begin() + static_cast<std::ptrdiff_t>(i * top.size());
    std::copy(first, first + static_cast<std::ptrdiff_t>(top.size()), top.begin());
    const SymbolReading reading = readOutputs(top);
    if (!state.quiet) printAnswer(state, net, reading.digit, held.numbers[i]);
    // The reading is kept in quiet runs too; only the printing is skipped.
    if (SymbolRecord* record = recordOf(state, held.numbers[i])) record->reading = reading;
  }
  // Both lists are emptied together because grids and numbers are paired by index.
  held.grids.clear();
  held.numbers.clear();
}

}  // namespace glyphcut
