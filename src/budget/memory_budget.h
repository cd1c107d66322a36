// The memory a run may take: a setting in bytes with an optional K, M or G
// (binary multiples), and its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "<digits>" or "<digits>K", "<digits>M", "<digits>G" (also lowercase): the
// bytes it names. Empty for anything else, for 0 and for more than 2^62.
std::optional<std::uint64_t> parseByteCount(std::string_view text);

// The memory the system says it can still give (MemAvailable in
// /proc/meminfo); empty when it cannot be told.
std::optional<std::uint64_t> availableMemoryBytes();

// 4 GiB, or the available memory when that is less.
std::uint64_t defaultMemoryBudget();

// A byte count for a message: "812 bytes", "27.0 MiB", "5.3 GiB".
std::string byteCountText(std::uint64_t bytes);
