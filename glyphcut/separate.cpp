// Separation: grows symbols out of the ink map over 13 x 13 windows, drops the
// small ones and hands the others to sampling and recognition.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "byte_words.h"
#include "glyphcut.h"

namespace glyphcut {

namespace {

// The growth works on local copies of what it touches, so that the byte
// stores into the map do not force the compiler to reload the run state.
struct Growth {
  std::uint8_t* map;
  int width;
  int height;
  SymbolBox box;
  int taken;
};

// One bit per byte of v: bit 8k + 7 set exactly when byte k is not 0.
std::uint64_t nonZeroBytes(std::uint64_t v) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return (((v & low7) + low7) | v) & ~low7;
}

// The number of bits set in a word of nonZeroBytes: moved to the low bit of
// each byte, they are added up in the top byte by one multiplication (no
// population count, for which the portable build calls a library function).
int countMarkedBytes(std::uint64_t marks) {
  return static_cast<int>(((marks >> 7) * 0x0101010101010101ull) >> 56);
}

// Takes the ink entries j0 .. j1 of one column (at most 13, at least 8) with
// two overlapping 8-byte reads; widens the box's y range. Returns how many.
int takeColumnByWords(std::uint8_t* column, int j0, int j1, SymbolBox& box) {
  const int length = j1 - j0 + 1;
  const std::uint64_t head = nonZeroBytes(load8(column + j0));
  // The tail word starts at j1 - 7; the bytes it shares with the head are shifted out.
  const std::uint64_t tail =
      length > 8 ? nonZeroBytes(load8(column + j1 - 7)) >> (8 * (16 - length)) : 0;
  if ((head | tail) == 0) return 0;
  const int first =
      head != 0 ? j0 + std::countr_zero(head) / 8 : j0 + 8 + std::countr_zero(tail) / 8;
  const int last = tail != 0 ? j0 + 8 + (63 - std::countl_zero(tail)) / 8
                             : j0 + (63 - std::countl_zero(head)) / 8;
  std::memset(column + j0, 0, static_cast<std::size_t>(length));
  box.minY = std::min(box.minY, first);
  box.maxY = std::max(box.maxY, last);
  return countMarkedBytes(head) + countMarkedBytes(tail);
}

// The same for a column piece cut short by the page's top or bottom edge.
int takeColumnByBytes(std::uint8_t* column, int j0, int j1, SymbolBox& box) {
  int count = 0;
  for (int j = j0; j <= j1; ++j) {
    if (column[j] == 0) continue;
    column[j] = 0;
    box.minY = std::min(box.minY, j);
    box.maxY = std::max(box.maxY, j);
    ++count;
  }
  return count;
}

// Takes every remaining ink pixel of the window around (x, y); returns how many.
int takeWindow(Growth& g, int x, int y) {
  const int i0 = std::max(x - kWindowHalf, 0);
  const int i1 = std::min(x + kWindowHalf, g.width - 1);
  const int j0 = std::max(y - kWindowHalf, 0);
  const int j1 = std::min(y + kWindowHalf, g.height - 1);
  const bool byWords = j1 - j0 + 1 >= 8;
  int count = 0;
  for (int i = i0; i <= i1; ++i) {
    std::uint8_t* column = g.map + static_cast<std::size_t>(i) * g.height;
    const int taken = byWords ? takeColumnByWords(column, j0, j1, g.box)
                              : takeColumnByBytes(column, j0, j1, g.box);
    if (taken == 0) continue;
    count += taken;
    g.box.minX = std::min(g.box.minX, i);
    g.box.maxX = std::max(g.box.maxX, i);
  }
  return count;
}

// Takes the window around (x, y) and grows on from its corners. Centres may
// lie one past the last column or row; their windows are cut to the page.
void growWindow(Growth& g, int x, int y, int depth, Corner from) {
  if (x < 0 || x > g.width || y < 0 || y > g.height) return;
  const int count = takeWindow(g, x, y);
  g.taken += count;
  if (count < kMinTaken || depth > kMaxDepth) return;
  // The corners in their fixed order, depth first, but the way back; (x, y)
  // lies on the opposite corner of each new window.
  const int d = kWindowStep;
  if (from != Corner::lowXLowY) growWindow(g, x - d, y - d, depth + 1, Corner::highXHighY);
  if (from != Corner::lowXHighY) growWindow(g, x - d, y + d, depth + 1, Corner::highXLowY);
  if (from != Corner::highXLowY) growWindow(g, x + d, y - d, depth + 1, Corner::lowXHighY);
  if (from != Corner::highXHighY) growWindow(g, x + d, y + d, depth + 1, Corner::lowXLowY);
}

// Grows a candidate, a new symbol, from (x, y) and returns the number of
// pixels it took.
int growCandidate(RunState& state, int x, int y) {
  resetSymbolBox(state.box);
  return growSymbol(state, x, y, 0, Corner::none);
}

// Index of the next ink entry at or after `from`, or `end` when there is none.
std::size_t nextInk(const std::uint8_t* map, std::size_t from, std::size_t end) {
  if (from >= end) return end;
  const void* found = std::memchr(map + from, 0xFF, end - from);
  return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - map) : end;
}

// Grows a candidate from every ink entry that the scan meets and hands it to
// `take`, which returns false to stop the scan. The map is laid out by
// columns, so the scan's order (x outer, y inner) is its index order: it
// jumps from one ink entry to the next. False when `take` stopped it.
template <typename Take>
bool growEach(RunState& state, Take take) {
  const int height = state.pageHeight;
  const std::size_t end = static_cast<std::size_t>(state.pageWidth) * height;
  for (std::size_t at = nextInk(state.inkMap.data(), 0, end); at < end;
       at = nextInk(state.inkMap.data(), at + 1, end)) {
    Candidate candidate;
    candidate.firstX = static_cast<int>(at / height);
    candidate.firstY = static_cast<int>(at % height);
    candidate.pixels = growCandidate(state, candidate.firstX, candidate.firstY);
    candidate.box = state.box;
    candidate.accepted = passesAreaTest(state.box);
    if (!take(candidate)) return false;
  }
  return true;
}

// The progress marks of a scan: the columns it has passed.
struct ScanMarks {
  ColumnProgress progress;
  int columnsPassed = 0;
};

ScanMarks scanMarks(const RunState& state) {
  return {progressStart(state.pageWidth, state.pageHeight), 0};
}

// Prints the marks that the columns before `x` not counted yet call for, after
// the recognitions held so far.
void marksBefore(RunState& state, ScanMarks& marks, int x) {
  const int count = progressColumnsDone(marks.progress, x - marks.columnsPassed);
  marks.columnsPassed = x;
  if (count == 0) return;
  printHeldRecognitions(state);
  printProgressMarks(state, count);
}

// Closes the bar: the marks of the columns left when the scan was `completed`,
// then the held recognitions and the line end. Returns `completed`.
bool endScan(RunState& state, ScanMarks& marks, bool completed) {
  if (completed) marksBefore(state, marks, state.pageWidth);
  printHeldRecognitions(state);
  endProgressLine(state);
  return completed;
}

// The grid over the current box.
SymbolGrid currentGrid(const RunState& state) {
  const SymbolBox& b = state.box;
  return symbolGrid(state, b.minX, b.minY, b.maxX, b.maxY);
}

// Takes the current box as the next symbol: its number, its record, its red
// box, and its sample file and held recognition, both from `grid` (formed
// once for the two). False when the sample file could not be written completely.
bool acceptSymbol(RunState& state, const SymbolGrid& grid) {
  ++state.symbolCount;
  state.symbols.push_back({.number = state.symbolCount,
                           .box = pageBoxOf(state.scale, state.box),
                           .samplePath = sampleFileName(state),
                           .reading = {}});
  drawSymbolBox(state);
  if (!writeSampleFile(state, grid)) return false;
  holdRecognition(state, grid);
  return true;
}

// The program's handling of a candidate.
bool handleCandidate(RunState& state, const Candidate& candidate) {
  return !candidate.accepted || acceptSymbol(state, currentGrid(state));
}

}  // namespace

void resetSymbolBox(SymbolBox& box) {
  box.minX = 66666;
  box.minY = 66666;
  box.maxX = -66666;
  box.maxY = -66666;
}

bool passesAreaTest(const SymbolBox& box) {
  const long long area = static_cast<long long>(box.maxX - box.minX) * (box.maxY - box.minY);
  return area > kMinArea;
}

int growSymbol(RunState& state, int x, int y, int depth, Corner from) {
  Growth g{state.inkMap.data(), state.pageWidth, state.pageHeight, state.box, 0};
  growWindow(g, x, y, depth, from);
  state.box = g.box;
  return g.taken;
}

bool scanSymbols(RunState& state, const CandidateHandler& handler) {
  ScanMarks marks = scanMarks(state);
  const bool completed = growEach(state, [&](const Candidate& candidate) {
    marksBefore(state, marks, candidate.firstX);
    return handler(state, candidate);
  });
  return endScan(state, marks, completed);
}

std::vector<Candidate> growCandidates(RunState& state) {
  std::vector<Candidate> candidates;
  growEach(state, [&candidates](const Candidate& candidate) {
    candidates.push_back(candidate);
    return true;
  });
  return candidates;
}

bool handOnSymbols(RunState& state, std::span<const FoundSymbol> symbols) {
  ScanMarks marks = scanMarks(state);
  bool completed = true;
  for (const FoundSymbol& symbol : symbols) {
    marksBefore(state, marks, symbol.firstX);
    state.box = symbol.box;
    if (!acceptSymbol(state, symbol.grid ? *symbol.grid : currentGrid(state))) {
      completed = false;
      break;
    }
  }
  return endScan(state, marks, completed);
}

bool separateSymbols(RunState& state) {
  if (scanSymbols(state, handleCandidate)) return true;
  return reportedWrite(state.err, sampleFileName(state), state.sampleWrite);
}

// The bytes that imageSetColor stores for ColorF{1, 0, 0}: 1.0 * 255 and 0.
constexpr std::uint8_t kRed[3] = {255, 0, 0};

void drawSymbolBox(RunState& state) {
  Image& result = *state.resultImage;
  const SymbolBox b = pageBoxOf(state.scale, state.box);
  std::uint8_t* const pixels = result.buf.data();
  const std::size_t rowBytes = static_cast<std::size_t>(result.width) * 3;
  // Every row of the two sides is a line of its own, far from the last one
  // painted: all are asked for before the first store waits for its line.
#if defined(__GNUC__)
  for (int y = b.minY; y <= b.maxY; ++y) {
    __builtin_prefetch(pixels + pixelOffset(result, b.minX, y), 1);
    __builtin_prefetch(pixels + pixelOffset(result, b.maxX, y), 1);
  }
#endif
  const auto paint = [](std::uint8_t* p) { std::memcpy(p, kRed, 3); };
  std::uint8_t* top = pixels + pixelOffset(result, b.minX, b.minY);
  std::uint8_t* bottom = pixels + pixelOffset(result, b.minX, b.maxY);
  for (int x = b.minX; x <= b.maxX; ++x, top += 3, bottom += 3) {
    paint(top);
    paint(bottom);
  }
  std::uint8_t* left = pixels + pixelOffset(result, b.minX, b.minY);
  std::uint8_t* right = pixels + pixelOffset(result, b.maxX, b.minY);
  for (int y = b.minY; y <= b.maxY; ++y, left += rowBytes, right += rowBytes) {
    paint(left);
    paint(right);
  }
}

}  // namespace glyphcut
