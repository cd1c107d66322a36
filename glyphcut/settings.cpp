// The settings taken from the environment: where the network comes from, how
// ink is told from paper, and the page's scale.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "glyphcut.h"

namespace glyphcut {

namespace {

constexpr const char* kNetworkVariable = "GLYPHCUT_NETWORK";
constexpr const char* kThresholdVariable = "GLYPHCUT_THRESHOLD";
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
  return applyNetwork(state) && applyThreshold(state) && applyScale(state);
}

}  // namespace glyphcut
