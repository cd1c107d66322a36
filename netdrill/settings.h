// The run's settings, taken from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netdrill {

struct DrillSettings {
  std::string bankDir;     // folder of the image bank
  std::uint32_t seed = 0;  // seed of the pseudo-random source
  std::string problem;  // why the environment was refused (a full message line); empty when usable
};

// A decimal 32-bit unsigned integer: digits only (no sign, no blanks), at most 4294967295.
std::optional<std::uint32_t> parseSeed(std::string_view text);

// The calendar time in whole seconds, the seed of an ordinary run.
std::uint32_t clockSeed();

// Settings from the values of NETDRILL_BANK_DIR and NETDRILL_SEED (null when
// unset): the bank folder defaults to the compiled-in one, the seed to
// clockSeed. A malformed seed or an empty folder name sets `problem`.
DrillSettings readSettings(const char* bankDirValue, const char* seedValue,
                           std::uint32_t clockSeedValue);

}  // namespace netdrill
