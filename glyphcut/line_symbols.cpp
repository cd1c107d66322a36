// Separation by lines: the whole page's candidates first, then the pieces of
// one digit joined and symbols as wide as several digits cut, and only then
// the symbols numbered, boxed, sampled and recognised in the scan's order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "glyphcut.h"
#include "reading_order.h"

namespace glyphcut {

namespace {

// Box edges are inclusive, so minY 10 and maxY 19 give a height of 10; dropping the +1 would shift
// every ratio and limit below.
int heightOf(const SymbolBox& b) {
  return b.maxY - b.minY + 1;
}

int widthOf(const SymbolBox& b) {
  return b.maxX - b.minX + 1;
}

// Takes its own copy because nth_element reorders it. With an even count the lower middle value
// wins: 10, 20, 30, 40 give index 1, hence 20. An empty list gives 0.
int median(std::vector<int> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

SymbolBox unionOf(const SymbolBox& a, const SymbolBox& b) {
  return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
          std::max(a.maxY, b.maxY)};
}

// Sharing a single column is enough, since both edges belong to the box.
bool overlapInX(const SymbolBox& a, const SymbolBox& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX;
}

// Column first, then row: (3, 90) comes before (4, 10).
bool beforeInScan(int x0, int y0, int x1, int y1) {
  return x0 < x1 || (x0 == x1 && y0 < y1);
}

}  // namespace

// Returns one digit size per box, in the order of the input. Tall boxes form the lines and take
// their line's median height and width; shorter ones borrow the size of a line they share columns
// with.
std::vector<LineDigit> lineDigits(std::span<const SymbolBox> boxes) {
  std::vector<int> heights;
  for (const SymbolBox& b : boxes) heights.push_back(heightOf(b));
  // This is the median height of the boxes, not the height of the page image.
  const int pageHeight = median(heights);
  // Tall means at least half the median: for heights 40, 40, 38, 12 the median is 38, so 12 is
  // left out and cannot distort the grouping or a line's medians.
  std::vector<int> tall;  // indices of the boxes that make the lines
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (2 * heightOf(boxes[i]) >= pageHeight) tall.push_back(static_cast<int>(i));
  std::vector<SymbolBox> tallBoxes;
  for (const int i : tall) tallBoxes.push_back(boxes[static_cast<std::size_t>(i)]);
  std::vector<LineDigit> digits(boxes.size());
  std::vector<int> lineOfTall(tall.size());
  std::vector<LineDigit> perLine;
  for (const std::vector<int>& line : groupIntoLines(tallBoxes)) {
    std::vector<int> h, w;
    for (const int k : line) {
      h.push_back(heightOf(tallBoxes[static_cast<std::size_t>(k)]));
      w.push_back(widthOf(tallBoxes[static_cast<std::size_t>(k)]));
      // The indices in a line refer to tallBoxes, not to boxes; `tall` maps them back below.
      lineOfTall[static_cast<std::size_t>(k)] = static_cast<int>(perLine.size());
    }
    perLine.push_back({median(h), median(w)});
  }
  std::vector<int> widths;
  for (const SymbolBox& b : boxes) widths.push_back(widthOf(b));
  const LineDigit pageDigit{pageHeight, median(widths)};
  for (std::size_t k = 0; k < tall.size(); ++k)
    digits[static_cast<std::size_t>(tall[k])] = perLine[static_cast<std::size_t>(lineOfTall[k])];
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (2 * heightOf(boxes[i]) >= pageHeight) continue;
    // Stays in force when no tall box shares a column with this one.
    digits[i] = pageDigit;
    int most = 0;
    for (std::size_t k = 0; k < tall.size(); ++k) {
      const SymbolBox& t = tallBoxes[k];
      // Zero or negative when the two boxes have no common column, so such a box never beats the
      // initial 0. On a tie the earlier tall box is kept.
      const int shared = std::min(t.maxX, boxes[i].maxX) - std::max(t.minX, boxes[i].minX) + 1;
      if (shared > most) {
        most = shared;
        digits[i] = perLine[static_cast<std::size_t>(lineOfTall[k])];
      }
    }
  }
  return digits;
}

std::vector<FoundSymbol> joinPieces(std::span<const Candidate> candidates) {
  std::vector<int> heights;
  for (const Candidate& c : candidates)
    if (c.accepted) heights.push_back(heightOf(c.box));
  // Only accepted candidates count here, so a crowd of small rejected bits cannot pull the median
  // down. With none accepted it is 0 and every candidate passes the size test below.
  const int pageHeight = median(heights);
  // The pieces that may join: not specks.
  std::vector<int> pieces;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const SymbolBox& b = candidates[i].box;
    if (candidates[i].accepted || 4 * std::max(heightOf(b), widthOf(b)) >= pageHeight)
      pieces.push_back(static_cast<int>(i));
  }
  std::vector<SymbolBox> boxes;
  for (const int i : pieces) boxes.push_back(candidates[static_cast<std::size_t>(i)].box);
  const std::vector<LineDigit> digits = lineDigits(boxes);

  // Clusters: each piece on its own, then the smallest fitting unions first.
  std::vector<int> cluster(pieces.size());
  std::iota(cluster.begin(), cluster.end(), 0);
  std::vector<SymbolBox> extent = boxes;
  // The largest width and height a union may have, scaled from the digit height of the piece's
  // line; at the root of a cluster it holds the limit of the whole cluster.
  std::vector<int> reach(pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k)
    reach[k] = static_cast<int>(kJoinReach * std::max(digits[k].height, 1));
  // Follows the links up to the entry that points to itself. `extent` and `reach` are current only
  // at that root.
  const auto rootOf = [&cluster](int k) {
    while (cluster[static_cast<std::size_t>(k)] != k) k = cluster[static_cast<std::size_t>(k)];
    return k;
  };
  struct Pair {
    long long area;
    int a, b;
  };
  std::vector<int> byLeft(pieces.size());
  std::iota(byLeft.begin(), byLeft.end(), 0);
  std::sort(byLeft.begin(), byLeft.end(), [&boxes](int a, int b) {
    return boxes[static_cast<std::size_t>(a)].minX < boxes[static_cast<std::size_t>(b)].minX;
  });
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < byLeft.size(); ++i) {
    const SymbolBox& a = boxes[static_cast<std::size_t>(byLeft[i])];
    for (std::size_t j = i + 1; j < byLeft.size(); ++j) {
      const SymbolBox& b = boxes[static_cast<std::size_t>(byLeft[j])];
      // Sorted by left edge, all later boxes start at least as far right, so none of them can
      // overlap `a` either.
      if (b.minX > a.maxX) break;
      const SymbolBox u = unionOf(a, b);
      const int most = std::max(reach[static_cast<std::size_t>(byLeft[i])],
                                reach[static_cast<std::size_t>(byLeft[j])]);
      if (heightOf(u) > most || widthOf(u) > most) continue;
      pairs.push_back({static_cast<long long>(widthOf(u)) * heightOf(u), byLeft[i], byLeft[j]});
    }
  }
  // Equal areas fall back to the indices, so the order of joining, and with it the result, does
  // not depend on the sort.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) {
    return p.area != q.area ? p.area < q.area : (p.a != q.a ? p.a < q.a : p.b < q.b);
  });
  for (const Pair& pair : pairs) {
    const int a = rootOf(pair.a), b = rootOf(pair.b);
    if (a == b) continue;
    // The pair fitted as two single pieces, but either may have joined others since, so the test
    // is repeated on the full extents.
    const SymbolBox u =
        unionOf(extent[static_cast<std::size_t>(a)], extent[static_cast<std::size_t>(b)]);
    const int most =
        std::max(reach[static_cast<std::size_t>(a)], reach[static_cast<std::size_t>(b)]);
    if (heightOf(u) > most || widthOf(u) > most ||
        !overlapInX(extent[static_cast<std::size_t>(a)], extent[static_cast<std::size_t>(b)]))
      continue;
    // The lower index stays root, so a cluster's root is also its first piece.
    const int into = std::min(a, b), from = std::max(a, b);
    cluster[static_cast<std::size_t>(from)] = into;
    extent[static_cast<std::size_t>(into)] = u;
    reach[static_cast<std::size_t>(into)] = most;
  }

  // One symbol per cluster that passes the area test, met where its first piece is.
  std::vector<FoundSymbol> symbols;
  std::vector<int> symbolOf(pieces.size(), -1);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const int root = rootOf(static_cast<int>(k));
    const Candidate& c = candidates[static_cast<std::size_t>(pieces[k])];
    if (symbolOf[static_cast<std::size_t>(root)] < 0) {
      // A failing cluster keeps -1, so its later pieces repeat the test on the same extent and
      // fail again.
      if (!passesAreaTest(extent[static_cast<std::size_t>(root)])) continue;
      symbolOf[static_cast<std::size_t>(root)] = static_cast<int>(symbols.size());
      symbols.push_back({extent[static_cast<std::size_t>(root)], c.firstX, c.firstY, {}});
    }
    // Pieces come in scan order, so a cluster's first piece is its first pixel.
  }
  return symbols;
}

// Estimates how many digits lie side by side in the box, as a range; {1, 1} means it is left
// whole. A box 52 wide with digits 20 wide gives 2.6, which, if not below kSplitFactor, makes
// `most` 3 and `least` 1, or 2 from kSureSplitFactor on.
DigitCounts digitsAcross(const SymbolBox& box, const LineDigit& digit) {
  // The cap by height matters where touching digits dominate a line and inflate its median width.
  const double width = std::min(static_cast<double>(digit.width), kDigitAspect * digit.height);
  const double digits = width > 0 ? widthOf(box) / width : 0.0;
  if (digits < kSplitFactor) return {1, 1};
  const int most = std::max(2, static_cast<int>(std::lround(digits)));
  const int least = digits < kSureSplitFactor ? 1 : std::max(2, most - 1);
  return {least, most};
}

bool separateByLines(RunState& state) {
  // The copy must be taken before growCandidates receives the state, so that splitSymbol gets the
  // ink as it was at the start.
  ZeroedByteBuffer ink;
  if (state.splitTouching) {
    ink = ZeroedByteBuffer(state.inkMap.size());
    std::memcpy(ink.data(), state.inkMap.data(), state.inkMap.size());
  }
  const std::vector<Candidate> candidates = growCandidates(state);
  std::vector<FoundSymbol> symbols;
  if (state.scaleMode != ScaleMode::off) {
    symbols = joinPieces(candidates);
  } else {
    for (const Candidate& c : candidates)
      if (c.accepted) symbols.push_back({c.box, c.firstX, c.firstY, {}});
  }
  if (state.splitTouching) {
    std::vector<SymbolBox> boxes;
    for (const FoundSymbol& s : symbols) boxes.push_back(s.box);
    // Measured afresh on the symbols, because joining has changed the boxes and their number.
    const std::vector<LineDigit> digits = lineDigits(boxes);
    std::vector<FoundSymbol> cut;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      const DigitCounts counts = digitsAcross(symbols[i].box, digits[i]);
      if (counts.most == 1) {
        cut.push_back(symbols[i]);
        continue;
      }
      for (FoundSymbol& piece : splitSymbol(state, ink.data(), symbols[i], counts))
        cut.push_back(std::move(piece));
    }
    symbols = std::move(cut);
  }
  // Joining and cutting can leave the list out of scan order; symbols with the same first pixel
  // keep their relative order.
  std::stable_sort(symbols.begin(), symbols.end(), [](const FoundSymbol& a, const FoundSymbol& b) {
    return beforeInScan(a.firstX, a.firstY, b.firstX, b.firstY);
  });

  // A true result ends the call here, before the sample write is reported.
  if (handOnSymbols(state, symbols)) return true;
  return reportedWrite(state.err, sampleFileName(state), state.sampleWrite);
}

}  // namespace glyphcut
