// The state of one netdrill run and the constants of its training procedure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "neuralnet.h"

namespace netdrill {

inline constexpr int kSymbols = 10;                        // the digits 0..9
inline constexpr int kSampleSide = 20;                     // bank images are 20 x 20 pixels
inline constexpr int kInputs = kSampleSide * kSampleSide;  // values per vector, one per pixel
inline constexpr int kHidden = 300;                        // hidden neurons
inline constexpr int kOutputs = 10;                        // output k stands for the digit k
inline constexpr int kReportInterval = 1333;  // a test report at every multiple of this step
inline constexpr float kLearningRate = 0.25f;
inline constexpr const char* kNetworkBaseName = "Rede01";

// Training images per symbol (files 1..N) and training steps of a run that
// sets neither.
inline constexpr int kDefaultSamples = 20;
inline constexpr int kDefaultSteps = 200000;

// The training set may hold at most 2^28 floats (1 GiB), the limit the network
// library sets for a network: with N + 1 vectors of kInputs values per symbol,
// N is at most 2^28 / (kSymbols * kInputs) - 1.
inline constexpr std::int64_t kMaxTrainingSetValues = std::int64_t{1} << 28;
inline constexpr int kMaxSamples =
    static_cast<int>(kMaxTrainingSetValues / (std::int64_t{kSymbols} * kInputs) - 1);

// Everything one run works on. main owns it and the phases take it by
// reference, so tests can set up any part. Neither copyable nor movable: the
// network keeps a pointer to layerSizes.
struct DrillRun {
  int samples = kDefaultSamples;   // N, training images per symbol: 1..kMaxSamples
  std::vector<float> trainingSet;  // trainingSetValues(samples): row per symbol, N + 1 vectors each
  std::array<float, kOutputs> targetVector{};  // target of the current step: 1 at the picked symbol
  int pickedSymbol = 0;                        // symbol of the current step, 0..9
  int pickedSample = 0;                        // training vector of the current step, 0..N-1
  std::array<int, 3> layerSizes{kInputs, kHidden, kOutputs};  // referenced by the network
  NetPtr network;      // declared after layerSizes so that it is released first
  bool saved = false;  // whether the network files were written

  DrillRun() = default;
  DrillRun(const DrillRun&) = delete;
  DrillRun& operator=(const DrillRun&) = delete;
};

// A row of the training set: the N training vectors, then the test vector.
inline int vectorsPerSymbol(int samples) {
  return samples + 1;
}

// Index of the test vector within a row.
inline int testVector(const DrillRun& run) {
  return run.samples;
}

// Values of the whole training set for N samples per symbol.
inline std::size_t trainingSetValues(int samples) {
  return static_cast<std::size_t>(kSymbols) * static_cast<std::size_t>(vectorsPerSymbol(samples)) *
         kInputs;
}

// Where vector `vector` (0..N-1 training, N test) of symbol `symbol`'s row
// starts in the training set.
inline std::size_t vectorOffset(const DrillRun& run, int symbol, int vector) {
  return (static_cast<std::size_t>(symbol) *
              static_cast<std::size_t>(vectorsPerSymbol(run.samples)) +
          static_cast<std::size_t>(vector)) *
         kInputs;
}

// That vector: kInputs values. The training set must have been allocated by loadTrainingSet.
inline float* vectorAt(DrillRun& run, int symbol, int vector) {
  return run.trainingSet.data() + vectorOffset(run, symbol, vector);
}
inline const float* vectorAt(const DrillRun& run, int symbol, int vector) {
  return run.trainingSet.data() + vectorOffset(run, symbol, vector);
}

}  // namespace netdrill
