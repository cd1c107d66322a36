// The table of the symbols of every page of a run, as CSV or JSON.
//
// Columns, in this order: page, n, line, position, x, y, width, height, digit,
// confidence, second, second_confidence, doubtful, sample (ResultSymbol).
// confidence and second_confidence are the network's outputs with 4 decimals;
// without a reading (or a runner-up) they and the digits are empty in CSV and
// null in JSON. doubtful is true or false (isDoubtful). Rows come page after
// page, each page's in its reading order.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "glyphcut.h"

namespace glyphcut {

enum class TableFormat {
  csv,   // RFC 4180: a header row, fields quoted where they need it, CRLF after every row
  json,  // [{"page", "width", "height", "lines": [...], "symbols": [{the columns}, ...]}, ...]
};

// The format that a table path asks for: CSV for a name ending in ".csv" or
// for "-" (standard output), JSON for one ending in ".json" (either in any
// case); none for every other name.
std::optional<TableFormat> tableFormatOf(const std::string& path);

// The whole table of the pages.
std::string tableText(std::span<const PageResults> pages, TableFormat format);

// Writes the table of the pages to `path` (which tableFormatOf accepts): to
// `out` for "-", else in place of the file, which a failure leaves as it was.
// False, after a message on `err`, when it could not be written.
bool writeTable(const std::string& path, std::span<const PageResults> pages, std::FILE* out,
                std::FILE* err);

}  // namespace glyphcut
