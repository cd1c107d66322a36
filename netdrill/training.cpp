#include "training.h"

#include <cstdio>

#include "bank.h"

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
  netTrainStep(run.network.get(), kInputs, setVector(run, run.pickedSymbol, run.pickedSample),
               kOutputs, run.targetVector.data(), kLearningRate);
}

void printReportHeading(int step) {
  std::printf("\n\nNumero de treinamentos %d/%d\n", step, kTrainingSteps);
}

void printTestLine(int symbol, std::span<const float, kOutputs> outputs) {
  float best = -1.0f;
  int bestIndex = -1;
  float total = 0.0f;
  for (int j = 0; j < kOutputs; ++j) {
    const float o = outputs[j];
    std::printf("(%d,%f),", j, static_cast<double>(o));
    if (best < o) {
      total += o;
      best = o;
      bestIndex = j;
    }
  }
  std::printf("imagem: %d, indice: %d, valor: %f Resto: %f\n", symbol, bestIndex,
              static_cast<double>(best), static_cast<double>(total - best));
}

void printTestReport(DrillRun& run, int step) {
  printReportHeading(step);
  const int outputLayer = run.network->layers - 1;
  for (int t = 0; t < kSymbols; ++t) {
    netEvaluate(run.network.get(), kInputs, setVector(run, t, kTestVector));
    printTestLine(
        t, std::span<const float, kOutputs>(run.network->outputs[outputLayer].data(), kOutputs));
  }
  std::fflush(stdout);
}

void createNetwork(DrillRun& run) {
  netCreate(run.network, static_cast<int>(run.layerSizes.size()), run.layerSizes.data());
  netRandomize(run.network.get());
}

void trainNetwork(DrillRun& run, int steps) {
  for (int i = 0; i < steps; ++i) {
    if (isReportStep(i)) printTestReport(run, i);
    trainStep(run);
  }
}

int saveNetwork(const DrillRun& run, const std::string& baseName) {
  const int status = netSave(baseName.c_str(), run.network.get());
  if (status == kNetOk) return 0;
  std::printf("\nErro ao gravar a rede %s (%s.nnt, %s.bin): codigo %d\n", baseName.c_str(),
              baseName.c_str(), baseName.c_str(), status);
  return 1;
}

int runDrill(DrillRun& run, const DrillSettings& settings) {
  if (!settings.problem.empty()) {
    std::fputs(settings.problem.c_str(), stdout);
    return 1;
  }
  randSeed(settings.seed);
  if (!loadTrainingSet(run, settings.bankDir)) {
    std::printf("Banco de imagens incompleto em %s: treinamento cancelado, nenhuma rede gravada\n",
                settings.bankDir.c_str());
    return 1;
  }
  std::fflush(stdout);
  createNetwork(run);
  trainNetwork(run, kTrainingSteps);
  return saveNetwork(run, kNetworkBaseName);
}

}  // namespace netdrill
