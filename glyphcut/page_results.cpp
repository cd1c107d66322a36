// A page's results: the records in the reading order, with display boxes and
// the doubt of each reading.
#include "page_results.h"

#include <cstdio>

#include "reading_order.h"

namespace glyphcut {

// Gives exactly one character for every reading, so character p of a line's digit string belongs
// to the symbol at position p + 1.
char digitCharacter(const std::optional<SymbolReading>& reading) {
  if (!reading || reading->digit < 0 || reading->digit > 9) return '?';
  return static_cast<char>('0' + reading->digit);
}

bool isDoubtful(const std::optional<SymbolReading>& reading) {
  if (!reading) return true;
  // A negative second means there is no runner-up, so no lead is asked for. Outputs 0.75 and 0.5
  // lead by exactly 0.25 and pass; 0.75 and 0.625 do not.
  const bool leads = reading->second < 0 || reading->output - reading->secondOutput >= kSureMargin;
  // Written so that an output that is not a number is doubtful too.
  return !(reading->output >= kSureOutput && leads);
}

PageResults pageResults(const RunState& state) {
  PageResults page;
  page.page = state.inputPath;
  page.width = state.pageWidth;
  page.height = state.pageHeight;
  std::vector<SymbolBox> boxes;
  boxes.reserve(state.symbols.size());
  // The boxes keep the order of state.symbols, so an index that groupIntoLines returns also picks
  // the record.
  for (const SymbolRecord& record : state.symbols) boxes.push_back(record.box);
  const std::vector<std::vector<int>> lines = groupIntoLines(boxes);
  page.symbols.reserve(state.symbols.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::string digits;
    for (std::size_t p = 0; p < lines[l].size(); ++p) {
      const SymbolRecord& record = state.symbols[static_cast<std::size_t>(lines[l][p])];
      const SymbolBox& b = record.box;
      // Box edges are inclusive, hence the + 1 in the sizes. Rows are flipped so that y is the top
      // row as displayed: on a page 100 high, minY 10 and maxY 29 give y 70 and height 20, display
      // rows 70 to 89.
      ResultSymbol symbol{.number = record.number,
                          .line = static_cast<int>(l) + 1,
                          .position = static_cast<int>(p) + 1,
                          .x = b.minX,
                          .y = state.pageHeight - 1 - b.maxY,
                          .width = b.maxX - b.minX + 1,
                          .height = b.maxY - b.minY + 1,
                          .reading = record.reading,
                          .doubtful = isDoubtful(record.reading),
                          .sample = record.samplePath};
      // Read from symbol before it is moved into page.symbols below.
      digits.push_back(digitCharacter(symbol.reading));
      page.doubtfulCount += symbol.doubtful;
      page.symbols.push_back(std::move(symbol));
    }
    page.lines.push_back(std::move(digits));
  }
  return page;
}

void printQuietSummary(const PageResults& page, std::FILE* out) {
  std::fprintf(out, "%s\n", page.page.c_str());
  for (const std::string& line : page.lines) std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "%zu simbolos, %d duvidosos\n", page.symbols.size(), page.doubtfulCount);
  std::fflush(out);
}

}  // namespace glyphcut
