// The ink's 8-connected components, found column by column over the ink map
// with the runs of one column joined to the touching runs of the column
// before; a component is handed on once no run of the current column touches it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_words.h"
#include "glyphcut.h"

namespace glyphcut {

namespace {

struct Run {
  int y0, y1;  // inclusive
  int label;
};

// The components that reach the current column, as a union-find forest whose
// roots hold the statistics. Labels of components that the scan has passed
// are handed back, so the forest holds at most the labels of two columns.
struct Forest {
  std::vector<int> parent;
  std::vector<InkComponent> stats;
  std::vector<int> liveIn;     // the column whose runs last had this root
  std::vector<int> doneIn;     // the column in which the component was handed on
  std::vector<int> touchedIn;  // the column that last used the label; -2 once free
  std::vector<int> free;

  int find(int label) {
    int root = label;
    while (parent[root] != root) root = parent[root];
    while (parent[label] != root) {
      const int next = parent[label];
      parent[label] = root;
      label = next;
    }
    return root;
  }

  int fresh(int x, const Run& run) {
    int label;
    if (!free.empty()) {
      label = free.back();
      free.pop_back();
    } else {
      label = static_cast<int>(parent.size());
      parent.push_back(0);
      stats.emplace_back();
      liveIn.push_back(-1);
      doneIn.push_back(-1);
      touchedIn.push_back(-1);
    }
    parent[label] = label;
    InkComponent& c = stats[label];
    c.box = {x, run.y0, x, run.y0};
    c.pixels = 0;
    c.seedX = x;
    c.seedY = run.y0;
    liveIn[label] = -1;
    doneIn[label] = -1;
    return label;
  }

  // Joins two roots; returns the root that remains.
  int unite(int a, int b) {
    if (a == b) return a;
    InkComponent& into = stats[a];
    const InkComponent& from = stats[b];
    into.box.minX = std::min(into.box.minX, from.box.minX);
    into.box.minY = std::min(into.box.minY, from.box.minY);
    into.box.maxX = std::max(into.box.maxX, from.box.maxX);
    into.box.maxY = std::max(into.box.maxY, from.box.maxY);
    into.pixels += from.pixels;
    if (from.seedX < into.seedX || (from.seedX == into.seedX && from.seedY < into.seedY)) {
      into.seedX = from.seedX;
      into.seedY = from.seedY;
    }
    parent[b] = a;
    return a;
  }
};

// The end (one past the last entry) of the ink run that starts at `from`.
int runEnd(const std::uint8_t* column, int from, int height) {
  int y = from;
  while (y + 8 <= height && load8(column + y) == ~0ull) y += 8;
  while (y < height && column[y] != 0) ++y;
  return y;
}

void findRuns(const std::uint8_t* column, int height, std::vector<Run>& runs) {
  runs.clear();
  int y = 0;
  while (y < height) {
    const void* found = std::memchr(column + y, 0xFF, static_cast<std::size_t>(height - y));
    if (found == nullptr) return;
    const int start = static_cast<int>(static_cast<const std::uint8_t*>(found) - column);
    const int end = runEnd(column, start, height);
    runs.push_back({start, end - 1, -1});
    y = end + 1;  // the entry at `end` is not ink
  }
}

// Labels the runs of column x from the touching runs of the column before.
void labelColumn(Forest& forest, int x, const std::vector<Run>& before, std::vector<Run>& runs,
                 std::vector<int>& touched) {
  std::size_t first = 0;  // the first run before that can still touch
  for (Run& run : runs) {
    while (first < before.size() && before[first].y1 < run.y0 - 1) ++first;
    int root = -1;
    for (std::size_t k = first; k < before.size() && before[k].y0 <= run.y1 + 1; ++k) {
      const int other = forest.find(before[k].label);
      root = root < 0 ? other : forest.unite(root, other);
    }
    if (root < 0) {
      root = forest.fresh(x, run);
      touched.push_back(root);
    }
    InkComponent& c = forest.stats[root];
    c.pixels += run.y1 - run.y0 + 1;
    c.box.minX = std::min(c.box.minX, x);
    c.box.maxX = std::max(c.box.maxX, x);
    c.box.minY = std::min(c.box.minY, run.y0);
    c.box.maxY = std::max(c.box.maxY, run.y1);
    run.label = root;
  }
  for (Run& run : runs) {
    run.label = forest.find(run.label);
    forest.liveIn[run.label] = x;
  }
}

}  // namespace

void forEachInkComponent(RunState& state, const ComponentVisitor& visitor) {
  const int width = state.pageWidth, height = state.pageHeight;
  Forest forest;
  std::vector<Run> before, runs;
  std::vector<int> touched;
  for (int x = 0; x <= width; ++x) {
    touched.clear();
    for (const Run& run : before) {
      if (forest.touchedIn[run.label] != x) touched.push_back(run.label);
      forest.touchedIn[run.label] = x;
    }
    if (x < width) {
      findRuns(state.inkMap.data() + static_cast<std::size_t>(x) * height, height, runs);
    } else {
      runs.clear();  // past the last column every component is complete
    }
    labelColumn(forest, x, before, runs, touched);
    // The components of the column before that no run of this one touches.
    for (const Run& run : before) {
      const int root = forest.find(run.label);
      if (forest.liveIn[root] == x || forest.doneIn[root] == x) continue;
      forest.doneIn[root] = x;
      visitor(state, forest.stats[root]);
    }
    // Every label in use but the roots of this column's runs is free again.
    for (const int label : touched) {
      if (forest.liveIn[label] == x && forest.parent[label] == label) continue;
      if (forest.touchedIn[label] == -2) continue;
      forest.touchedIn[label] = -2;
      forest.free.push_back(label);
    }
    std::swap(before, runs);
  }
}

void clearInkComponent(RunState& state, const InkComponent& component) {
  const int height = state.pageHeight;
  std::uint8_t* map = state.inkMap.data();
  const SymbolBox& b = component.box;
  const auto at = [map, height](int x, int y) -> std::uint8_t& {
    return map[static_cast<std::size_t>(x) * height + y];
  };
  std::vector<std::pair<int, int>> pending{{component.seedX, component.seedY}};
  at(component.seedX, component.seedY) = 0;
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    for (int i = std::max(x - 1, b.minX); i <= std::min(x + 1, b.maxX); ++i) {
      for (int j = std::max(y - 1, b.minY); j <= std::min(y + 1, b.maxY); ++j) {
        if (at(i, j) == 0) continue;
        at(i, j) = 0;
        pending.emplace_back(i, j);
      }
    }
  }
}

bool isSpeck(const InkComponent& component, int digitHeight) {
  const int most = digitHeight / 4;
  const SymbolBox& b = component.box;
  return b.maxX - b.minX + 1 < most && b.maxY - b.minY + 1 < most;
}

int dropSpecks(RunState& state, int digitHeight) {
  int dropped = 0;
  forEachInkComponent(state, [digitHeight, &dropped](RunState& s, const InkComponent& c) {
    if (!isSpeck(c, digitHeight)) return;
    clearInkComponent(s, c);
    s.inkPixels -= static_cast<std::uint64_t>(c.pixels);
    ++dropped;
  });
  return dropped;
}

int dropSpecksAmong(RunState& state, int digitHeight, const std::vector<InkComponent>& components) {
  int dropped = 0;
  for (const InkComponent& c : components) {
    if (!isSpeck(c, digitHeight)) continue;
    clearInkComponent(state, c);
    state.inkPixels -= static_cast<std::uint64_t>(c.pixels);
    ++dropped;
  }
  return dropped;
}

}  // namespace glyphcut
