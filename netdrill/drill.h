// The state of one netdrill run and the constants of its training procedure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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
  int samples = kDefaultSamples;   // N, training vectors per symbol: 1..kMaxSamples
  int tests = 1;                   // test vectors per symbol: one per bank folder
  std::vector<float> trainingSet;  // trainingSetValues(samples, tests): row per symbol, N
                                   // training vectors and then the test vectors each
  std::vector<int> testAnswers;    // the last test report's answer to each test vector:
                                   // bank by bank, symbols 0..9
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

// A row of the training set: the N training vectors, then the test vectors.
inline int vectorsPerSymbol(int samples, int tests = 1) {
  return samples + tests;
}

// Index within a row of the test vector of bank `bank` (0 for the first).
inline int testVector(const DrillRun& run, int bank = 0) {
  return run.samples + bank;
}

// Values of the whole training set for N training and `tests` test vectors per symbol.
inline std::size_t trainingSetValues(std::int64_t samples, int tests = 1) {
  return static_cast<std::size_t>(kSymbols) *
         static_cast<std::size_t>(samples + tests) * kInputs;
}

// Where vector `vector` (0..N-1 training, N test) of symbol `symbol`'s row
// starts in the training set.
inline std::size_t vectorOffset(const DrillRun& run, int symbol, int vector) {
  return (static_cast<std::size_t>(symbol) *
              static_cast<std::size_t>(vectorsPerSymbol(run.samples, run.tests)) +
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
