// The run's settings, taken from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netdrill {

struct DrillSettings {
  std::string bankDir;                // NETDRILL_BANK_DIR as given: one folder or several
  std::vector<std::string> bankDirs;  // its folders, in order, their samples pooled
  std::uint32_t seed = 0;             // seed of the pseudo-random source
  int samples = 0;           // training images per symbol from each folder
  bool allSamples = false;   // every d_n of each folder instead (NETDRILL_SAMPLES=all)
  int steps = 0;             // training steps
  int augment = 0;           // distorted copies per training image (NETDRILL_AUGMENT)
  std::uint64_t memoryBudget = 0;  // bytes that reading one bank file may take
  std::string problem;  // why the environment was refused (a full message line); empty when usable
};

// The values of the environment variables a run reads; null when unset.
struct SettingValues {
  const char* bankDir = nullptr;  // NETDRILL_BANK_DIR
  const char* seed = nullptr;     // NETDRILL_SEED
  const char* samples = nullptr;  // NETDRILL_SAMPLES
  const char* steps = nullptr;    // NETDRILL_STEPS
  const char* maxMemory = nullptr;  // NETDRILL_MAX_MEMORY
  const char* augment = nullptr;    // NETDRILL_AUGMENT
};

// The most distorted copies a training image may get.
inline constexpr int kMaxAugment = 20;

// The folders of a NETDRILL_BANK_DIR value, split at every ':'.
std::vector<std::string> splitBankDirs(const std::string& value);

// The program's environment variables.
SettingValues environmentValues();

// A decimal integer from 0 to `largest`: digits only (no sign, no blanks).
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t largest);

// The calendar time in whole seconds, the seed of an ordinary run.
std::uint32_t clockSeed();

// Settings from the variables' values: the bank folder defaults to the
// compiled-in one, the seed to clockSeedValue, the samples to 20, the steps
// to 200000, the copies to 0 and the memory budget to defaultMemoryBudget().
// The first malformed value (an empty folder name, or an empty folder between
// two ':'; a seed that is not 0..4294967295; samples that are neither
// 1..kMaxSamples nor "all"; steps that are not 1..2147483647; copies that are
// not 0..kMaxAugment; a budget that parseByteCount does not take) sets
// `problem`.
DrillSettings readSettings(const SettingValues& values, std::uint32_t clockSeedValue);

}  // namespace netdrill
