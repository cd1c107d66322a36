// Pages at other scales, in uneven light and with touching digits, drawn by the
// page generator and read with a network trained with the fixed seed on the
// bundled 300-per-digit bank: every
// digit of the truth must be one symbol (matched by its box), read as the
// clean page reads it or as the truth says. The runs go through the program's
// run state, which is how --split is set.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "page_generator_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;

const fs::path kPages = fs::path(SOURCE_DIR) / "data" / "pages";
constexpr const char* kSeed = "20261218";

// One digit of a page's truth file, its box in the rows of the file (row 0 the bottom).
struct TruthDigit {
  int digit;
  glyphcut::SymbolBox box;
};

std::vector<TruthDigit> readTruth(const fs::path& csv, int pageHeight) {
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "line,position,digit,x,y,width,height");
  std::vector<TruthDigit> digits;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int values[7];
    char comma;
    fields >> values[0];
    for (int k = 1; k < 7; ++k) fields >> comma >> values[k];
    const int x = values[3], top = values[4], w = values[5], h = values[6];
    digits.push_back({values[2], {x, pageHeight - top - h, x + w - 1, pageHeight - 1 - top}});
  }
  return digits;
}

// What one run gave: its symbols' records.
struct Reading {
  int exitCode = -1;
  int pageHeight = 0;
  std::vector<glyphcut::SymbolRecord> symbols;
};

// Runs glyphcut on `page` in a folder of its own beside the network, through a
// run state that `configure` sets up; standard input is empty.
template <typename Configure>
Reading readPage(const fs::path& folder, const fs::path& network, const fs::path& page,
                 Configure configure) {
  fs::create_directories(folder / "Teste");
  for (const char* file : {"Rede01.nnt", "Rede01.bin"})
    fs::copy_file(network / file, folder / file, fs::copy_options::overwrite_existing);
  const fs::path copy = folder / page.filename();
  fs::copy_file(page, copy, fs::copy_options::overwrite_existing);
  Reading reading;
  glyphcut::RunState state;
  configure(state);
  const std::string path = copy.string();
  const char* argv[] = {"glyphcut", path.c_str()};
  EXPECT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  testsupport::captureStdout([&] { reading.exitCode = glyphcut::runGlyphcut(state, 2, argv); });
  reading.pageHeight = state.scale.pageHeight;
  reading.symbols = state.symbols;
  return reading;
}

int sharedArea(const glyphcut::SymbolBox& a, const glyphcut::SymbolBox& b) {
  const int w = std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX) + 1;
  const int h = std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY) + 1;
  return w > 0 && h > 0 ? w * h : 0;
}

int areaOf(const glyphcut::SymbolBox& b) {
  return (b.maxX - b.minX + 1) * (b.maxY - b.minY + 1);
}

// For every truth digit, the digit read from the one symbol that covers most
// of it, -1 when no symbol or more than one lies mostly on it; and how many
// symbols lie mostly on no digit.
struct Match {
  std::vector<int> read;
  int strays = 0;
  int unmatched = 0;  // digits without exactly one symbol
};

Match matchToTruth(const std::vector<TruthDigit>& truth, const Reading& reading) {
  Match match;
  match.read.assign(truth.size(), -1);
  std::vector<int> symbolsOn(truth.size(), 0);
  for (const glyphcut::SymbolRecord& s : reading.symbols) {
    int best = -1, bestShared = 0;
    for (std::size_t t = 0; t < truth.size(); ++t) {
      const int shared = sharedArea(s.box, truth[t].box);
      if (shared > bestShared) {
        bestShared = shared;
        best = static_cast<int>(t);
      }
    }
    // A symbol counts for a digit when at least half of it lies on that digit.
    if (best < 0 || 2 * bestShared < areaOf(s.box)) {
      ++match.strays;
      continue;
    }
    ++symbolsOn[static_cast<std::size_t>(best)];
    match.read[static_cast<std::size_t>(best)] = s.reading ? s.reading->digit : -2;
  }
  for (std::size_t t = 0; t < truth.size(); ++t) {
    if (symbolsOn[t] == 1) continue;
    match.read[t] = -1;
    ++match.unmatched;
  }
  return match;
}

class GeneratedPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("generated_pages");
    const fs::path train = dir_->path / "train";
    fs::create_directories(train);
    const RunResult training = runProgram(
        NETDRILL_EXE, {}, "", train,
        {{"NETDRILL_SEED", kSeed},
         {"NETDRILL_SAMPLES", "300"},
         {"NETDRILL_BANK_DIR", (fs::path(SOURCE_DIR) / "data" / "BancoDeImagens300").string()}});
    ASSERT_EQ(training.exitCode, 0) << training.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path network() { return dir_->path / "train"; }

  // Draws a test page with the generator's `mode` into the suite's folder.
  static fs::path draw(const std::vector<std::string>& mode, const std::string& name) {
    std::vector<std::string> args{"python3", pagegen::kMakePages.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    const fs::path out = dir_->path / "pages";
    fs::create_directories(out);
    args.push_back(out.string());
    const RunResult drawing = runProgram("/usr/bin/env", args, "", dir_->path);
    EXPECT_EQ(drawing.exitCode, 0) << drawing.out << drawing.err;
    return out / name;
  }

  static TempDir* dir_;
};

TempDir* GeneratedPages::dir_ = nullptr;

// The clean mixed page with its truth drawn as the scaled pages are, at 100 %.
TEST_F(GeneratedPages, EnlargedMixedPageGivesOneSymbolPerDigitReadAsAtFullSize) {
  const fs::path clean = draw({"--scaled", "1", (kPages / "mixed.tga").string()}, "mixed_100.tga");
  const auto cleanTruth = readTruth(fs::path(clean).replace_extension(".truth.csv"), 622);
  const Reading atFull = readPage(dir_->path / "full", network(), clean, [](auto&) {});
  ASSERT_EQ(atFull.exitCode, 0);
  const Match full = matchToTruth(cleanTruth, atFull);
  ASSERT_EQ(full.unmatched, 0);
  for (const int percent : {200, 300, 400}) {
    SCOPED_TRACE(percent);
    const std::string factor = std::to_string(percent / 100);
    const fs::path page = draw({"--scaled", factor, (kPages / "mixed.tga").string()},
                               "mixed_" + std::to_string(percent) + ".tga");
    const Reading reading =
        readPage(dir_->path / std::to_string(percent), network(), page,
                 [](glyphcut::RunState& s) { s.scaleMode = glyphcut::ScaleMode::automatic; });
    ASSERT_EQ(reading.exitCode, 0);
    const auto truth =
        readTruth(fs::path(page).replace_extension(".truth.csv"), reading.pageHeight);
    const Match match = matchToTruth(truth, reading);
    EXPECT_EQ(match.unmatched, 0);
    EXPECT_EQ(match.strays, 0);
    EXPECT_EQ(reading.symbols.size(), truth.size());
    EXPECT_EQ(match.read, full.read);
  }
}

TEST_F(GeneratedPages, MixedPageInFallingLightReadsAsTheCleanPageButForThree) {
  const fs::path clean = draw({"--scaled", "1", (kPages / "mixed.tga").string()}, "mixed_100.tga");
  const auto truth = readTruth(fs::path(clean).replace_extension(".truth.csv"), 622);
  const Match full =
      matchToTruth(truth, readPage(dir_->path / "clean", network(), clean, [](auto&) {}));
  const fs::path lit = draw({"--light", (kPages / "mixed.tga").string()}, "mixed_light.tga");
  const Reading reading = readPage(dir_->path / "light", network(), lit, [](glyphcut::RunState& s) {
    s.scaleMode = glyphcut::ScaleMode::automatic;
    s.thresholdMode = glyphcut::ThresholdMode::local;
  });
  ASSERT_EQ(reading.exitCode, 0);
  const Match match = matchToTruth(truth, reading);
  EXPECT_EQ(match.unmatched, 0);
  EXPECT_EQ(match.strays, 0);
  int differing = 0;
  for (std::size_t t = 0; t < truth.size(); ++t) differing += match.read[t] != full.read[t];
  std::cout << "falling light: " << reading.symbols.size() << " symbols, " << differing
            << " digits read otherwise than on the clean page\n";
  EXPECT_LE(differing, 3);
}

TEST_F(GeneratedPages, TouchingPairsAreCutIntoDigitsWithSplit) {
  const fs::path package = pagegen::mnistPackageDir();
  if (!pagegen::mnistPackageFound(package)) GTEST_SKIP() << pagegen::mnistPackageMissing(package);
  const fs::path page = draw({"--touching", package.string()}, "touching.tga");
  const auto correctOf = [&](const Reading& reading) {
    const auto truth =
        readTruth(fs::path(page).replace_extension(".truth.csv"), reading.pageHeight);
    const Match match = matchToTruth(truth, reading);
    int correct = 0;
    for (std::size_t t = 0; t < truth.size(); ++t) correct += match.read[t] == truth[t].digit;
    std::cout << reading.symbols.size() << " symbols, " << match.unmatched
              << " digits without exactly one, " << correct << " read right\n";
    return correct;
  };
  const int whole = correctOf(readPage(dir_->path / "whole", network(), page, [](auto&) {}));
  const int split = correctOf(readPage(dir_->path / "split", network(), page,
                                       [](glyphcut::RunState& s) { s.splitTouching = true; }));
  std::cout << "touching pairs: " << whole << " of 100 digits read right as they are, " << split
            << " with the cut\n";
  EXPECT_LE(whole, 50);
  EXPECT_GE(split, 85);
}

}  // namespace
