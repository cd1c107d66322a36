// The settings taken from the environment: where the network comes from, how
// ink is told from paper, how the grid is laid over a symbol, and the page's scale.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "glyphcut.h"
#include "memory_budget.h"

namespace glyphcut {

namespace {

constexpr const char* kNetworkVariable = "GLYPHCUT_NETWORK";
constexpr const char* kThresholdVariable = "GLYPHCUT_THRESHOLD";
constexpr const char* kMemoryVariable = "GLYPHCUT_MAX_MEMORY";
constexpr const char* kSampleVariable = "GLYPHCUT_SAMPLE";
constexpr const char* kScaleVariable = "GLYPHCUT_SCALE";

bool applyNetwork(RunState& state) {
  const char* value = std::getenv(kNetworkVariable);
  if (value == nullptr) return true;
  if (*value == '\0') {
    std::printf("A variavel %s esta vazia; informe o caminho da rede sem .nnt/.bin, ou retire-a.\n",
                kNetworkVariable);
    return false;
  }
  state.networkBase = value;
  return true;
}

bool applyThreshold(RunState& state) {
  const char* value = std::getenv(kThresholdVariable);
  if (value == nullptr) return true;
  const ThresholdSetting setting = parseThreshold(value);
  if (!setting.valid) {
    std::printf("Valor invalido em %s: \"%s\"; use um numero entre 0 e 1 (como 0.87) ou auto.\n",
                kThresholdVariable, value);
    return false;
  }
  state.thresholdMode = setting.mode;
  state.maxInkSum = setting.maxInkSum;
  return true;
}

bool applyMemoryBudget(RunState& state) {
  const char* value = std::getenv(kMemoryVariable);
  if (value == nullptr) {
    state.memoryBudget = defaultMemoryBudget();
    return true;
  }
  const std::optional<std::uint64_t> bytes = parseByteCount(value);
  if (!bytes) {
    std::fprintf(stderr,
                 "glyphcut: valor invalido em %s: \"%s\"; use um numero de bytes, com K, M ou G "
                 "se quiser (como 4G).\n",
                 kMemoryVariable, value);
    return false;
  }
  state.memoryBudget = *bytes;
  return true;
}

bool applySample(RunState& state) {
  const char* value = std::getenv(kSampleVariable);
  if (value == nullptr) return true;
  state.sampleSetting = parseSampleShape(value);
  if (!state.sampleSetting) {
    std::fprintf(stderr, "Valor invalido em %s: \"%s\"; use box ou aspect.\n", kSampleVariable,
                 value);
    return false;
  }
  state.sampleShape = *state.sampleSetting;
  return true;
}

bool applyScale(RunState& state) {
  const char* value = std::getenv(kScaleVariable);
  if (value == nullptr) return true;
  const ScaleSetting setting = parseScale(value);
  if (!setting.valid) {
    std::fprintf(stderr,
                 "Valor invalido em %s: \"%s\"; use auto ou um fator entre %g e %g (como 0.5).\n",
                 kScaleVariable, value, kLeastScale, kMostScale);
    return false;
  }
  state.scaleMode = setting.mode;
  state.requestedScale = setting.factor;
  return true;
}

}  // namespace

bool applySettings(RunState& state) {
  return applyNetwork(state) && applyThreshold(state) && applyMemoryBudget(state) &&
         applySample(state) && applyScale(state);
}

}  // namespace glyphcut
