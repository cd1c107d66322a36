// The local threshold: every pixel against the mean and the spread of the
// channel sums in the window around it, from running window sums.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "glyphcut.h"
#include "local_threshold_simd.h"

namespace glyphcut {

namespace {

constexpr int kStripRows = 64;    // rows stored into the map together
constexpr int kLargestWindow = 2001;  // the column sums of squares stay below 2^32

// The sums and squared sums of each column over the window's rows, advanced
// one row at a time.
struct ColumnSums {
  std::vector<std::uint32_t> sum, squares;
};

void addRow(ColumnSums& columns, const std::uint16_t* sums, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t s = sums[x];
    columns.sum[static_cast<std::size_t>(x)] += s;
    columns.squares[static_cast<std::size_t>(x)] += s * s;
  }
}

// Adds the row entering the window and takes out the one leaving it.
void replaceRow(ColumnSums& columns, const std::uint16_t* entering, const std::uint16_t* leaving,
                int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t in = entering[x], out = leaving[x];
    columns.sum[static_cast<std::size_t>(x)] += in - out;
    columns.squares[static_cast<std::size_t>(x)] += in * in - out * out;
  }
}

// Running sums of the column sums along the row, padded so that the window of
// pixel c is running[c + span] - running[c] with span = 2 * half + 1:
// running[j] is the sum of the columns before j - half, cut to 0 .. width.
void runningSums(const std::vector<std::uint32_t>& columns, int width, int half,
                 std::vector<std::int64_t>& running) {
  std::int64_t total = 0;
  std::size_t j = 0;
  for (; j <= static_cast<std::size_t>(half); ++j) running[j] = 0;
  for (int x = 0; x < width; ++x, ++j) {
    total += columns[static_cast<std::size_t>(x)];
    running[j] = total;
  }
  for (; j < running.size(); ++j) running[j] = total;
}

}  // namespace

int localWindowFor(int digitHeight) {
  const int side = std::clamp(digitHeight, 15, kLargestWindow);
  return side | 1;
}

void binarizeLocal(RunState& state, int window) {
  const Image& page = *state.pageImage;
  const int width = state.pageWidth, height = state.pageHeight;
  const int half = std::min(window, kLargestWindow) / 2;
  const int span = 2 * half + 1;
  const std::size_t w = static_cast<std::size_t>(width);
  ColumnSums columns{std::vector<std::uint32_t>(w, 0), std::vector<std::uint32_t>(w, 0)};
  std::vector<std::uint16_t> rowSums(w), entering(w), leaving(w);
  std::vector<std::int64_t> runningSum(w + static_cast<std::size_t>(span));
  std::vector<std::int64_t> runningSquares(runningSum.size());
  std::vector<double> inverseCells(w);
  for (int x = 0; x < width; ++x)
    inverseCells[static_cast<std::size_t>(x)] =
        1.0 / (std::min(x + half, width - 1) - std::max(x - half, 0) + 1);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(kStripRows) * w);
  const auto sumsOf = [&page, width](int y, std::uint16_t* out) {
    channelSums(page.buf.data() + pixelOffset(page, 0, y), width, out);
  };
  for (int y = 0; y <= std::min(half, height - 1); ++y) {
    sumsOf(y, entering.data());
    addRow(columns, entering.data(), width);
  }
  state.inkPixels = 0;
  for (int y = 0; y < height; ++y) {
    const bool enters = y > 0 && y + half < height, leaves = y - half - 1 >= 0;
    if (enters) sumsOf(y + half, entering.data());
    if (leaves) sumsOf(y - half - 1, leaving.data());
    if (enters && !leaves) std::fill(leaving.begin(), leaving.end(), 0);
    if (leaves && !enters) std::fill(entering.begin(), entering.end(), 0);
    if (enters || leaves) replaceRow(columns, entering.data(), leaving.data(), width);
    const int rows = std::min(y + half, height - 1) - std::max(y - half, 0) + 1;
    runningSums(columns.sum, width, half, runningSum);
    runningSums(columns.squares, width, half, runningSquares);
    sumsOf(y, rowSums.data());
    const int r = y % kStripRows;
    state.inkPixels += static_cast<std::uint64_t>(
        localInkRow(rowSums.data(), runningSum.data(), runningSquares.data(), span,
                    inverseCells.data(), 1.0 / rows, kLocalK, width, strip.data() + r * w));
    if (r == kStripRows - 1 || y == height - 1)
      storeInkStrip(strip.data(), width, r + 1, state.inkMap.data(), height, y - r);
  }
}

}  // namespace glyphcut
