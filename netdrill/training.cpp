/*
 * Trains the network one picked vector at a time and reports its answers to the test vectors along
 * the way. createNetwork has to run before trainNetwork, and the training set must be loaded by
 * then. Each step draws a symbol and a sample, sets the matching target and passes both to the
 * network library.
 */
#include "training.h"

#include <cstdio>

namespace netdrill {

void setTarget(DrillRun& run, int symbol) {
  run.targetVector.fill(0.0f);
  run.targetVector[symbol] = 1.0f;
}

void pickSample(DrillRun& run) {
  pickSampleFrom(run, rand01);
}

void trainStep(DrillRun& run) {
  pickSample(run);
  netTrainStep(run.network.get(), kInputs, vectorAt(run, run.pickedSymbol, run.pickedSample),
               kOutputs, run.targetVector.data(), kLearningRate);
}

void printReportHeading(int step, int steps) {
  std::printf("\n\nNumero de treinamentos %d/%d\n", step, steps);
}

int printTestLine(int symbol, std::span<const float, kOutputs> outputs) {
  float best = -1.0f;
  int bestIndex = -1;
  float total = 0.0f;
  for (int j = 0; j < kOutputs; ++j) {
    const float o = outputs[j];
    std::printf("(%d,%f),", j, static_cast<double>(o));
    // The strict comparison lets the first of equal outputs win. Outputs 0.1, 0.7, 0.3 make total
    // 0.8 and best 0.7, so Resto prints 0.1 and the 0.3 is not counted. If no output exceeds -1,
    // the index stays -1.
    if (best < o) {
      total += o;
      best = o;
      bestIndex = j;
    }
  }
  std::printf("imagem: %d, indice: %d, valor: %f Resto: %f\n", symbol, bestIndex,
              static_cast<double>(best), static_cast<double>(total - best));
  return bestIndex;
}

void printTestReport(DrillRun& run, int step, int steps) {
  printReportHeading(step, steps);
  const int outputLayer = run.network->layers - 1;
  // Cleared so that only the latest report remains, ten answers per bank.
  run.testAnswers.clear();
  for (int bank = 0; bank < run.tests; ++bank) {
    for (int t = 0; t < kSymbols; ++t) {
      netEvaluate(run.network.get(), kInputs, vectorAt(run, t, testVector(run, bank)));
      run.testAnswers.push_back(printTestLine(
          t, std::span<const float, kOutputs>(run.network->outputs[outputLayer].data(), kOutputs)));
    }
  }
  std::fflush(stdout);
}

void createNetwork(DrillRun& run) {
  netCreate(run.network, static_cast<int>(run.layerSizes.size()), run.layerSizes.data());
  netRandomize(run.network.get());
}

void trainNetwork(DrillRun& run, int steps) {
  for (int i = 0; i < steps; ++i) {
    // Step 0 reports on the untrained network, and no report follows the last step: with 200000
    // steps the last one comes at 199950.
    if (isReportStep(i)) printTestReport(run, i, steps);
    trainStep(run);
  }
}

int saveNetwork(DrillRun& run, const std::string& baseName) {
  const int status = netSave(baseName.c_str(), run.network.get());
  run.saved = status == kNetOk;
  if (run.saved) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "Erro ao gravar a rede %s (%s.nnt, %s.bin): codigo %d\n", baseName.c_str(),
               baseName.c_str(), baseName.c_str(), status);
  return 1;
}

}  // namespace netdrill
