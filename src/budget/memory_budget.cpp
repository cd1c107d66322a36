// Parsing and defaults of the memory budget.
#include "memory_budget.h"

#include <algorithm>
#include <iterator>
#include <fstream>

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kGiB = kKiB * kKiB * kKiB;
constexpr std::uint64_t kLargest = std::uint64_t{1} << 62;
constexpr std::uint64_t kDefaultBudget = 4 * kGiB;

std::uint64_t multipleOf(char unit) {
  switch (unit) {
    case 'K':
    case 'k':
      return kKiB;
    case 'M':
    case 'm':
      return kKiB * kKiB;
    case 'G':
    case 'g':
      return kGiB;
    default:
      // Zero means "not a unit"; parseByteCount then takes the character as part of the number.
      return 0;
  }
}

}  // namespace

std::optional<std::uint64_t> parseByteCount(std::string_view text) {
  std::uint64_t multiple = 1;
  if (!text.empty() && multipleOf(text.back()) != 0) {
    multiple = multipleOf(text.back());
    text.remove_suffix(1);
  }
  // Nineteen digits stay below 10^19, which fits in 64 bits, so the loop cannot wrap. A unit
  // alone, such as "K", is empty by now and refused.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Dividing the limit avoids an overflowing product: for G, 2^62 / 2^30 allows values up to
  // 4294967296.
  if (value == 0 || value > kLargest / multiple) return std::nullopt;
  return value * multiple;
}

std::optional<std::uint64_t> availableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  // Reads name, number and unit together and stops at the first group that does not fit. A file
  // that cannot be opened gives none, hence nullopt.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * kKiB;
  }
  return std::nullopt;
}

std::uint64_t defaultMemoryBudget() {
  // Unknown available memory counts as 4 GiB, which is also the ceiling when more is free.
  return std::min(kDefaultBudget, availableMemoryBytes().value_or(kDefaultBudget));
}

std::string byteCountText(std::uint64_t bytes) {
  if (bytes < kKiB) return std::to_string(bytes) + " bytes";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / kKiB;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  // Rounds to the nearest tenth in integers: 1536 bytes are 1.5 KiB, so tenths is 15.
  const auto tenths = static_cast<std::uint64_t>(value * 10.0 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}
