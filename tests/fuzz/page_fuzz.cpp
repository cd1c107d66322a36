// Fuzz target: a small page (layout in page_input.h) through binarisation,
// separation, sampling and recognition, as glyphcut runs them. Checks that the
// ink map says ink exactly where the channel sum is 665 or less, that
// separation takes every ink pixel exactly once and leaves the map empty, that
// every accepted box lies inside the page with an area above 256, that the
// result image is green ink with red outlines, and that the sample folder
// holds exactly one correct sample file per accepted symbol.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "glyphcut.h"
#include "page_input.h"

namespace {

using glyphcut::Candidate;
using glyphcut::RunState;
using glyphcut::SymbolBox;

const fuzzsupport::Scratch scratch("page");

constexpr const char* kSymbolName = "f";

// A random network with the 400 inputs that recognition needs.
NetPtr recognisingNetwork() {
  static const int sizes[] = {glyphcut::kInputCount, 3};
  NetPtr net;
  FUZZ_REQUIRE(netCreate(net, 2, sizes) == kNetOk);
  randSeed(1);
  netRandomize(net.get());
  return net;
}

ImagePtr copyOf(const Image& image) {
  ImagePtr copy = imageNew(image.width, image.height);
  copy->buf = image.buf;
  return copy;
}

void startRun(RunState& state, const Image& page) {
  state.sampleDir = scratch.path.string() + "/";
  state.symbolName = kSymbolName;
  state.pageImage = copyOf(page);
  state.resultImage = copyOf(page);
  state.pageWidth = page.width;
  state.pageHeight = page.height;
  FUZZ_REQUIRE(glyphcut::allocateInkMap(state));
  FUZZ_REQUIRE(state.inkMap.size() == std::size_t{page.width} * page.height);
}

void clearSampleFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
    std::filesystem::remove_all(entry.path());
}

FUZZ_CHECKER bool inkBytes(const std::uint8_t* p) {
  return p[0] + p[1] + p[2] <= 665;
}

FUZZ_CHECKER void requireInkMapOfPage(const RunState& state) {
  const Image& page = *state.pageImage;
  for (int x = 0; x < state.pageWidth; ++x) {
    for (int y = 0; y < state.pageHeight; ++y) {
      const std::uint8_t* p = page.buf.data() + pixelOffset(page, x, y);
      const bool ink = inkBytes(p);
      FUZZ_REQUIRE(ink == (imageIntensity(page, x, y) < 0.87));
      FUZZ_REQUIRE(state.inkMap[std::size_t(x) * state.pageHeight + y] == (ink ? 0xFF : 0));
    }
  }
}

// Binarises the page once into `state`, checks the map, and returns the
// candidates in scan order as the scan finds them without the program's
// handling (on a copy of the map). `state` is left binarised for the program's own path.
std::vector<Candidate> binarizeAndScan(RunState& state, const Image& page) {
  startRun(state, page);
  glyphcut::binarizePage(state);
  requireInkMapOfPage(state);
  RunState scan;
  scan.pageImage = copyOf(page);
  scan.resultImage = copyOf(*state.resultImage);
  scan.pageWidth = state.pageWidth;
  scan.pageHeight = state.pageHeight;
  scan.inkMap = state.inkMap;
  std::vector<Candidate> found;
  FUZZ_REQUIRE(glyphcut::scanSymbols(scan, [&](RunState&, const Candidate& c) {
    found.push_back(c);
    return true;
  }));
  FUZZ_REQUIRE(
      std::all_of(scan.inkMap.begin(), scan.inkMap.end(), [](std::uint8_t e) { return e == 0; }));
  FUZZ_REQUIRE(scan.resultImage->buf == state.resultImage->buf);
  return found;
}

FUZZ_CHECKER long long inkCount(const Image& page) {
  long long count = 0;
  for (std::size_t p = 0; p < page.buf.size(); p += 3) count += inkBytes(page.buf.data() + p);
  return count;
}

FUZZ_CHECKER void requireCandidatesSound(const Image& page,
                                         const std::vector<Candidate>& candidates) {
  long long taken = 0;
  for (const Candidate& c : candidates) {
    const SymbolBox& b = c.box;
    FUZZ_REQUIRE(c.pixels >= 1);
    FUZZ_REQUIRE(0 <= b.minX && b.minX <= b.maxX && b.maxX < page.width);
    FUZZ_REQUIRE(0 <= b.minY && b.minY <= b.maxY && b.maxY < page.height);
    const long long area = static_cast<long long>(b.maxX - b.minX) * (b.maxY - b.minY);
    FUZZ_REQUIRE(c.accepted == (area > 256));
    FUZZ_REQUIRE(c.pixels <= static_cast<long long>(b.maxX - b.minX + 1) * (b.maxY - b.minY + 1));
    taken += c.pixels;
  }
  FUZZ_REQUIRE(taken == inkCount(page));
}

// Sample n is the gray 20 x 20 image of the grid over box n.
FUZZ_CHECKER void requireSampleFiles(const RunState& state,
                                     const std::vector<SymbolBox>& accepted) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
    (void)entry;
    ++files;
  }
  FUZZ_REQUIRE(files == accepted.size());
  for (std::size_t n = 0; n < accepted.size(); ++n) {
    const SymbolBox& b = accepted[n];
    const std::vector<std::uint8_t> bytes = fuzzsupport::readFile(
        scratch / (std::string(kSymbolName) + "_" + std::to_string(n + 1) + ".tga"));
    FUZZ_REQUIRE(bytes.size() == 18 + 20 * 20 * 3);
    FUZZ_REQUIRE(bytes[2] == 2 && bytes[12] == 20 && bytes[14] == 20 && bytes[16] == 24);
    const glyphcut::SymbolGrid grid = glyphcut::symbolGrid(state, b.minX, b.minY, b.maxX, b.maxY);
    for (int cy = 0; cy < 20; ++cy) {
      for (int cx = 0; cx < 20; ++cx) {
        const std::uint8_t* p = bytes.data() + 18 + (cy * 20 + cx) * 3;
        const std::uint8_t gray = valueToByte(grid.means[cx][cy]);
        FUZZ_REQUIRE(p[0] == gray && p[1] == gray && p[2] == gray);
      }
    }
  }
}

// Outline pixels red; other ink pixels green; everything else as on the page.
FUZZ_CHECKER void requireResultImage(const RunState& state,
                                     const std::vector<SymbolBox>& accepted) {
  const Image& page = *state.pageImage;
  const Image& result = *state.resultImage;
  const int width = state.pageWidth;
  std::vector<std::uint8_t> outline(std::size_t(width) * state.pageHeight, 0);
  for (const SymbolBox& b : accepted) {
    for (int x = b.minX; x <= b.maxX; ++x)
      outline[std::size_t(b.minY) * width + x] = outline[std::size_t(b.maxY) * width + x] = 1;
    for (int y = b.minY; y <= b.maxY; ++y)
      outline[std::size_t(y) * width + b.minX] = outline[std::size_t(y) * width + b.maxX] = 1;
  }
  for (int y = 0; y < state.pageHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* before = page.buf.data() + pixelOffset(page, x, y);
      const std::uint8_t* after = result.buf.data() + pixelOffset(result, x, y);
      if (outline[std::size_t(y) * width + x]) {
        FUZZ_REQUIRE(after[0] == 255 && after[1] == 0 && after[2] == 0);
      } else if (inkBytes(before)) {
        FUZZ_REQUIRE(after[0] == 0 && after[1] == 255 && after[2] == 0);
      } else {
        FUZZ_REQUIRE(std::memcmp(before, after, 3) == 0);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ImagePtr page = pageinput::pageFromBytes(std::span<const std::uint8_t>(data, size));
  clearSampleFolder();
  RunState state;
  const std::vector<Candidate> candidates = binarizeAndScan(state, *page);
  requireCandidatesSound(*page, candidates);
  std::vector<SymbolBox> accepted;
  for (const Candidate& c : candidates)
    if (c.accepted) accepted.push_back(c.box);

  // The program's own path over the same binarised page.
  state.network = recognisingNetwork();
  FUZZ_REQUIRE(glyphcut::separateSymbols(state));
  FUZZ_REQUIRE(state.symbolCount == static_cast<int>(accepted.size()));
  FUZZ_REQUIRE(
      std::all_of(state.inkMap.begin(), state.inkMap.end(), [](std::uint8_t e) { return e == 0; }));
  requireResultImage(state, accepted);
  requireSampleFiles(state, accepted);
  return 0;
}
