// netdrill: trains the 400-300-10 digit network on the image bank and saves it
// as "Rede01" in the working folder.
#include <csignal>

#include "run.h"
#include "simd_setting.h"

int main(int argc, char** argv) {
  // A closed output pipe shows as a failed write: the training goes on, the
  // network is saved, and the lost output is reported at the end.
  std::signal(SIGPIPE, SIG_IGN);
  if (!simdChooseFromEnvironment()) return 1;
  const netdrill::DrillSettings settings =
      netdrill::readSettings(netdrill::environmentValues(), netdrill::clockSeed());
  netdrill::DrillRun run;
  return netdrill::runDrill(run, netdrill::parseCommandLine(argc, argv), settings);
}
