// The README's steps for a user's own pages, run as they stand: the block of
// shell commands between its markers is taken from README.md and run in a
// fresh folder that holds, as the steps assume, the built programs under
// build/, the tools under tools/ and the user's scans under scans/ (here PNG
// copies of the bundled digit pages and of the mixed page). The run must end
// with every file the README says it writes and a network that reads the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mixed_page_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;

const fs::path kSource = SOURCE_DIR;
constexpr const char* kBegin = "<!-- own-pages-steps -->\n```sh\n";
constexpr const char* kEnd = "```\n<!-- end-own-pages-steps -->";

// The scans the steps name, page d of the digit d, and the page they read.
const std::vector<std::string> kDigitPages = {"zeros", "ones",  "twos",   "threes", "fours",
                                              "fives", "sixes", "sevens", "eights", "nines"};
constexpr int kBankSamples = 20;
constexpr int kMixedSymbols = 100;
constexpr int kMinimumCorrect = 70;

// The shell commands of the README's own-pages block.
std::string ownPagesSteps() {
  const std::string readme = readText(kSource / "README.md");
  const std::size_t begin = readme.find(kBegin);
  if (begin == std::string::npos) return "";
  const std::size_t from = begin + std::string(kBegin).size();
  const std::size_t end = readme.find(kEnd, from);
  return end == std::string::npos ? "" : readme.substr(from, end - from);
}

// A PNG copy of a bundled TGA page, made with the repository's own tool.
void writePngCopy(const fs::path& tga, const fs::path& png) {
  const RunResult made =
      runProgram("/bin/sh",
                 {"-c", "exec python3 \"$0\" \"$1\" \"$2\"",
                  (kSource / "tools" / "tga_to_png.py").string(), tga.string(), png.string()},
                 "", png.parent_path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

TEST(ReadmeOwnPages, TheStepsAsWrittenMakeABankANetworkAndAReading) {
  const std::string steps = ownPagesSteps();
  ASSERT_FALSE(steps.empty()) << "README.md has no own-pages block between its markers";

  TempDir root("own_pages");
  const fs::path buildDir = fs::path(GLYPHCUT_EXE).parent_path().parent_path();
  fs::create_directory_symlink(buildDir, root.path / "build");
  fs::create_directory_symlink(kSource / "tools", root.path / "tools");
  fs::create_directory(root.path / "scans");
  const fs::path pages = kSource / "data" / "pages";
  for (int d = 0; d <= 9; ++d) {
    writePngCopy(pages / ("digit_" + std::to_string(d) + ".tga"),
                 root.path / "scans" / (kDigitPages[d] + ".png"));
  }
  writePngCopy(pages / "mixed.tga", root.path / "scans" / "page.png");

  // Nothing on standard input: glyphcut takes the symbol name from -n.
  const RunResult run = runProgram("/bin/bash", {"-e", "-c", steps}, "", root.path);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  // Step 1: the bank.
  for (int d = 0; d <= 9; ++d) {
    for (int n = 1; n <= kBankSamples; ++n) {
      const fs::path sample =
          root.path / "mine" / "bank" / (std::to_string(d) + "_" + std::to_string(n) + ".tga");
      EXPECT_TRUE(fs::is_regular_file(sample)) << sample;
    }
    EXPECT_TRUE(
        fs::is_regular_file(root.path / "mine" / "bank" / ("Teste_" + std::to_string(d) + ".tga")));
  }
  // Step 2: the network and the training transcript.
  for (const char* file : {"Rede01.nnt", "Rede01.bin", "training.log"})
    EXPECT_TRUE(fs::is_regular_file(root.path / "mine" / "net" / file)) << file;
  EXPECT_NE(readText(root.path / "mine" / "net" / "training.log").find("Total Gravados 124722"),
            std::string::npos);
  // Step 3: the samples, the result image, and a reading of the page.
  const fs::path sampleDir = root.path / "scans" / "Teste";
  for (int n = 1; n <= kMixedSymbols; ++n) {
    const fs::path sample = sampleDir / ("mine_" + std::to_string(n) + ".tga");
    EXPECT_TRUE(fs::is_regular_file(sample)) << sample;
  }
  EXPECT_TRUE(fs::is_regular_file(sampleDir / "Saida Rastreamento.tga"));
  const std::map<int, int> digits = mixedpage::recognisedDigits(run.out);
  ASSERT_EQ(digits.size(), static_cast<std::size_t>(kMixedSymbols)) << run.out;
  const int correct = mixedpage::correctByNumber(digits);
  EXPECT_GE(correct, kMinimumCorrect) << "of " << kMixedSymbols;
}

}  // namespace
