// The whole netdrill run, 200000 training steps, on a small generated bank of
// seven-segment digits: its console output, its repeatability with a fixed
// seed, the saved network files and what the saved network has learnt.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bank.h"
#include "drill.h"
#include "netdrill_test_bank.h"
#include "neuralnet.h"
#include "test_support.h"
#include "training.h"

namespace {

using testsupport::captureStdout;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr const char* kSeed = "20240611";

struct Segment {
  int x0, y0, x1, y1;  // inclusive, in a 10 x 16 digit box at (5, 2)
};

// Segments a, b, c, d, e, f, g of a seven-segment digit.
constexpr Segment kSegments[7] = {
    {5, 2, 14, 3}, {13, 2, 14, 10}, {13, 9, 14, 17}, {5, 16, 14, 17},
    {5, 9, 6, 17}, {5, 2, 6, 10},   {5, 9, 14, 10},
};
constexpr const char* kDigitSegments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                            "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};

// Training sample n is shifted by up to one pixel and inked in a gray of its
// own; the test image is unshifted and lighter (tripled darkness reaches 1).
void paintDigit(int symbol, int sample, const std::string&, ImagePtr& image) {
  const int dx = sample == 0 ? 0 : sample % 3 - 1;
  const int dy = sample == 0 ? 0 : (sample / 3) % 3 - 1;
  const auto ink = static_cast<std::uint8_t>(sample == 0 ? 120 : 3 * sample);
  for (const char* seg = kDigitSegments[symbol]; *seg; ++seg) {
    const Segment& s = kSegments[*seg - 'a'];
    for (int x = s.x0; x <= s.x1; ++x)
      for (int y = s.y0; y <= s.y1; ++y) drilltest::setPixel(*image, x + dx, y + dy, ink, ink, ink);
  }
}

std::string heading(int step) {
  return "\n\nNumero de treinamentos " + std::to_string(step) + "/200000\n";
}

const std::string kSaveTail = "\n1\n0 Total Gravados 124722";

const std::string kDescriptor =
    "Number of layers: 3\n\n"
    "Neurons on layer 0: 400\n"
    "Neurons on layer 1: 300\n"
    "Neurons on layer 2: 10\n"
    "Binary file that contains the weights: Rede01.bin\n";

// The reports of a run's output after its path lines: 151 headings in order,
// ten well-formed test lines under each. Returns the summary indices of the
// last report, and the first report's text in `firstReport`.
std::vector<int> checkReports(const std::string& reports, std::string& firstReport) {
  const std::regex line(
      R"((\(\d,\d\.\d{6}\),){10}imagem: (\d), indice: (\d), valor: \d\.\d{6} Resto: \d+\.\d{6})");
  std::vector<int> lastIndices;
  std::size_t pos = 0;
  for (int r = 0; r < 151; ++r) {
    const std::string head = heading(r * 1333);
    EXPECT_EQ(reports.compare(pos, head.size(), head), 0) << "report " << r;
    if (reports.compare(pos, head.size(), head) != 0) return {};
    pos += head.size();
    lastIndices.clear();
    for (int t = 0; t < 10; ++t) {
      const std::size_t end = reports.find('\n', pos);
      if (end == std::string::npos) {
        ADD_FAILURE() << "report " << r << " cut short";
        return {};
      }
      std::smatch match;
      const std::string text = reports.substr(pos, end - pos);
      EXPECT_TRUE(std::regex_match(text, match, line)) << "report " << r << ": " << text;
      if (match.empty()) return {};
      EXPECT_EQ(std::stoi(match[2]), t) << "report " << r;
      lastIndices.push_back(std::stoi(match[3]));
      pos = end + 1;
    }
    if (r == 0) firstReport = reports.substr(0, pos);
  }
  EXPECT_EQ(reports.substr(pos), kSaveTail);
  return lastIndices;
}

// What the program must print before its first training step, computed here
// with the same seed: the seed reaches the generator before anything is drawn.
std::string firstReportInProcess(const std::string& bank, std::uint32_t seed) {
  netdrill::DrillRun run;
  randSeed(seed);
  captureStdout([&] { EXPECT_TRUE(netdrill::loadTrainingSet(run, bank)); });
  netdrill::createNetwork(run);
  return captureStdout([&] { netdrill::printTestReport(run, 0, 200000); });
}

class NetdrillRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    bank_ = std::make_unique<TempDir>("drill_bank");
    drilltest::writeBank(bank_->path.string(), paintDigit);
  }
  static void TearDownTestSuite() { bank_.reset(); }
  static RunResult run(const TempDir& work) {
    return runProgram(NETDRILL_EXE, {}, "", work.path,
                      {{"NETDRILL_BANK_DIR", bank_->path.string()}, {"NETDRILL_SEED", kSeed}});
  }
  static std::unique_ptr<TempDir> bank_;
};
std::unique_ptr<TempDir> NetdrillRun::bank_;

TEST_F(NetdrillRun, TrainsReportsAndSavesRepeatably) {
  TempDir first("drill_work"), second("drill_work");
  const RunResult a = run(first);
  const RunResult b = run(second);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_EQ(a.err, "");

  // Same seed, same run: every byte of the output and of both files.
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(readBytes(first / "Rede01.bin"), readBytes(second / "Rede01.bin"));

  const std::string bank = bank_->path.string();
  const std::string paths = drilltest::pathLines(bank);
  ASSERT_EQ(a.out.compare(0, paths.size(), paths), 0);
  std::string firstReport;
  const std::vector<int> lastIndices = checkReports(a.out.substr(paths.size()), firstReport);
  EXPECT_EQ(firstReport, firstReportInProcess(bank, 20240611u));
  EXPECT_NE(firstReport, firstReportInProcess(bank, 20240612u));
  // After training every test digit is the strongest output of its own symbol.
  EXPECT_EQ(lastIndices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  EXPECT_EQ(readText(first / "Rede01.nnt"), kDescriptor);
  ASSERT_EQ(std::filesystem::file_size(first / "Rede01.bin"), 498888u);
  NetPtr loaded;
  std::string echo =
      captureStdout([&] { EXPECT_EQ(netLoad((first / "Rede01").c_str(), loaded), kNetOk); });
  EXPECT_EQ(echo, "Neurons on layer 0: 400\nNeurons on layer 1: 300\nNeurons on layer 2: 10\n");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->layers, 3);
  EXPECT_EQ(loaded->sizes[0], 400);
  EXPECT_EQ(loaded->sizes[1], 300);
  EXPECT_EQ(loaded->sizes[2], 10);
  // The loaded network holds exactly what was saved.
  captureStdout([&] { EXPECT_EQ(netSave((first / "again").c_str(), loaded.get()), kNetOk); });
  EXPECT_EQ(readBytes(first / "again.bin"), readBytes(first / "Rede01.bin"));

  netdrill::DrillRun check;
  captureStdout([&] { ASSERT_TRUE(netdrill::loadTrainingSet(check, bank)); });
  for (int t = 0; t < 10; ++t) {
    netEvaluate(loaded.get(), 400, netdrill::vectorAt(check, t, netdrill::testVector(check)));
    const std::vector<float>& out = loaded->outputs[2];
    EXPECT_EQ(std::max_element(out.begin(), out.begin() + 10) - out.begin(), t) << "digit " << t;
  }
}

TEST_F(NetdrillRun, FailedSaveIsReportedWithNonZeroExit) {
  TempDir work("drill_work");
  std::filesystem::create_directory(work / "Rede01.bin");
  const RunResult result = run(work);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.signal, 0);
  // The reports on standard output, which ends with the last one; the
  // failure on standard error.
  EXPECT_EQ(result.err, "Erro ao gravar a rede Rede01 (Rede01.nnt, Rede01.bin): codigo -3\n");
  const std::string paths = drilltest::pathLines(bank_->path.string());
  EXPECT_EQ(result.out.compare(0, paths.size(), paths), 0);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 200 + 151 * 13);
  EXPECT_EQ(result.out.back(), '\n');
  EXPECT_EQ(result.out.find("Total Gravados"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(work / "Rede01.bin"));
}

// FNV-1a, 64 bits: a fingerprint of an output too long to keep in the test.
std::uint64_t fingerprint(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// A seeded run on the bundled bank, with no setting and with the sample and
// step counts written out at their defaults, prints and saves what netdrill
// printed and saved before those settings existed: the same path lines, the
// same 283668 bytes of reports and save lines, the same weights file.
TEST(NetdrillDefaults, BundledBankRunIsUnchangedByteForByte) {
  const std::string bank = std::string(SOURCE_DIR) + "/data/BancoDeImagens";
  const std::map<std::string, std::string> unset = {{"NETDRILL_BANK_DIR", bank},
                                                    {"NETDRILL_SEED", "20261218"}};
  std::map<std::string, std::string> writtenOut = unset;
  writtenOut["NETDRILL_SAMPLES"] = "20";
  writtenOut["NETDRILL_STEPS"] = "200000";
  for (const auto& env : {unset, writtenOut}) {
    SCOPED_TRACE(env.size() == unset.size() ? "settings unset" : "settings at their defaults");
    TempDir work("drill_work");
    const RunResult result = runProgram(NETDRILL_EXE, {}, "", work.path, env);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string paths = drilltest::pathLines(bank);
    ASSERT_EQ(result.out.compare(0, paths.size(), paths), 0);
    const std::string rest = result.out.substr(paths.size());
    EXPECT_EQ(rest.size(), 283668u);
    EXPECT_EQ(fingerprint(rest), 0x5c35fb3c75ee254bu);
    EXPECT_EQ(readText(work / "Rede01.nnt"), kDescriptor);
    const std::vector<std::uint8_t> weights = readBytes(work / "Rede01.bin");
    EXPECT_EQ(weights.size(), 498888u);
    EXPECT_EQ(fingerprint(
                  std::string_view(reinterpret_cast<const char*>(weights.data()), weights.size())),
              0xa889f83ebdd810ecu);
  }
}

// A seven-segment digit of w x h pixels with strokes `stroke` wide, its box's
// corner at (x0, y0) of a page. The one has a foot so that its box is large
// enough to count as a symbol.
void drawPageDigit(Image& page, int digit, int x0, int y0, int w, int h, int stroke) {
  const int midTop = y0 + h / 2 - stroke / 2, midBottom = midTop + stroke - 1;
  const int right = x0 + w - stroke, bottom = y0 + h - stroke;
  const Segment segments[7] = {
      {x0, y0, x0 + w - 1, y0 + stroke - 1},      // a
      {right, y0, x0 + w - 1, midBottom},         // b
      {right, midTop, x0 + w - 1, y0 + h - 1},    // c
      {x0, bottom, x0 + w - 1, y0 + h - 1},       // d
      {x0, midTop, x0 + stroke - 1, y0 + h - 1},  // e
      {x0, y0, x0 + stroke - 1, midBottom},       // f
      {x0, midTop, x0 + w - 1, midBottom},        // g
  };
  const char* lit = digit == 1 ? "bcd" : kDigitSegments[digit];
  for (const char* seg = lit; *seg; ++seg) {
    const Segment& s = segments[*seg - 'a'];
    for (int x = s.x0; x <= s.x1; ++x)
      for (int y = s.y0; y <= s.y1; ++y) drilltest::setPixel(page, x, y, 0, 0, 0);
  }
}

struct DigitShape {
  int w, h, stroke;
};

// The shape of the i-th copy of a digit on a training page.
DigitShape trainingShape(int i) {
  return {22 + (i % 4) * 3, 34 + (i % 5) * 2, 4 + i % 3};
}

// A page of one row of digits, 60 pixels apart, left to right.
void writePage(const std::string& path, const std::vector<int>& digits,
               const std::vector<DigitShape>& shapes) {
  ImagePtr page = drilltest::grayImage(40 + 60 * static_cast<int>(digits.size()), 100, 255);
  for (std::size_t i = 0; i < digits.size(); ++i)
    drawPageDigit(*page, digits[i], 20 + 60 * static_cast<int>(i), 30, shapes[i].w, shapes[i].h,
                  shapes[i].stroke);
  tgaWrite(path, *page);
}

RunResult runGlyphcut(const TempDir& folder, const std::string& symbolName) {
  return runProgram(GLYPHCUT_EXE, {folder / "page.tga"}, symbolName + "\n", folder.path);
}

// The digits that glyphcut printed, in the order of its answer lines.
std::vector<int> recognisedDigits(const std::string& out) {
  const std::regex answer(R"(Simbolo:(\d+)  Numero: (\d+)\n\n)");
  std::vector<int> digits;
  for (std::sregex_iterator it(out.begin(), out.end(), answer), end; it != end; ++it) {
    EXPECT_EQ(std::stoi((*it)[2]), static_cast<int>(digits.size()) + 1);
    digits.push_back(std::stoi((*it)[1]));
  }
  return digits;
}

TEST(NetdrillPipeline, BankCutByGlyphcutTrainsTheNetworkThatGlyphcutThenUses) {
  // Ten pages of 21 copies of one digit each: glyphcut, with the digit as the
  // symbol name and no network yet, cuts them into the samples 1 .. 21.
  TempDir bank("drill_bank");
  for (int s = 0; s < 10; ++s) {
    TempDir page("drill_page");
    std::filesystem::create_directory(page / "Teste");
    std::vector<DigitShape> shapes;
    for (int i = 0; i < 21; ++i) shapes.push_back(trainingShape(i));
    writePage(page / "page.tga", std::vector<int>(21, s), shapes);
    const RunResult cut = runGlyphcut(page, std::to_string(s));
    ASSERT_EQ(cut.exitCode, 0) << cut.out;
    for (int n = 1; n <= 20; ++n)
      std::filesystem::copy_file(page / ("Teste/" + drilltest::trainingName(s, n)),
                                 bank / drilltest::trainingName(s, n));
    std::filesystem::copy_file(page / ("Teste/" + drilltest::trainingName(s, 21)),
                               bank / drilltest::testName(s));
    ASSERT_FALSE(std::filesystem::exists(page / ("Teste/" + drilltest::trainingName(s, 22))));
  }

  TempDir work("drill_work");
  const RunResult trained =
      runProgram(NETDRILL_EXE, {}, "", work.path,
                 {{"NETDRILL_BANK_DIR", bank.path.string()}, {"NETDRILL_SEED", kSeed}});
  ASSERT_EQ(trained.exitCode, 0) << trained.err;

  // A mixed page in shapes that no training page had, read with the network.
  TempDir mixed("drill_mixed");
  std::filesystem::create_directory(mixed / "Teste");
  const std::vector<int> truth = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 0, 8};
  std::vector<DigitShape> shapes;
  for (std::size_t i = 0; i < truth.size(); ++i)
    shapes.push_back({23 + static_cast<int>(i % 3) * 4, 35 + static_cast<int>(i % 4) * 2,
                      5 + static_cast<int>(i % 2)});
  writePage(mixed / "page.tga", truth, shapes);
  std::filesystem::copy_file(work / "Rede01.nnt", mixed / "Rede01.nnt");
  std::filesystem::copy_file(work / "Rede01.bin", mixed / "Rede01.bin");
  const RunResult read = runGlyphcut(mixed, "x");
  ASSERT_EQ(read.exitCode, 0) << read.out;
  EXPECT_EQ(read.out.find("Aviso"), std::string::npos) << read.out;
  EXPECT_EQ(recognisedDigits(read.out), truth) << read.out;
}

}  // namespace
