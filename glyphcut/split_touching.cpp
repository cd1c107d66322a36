// Touching digits: a symbol as wide as several digits cut along paths of least
// ink, the network choosing among the lightest paths near each expected cut.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

namespace {

constexpr int kPathsPerCut = 4;   // the lightest paths offered to the network at each cut
constexpr int kInkCost = 765;     // an ink pixel on the path costs this more than paper
constexpr int kSidewaysCost = 8;  // a step to the next column costs this more than straight down

// A cut: for every row of the box (from minY), the last column of the piece to its left.
using CutPath = std::vector<int>;

struct BoxPixels {
  SymbolBox box;
  int width = 0, height = 0;
  std::vector<int> cost;  // row after row: the darkness 765 - (r + g + b), more on ink
  std::vector<std::uint8_t> ink;
};

BoxPixels boxPixels(const RunState& state, const std::uint8_t* ink, const SymbolBox& box) {
  BoxPixels p;
  p.box = box;
  p.width = box.maxX - box.minX + 1;
  p.height = box.maxY - box.minY + 1;
  p.cost.resize(static_cast<std::size_t>(p.width) * p.height);
  p.ink.resize(p.cost.size());
  const Image& page = *state.pageImage;
  for (int r = 0; r < p.height; ++r) {
    for (int c = 0; c < p.width; ++c) {
      const int x = box.minX + c, y = box.minY + r;
      const std::uint8_t* px = page.buf.data() + pixelOffset(page, x, y);
      const bool isInk = ink[static_cast<std::size_t>(x) * state.pageHeight + y] != 0;
      const std::size_t at = static_cast<std::size_t>(r) * p.width + c;
      p.ink[at] = isInk ? 1 : 0;
      p.cost[at] = 765 - (px[0] + px[1] + px[2]) + (isInk ? kInkCost : 0);
    }
  }
  return p;
}

// The lightest paths from the box's first row to its last within columns lo .. hi
// (box columns), at most kPathsPerCut, ending at distinct local minima.
std::vector<CutPath> lightestPaths(const BoxPixels& p, int lo, int hi) {
  const int band = hi - lo + 1;
  std::vector<long long> total(static_cast<std::size_t>(band)), next(total.size());
  std::vector<signed char> from(static_cast<std::size_t>(band) * p.height, 0);
  for (int c = 0; c < band; ++c)
    total[static_cast<std::size_t>(c)] = p.cost[static_cast<std::size_t>(lo + c)];
  for (int r = 1; r < p.height; ++r) {
    for (int c = 0; c < band; ++c) {
      long long best = total[static_cast<std::size_t>(c)];
      signed char step = 0;
      if (c > 0 && total[static_cast<std::size_t>(c - 1)] + kSidewaysCost < best) {
        best = total[static_cast<std::size_t>(c - 1)] + kSidewaysCost;
        step = -1;
      }
      if (c + 1 < band && total[static_cast<std::size_t>(c + 1)] + kSidewaysCost < best) {
        best = total[static_cast<std::size_t>(c + 1)] + kSidewaysCost;
        step = 1;
      }
      next[static_cast<std::size_t>(c)] =
          best + p.cost[static_cast<std::size_t>(r) * p.width + lo + c];
      from[static_cast<std::size_t>(r) * band + c] = step;
    }
    std::swap(total, next);
  }
  // Ends that are local minima, lightest first.
  std::vector<int> ends;
  for (int c = 0; c < band; ++c) {
    const long long t = total[static_cast<std::size_t>(c)];
    if ((c == 0 || t <= total[static_cast<std::size_t>(c - 1)]) &&
        (c + 1 == band || t < total[static_cast<std::size_t>(c + 1)]))
      ends.push_back(c);
  }
  std::stable_sort(ends.begin(), ends.end(), [&total](int a, int b) {
    return total[static_cast<std::size_t>(a)] < total[static_cast<std::size_t>(b)];
  });
  if (ends.size() > static_cast<std::size_t>(kPathsPerCut)) ends.resize(kPathsPerCut);
  std::vector<CutPath> paths;
  for (const int end : ends) {
    CutPath path(static_cast<std::size_t>(p.height));
    int c = end;
    for (int r = p.height - 1; r >= 0; --r) {
      path[static_cast<std::size_t>(r)] = lo + c;
      if (r > 0) c += from[static_cast<std::size_t>(r) * band + c];
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

// The piece between two cuts (box columns: after `left`, up to and including
// `right`, row by row): its ink extent, first pixel and grid; empty when its
// ink does not span two columns and two rows.
std::optional<FoundSymbol> pieceBetween(const RunState& state, const BoxPixels& p,
                                        const CutPath& left, const CutPath& right) {
  SymbolBox extent;
  resetSymbolBox(extent);
  for (int r = 0; r < p.height; ++r) {
    for (int c = left[static_cast<std::size_t>(r)] + 1; c <= right[static_cast<std::size_t>(r)];
         ++c) {
      if (p.ink[static_cast<std::size_t>(r) * p.width + c] == 0) continue;
      extent.minX = std::min(extent.minX, c);
      extent.maxX = std::max(extent.maxX, c);
      extent.minY = std::min(extent.minY, r);
      extent.maxY = std::max(extent.maxY, r);
    }
  }
  if (extent.maxX <= extent.minX || extent.maxY <= extent.minY) return std::nullopt;
  const int w = extent.maxX - extent.minX + 1, h = extent.maxY - extent.minY + 1;
  // The piece's pixels on paper: what lies beyond either cut is white.
  ImagePtr piece = imageNew(w, h);
  const Image& page = *state.pageImage;
  FoundSymbol symbol;
  symbol.firstX = std::numeric_limits<int>::max();
  for (int r = 0; r < h; ++r) {
    const int row = extent.minY + r;
    for (int c = 0; c < w; ++c) {
      const int col = extent.minX + c;
      std::uint8_t* to = piece->buf.data() + pixelOffset(*piece, c, r);
      const bool inside =
          col > left[static_cast<std::size_t>(row)] && col <= right[static_cast<std::size_t>(row)];
      if (!inside) {
        to[0] = to[1] = to[2] = 255;
        continue;
      }
      const std::uint8_t* from =
          page.buf.data() + pixelOffset(page, p.box.minX + col, p.box.minY + row);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      if (p.ink[static_cast<std::size_t>(row) * p.width + col] != 0 &&
          (p.box.minX + col < symbol.firstX ||
           (p.box.minX + col == symbol.firstX && p.box.minY + row < symbol.firstY))) {
        symbol.firstX = p.box.minX + col;
        symbol.firstY = p.box.minY + row;
      }
    }
  }
  symbol.box = {p.box.minX + extent.minX, p.box.minY + extent.minY, p.box.minX + extent.maxX,
                p.box.minY + extent.maxY};
  symbol.grid =
      std::make_shared<const SymbolGrid>(imageGrid(*piece, state.sampleShape, 0, 0, w - 1, h - 1));
  return symbol;
}

// The network's largest output for a grid; 1 without a network.
double confidence(RunState& state, const SymbolGrid& grid) {
  NeuralNet* net = state.network.get();
  if (net == nullptr) return 1.0;
  const InputVector input = inputVector(grid);
  netEvaluate(net, kInputCount, input.data());
  const std::vector<float>& top = net->outputs[static_cast<std::size_t>(net->layers - 1)];
  return top.empty() ? 1.0 : *std::max_element(top.begin(), top.end());
}

struct Cutting {
  std::vector<FoundSymbol> pieces;
  double score = -1.0;  // the product of the pieces' confidences
};

// The pieces that the cuts make, and the product of their confidences.
Cutting cutAlong(RunState& state, const BoxPixels& p, const std::vector<CutPath>& cuts) {
  Cutting cutting;
  cutting.score = 1.0;
  const CutPath before(static_cast<std::size_t>(p.height), -1);
  const CutPath after(static_cast<std::size_t>(p.height), p.width - 1);
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const CutPath& left = k == 0 ? before : cuts[k - 1];
    const CutPath& right = k == cuts.size() ? after : cuts[k];
    std::optional<FoundSymbol> piece = pieceBetween(state, p, left, right);
    if (!piece) continue;
    cutting.score *= confidence(state, *piece->grid);
    cutting.pieces.push_back(std::move(*piece));
  }
  return cutting;
}

// The symbol cut into `count` pieces as splitSymbol cuts it, and its score;
// no pieces when no cut fits.
Cutting cutSymbol(RunState& state, const std::uint8_t* ink, const FoundSymbol& symbol, int count) {
  const BoxPixels p = boxPixels(state, ink, symbol.box);
  // Each cut's paths start and end within a digit's reach of where it is expected.
  const double digit = static_cast<double>(p.width) / count;
  std::vector<std::vector<CutPath>> offered;
  std::vector<CutPath> chosen;
  for (int k = 1; k < count; ++k) {
    const int expected = static_cast<int>(k * digit);
    const int lo = std::max(1, static_cast<int>(expected - 0.4 * digit));
    const int hi = std::min(p.width - 2, static_cast<int>(expected + 0.4 * digit));
    if (hi < lo) return {};
    offered.push_back(lightestPaths(p, lo, hi));
    if (offered.back().empty()) return {};
    chosen.push_back(offered.back().front());
  }
  // Each cut in turn takes the path under which the network reads best, the
  // other cuts as chosen so far.
  Cutting best = cutAlong(state, p, chosen);
  for (std::size_t k = 0; k < offered.size(); ++k) {
    for (std::size_t i = 1; i < offered[k].size(); ++i) {
      std::vector<CutPath> trial = chosen;
      trial[k] = offered[k][i];
      Cutting cutting = cutAlong(state, p, trial);
      if (cutting.score > best.score) {
        best = std::move(cutting);
        chosen = std::move(trial);
      }
    }
  }
  return best;
}

}  // namespace

std::vector<FoundSymbol> splitSymbol(RunState& state, const std::uint8_t* ink,
                                     const FoundSymbol& symbol, const DigitCounts& counts) {
  std::vector<FoundSymbol> best;
  double bestScore = -1.0;
  if (counts.least == 1) {
    // Left whole, the symbol keeps the grid it was read from for its sample.
    const SymbolBox& b = symbol.box;
    FoundSymbol whole = symbol;
    whole.grid =
        std::make_shared<const SymbolGrid>(symbolGrid(state, b.minX, b.minY, b.maxX, b.maxY));
    bestScore = confidence(state, *whole.grid);
    best = {std::move(whole)};
  }
  for (int count = std::max(counts.least, 2); count <= counts.most; ++count) {
    Cutting cutting = cutSymbol(state, ink, symbol, count);
    if (cutting.pieces.empty()) continue;
    const double score =
        std::pow(cutting.score, 1.0 / static_cast<double>(cutting.pieces.size()));
    if (score > bestScore) {
      bestScore = score;
      best = std::move(cutting.pieces);
    }
  }
  return best.empty() ? std::vector<FoundSymbol>{symbol} : best;
}

}  // namespace glyphcut
