// A page's results in the reading order: what the table, the review picture
// and the quiet summary show.
#pragma once

#include <cstdio>
#include <optional>

#include "glyphcut.h"

namespace glyphcut {

// A reading is sure when the network's best output is at least kSureOutput
// and leads the runner-up's by at least kSureMargin; every other symbol, and
// every symbol without a reading, is doubtful.
inline constexpr float kSureOutput = 0.5f;
inline constexpr float kSureMargin = 0.25f;
bool isDoubtful(const std::optional<SymbolReading>& reading);

// The digit read as a character; '?' without a reading or for an output
// beyond the ten digits.
char digitCharacter(const std::optional<SymbolReading>& reading);

// The results of the page of `state` once it is separated (and recognised):
// every record placed by groupIntoLines, its box turned to display rows.
PageResults pageResults(const RunState& state);

// The quiet summary of a page on `out`: its path, then each line's digits on
// a line of its own, then "<symbols> simbolos, <doubtful> duvidosos".
void printQuietSummary(const PageResults& page, std::FILE* out);

}  // namespace glyphcut
