// netdrill: trains the 400-300-10 digit network on the image bank and saves it
// as "Rede01" in the working folder.
#include "run.h"
#include "simd_choice.h"

int main(int argc, char** argv) {
  if (!simdChooseFromEnvironment()) return 1;
  const netdrill::DrillSettings settings =
      netdrill::readSettings(netdrill::environmentValues(), netdrill::clockSeed());
  netdrill::DrillRun run;
  return netdrill::runDrill(run, netdrill::parseCommandLine(argc, argv), settings);
}
