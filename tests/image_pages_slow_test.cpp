// The bundled demo pages as users have them: PNG copies read exactly as the
// TGA pages (the same transcript, samples and result image, byte for byte),
// and a JPEG copy of the mixed page at quality 95 reads the digits of the TGA
// page but for at most two, with a network trained as `make demo` trains it.
// Skipped without Pillow, which makes the copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "glyphcut_test_support.h"
#include "mixed_page_support.h"
#include "pillow_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;

const fs::path kPages = fs::path(SOURCE_DIR) / "data" / "pages";
const fs::path kBank = fs::path(SOURCE_DIR) / "data" / "BancoDeImagens";
constexpr const char* kSeed = "20261218";  // the demo's seed

// Everything a run leaves: what it printed (times masked) and every file of
// its sample folder.
struct Outcome {
  int exitCode = -1;
  std::string transcript;
  std::map<std::string, std::vector<std::uint8_t>> samples;
};

// Runs glyphcut on `page` in a folder of its own beside the trained network.
Outcome cut(const fs::path& folder, const fs::path& network, const fs::path& page,
            const std::string& symbolName) {
  fs::create_directories(folder / "Teste");
  for (const char* file : {"Rede01.nnt", "Rede01.bin"})
    fs::copy_file(network / file, folder / file, fs::copy_options::overwrite_existing);
  fs::copy_file(page, folder / page.filename(), fs::copy_options::overwrite_existing);
  const RunResult run =
      runProgram(GLYPHCUT_EXE, {page.filename().string()}, symbolName + "\n", folder);
  Outcome outcome{run.exitCode, glyphtest::withoutTime(run.out), {}};
  for (const auto& entry : fs::directory_iterator(folder / "Teste"))
    outcome.samples[entry.path().filename().string()] = readBytes(entry.path());
  return outcome;
}

using mixedpage::correctByNumber;
using mixedpage::recognisedDigits;

// How many of the digits read from one page are missing from those read from
// another, whatever their order: symbols are numbered in the order their first
// ink pixel is met column by column, and JPEG's ringing can move a digit's
// left edge by a column past a neighbour's, which renumbers both.
int digitsNotReadAgain(const std::map<int, int>& first, const std::map<int, int>& second) {
  std::map<int, int> left;  // digit -> count
  for (const auto& [number, digit] : first) ++left[digit];
  for (const auto& [number, digit] : second)
    if (left[digit] > 0) --left[digit];
  int missing = 0;
  for (const auto& [digit, count] : left) missing += count;
  return missing;
}

TEST(DemoPagesInOtherFormats, PngCopiesReadExactlyAsTheTgaPagesAndJpegWithinTwoDigits) {
  const std::string python = pillow::python();
  if (python.empty()) GTEST_SKIP() << "no Python with Pillow to make the copies";
  TempDir tmp("demo_formats");
  const fs::path network = tmp.path / "train";
  fs::create_directories(network);
  const RunResult training =
      runProgram(NETDRILL_EXE, {}, "", network,
                 {{"NETDRILL_SEED", kSeed}, {"NETDRILL_BANK_DIR", kBank.string()}});
  ASSERT_EQ(training.exitCode, 0) << training.err;

  // The digit pages as a scanner gives them (8-bit gray PNG), the mixed page
  // as RGB PNG and as JPEG at quality 95.
  const fs::path copies = tmp.path / "copies";
  fs::create_directories(copies);
  const auto convert =
      runProgram(python,
                 {"-c",
                  "import sys, glob, os\n"
                  "from PIL import Image\n"
                  "src, dst = sys.argv[1], sys.argv[2]\n"
                  "for path in glob.glob(src + '/digit_*.tga'):\n"
                  "    name = os.path.basename(path)[:-4]\n"
                  "    Image.open(path).convert('L').save(dst + '/' + name + '.png')\n"
                  "mixed = Image.open(src + '/mixed.tga').convert('RGB')\n"
                  "mixed.save(dst + '/mixed.png')\n"
                  "mixed.save(dst + '/mixed.jpg', quality=95)\n",
                  kPages.string(), copies.string()},
                 "", tmp.path);
  ASSERT_EQ(convert.exitCode, 0) << convert.err;

  std::vector<std::pair<std::string, std::string>> pages = {{"mixed", "demo"}};
  for (int d = 0; d <= 9; ++d) pages.push_back({"digit_" + std::to_string(d), std::to_string(d)});
  for (const auto& [page, symbolName] : pages) {
    SCOPED_TRACE(page);
    const Outcome fromTga =
        cut(tmp.path / (page + "_tga"), network, kPages / (page + ".tga"), symbolName);
    const Outcome fromPng =
        cut(tmp.path / (page + "_png"), network, copies / (page + ".png"), symbolName);
    ASSERT_EQ(fromTga.exitCode, 0) << fromTga.transcript;
    EXPECT_EQ(fromPng.exitCode, 0);
    EXPECT_EQ(fromPng.transcript, fromTga.transcript);
    EXPECT_GT(fromTga.samples.size(), 10u);
    EXPECT_TRUE(fromPng.samples == fromTga.samples) << "samples or result image differ";
  }

  const Outcome mixedTga = cut(tmp.path / "mixed_tga", network, kPages / "mixed.tga", "demo");
  const Outcome mixedJpeg = cut(tmp.path / "mixed_jpg", network, copies / "mixed.jpg", "demo");
  ASSERT_EQ(mixedJpeg.exitCode, 0) << mixedJpeg.transcript;
  const std::map<int, int> tgaDigits = recognisedDigits(mixedTga.transcript);
  const std::map<int, int> jpegDigits = recognisedDigits(mixedJpeg.transcript);
  RecordProperty("correct_from_tga", correctByNumber(tgaDigits));
  RecordProperty("correct_from_jpeg", correctByNumber(jpegDigits));
  EXPECT_EQ(jpegDigits.size(), tgaDigits.size());
  EXPECT_LE(digitsNotReadAgain(tgaDigits, jpegDigits), 2);
}

}  // namespace
