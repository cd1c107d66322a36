#include "run.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "bank.h"
#include "error_text.h"
#include "record.h"
#include "training.h"

namespace netdrill {

namespace {

void printIncompleteBank(const std::string& bankDir) {
  std::fprintf(stderr,
               "Banco de imagens incompleto em %s: treinamento cancelado, nenhuma rede gravada\n",
               bankDir.c_str());
}

// Loads the bank into the training set; false after the message when it was
// refused or memory for it could not be had.
bool loadBank(DrillRun& run, const BankPlan& plan, const std::string& bankDir) {
  try {
    if (loadPooledTrainingSet(run, plan)) return true;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "Memoria insuficiente para o conjunto de treinamento (%d amostras por digito)\n",
                 run.samples);
  }
  printIncompleteBank(bankDir);
  return false;
}

// Every folder's samples per digit (counted for NETDRILL_SAMPLES=all), each
// folder checked whole, and their common sample shape. False after a message
// when a folder has no samples, cannot be read whole, or the folders were cut
// with different shapes.
bool planBank(const DrillSettings& settings, BankPlan& plan) {
  plan.augment = settings.augment;
  for (std::size_t f = 0; f < settings.bankDirs.size(); ++f) {
    const std::string& dir = settings.bankDirs[f];
    const int samples = settings.allSamples ? countBankSamples(dir) : settings.samples;
    if (samples == 0) {
      std::fprintf(stderr, "netdrill: nenhuma amostra 0_1.tga .. 9_1.tga em %s\n", dir.c_str());
      printIncompleteBank(dir);
      return false;
    }
    if (!checkBank(dir, samples, settings.memoryBudget)) {
      printIncompleteBank(dir);
      return false;
    }
    std::string problem;
    const std::optional<SampleShape> shape = readBankShape(dir, problem);
    if (!shape) {
      std::fprintf(stderr, "netdrill: %s\n", problem.c_str());
      return false;
    }
    if (f > 0 && *shape != plan.shape) {
      std::fprintf(stderr,
                   "netdrill: os bancos foram cortados com amostragens diferentes: %s em %s, %s "
                   "em %s\n",
                   std::string(sampleShapeName(plan.shape)).c_str(), settings.bankDirs[0].c_str(),
                   std::string(sampleShapeName(*shape)).c_str(), dir.c_str());
      return false;
    }
    plan.shape = *shape;
    plan.folders.push_back({dir, samples});
  }
  return true;
}

// Whether the training set of the plan stays within kMaxTrainingSetValues;
// false after a message, before anything is allocated for it.
bool fitsInMemory(const BankPlan& plan) {
  std::int64_t vectors = 0;
  for (const BankFolder& folder : plan.folders) vectors += folder.samples;
  vectors = (vectors * (plan.augment + 1) + static_cast<std::int64_t>(plan.folders.size()));
  const std::int64_t values = vectors * kSymbols * kInputs;
  if (values <= kMaxTrainingSetValues) return true;
  std::fprintf(stderr,
               "netdrill: conjunto de treinamento grande demais: %lld valores, no maximo %lld "
               "(1 GiB); use menos amostras, bancos ou copias\n",
               static_cast<long long>(values), static_cast<long long>(kMaxTrainingSetValues));
  return false;
}

// On standard error, for a run that pools folders, counts them or adds
// copies: what each folder gives and the vectors per digit.
void describePlan(const DrillSettings& settings, const BankPlan& plan) {
  if (plan.folders.size() == 1 && !settings.allSamples && plan.augment == 0) return;
  for (const BankFolder& folder : plan.folders)
    std::fprintf(stderr, "netdrill: banco %s: %d amostras por digito\n", folder.dir.c_str(),
                 folder.samples);
  std::fprintf(stderr,
               "netdrill: %d copias distorcidas por amostra, amostragem %s: %d vetores de "
               "treinamento por digito\n",
               plan.augment, std::string(sampleShapeName(plan.shape)).c_str(),
               pooledSamples(plan));
}

int train(DrillRun& run, const DrillSettings& settings) {
  if (!settings.problem.empty()) {
    std::fputs(settings.problem.c_str(), stderr);
    return 1;
  }
  BankPlan plan;
  if (!planBank(settings, plan) || !fitsInMemory(plan)) return 1;
  describePlan(settings, plan);
  randSeed(settings.seed);
  if (!loadBank(run, plan, settings.bankDir)) return 1;
  std::fflush(stdout);
  createNetwork(run);
  trainNetwork(run, settings.steps);
  const int status = saveNetwork(run, kNetworkBaseName);
  if (status == 0) saveRecord(drillRecord(run, settings, plan), kNetworkBaseName);
  return status;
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
  return !flushed && errno != 0 ? errorText(errno) : "erro de escrita";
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
