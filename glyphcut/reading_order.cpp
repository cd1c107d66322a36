// Reading order: symbols grouped into text lines by their vertical overlap.
#include "reading_order.h"

#include <algorithm>
#include <numeric>

namespace glyphcut {

namespace {

int heightOf(const SymbolBox& box) {
  return box.maxY - box.minY + 1;
}

// Rows that two boxes share, 0 when they share none.
int sharedRows(const SymbolBox& a, const SymbolBox& b) {
  return std::max(0, std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY) + 1);
}

struct OpenLine {
  std::vector<int> symbols;  // left to right
  SymbolBox last;            // box of the symbol added last
  long long centreSum = 0;   // sum of minY + maxY over the symbols
};

// The line the box joins, or -1. Overlaps are compared as fractions of the
// smaller height: shared * otherHeight against bestShared * bestHeight.
int lineToJoin(const std::vector<OpenLine>& lines, const SymbolBox& box) {
  int best = -1;
  long long bestShared = 0;
  long long bestSmaller = 1;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const int shared = sharedRows(lines[l].last, box);
    const int smaller = std::min(heightOf(lines[l].last), heightOf(box));
    if (2 * shared < smaller) continue;
    if (best < 0 || static_cast<long long>(shared) * bestSmaller > bestShared * smaller) {
      best = static_cast<int>(l);
      bestShared = shared;
      bestSmaller = smaller;
    }
  }
  return best;
}

}  // namespace

std::vector<std::vector<int>> groupIntoLines(std::span<const SymbolBox> boxes) {
  std::vector<int> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&boxes](int a, int b) {
    if (boxes[a].minX != boxes[b].minX) return boxes[a].minX < boxes[b].minX;
    return boxes[a].maxY > boxes[b].maxY;
  });

  std::vector<OpenLine> lines;
  for (const int symbol : order) {
    const SymbolBox& box = boxes[symbol];
    int l = lineToJoin(lines, box);
    if (l < 0) {
      l = static_cast<int>(lines.size());
      lines.emplace_back();
    }
    OpenLine& line = lines[l];
    line.symbols.push_back(symbol);
    line.last = box;
    line.centreSum += box.minY + box.maxY;
  }

  // Top first: the larger mean centre. Compared without division:
  // sumA / countA > sumB / countB.
  std::stable_sort(lines.begin(), lines.end(), [](const OpenLine& a, const OpenLine& b) {
    const long long countA = static_cast<long long>(a.symbols.size());
    const long long countB = static_cast<long long>(b.symbols.size());
    return a.centreSum * countB > b.centreSum * countA;
  });
  std::vector<std::vector<int>> result;
  result.reserve(lines.size());
  for (OpenLine& line : lines) result.push_back(std::move(line.symbols));
  return result;
}

}  // namespace glyphcut
