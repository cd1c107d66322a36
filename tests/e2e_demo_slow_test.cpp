// The whole use on the bundled real digits, as `make demo` runs it: the image
// bank rebuilt from the digit pages by the bank tool, netdrill trained on the bank
// with a fixed seed, and the mixed page read back with the trained network.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "image.h"
#include "make_bank_support.h"
#include "mixed_page_support.h"
#include "page_generator_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;

// Checks the bundled demo data first and then the programs that use it. The pages are tested for
// their byte layout, the truth text for its digit counts, and pages and bank are each regenerated
// in a temporary folder and compared with the bundled files. The last test trains on the bundled
// bank, carries the two network files to a second folder, cuts the mixed page there and scores the
// printed digits against the truth by symbol number.
const fs::path kPages = fs::path(SOURCE_DIR) / "data" / "pages";
const fs::path kBank = fs::path(SOURCE_DIR) / "data" / "BancoDeImagens";
constexpr const char* kSeed = "20261218";
constexpr int kMixedSymbols = 100;
constexpr int kMinimumCorrect = 70;
constexpr std::uintmax_t kWeightsFileBytes = 498888;  // 400-300-10 weights and biases

// Copies `page` into `folder` beside an empty Teste/ folder and runs glyphcut on
// it there, typing `symbolName` at the prompt.
RunResult cutPage(const fs::path& folder, const fs::path& page, const std::string& symbolName) {
  // The program runs with this folder as its working directory, which is why the page is passed by
  // its bare file name and Teste is created here before the run.
  fs::create_directories(folder / "Teste");
  fs::copy_file(page, folder / page.filename(), fs::copy_options::overwrite_existing);
  return runProgram(GLYPHCUT_EXE, {page.filename().string()}, symbolName + "\n", folder);
}

// Number of sample files `<name>_<n>.tga` in a sample folder.
int countSamples(const fs::path& sampleDir, const std::string& name) {
  // The whole file name must match, so "demo_12.tga" counts for "demo" and "Saida
  // Rastreamento.tga" does not. The name goes into the pattern unescaped and must hold no regex
  // special characters.
  const std::regex pattern(name + "_[0-9]+\\.tga");
  int count = 0;
  for (const auto& entry : fs::directory_iterator(sampleDir)) {
    if (std::regex_match(entry.path().filename().string(), pattern)) ++count;
  }
  return count;
}

using mixedpage::recognisedDigits;

TEST(DemoData, PagesAreUncompressedGrayTgaFilesAsTheImageStoreWritesThem) {
  std::vector<std::string> pages{"mixed.tga"};
  for (int d = 0; d <= 9; ++d) pages.push_back("digit_" + std::to_string(d) + ".tga");
  for (const auto& name : pages) {
    SCOPED_TRACE(name);
    const auto bytes = readBytes(kPages / name);
    // Stops here on a short file, because the checks below read up to byte 17.
    ASSERT_GE(bytes.size(), 18u);
    const std::vector<std::uint8_t> fixedHeader{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12), fixedHeader);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(bytes[17], 0);
    const TgaHeader header = tgaParseHeader(bytes);
    const std::size_t width = header.imageWidth, height = header.imageHeight;
    EXPECT_GT(width, 100u);
    EXPECT_GT(height, 100u);
    // An exact size also keeps the pixel loop in bounds, since what follows the 18 header bytes is
    // then a whole number of 3-byte pixels. A 200 x 150 page takes 18 + 90000 = 90018 bytes.
    ASSERT_EQ(bytes.size(), 18 + width * height * 3);
    // Counted first and checked once, so a coloured page gives one failure instead of one per
    // pixel.
    std::size_t colouredPixels = 0;
    for (std::size_t at = 18; at < bytes.size(); at += 3) {
      if (bytes[at] != bytes[at + 1] || bytes[at + 1] != bytes[at + 2]) ++colouredPixels;
    }
    EXPECT_EQ(colouredPixels, 0u);
  }
}

TEST(DemoData, MixedPageTruthHoldsTenOfEveryDigit) {
  const auto truth = mixedpage::truth();
  EXPECT_EQ(readText(kPages / "mixed.txt").size(), 2u * kMixedSymbols);
  ASSERT_EQ(truth.size(), static_cast<std::size_t>(kMixedSymbols));
  std::map<int, int> perDigit;
  for (int digit : truth) ++perDigit[digit];
  // A digit that never occurs reads as 0 here, as the map's operator[] inserts it. Ten of each of
  // the ten digits add up to all 100 entries, leaving no room for other values.
  for (int d = 0; d <= 9; ++d) EXPECT_EQ(perDigit[d], 10) << "digit " << d;
}

TEST(DemoData, PagesRegeneratedFromTheMnistPackageEqualTheBundledOnesByteForByte) {
  const fs::path package = pagegen::mnistPackageDir();
  // Without the npm package there is nothing to draw from, so the test is skipped rather than
  // failed.
  if (!pagegen::mnistPackageFound(package)) GTEST_SKIP() << pagegen::mnistPackageMissing(package);
  TempDir tmp("demo_pages");
  const fs::path pageDir = tmp.path / "pages";
  fs::create_directories(pageDir);
  const RunResult drawing = pagegen::runPageGenerator({}, package, pageDir);
  ASSERT_EQ(drawing.exitCode, 0) << drawing.out << drawing.err;
  banktool::expectSameFiles(pageDir, kPages);
}

TEST(DemoBank, TheBankToolRebuildsTheBundledBankFromTheDigitPagesByteForByte) {
  TempDir tmp("demo_bank");
  const std::vector<fs::path> pages = banktool::digitPages(kPages, "digit_", ".tga");
  const RunResult run = banktool::runMakeBank({}, tmp.path / "bank", pages, tmp.path);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  for (int d = 0; d <= 9; ++d) {
    // The page at index d must be the one for digit d, and its report line must name that page
    // with exactly 30 symbols.
    const std::string report =
        "digit " + std::to_string(d) + ": " + pages[d].string() + ": 30 symbols -> ";
    EXPECT_NE(run.out.find(report), std::string::npos) << report << "\n" << run.out;
  }
  banktool::expectSameFiles(tmp.path / "bank", kBank);
}

TEST(DemoPipeline, TrainsOnTheBundledBankAndReadsTheMixedPage) {
  TempDir tmp("demo_run");
  const fs::path trainDir = tmp.path / "train";
  fs::create_directories(trainDir);
  // Seed and bank folder reach the trainer through the environment; the network files are then
  // looked for in its working directory.
  const RunResult training =
      runProgram(NETDRILL_EXE, {}, "", trainDir,
                 {{"NETDRILL_SEED", kSeed}, {"NETDRILL_BANK_DIR", kBank.string()}});
  ASSERT_EQ(training.exitCode, 0) << training.err;
  ASSERT_TRUE(fs::exists(trainDir / "Rede01.nnt"));
  ASSERT_EQ(fs::file_size(trainDir / "Rede01.bin"), kWeightsFileBytes);

  // Reading gets a fresh folder holding just the two network files, so the samples counted in
  // Teste below all come from this one run.
  const fs::path readDir = tmp.path / "read";
  fs::create_directories(readDir);
  for (const char* file : {"Rede01.nnt", "Rede01.bin"})
    fs::copy_file(trainDir / file, readDir / file);
  const RunResult reading = cutPage(readDir, kPages / "mixed.tga", "demo");
  ASSERT_EQ(reading.exitCode, 0) << reading.err;
  EXPECT_EQ(countSamples(readDir / "Teste", "demo"), kMixedSymbols);
  EXPECT_TRUE(fs::exists(readDir / "Teste" / "Saida Rastreamento.tga"));

  const auto recognised = recognisedDigits(reading.out);
  const auto truth = mixedpage::truth();
  ASSERT_EQ(truth.size(), static_cast<std::size_t>(kMixedSymbols));
  ASSERT_EQ(recognised.size(), static_cast<std::size_t>(kMixedSymbols)) << reading.out;
  // The map's keys are distinct and sorted, so 100 entries running from 1 to 100 leave no gap.
  // That keeps number - 1 within 0 to 99 when it indexes the truth below.
  ASSERT_EQ(recognised.begin()->first, 1);
  ASSERT_EQ(recognised.rbegin()->first, kMixedSymbols);
  int correct = 0;
  std::string wrong;
  for (const auto& [number, digit] : recognised) {
    const int want = truth[static_cast<std::size_t>(number - 1)];
    if (digit == want) {
      ++correct;
    } else {
      // Each miss is listed as symbol number, truth and reading: " #7:4->9" means symbol 7 is a 4
      // that was read as a 9.
      wrong +=
          " #" + std::to_string(number) + ":" + std::to_string(want) + "->" + std::to_string(digit);
    }
  }
  RecordProperty("correct_of_100", correct);
  std::cout << "mixed page: " << correct << " of " << kMixedSymbols
            << " digits recognised correctly; wrong (truth->read):" << wrong << "\n";
  // The score is a floor, not an exact value: 70 correct passes and 69 fails. The count and the
  // misses are printed before it, so they show in either case.
  EXPECT_GE(correct, kMinimumCorrect);
}

}  // namespace
