// Prepares and runs the work that tests/fuzz/run.sh checks under Valgrind's
// memcheck: writes a small image bank, trains the 400-300-10 network on it for
// a few steps through netdrill's own phases, saves it as <folder>/Rede01 and
// loads it back, then writes a page of digit-like shapes as <folder>/page.tga
// with its sample folder <folder>/Teste/, ready for one glyphcut run.
//   memcheck_work <folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bank.h"
#include "drill.h"
#include "image.h"
#include "netdrill_test_bank.h"
#include "neuralnet.h"
#include "page_input.h"
#include "training.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSteps = 40;

// Sample n of symbol s: a white square with a dark bar whose place depends on both.
void writeBank(const fs::path& dir) {
  fs::create_directories(dir);
  drilltest::writeBank(dir.string(), [](int s, int n, const std::string&, ImagePtr& image) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 2 * s; x < 2 * s + 2; ++x) imageSetGray(*image, x, (y + n) % 20, 0.0f);
    }
  });
}

bool trainAndSave(const fs::path& folder) {
  netdrill::DrillRun run;
  randSeed(3);
  if (!netdrill::loadTrainingSet(run, (folder / "bank").string())) return false;
  netdrill::createNetwork(run);
  netdrill::trainNetwork(run, kSteps);
  if (netdrill::saveNetwork(run, (folder / "Rede01").string()) != 0) return false;
  NetPtr loaded;
  return netLoad((folder / "Rede01").string().c_str(), loaded) == kNetOk && loaded;
}

void writePage(const fs::path& folder) {
  pageinput::PageBuilder page(256, 256);
  page.rect(20, 20, 8, 40, 0);
  page.rect(60, 20, 24, 4, 10).rect(60, 56, 24, 4, 10).rect(60, 20, 4, 40, 10);
  page.rect(80, 20, 4, 40, 10);
  page.rect(110, 20, 26, 4, 30).line(135, 20, 115, 60, 0).line(134, 20, 114, 60, 0);
  page.rect(226, 226, 30, 30, 60);
  ImagePtr image = pageinput::pageFromBytes(page.bytes);
  tgaWrite((folder / "page.tga").string(), *image);
  fs::create_directories(folder / "Teste");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: memcheck_work <folder>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  writeBank(folder / "bank");
  if (!trainAndSave(folder)) {
    std::fprintf(stderr, "memcheck_work: training or saving failed\n");
    return 1;
  }
  writePage(folder);
  return 0;
}
