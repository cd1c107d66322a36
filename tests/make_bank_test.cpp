// The bank tool, tools/make_bank.sh, on small generated pages: the bank it lays
// out from what glyphcut cuts, and the user mistakes it refuses without
// writing anything.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "image.h"
#include "make_bank_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using banktool::digitPages;
using banktool::expectSameFiles;
using banktool::fileNames;
using banktool::kMakeBank;
using banktool::runMakeBank;
using testsupport::readBytes;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeText;

constexpr int kSpacing = 60;  // pixels between the left edges of neighbouring symbols

void paintBlack(Image& page, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) imageSetGray(page, x, y, 0.0f);
  }
}

// The i-th symbol of a page, its box's corner at (x0, y0): a 24 x 32 frame with
// a bar across it at a height of its own, so that no two samples are alike.
void drawSymbol(Image& page, int i, int x0, int y0) {
  constexpr int w = 24, h = 32, stroke = 4;
  paintBlack(page, x0, y0, x0 + w - 1, y0 + stroke - 1);
  paintBlack(page, x0, y0 + h - stroke, x0 + w - 1, y0 + h - 1);
  paintBlack(page, x0, y0, x0 + stroke - 1, y0 + h - 1);
  paintBlack(page, x0 + w - stroke, y0, x0 + w - 1, y0 + h - 1);
  const int bar = y0 + 7 + 3 * (i % 5);
  paintBlack(page, x0, bar, x0 + w - 1, bar + stroke - 1);
}

// A white page of `count` symbols in one row, left to right.
void writeSymbolPage(const fs::path& path, int count) {
  ImagePtr page = imageNew(40 + kSpacing * count, 100);
  for (std::uint8_t& byte : page->buf) byte = 255;
  for (int i = 0; i < count; ++i) drawSymbol(*page, i, 20 + kSpacing * i, 30);
  ASSERT_NE(tgaWrite(path.string(), *page), 0) << path;
}

// What glyphcut itself cuts from `page` with `digit` as the symbol name, run in
// a folder of its own: the folder of the samples.
fs::path cutDirectly(const fs::path& page, int digit, const fs::path& folder) {
  fs::create_directories(folder / "Teste");
  fs::copy_file(page, folder / "page.tga");
  const RunResult run =
      runProgram(GLYPHCUT_EXE, {"page.tga"}, std::to_string(digit) + "\n", folder);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  return folder / "Teste";
}

std::string sampleName(int digit, int n) {
  return std::to_string(digit) + "_" + std::to_string(n) + ".tga";
}

std::string testName(int digit) {
  return "Teste_" + std::to_string(digit) + ".tga";
}

// The bank of `samples` per digit that the tool should lay out from `pages`,
// taken from glyphcut's own samples.
void writeExpectedBank(const std::vector<fs::path>& pages, int samples, const fs::path& work,
                       const fs::path& bank) {
  fs::create_directories(bank);
  for (int d = 0; d <= 9; ++d) {
    const fs::path cut = cutDirectly(pages[d], d, work / ("cut_" + std::to_string(d)));
    for (int n = 1; n <= samples; ++n) {
      fs::copy_file(cut / sampleName(d, n), bank / sampleName(d, n));
    }
    fs::copy_file(cut / sampleName(d, samples + 1), bank / testName(d));
  }
}

TEST(MakeBank, LaysOutSamplesOneToNAndSampleNPlusOneAsTheTestImage) {
  TempDir tmp("bank_tool");
  // Names with spaces; digit 5's page gives more symbols than the bank uses.
  const std::vector<fs::path> pages = digitPages(tmp.path, "page of ", ".tga");
  for (int d = 0; d <= 9; ++d) writeSymbolPage(pages[d], d == 5 ? 5 : 3);
  const fs::path bank = tmp.path / "new folder" / "bank";

  const RunResult run = runMakeBank({"-n", "2"}, bank, pages, tmp.path);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  for (int d = 0; d <= 9; ++d) {
    const std::string report = "digit " + std::to_string(d) + ": " + pages[d].string() + ": " +
                               (d == 5 ? "5" : "3") + " symbols -> ";
    EXPECT_NE(run.out.find(report), std::string::npos) << report << "\n" << run.out;
  }

  const fs::path expected = tmp.path / "expected";
  writeExpectedBank(pages, 2, tmp.path, expected);
  // The samples differ, so that a bank laid out from the wrong ones shows.
  EXPECT_NE(readBytes(expected / "0_1.tga"), readBytes(expected / "0_2.tga"));
  EXPECT_NE(readBytes(expected / "0_2.tga"), readBytes(expected / "Teste_0.tga"));
  expectSameFiles(bank, expected);
}

TEST(MakeBank, WarnsAboutAPageThatGivesFarMoreSymbolsThanTheOthers) {
  TempDir tmp("bank_tool");
  // Twelve symbols where the other pages give four: pieces, most likely.
  const std::vector<fs::path> pages = digitPages(tmp.path, "digit_", ".tga");
  for (int d = 0; d <= 9; ++d) writeSymbolPage(pages[d], d == 7 ? 12 : 4);
  const RunResult run = runMakeBank({"-n", "2"}, tmp.path / "bank", pages, tmp.path);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "make_bank: warning: " + pages[7].string() +
                         " (digit 7) gave 12 symbols, far more than the median page's 4: are its "
                         "digits broken into pieces?\n");
}

TEST(MakeBank, ReplacesAnEarlierBankAndLeavesOtherFilesAlone) {
  TempDir tmp("bank_tool");
  const std::vector<fs::path> pages = digitPages(tmp.path, "digit_", ".tga");
  for (int d = 0; d <= 9; ++d) writeSymbolPage(pages[d], 3);
  const fs::path bank = tmp.path / "bank";
  fs::create_directories(bank);
  for (const char* name : {"0_1.tga", "3_3.tga", "9_12.tga", "Teste_4.tga", "0_0.tga"}) {
    writeText(bank / name, "an earlier bank");
  }
  writeText(bank / "notes.txt", "kept");

  const RunResult run = runMakeBank({"-n", "2"}, bank, pages, tmp.path);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("removed 2 samples"), std::string::npos) << run.out;

  const fs::path expected = tmp.path / "expected";
  writeExpectedBank(pages, 2, tmp.path, expected);
  // 0_0.tga is no sample name of a bank: it stays, as notes.txt does.
  writeText(expected / "notes.txt", "kept");
  writeText(expected / "0_0.tga", "an earlier bank");
  expectSameFiles(bank, expected);
}

// A mistake of the user, made on an otherwise good set of ten pages of three
// symbols each and an existing bank folder.
struct ToolSetup {
  fs::path dir;
  std::vector<fs::path> pages;
  fs::path bank;
};

struct Mistake {
  const char* name;
  std::function<std::vector<std::string>(ToolSetup&)> args;  // may also spoil the setup
  int exitCode;
  std::vector<std::string> errorParts;  // each in standard error
  std::string outPart{};                // in standard output, when not empty
};

std::vector<std::string> toolArgs(const std::vector<std::string>& options, const ToolSetup& s) {
  std::vector<std::string> args = options;
  args.push_back(GLYPHCUT_EXE);
  args.push_back(s.bank.string());
  for (const auto& page : s.pages) args.push_back(page.string());
  return args;
}

std::string inDir(const char* name) {
  return std::string("@/") + name;  // replaced by the setup's folder
}

std::string resolved(const std::string& text, const ToolSetup& s) {
  std::string out = text;
  for (std::size_t at = out.find("@/"); at != std::string::npos; at = out.find("@/", at)) {
    out.replace(at, 2, s.dir.string() + "/");
  }
  return out;
}

const Mistake kMistakes[] = {
    {.name = "no arguments",
     .args = [](ToolSetup&) { return std::vector<std::string>{}; },
     .exitCode = 2,
     .errorParts = {"usage: "}},
    {.name = "nine pages",
     .args =
         [](ToolSetup& s) {
           s.pages.pop_back();
           return toolArgs({}, s);
         },
     .exitCode = 2,
     .errorParts = {"got 11 arguments", "usage: "}},
    {.name = "-n without a number",
     .args =
         [](ToolSetup& s) {
           return toolArgs({"-n", "two"}, s);
         },
     .exitCode = 2,
     .errorParts = {"-n takes a whole number of samples from 1 to 999999, not 'two'"}},
    {.name = "-n zero",
     .args =
         [](ToolSetup& s) {
           return toolArgs({"-n", "0"}, s);
         },
     .exitCode = 2,
     .errorParts = {"not '0'"}},
    {.name = "-n with nothing after it",
     .args = [](ToolSetup&) { return std::vector<std::string>{"-n"}; },
     .exitCode = 2,
     .errorParts = {"-n needs a value"}},
    {.name = "an unknown option",
     .args = [](ToolSetup& s) { return toolArgs({"-x"}, s); },
     .exitCode = 2,
     .errorParts = {"unknown option -x"}},
    {.name = "glyphcut missing",
     .args =
         [](ToolSetup& s) {
           auto args = toolArgs({"-n", "2"}, s);
           args[2] = (s.dir / "no_glyphcut").string();
           return args;
         },
     .exitCode = 1,
     .errorParts = {"glyphcut program '" + inDir("no_glyphcut") + "' not found or not executable"}},
    {.name = "the bank folder is a file",
     .args =
         [](ToolSetup& s) {
           s.bank = s.dir / "digit_0.tga";
           return toolArgs({"-n", "2"}, s);
         },
     .exitCode = 1,
     .errorParts = {"bank folder " + inDir("digit_0.tga") + " is not a folder"}},
    {.name = "a missing page",
     .args =
         [](ToolSetup& s) {
           s.pages[4] = s.dir / "no page.tga";
           return toolArgs({"-n", "2"}, s);
         },
     .exitCode = 1,
     .errorParts = {"page for digit 4 not found or not a readable file: " + inDir("no page.tga"),
                    "nothing written to " + inDir("bank")}},
    {.name = "a page with too few symbols",
     .args =
         [](ToolSetup& s) {
           writeSymbolPage(s.pages[7], 2);
           return toolArgs({"-n", "2"}, s);
         },
     .exitCode = 1,
     .errorParts = {"refused " + inDir("digit_7.tga") +
                        " (digit 7): 2 symbols, a bank of 2 needs 3",
                    "nothing written to " + inDir("bank")},
     .outPart = "digit 7: " + inDir("digit_7.tga") + ": 2 symbols, fewer than the 3 needed"},
    {.name = "pages too short for the default of 20 samples",
     .args = [](ToolSetup& s) { return toolArgs({}, s); },
     .exitCode = 1,
     .errorParts = {"refused " + inDir("digit_0.tga") +
                        " (digit 0): 3 symbols, a bank of 20 needs 21",
                    "refused " + inDir("digit_9.tga") +
                        " (digit 9): 3 symbols, a bank of 20 needs 21"}},
    {.name = "a page that is no image",
     .args =
         [](ToolSetup& s) {
           writeText(s.pages[3], "not an image\n");
           return toolArgs({"-n", "2"}, s);
         },
     .exitCode = 1,
     .errorParts = {"refused " + inDir("digit_3.tga") + " (digit 3): glyphcut failed"},
     .outPart = "digit 3: " + inDir("digit_3.tga") + ": glyphcut failed"},
};

void PrintTo(const Mistake& mistake, std::ostream* os) {
  *os << mistake.name;
}

class MakeBankMistake : public testing::TestWithParam<Mistake> {};

TEST_P(MakeBankMistake, IsRefusedWithItsMessageAndNothingWritten) {
  const Mistake& mistake = GetParam();
  TempDir tmp("bank_tool");
  ToolSetup setup{tmp.path, digitPages(tmp.path, "digit_", ".tga"), tmp.path / "bank"};
  for (const auto& page : setup.pages) writeSymbolPage(page, 3);
  fs::create_directories(setup.bank);
  writeText(setup.bank / "0_1.tga", "an earlier bank");
  const fs::path scratch = tmp.path / "scratch";
  fs::create_directories(scratch);
  const std::vector<std::string> args = mistake.args(setup);
  const badinput::Tree before = badinput::snapshot(tmp.path);

  const RunResult run =
      runProgram(kMakeBank.string(), args, "", tmp.path, {{"TMPDIR", scratch.string()}});
  EXPECT_EQ(run.exitCode, mistake.exitCode) << run.out << run.err;
  for (const auto& part : mistake.errorParts) {
    EXPECT_NE(run.err.find(resolved(part, setup)), std::string::npos)
        << resolved(part, setup) << "\nstderr:\n"
        << run.err;
  }
  if (!mistake.outPart.empty()) {
    EXPECT_NE(run.out.find(resolved(mistake.outPart, setup)), std::string::npos) << run.out;
  }
  // Not a file changed, added or left behind in the scratch folder.
  badinput::expectOnlyWritten(before, badinput::snapshot(tmp.path), {});
}

INSTANTIATE_TEST_SUITE_P(Table, MakeBankMistake, testing::ValuesIn(kMistakes),
                         [](const testing::TestParamInfo<Mistake>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST(MakeBank, HelpGoesToStandardOutput) {
  TempDir tmp("bank_tool");
  const RunResult run = runProgram(kMakeBank.string(), {"-h"}, "", tmp.path);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("usage: ", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fileNames(tmp.path).empty());
}

}  // namespace
