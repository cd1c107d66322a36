// The settings: where the network comes from, how ink is told from paper, how
// the grid is laid over a symbol, the page's scale and the memory a run may
// hold. Each comes from its environment variable, or from the option that
// stands for it, which wins: the variable is then not read.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "command_line.h"
#include "glyphcut.h"
#include "memory_budget.h"

namespace glyphcut {

namespace {

// Turns the options and environment variables into fields of one RunSettings. A helper per setting
// picks the source and parses the variable's text, then stores the result. An unusable value is
// reported on state.err, which must therefore be open beforehand, and gives false. With neither
// source present a field keeps what the caller put there, except the memory budget, which then
// gets a default.
constexpr const char* kNetworkVariable = "GLYPHCUT_NETWORK";
constexpr const char* kThresholdVariable = "GLYPHCUT_THRESHOLD";
constexpr const char* kMemoryVariable = "GLYPHCUT_MAX_MEMORY";
constexpr const char* kSampleVariable = "GLYPHCUT_SAMPLE";
constexpr const char* kScaleVariable = "GLYPHCUT_SCALE";

bool applyNetwork(RunSettings& state, const std::optional<std::string>& option) {
  const char* value = option ? option->c_str() : std::getenv(kNetworkVariable);
  if (value == nullptr) return true;
  // An empty path is refused whether it came from the option or the variable; only an absent one
  // leaves networkBase and networkAsked as they were.
  if (*value == '\0') {
    std::fprintf(state.err,
                 "A variavel %s esta vazia; informe o caminho da rede sem .nnt/.bin, ou "
                 "retire-a.\n",
                 kNetworkVariable);
    return false;
  }
  state.networkBase = value;
  state.networkAsked = true;
  return true;
}

// Mode and sum are replaced together, so a mode is not left paired with the sum of an earlier
// setting.
void takeThreshold(RunSettings& state, const ThresholdSetting& setting) {
  state.thresholdMode = setting.mode;
  state.maxInkSum = setting.maxInkSum;
}

// The valid flag is checked only for the variable's text; an option is taken as it comes, so the
// caller must have checked it.
bool applyThreshold(RunSettings& state, const std::optional<ThresholdSetting>& option) {
  if (option) {
    takeThreshold(state, *option);
    return true;
  }
  const char* value = std::getenv(kThresholdVariable);
  if (value == nullptr) return true;
  // The fraction becomes the largest channel sum strictly below 765 times it: 0.87 gives 665.55,
  // so 665, while 0.2 gives exactly 153, so 152. Plain 0, 0.0 and 1 are not valid.
  const ThresholdSetting setting = parseThreshold(value);
  if (!setting.valid) {
    std::fprintf(state.err,
                 "Valor invalido em %s: \"%s\"; use um numero entre 0 e 1 (como 0.87), auto ou "
                 "local.\n",
                 kThresholdVariable, value);
    return false;
  }
  takeThreshold(state, setting);
  return true;
}

// When pages are read side by side, this bounds the summed needs of those under way; a page
// needing more than the whole budget still runs, but alone.
bool applyMemoryBudget(RunSettings& state) {
  const char* value = std::getenv(kMemoryVariable);
  if (value == nullptr) {
    state.memoryBudget = defaultMemoryBudget();
    return true;
  }
  const std::optional<std::uint64_t> bytes = parseByteCount(value);
  if (!bytes) {
    std::fprintf(state.err,
                 "glyphcut: valor invalido em %s: \"%s\"; use um numero de bytes, com K, M ou G "
                 "se quiser (como 4G).\n",
                 kMemoryVariable, value);
    return false;
  }
  state.memoryBudget = *bytes;
  return true;
}

bool applySample(RunSettings& state) {
  const char* value = std::getenv(kSampleVariable);
  if (value == nullptr) return true;
  // Stored before it is checked, so a bad value leaves sampleSetting empty and the run must not go
  // on with it.
  state.sampleSetting = parseSampleShape(value);
  if (!state.sampleSetting) {
    std::fprintf(state.err, "Valor invalido em %s: \"%s\"; use box ou aspect.\n", kSampleVariable,
                 value);
    return false;
  }
  return true;
}

void takeScale(RunSettings& state, const ScaleSetting& setting) {
  state.scaleMode = setting.mode;
  state.requestedScale = setting.factor;
}

// As with the threshold, an option's valid flag is not looked at here.
bool applyScale(RunSettings& state, const std::optional<ScaleSetting>& option) {
  if (option) {
    takeScale(state, *option);
    return true;
  }
  const char* value = std::getenv(kScaleVariable);
  if (value == nullptr) return true;
  const ScaleSetting setting = parseScale(value);
  if (!setting.valid) {
    std::fprintf(state.err,
                 "Valor invalido em %s: \"%s\"; use auto ou um fator entre %g e %g (como 0.5).\n",
                 kScaleVariable, value, kLeastScale, kMostScale);
    return false;
  }
  takeScale(state, setting);
  return true;
}

}  // namespace

bool applySettings(RunSettings& state, const GlyphcutOptions& options) {
  // The && chain stops at the first failure: at most one message is printed, and the settings
  // before it stay applied in state.
  return applyNetwork(state, options.network) && applyThreshold(state, options.threshold) &&
         applyMemoryBudget(state) && applySample(state) && applyScale(state, options.scale);
}

}  // namespace glyphcut
