// The training run: picking samples, training steps, test reports, saving.
#pragma once

#include <span>
#include <string>

#include "drill.h"

namespace netdrill {

// Creates the 400-300-10 network over run.layerSizes and randomises it.
void createNetwork(DrillRun& run);

// targetVector becomes 0 everywhere and 1.0 at `symbol` (0..9).
void setTarget(DrillRun& run, int symbol);

// Picks the next step's sample from two separate draws in 0..1, taken in this
// order: symbol = integer part of (first * 9 + 0.5), sample = integer part of
// (second * (N - 1) + 0.5) for N = run.samples (always 0 for N = 1); then sets
// the target. The ends of each range are half as likely as the values between them.
template <typename Draw>
void pickSampleFrom(DrillRun& run, Draw&& draw) {
  const double first = draw();
  run.pickedSymbol = static_cast<int>(first * (kSymbols - 1) + 0.5);
  const double second = draw();
  run.pickedSample = static_cast<int>(second * (run.samples - 1) + 0.5);
  setTarget(run, run.pickedSymbol);
}

// pickSampleFrom with the program's generator, rand01.
void pickSample(DrillRun& run);

// One step: pickSample, then netTrainStep on the picked training vector
// against targetVector with the rate 0.25.
void trainStep(DrillRun& run);

// Whether step `step` (0-based) is preceded by a test report.
inline bool isReportStep(int step) {
  return step % kReportInterval == 0;
}

// "\n\nNumero de treinamentos <step>/<steps>\n".
void printReportHeading(int step, int steps);

// The ten "(j,o)," pairs of one test image's outputs and its summary line. The
// running total grows only when a new best output is found, so "Resto" is the
// sum of the earlier bests that a later output surpassed. Returns the answer:
// the index of the first largest output.
int printTestLine(int symbol, std::span<const float, kOutputs> outputs);

// The heading and the ten test lines for step `step` of `steps`, ten for each
// bank folder in order: evaluates the network on each symbol's test vectors
// and keeps the answers in run.testAnswers; changes no weight. Flushes
// standard output so that progress shows when it is piped.
void printTestReport(DrillRun& run, int step, int steps);

// `steps` training steps, each report step preceded by its test report.
void trainNetwork(DrillRun& run, int steps);

// netSave of the network under baseName; sets run.saved. 0 on success; 1
// after a message when the network files could not be written (the earlier
// ones are then as they were).
int saveNetwork(DrillRun& run, const std::string& baseName);

}  // namespace netdrill
