// The local threshold: every pixel against the mean and the spread of the
// channel sums in the window around it, from running window sums.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "glyphcut.h"
#include "local_threshold_simd.h"

namespace glyphcut {

namespace {

constexpr int kStripRows = 64;        // rows stored into the map together
constexpr int kLargestWindow = 2001;  // the column sums of squares stay below 2^32

// The sums and squared sums of each column over the window's rows, advanced
// one row at a time.
struct ColumnSums {
  std::vector<std::uint32_t> sum, squares;
};

// Adds the row entering the window and takes out the one leaving it (either
// may be a row of zeros).
void replaceRow(ColumnSums& columns, const std::uint16_t* entering, const std::uint16_t* leaving,
                int width) {
  std::uint32_t* sum = columns.sum.data();
  std::uint32_t* squares = columns.squares.data();
  for (int x = 0; x < width; ++x) {
    const std::uint32_t in = entering[x], out = leaving[x];
    sum[x] += in - out;
    squares[x] += in * in - out * out;
  }
}

// Running sums of the column sums along the row, padded so that the window of
// pixel c is running[c + span] - running[c] with span = 2 * half + 1:
// running[j] is the sum of the columns before j - half, cut to 0 .. width.
// The entries j <= half are 0 for every row and are left as they are.
void runningSums(const ColumnSums& columns, int width, int half,
                 std::vector<std::int64_t>& runningSum, std::vector<std::int64_t>& runningSquares) {
  const std::uint32_t* sum = columns.sum.data();
  const std::uint32_t* squares = columns.squares.data();
  std::int64_t* toSum = runningSum.data() + half + 1;
  std::int64_t* toSquares = runningSquares.data() + half + 1;
  std::int64_t totalSum = 0, totalSquares = 0;
  for (int x = 0; x < width; ++x) {
    totalSum += sum[x];
    totalSquares += squares[x];
    toSum[x] = totalSum;
    toSquares[x] = totalSquares;
  }
  std::fill(runningSum.begin() + half + 1 + width, runningSum.end(), totalSum);
  std::fill(runningSquares.begin() + half + 1 + width, runningSquares.end(), totalSquares);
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
  // The channel sums of the rows from the one that left the window last to the
  // one that entered it last, each computed once, when it enters.
  const int ringRows = std::min(span + 1, height);
  std::vector<std::uint16_t> ring(static_cast<std::size_t>(ringRows) * w);
  const auto sumsOf = [&ring, ringRows, w](int y) {
    return ring.data() + static_cast<std::size_t>(y % ringRows) * w;
  };
  const auto enter = [&](int y) {
    channelSums(page.buf.data() + pixelOffset(page, 0, y), width, sumsOf(y));
  };
  const std::vector<std::uint16_t> none(w, 0);
  // running[j] is 0 for j <= half whatever the row: set once.
  std::vector<std::int64_t> runningSum(w + static_cast<std::size_t>(span), 0);
  std::vector<std::int64_t> runningSquares(runningSum.size(), 0);
  std::vector<double> inverseCells(w);
  for (int x = 0; x < width; ++x)
    inverseCells[static_cast<std::size_t>(x)] =
        1.0 / (std::min(x + half, width - 1) - std::max(x - half, 0) + 1);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(kStripRows) * w);
  // The window of row 0 but its first row, which the first step adds.
  for (int y = 1; y <= std::min(half, height - 1); ++y) {
    enter(y);
    replaceRow(columns, sumsOf(y), none.data(), width);
  }
  state.inkPixels = 0;
  for (int y = 0; y < height; ++y) {
    const int entering = y == 0 ? 0 : y + half, leaving = y - half - 1;
    if (entering < height) enter(entering);
    replaceRow(columns, entering < height ? sumsOf(entering) : none.data(),
               leaving >= 0 ? sumsOf(leaving) : none.data(), width);
    runningSums(columns, width, half, runningSum, runningSquares);
    const int rows = std::min(y + half, height - 1) - std::max(y - half, 0) + 1;
    const int r = y % kStripRows;
    state.inkPixels += static_cast<std::uint64_t>(
        localInkRow(sumsOf(y), runningSum.data(), runningSquares.data(), span, inverseCells.data(),
                    1.0 / rows, kLocalK, width, strip.data() + r * w));
    if (r == kStripRows - 1 || y == height - 1)
      storeInkStrip(strip.data(), width, r + 1, state.inkMap.data(), height, y - r);
  }
}

namespace {

// The paper's channel sum in each block, from the pixels that are not ink.
struct PaperBlocks {
  int side = 0, across = 0, down = 0;
  std::vector<float> paper;  // block row after block row
};

PaperBlocks measurePaper(const RunState& state, int side) {
  const Image& page = *state.pageImage;
  const int width = state.pageWidth, height = state.pageHeight;
  PaperBlocks blocks{side, (width + side - 1) / side, (height + side - 1) / side, {}};
  const std::size_t count = static_cast<std::size_t>(blocks.across) * blocks.down;
  std::vector<double> sum(count, 0.0);
  std::vector<int> pixels(count, 0);
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(kStripRows) * width);
  std::vector<std::uint16_t> sums(static_cast<std::size_t>(width));
  for (int y0 = 0; y0 < height; y0 += kStripRows) {
    const int rows = std::min(kStripRows, height - y0);
    loadInkStrip(state.inkMap.data(), height, y0, rows, width, strip.data());
    for (int r = 0; r < rows; ++r) {
      const int y = y0 + r;
      channelSums(page.buf.data() + pixelOffset(page, 0, y), width, sums.data());
      const std::uint8_t* ink = strip.data() + static_cast<std::size_t>(r) * width;
      const std::size_t rowOfBlocks = static_cast<std::size_t>(y / side) * blocks.across;
      for (int x0 = 0; x0 < width; x0 += side) {
        const std::size_t b = rowOfBlocks + static_cast<std::size_t>(x0 / side);
        std::uint32_t blockSum = 0, blockPixels = 0;
        for (int x = x0; x < std::min(x0 + side, width); ++x) {
          const std::uint32_t paper = ink[x] == 0 ? 1 : 0;
          blockSum += paper * sums[static_cast<std::size_t>(x)];
          blockPixels += paper;
        }
        sum[b] += blockSum;
        pixels[b] += static_cast<int>(blockPixels);
      }
    }
  }
  // A block with paper on less than a quarter of it takes the mean of its
  // neighbours that have enough, ring after ring; white when none has.
  blocks.paper.assign(count, -1.0f);
  for (std::size_t b = 0; b < count; ++b)
    if (4 * pixels[b] >= side * side / 2) blocks.paper[b] = static_cast<float>(sum[b] / pixels[b]);
  for (bool missing = true; missing;) {
    missing = false;
    std::vector<float> next = blocks.paper;
    bool filled = false;
    for (int by = 0; by < blocks.down; ++by) {
      for (int bx = 0; bx < blocks.across; ++bx) {
        const std::size_t b = static_cast<std::size_t>(by) * blocks.across + bx;
        if (blocks.paper[b] >= 0) continue;
        double total = 0;
        int found = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int ny = by + dy, nx = bx + dx;
            if (ny < 0 || nx < 0 || ny >= blocks.down || nx >= blocks.across) continue;
            const float v = blocks.paper[static_cast<std::size_t>(ny) * blocks.across + nx];
            if (v >= 0) total += v, ++found;
          }
        if (found > 0) {
          next[b] = static_cast<float>(total / found);
          filled = true;
        } else {
          missing = true;
        }
      }
    }
    blocks.paper = std::move(next);
    if (missing && !filled) {
      for (float& v : blocks.paper)
        if (v < 0) v = 765.0f;
      missing = false;
    }
  }
  return blocks;
}

// Where each column lies between the block centres: the block to its left
// and how far towards the next one.
struct ColumnPlace {
  std::vector<std::int32_t> block;
  std::vector<float> toward;
};

ColumnPlace columnPlaces(const PaperBlocks& blocks, int width) {
  ColumnPlace place{std::vector<std::int32_t>(static_cast<std::size_t>(width)),
                    std::vector<float>(static_cast<std::size_t>(width))};
  for (int x = 0; x < width; ++x) {
    const double fx = std::clamp((x + 0.5) / blocks.side - 0.5, 0.0, blocks.across - 1.0);
    const int bx = std::min(static_cast<int>(fx), blocks.across - 1);
    place.block[static_cast<std::size_t>(x)] = bx;
    place.toward[static_cast<std::size_t>(x)] = static_cast<float>(fx - bx);
  }
  return place;
}

// The paper of row y at every block column (bilinear between block rows),
// with the last one repeated, so that every column has a block to its right.
void paperOfRow(const PaperBlocks& blocks, int y, std::vector<float>& out) {
  const double fy = std::clamp((y + 0.5) / blocks.side - 0.5, 0.0, blocks.down - 1.0);
  const int by = std::min(static_cast<int>(fy), blocks.down - 1);
  const int by1 = std::min(by + 1, blocks.down - 1);
  const double ty = fy - by;
  for (int bx = 0; bx < blocks.across; ++bx) {
    const double top = blocks.paper[static_cast<std::size_t>(by) * blocks.across + bx];
    const double bottom = blocks.paper[static_cast<std::size_t>(by1) * blocks.across + bx];
    out[static_cast<std::size_t>(bx)] = static_cast<float>(top * (1 - ty) + bottom * ty);
  }
  out[static_cast<std::size_t>(blocks.across)] = out[static_cast<std::size_t>(blocks.across - 1)];
}

}  // namespace

void flattenPaper(RunState& state, int block) {
  const PaperBlocks blocks = measurePaper(state, std::max(block, 1));
  Image& page = *state.pageImage;
  const int width = state.pageWidth, height = state.pageHeight;
  const ColumnPlace place = columnPlaces(blocks, width);
  std::vector<float> paper(static_cast<std::size_t>(blocks.across) + 1);
  for (int y = 0; y < height; ++y) {
    paperOfRow(blocks, y, paper);
    // The gain 765 / paper at the block centres, and between them along the row.
    for (float& v : paper) v = 765.0f / std::max(v, 1.0f);
    applyGains(page.buf.data() + pixelOffset(page, 0, y), paper.data(), place.block.data(),
               place.toward.data(), width);
  }
}

}  // namespace glyphcut
