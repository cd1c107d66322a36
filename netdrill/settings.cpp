/*
 * Turns the text of the environment variables into checked settings for one run. environmentValues
 * fetches the raw strings and readSettings judges them, so values from elsewhere can be judged the
 * same way. The checks run in a fixed order and stop at the first refusal, which leaves its
 * message in problem. Fields not reached by then hold defaults, so a caller has to look at problem
 * before using the rest.
 */
#include "settings.h"

#include <cstdlib>
#include <ctime>
#include <limits>

#include "drill.h"
#include "memory_budget.h"

namespace netdrill {

namespace {

// The problem of a variable's value, with the range it must be in.
std::string rangeProblem(const char* variable, const char* value, std::uint64_t smallest,
                    std::uint64_t largest) {
  return std::string(variable) + " invalido: \"" + value + "\" (use um inteiro decimal de " +
         std::to_string(smallest) + " a " + std::to_string(largest) + ")\n";
}

// Reads a count setting into `target` (left as it is when unset); false after
// setting the problem when the value is not a decimal from 1 to `largest`.
bool readCount(const char* variable, const char* value, int largest, int& target,
               std::string& problem) {
  if (value == nullptr) return true;
  const std::optional<std::uint64_t> count =
      parseDecimal(value, static_cast<std::uint64_t>(largest));
  // parseDecimal lets 0 through, so the lower bound of 1 is kept here. The target is written only
  // after both checks.
  if (!count || *count == 0) {
    problem = rangeProblem(variable, value, 1, static_cast<std::uint64_t>(largest));
    return false;
  }
  target = static_cast<int>(*count);
  return true;
}

}  // namespace

SettingValues environmentValues() {
  // These initialisers are matched to the fields of SettingValues by position and share one type,
  // so a changed order would still compile and mix up the variables.
  return {std::getenv("NETDRILL_BANK_DIR"), std::getenv("NETDRILL_SEED"),
          std::getenv("NETDRILL_SAMPLES"), std::getenv("NETDRILL_STEPS"),
          std::getenv("NETDRILL_MAX_MEMORY"), std::getenv("NETDRILL_AUGMENT")};
}

std::vector<std::string> splitBankDirs(const std::string& value) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  // Empty pieces are kept: "a::b" gives "a", "" and "b", and "a:" ends with "". readSettings needs
  // them to refuse such a value.
  for (std::size_t colon = value.find(':'); colon != std::string::npos;
       start = colon + 1, colon = value.find(':', start))
    folders.push_back(value.substr(start, colon - start));
  folders.push_back(value.substr(start));
  return folders;
}

std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t largest) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value * 10 + digit can neither exceed largest nor wrap. With
    // largest 20 and value 2, digit 0 passes because 20 / 10 is 2, while digit 1 is refused
    // because 19 / 10 is 1. The first test keeps largest - digit from going below zero.
    if (digit > largest || value > (largest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint32_t clockSeed() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

DrillSettings readSettings(const SettingValues& values, std::uint32_t clockSeedValue) {
  DrillSettings settings;
  // Only an unset variable takes the default; one set to an empty string stays empty and is
  // refused below.
  settings.bankDir = values.bankDir ? values.bankDir : NETDRILL_DEFAULT_BANK_DIR;
  settings.seed = clockSeedValue;
  settings.samples = kDefaultSamples;
  settings.steps = kDefaultSteps;
  if (settings.bankDir.empty()) {
    settings.problem = "NETDRILL_BANK_DIR vazio: informe a pasta do banco de imagens\n";
    return settings;
  }
  settings.bankDirs = splitBankDirs(settings.bankDir);
  for (const std::string& folder : settings.bankDirs) {
    if (!folder.empty()) continue;
    settings.problem = "NETDRILL_BANK_DIR invalido: \"" + settings.bankDir +
                       "\" (uma pasta vazia entre os ':')\n";
    return settings;
  }
  if (values.seed) {
    constexpr std::uint32_t kLargestSeed = std::numeric_limits<std::uint32_t>::max();
    const std::optional<std::uint64_t> seed = parseDecimal(values.seed, kLargestSeed);
    if (!seed) {
      settings.problem = rangeProblem("NETDRILL_SEED", values.seed, 0, kLargestSeed);
      return settings;
    }
    settings.seed = static_cast<std::uint32_t>(*seed);
  }
  // Must be settled before readCount, which would refuse "all" as a number. With "all", samples
  // keeps its default and the folders are counted later.
  settings.allSamples = values.samples != nullptr && std::string_view(values.samples) == "all";
  if (!settings.allSamples && !readCount("NETDRILL_SAMPLES", values.samples, kMaxSamples,
                                         settings.samples, settings.problem))
    return settings;
  if (!readCount("NETDRILL_STEPS", values.steps, std::numeric_limits<int>::max(), settings.steps,
                 settings.problem))
    return settings;
  settings.memoryBudget = defaultMemoryBudget();
  if (values.maxMemory) {
    const std::optional<std::uint64_t> budget = parseByteCount(values.maxMemory);
    if (!budget) {
      settings.problem = std::string("NETDRILL_MAX_MEMORY invalido: \"") + values.maxMemory +
                         "\" (use um numero de bytes, com K, M ou G se quiser, como 4G)\n";
      return settings;
    }
    settings.memoryBudget = *budget;
  }
  if (values.augment) {
    const std::optional<std::uint64_t> augment = parseDecimal(values.augment, kMaxAugment);
    if (!augment) {
      settings.problem = rangeProblem("NETDRILL_AUGMENT", values.augment, 0, kMaxAugment);
      return settings;
    }
    settings.augment = static_cast<int>(*augment);
  }
  return settings;
}

}  // namespace netdrill
