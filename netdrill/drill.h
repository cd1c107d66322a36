// The state of one netdrill run and the constants of its training procedure.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "neuralnet.h"

namespace netdrill {

inline constexpr int kSymbols = 10;          // the digits 0..9
inline constexpr int kTrainingSamples = 20;  // training images per symbol, files 1..20
inline constexpr int kSampleSide = 20;       // bank images are 20 x 20 pixels
// A row of the training set: the training vectors, then the test vector.
inline constexpr int kVectorsPerSymbol = kTrainingSamples + 1;
inline constexpr int kTestVector = kTrainingSamples;       // index of the test vector within a row
inline constexpr int kInputs = kSampleSide * kSampleSide;  // values per vector, one per pixel
inline constexpr int kHidden = 300;                        // hidden neurons
inline constexpr int kOutputs = 10;                        // output k stands for the digit k
inline constexpr int kTrainingSteps = 200000;
inline constexpr int kReportInterval = 1333;  // a test report at every multiple of this step
inline constexpr float kLearningRate = 0.25f;
inline constexpr const char* kNetworkBaseName = "Rede01";
inline constexpr std::size_t kTrainingSetValues =
    static_cast<std::size_t>(kSymbols) * kVectorsPerSymbol * kInputs;

// Everything one run works on. main owns it and the phases take it by
// reference, so tests can set up any part. Neither copyable nor movable: the
// network keeps a pointer to layerSizes.
struct DrillRun {
  std::vector<float> trainingSet;  // kTrainingSetValues: row per symbol, 21 vectors each
  std::array<float, kOutputs> targetVector{};  // target of the current step: 1 at the picked symbol
  int pickedSymbol = 0;                        // symbol of the current step, 0..9
  int pickedSample = 0;                        // training vector of the current step, 0..19
  std::array<int, 3> layerSizes{kInputs, kHidden, kOutputs};  // referenced by the network
  NetPtr network;  // declared after layerSizes so that it is released first

  DrillRun() = default;
  DrillRun(const DrillRun&) = delete;
  DrillRun& operator=(const DrillRun&) = delete;
};

// Where vector `vector` (0..19 training, 20 test) of symbol `symbol`'s row
// starts in the training set.
inline std::size_t vectorOffset(int symbol, int vector) {
  return (static_cast<std::size_t>(symbol) * kVectorsPerSymbol + vector) * kInputs;
}

// That vector: kInputs values. The training set must have been allocated by loadTrainingSet.
inline float* setVector(DrillRun& run, int symbol, int vector) {
  return run.trainingSet.data() + vectorOffset(symbol, vector);
}
inline const float* setVector(const DrillRun& run, int symbol, int vector) {
  return run.trainingSet.data() + vectorOffset(symbol, vector);
}

}  // namespace netdrill
