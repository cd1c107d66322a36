// The choice of the instruction set, from Highway's list of the targets that
// this build holds (the same list in every file of the project) and that the
// processor reports.
#include "simd_choice.h"

#include <hwy/targets.h>

#include <cctype>

namespace {

// The restriction in force: one target's bit, or 0 for none.
std::int64_t chosenTarget = 0;

std::string lowercaseName(std::int64_t target) {
  std::string name = hwy::TargetName(target);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The targets this build holds that the processor itself runs, as single
// bits, best first, whatever restriction is in force.
std::vector<std::int64_t> runnableTargets() {
  hwy::SetSupportedTargetsForTest(0);
  std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  hwy::SetSupportedTargetsForTest(chosenTarget);
  return targets;
}

}  // namespace

std::vector<std::string> simdRunnableTargets() {
  std::vector<std::string> names;
  for (std::int64_t target : runnableTargets()) names.push_back(lowercaseName(target));
  return names;
}

bool simdChoose(const char* name) {
  if (name == nullptr || *name == '\0') {
    chosenTarget = 0;
    hwy::SetSupportedTargetsForTest(0);
    return true;
  }
  for (std::int64_t target : runnableTargets()) {
    if (lowercaseName(target) == name) {
      chosenTarget = target;
      hwy::SetSupportedTargetsForTest(target);
      return true;
    }
  }
  return false;
}
