// simd_targets: prints the instruction sets that this build holds and this
// processor runs, one name per line, best first; .ci/run runs both programs
// once on each of them.
#include <cstdio>

#include "simd_choice.h"

int main() {
  for (const std::string& name : simdRunnableTargets()) std::printf("%s\n", name.c_str());
  return 0;
}
