#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "bank.h"
#include "training.h"

namespace netdrill {

namespace {

void printIncompleteBank(const std::string& bankDir) {
  std::printf("Banco de imagens incompleto em %s: treinamento cancelado, nenhuma rede gravada\n",
              bankDir.c_str());
}

// Loads the bank into the training set; false after the message when it was
// refused or memory for it could not be had.
bool loadBank(DrillRun& run, const std::string& bankDir) {
  try {
    if (loadTrainingSet(run, bankDir)) return true;
  } catch (const std::bad_alloc&) {
    std::printf("Memoria insuficiente para o conjunto de treinamento (%d amostras por digito)\n",
                run.samples);
  }
  printIncompleteBank(bankDir);
  return false;
}

int train(DrillRun& run, const DrillSettings& settings) {
  if (!settings.problem.empty()) {
    std::fputs(settings.problem.c_str(), stdout);
    return 1;
  }
  run.samples = settings.samples;
  if (!checkBank(settings.bankDir, run.samples, settings.memoryBudget)) {
    printIncompleteBank(settings.bankDir);
    return 1;
  }
  randSeed(settings.seed);
  if (!loadBank(run, settings.bankDir)) return 1;
  std::fflush(stdout);
  createNetwork(run);
  trainNetwork(run, settings.steps);
  return saveNetwork(run, kNetworkBaseName);
}

int runCommand(DrillRun& run, const CommandLine& commandLine, const DrillSettings& settings) {
  switch (commandLine.command) {
    case DrillCommand::help:
      std::fputs(usageText().c_str(), stdout);
      return 0;
    case DrillCommand::version:
      std::fputs(versionLine().c_str(), stdout);
      return 0;
    case DrillCommand::refuse:
      std::fputs(refusalText(commandLine.refused).c_str(), stderr);
      return 2;
    case DrillCommand::train:
      break;
  }
  return train(run, settings);
}

// Flushes standard output; the reason when some of what was written to it was
// lost, "" when all of it went out.
std::string lostOutputReason() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return "";
  return !flushed && errno != 0 ? std::strerror(errno) : "erro de escrita";
}

}  // namespace

int runDrill(DrillRun& run, const CommandLine& commandLine, const DrillSettings& settings) {
  const int status = runCommand(run, commandLine, settings);
  const std::string lost = lostOutputReason();
  if (lost.empty()) return status;
  std::fprintf(stderr, "netdrill: saida padrao perdida (%s)%s\n", lost.c_str(),
               run.saved ? "; a rede Rede01 foi gravada" : "");
  return status == 0 ? 1 : status;
}

}  // namespace netdrill
