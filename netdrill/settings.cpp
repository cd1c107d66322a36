#include "settings.h"

#include <ctime>
#include <limits>

namespace netdrill {

std::optional<std::uint32_t> parseSeed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t clockSeed() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

DrillSettings readSettings(const char* bankDirValue, const char* seedValue,
                           std::uint32_t clockSeedValue) {
  DrillSettings settings;
  settings.bankDir = bankDirValue ? bankDirValue : NETDRILL_DEFAULT_BANK_DIR;
  settings.seed = clockSeedValue;
  if (settings.bankDir.empty()) {
    settings.problem = "NETDRILL_BANK_DIR vazio: informe a pasta do banco de imagens\n";
    return settings;
  }
  if (seedValue) {
    const std::optional<std::uint32_t> seed = parseSeed(seedValue);
    if (!seed) {
      settings.problem = std::string("NETDRILL_SEED invalido: \"") + seedValue +
                         "\" (use um inteiro decimal de 0 a 4294967295)\n";
      return settings;
    }
    settings.seed = *seed;
  }
  return settings;
}

}  // namespace netdrill
