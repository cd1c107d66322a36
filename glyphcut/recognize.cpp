// Recognition: the network's answer for each symbol, formed beside the scan.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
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

namespace {

// The outputs of every grid of the group, formed by the network.
void evaluateGroup(RecognitionGroup& group) {
  NeuralNet* net = group.network;
  const std::size_t count = group.grids.size();
  std::vector<InputVector> inputs(count);
  std::vector<const float*> pointers(count);
  for (std::size_t i = 0; i < count; ++i) {
    inputs[i] = inputVector(group.grids[i]);
    pointers[i] = inputs[i].data();
  }
  group.outputs.resize(count * static_cast<std::size_t>(net->sizes[net->layers - 1]));
  netEvaluateMany(net, static_cast<int>(count), pointers.data(), kInputCount, group.outputs.data());
}

// The worker's loop: evaluates the groups in the order they were handed over,
// until it is asked to stop while none is waiting. The network is only used
// here while a group is waiting, and only by the scan's thread otherwise.
void evaluateGroups(const std::stop_token& stop, RecognitionWorker& worker) {
  std::unique_lock lock(worker.mutex);
  while (worker.changed.wait(lock, stop,
                             [&worker] { return worker.evaluated < worker.groups.size(); })) {
    RecognitionGroup& group = worker.groups[worker.evaluated];
    lock.unlock();
    evaluateGroup(group);
    lock.lock();
    ++worker.evaluated;
    worker.changed.notify_all();
  }
}

// The held grids as one group to the worker, which is started with the first.
void handOver(RunState& state) {
  HeldRecognitions& held = state.held;
  if (held.grids.empty()) return;
  if (!held.worker) {
    held.worker = std::make_unique<RecognitionWorker>();
    RecognitionWorker& worker = *held.worker;
    worker.thread =
        std::jthread([&worker](const std::stop_token& stop) { evaluateGroups(stop, worker); });
  }
  RecognitionGroup group{state.network.get(), std::move(held.grids), std::move(held.numbers), {}};
  held.grids.clear();
  held.numbers.clear();
  {
    const std::lock_guard lock(held.worker->mutex);
    held.worker->groups.push_back(std::move(group));
  }
  held.worker->changed.notify_all();
}

// Every group handed over, once the worker has evaluated all of them.
std::deque<RecognitionGroup> evaluatedGroups(RecognitionWorker& worker) {
  std::deque<RecognitionGroup> groups;
  std::unique_lock lock(worker.mutex);
  worker.changed.wait(lock, [&worker] { return worker.evaluated == worker.groups.size(); });
  groups.swap(worker.groups);
  worker.evaluated = 0;
  return groups;
}

}  // namespace

void holdRecognition(RunState& state, const SymbolGrid& grid) {
  if (!state.network) return;
  state.held.grids.push_back(grid);
  state.held.numbers.push_back(state.symbolCount);
  if (state.held.grids.size() >= kRecognitionGroup) handOver(state);
}

void printHeldRecognitions(RunState& state) {
  handOver(state);
  if (!state.held.worker) return;
  // Each line is printed from the output layer, which ends holding the last
  // symbol's outputs, as after evaluating one symbol at a time.
  for (const RecognitionGroup& group : evaluatedGroups(*state.held.worker)) {
    NeuralNet* net = group.network;
    std::vector<float>& top = net->outputs[static_cast<std::size_t>(net->layers - 1)];
    for (std::size_t i = 0; i < group.numbers.size(); ++i) {
      const auto first = group.outputs.begin() + static_cast<std::ptrdiff_t>(i * top.size());
      std::copy(first, first + static_cast<std::ptrdiff_t>(top.size()), top.begin());
      printAnswer(net, group.numbers[i]);
    }
  }
}

}  // namespace glyphcut
