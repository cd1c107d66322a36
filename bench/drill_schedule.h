// What the trainers that bench/run measures netdrill against share with it:
// the bank, the seed, the steps, the samples and the test evaluations, taken
// from netdrill's own phases, so that only the network code differs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bank.h"
#include "drill.h"
#include "neuralnet.h"
#include "training.h"

// `program BANK_DIR SEED`: seeds the library's generator, loads the bank as
// netdrill does (its file names go to standard output), calls init() (which
// must draw from rand01 what netRandomize draws), then runs netdrill's 200000
// steps: before a report step, evaluate(vector) for each of the ten test
// vectors; at every step, train(input, target) on the sample netdrill picks.
// Returns the program's exit status.
template <class Init, class Evaluate, class Train>
int runDrillSchedule(int argc, char** argv, Init&& init, Evaluate&& evaluate, Train&& train) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BANK_DIR SEED\n", argv[0]);
    return 2;
  }
  randSeed(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  netdrill::DrillRun run;
  if (!netdrill::loadTrainingSet(run, argv[1])) {
    std::fprintf(stderr, "%s: incomplete bank in %s\n", argv[0], argv[1]);
    return 1;
  }
  init();
  for (int step = 0; step < netdrill::kDefaultSteps; ++step) {
    if (netdrill::isReportStep(step)) {
      for (int t = 0; t < netdrill::kSymbols; ++t) {
        evaluate(netdrill::vectorAt(run, t, netdrill::testVector(run)));
      }
    }
    netdrill::pickSampleFrom(run, rand01);
    train(netdrill::vectorAt(run, run.pickedSymbol, run.pickedSample), run.targetVector.data());
  }
  return 0;
}
