// netdrill: trains the 400-300-10 digit network on the image bank and saves it
// as "Rede01" in the working folder.
#include <cstdlib>

#include "drill.h"
#include "settings.h"
#include "simd_choice.h"
#include "training.h"

int main() {
  if (!simdChooseFromEnvironment()) return 1;
  const netdrill::DrillSettings settings = netdrill::readSettings(
      std::getenv("NETDRILL_BANK_DIR"), std::getenv("NETDRILL_SEED"), netdrill::clockSeed());
  netdrill::DrillRun run;
  return netdrill::runDrill(run, settings);
}
