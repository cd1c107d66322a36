// A page's results: the boxes, lines and positions of the bundled pages held
// against the layout truth that the page generator wrote, the doubt of a
// reading, the lines of digits, and what a quiet run prints.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "image_file.h"
#include "cut_page_support.h"
#include "page_results.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using glyphcut::PageResults;
using glyphcut::ResultSymbol;
using glyphcut::RunState;
using glyphcut::SymbolReading;
using testsupport::captureStdout;
using testsupport::TempDir;
using cutpage::cutPage;

const fs::path kPages = fs::path(SOURCE_DIR) / "data" / "pages";

// One row of a page's X.truth.csv.
struct TruthRow {
  int line, position, digit, x, y, width, height;
};

std::vector<TruthRow> readTruth(const fs::path& file) {
  std::istringstream text(testsupport::readText(file));
  std::string row;
  std::getline(text, row);
  EXPECT_EQ(row, "line,position,digit,x,y,width,height");
  std::vector<TruthRow> rows;
  while (std::getline(text, row)) {
    TruthRow t{};
    char comma = 0;
    std::istringstream fields(row);
    fields >> t.line >> comma >> t.position >> comma >> t.digit >> comma >> t.x >> comma >> t.y >>
        comma >> t.width >> comma >> t.height;
    EXPECT_FALSE(fields.fail()) << row;
    rows.push_back(t);
  }
  return rows;
}

std::string describe(const TruthRow& t) {
  return "line " + std::to_string(t.line) + " position " + std::to_string(t.position) + " at (" +
         std::to_string(t.x) + "," + std::to_string(t.y) + ") " + std::to_string(t.width) + "x" +
         std::to_string(t.height);
}

std::string describe(const ResultSymbol& s) {
  return "line " + std::to_string(s.line) + " position " + std::to_string(s.position) + " at (" +
         std::to_string(s.x) + "," + std::to_string(s.y) + ") " + std::to_string(s.width) + "x" +
         std::to_string(s.height);
}

// The symbol is the digit the truth row names: the same line and position,
// and its box the digit's ink box. The growth may leave a speck of a digit's
// ink behind (a dot beside a stroke, an edge column), so the box lies within
// the ink box and covers at least half of it; it starts at the digit's
// leftmost ink, where the scan meets the digit.
bool agrees(const ResultSymbol& s, const TruthRow& t) {
  const bool inside = s.x >= t.x && s.y >= t.y && s.x + s.width <= t.x + t.width &&
                      s.y + s.height <= t.y + t.height;
  const bool mostOfIt = 2 * s.width * s.height >= t.width * t.height;
  return s.line == t.line && s.position == t.position && s.x == t.x && inside && mostOfIt;
}

TEST(GlyphcutPageResults, BoxesLinesAndPositionsOfTheBundledPagesAreTheirTruth) {
  std::vector<std::string> pages = {"mixed"};
  for (int d = 0; d <= 9; ++d) pages.push_back("digit_" + std::to_string(d));
  for (const std::string& name : pages) {
    SCOPED_TRACE(name);
    TempDir dir("truth");
    const RunState state = cutPage(kPages / (name + ".tga"), dir.path);
    const PageResults page = glyphcut::pageResults(state);
    const std::vector<TruthRow> truth = readTruth(kPages / (name + ".truth.csv"));
    ASSERT_EQ(page.symbols.size(), truth.size());
    int wrong = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      const TruthRow& t = truth[i];
      const ResultSymbol& s = page.symbols[i];
      if (!agrees(s, t) && ++wrong <= 5) ADD_FAILURE() << describe(s) << ", truth " << describe(t);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(page.lines.size(), static_cast<std::size_t>(truth.back().line));
    EXPECT_EQ(page.page, (kPages / (name + ".tga")).string());
    EXPECT_EQ(page.width, state.pageWidth);
    EXPECT_EQ(page.height, state.pageHeight);
  }
}

TEST(GlyphcutPageResults, DoubtfulRule) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    std::optional<SymbolReading> reading;
    bool doubtful;
  };
  const auto reading = [](float output, int second, float secondOutput) {
    return SymbolReading{
        .digit = 3, .output = output, .second = second, .secondOutput = secondOutput};
  };
  const std::vector<Case> cases = {
      {.name = "no reading", .reading = std::nullopt, .doubtful = true},
      {.name = "high and far ahead", .reading = reading(0.9f, 5, 0.1f), .doubtful = false},
      {.name = "at both limits", .reading = reading(0.5f, 5, 0.25f), .doubtful = false},
      {.name = "just below half", .reading = reading(0.4999f, 5, 0.0f), .doubtful = true},
      {.name = "second too close", .reading = reading(0.9f, 5, 0.6501f), .doubtful = true},
      {.name = "one output, high", .reading = reading(0.7f, -1, 0.0f), .doubtful = false},
      {.name = "output not a number", .reading = reading(nan, 5, 0.1f), .doubtful = true},
      {.name = "second not a number", .reading = reading(0.9f, 5, nan), .doubtful = true},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphcut::isDoubtful(c.reading), c.doubtful) << c.name;
}

// Records of boxes on a page 100 rows high: two lines, the lower one read
// left to right in the order the boxes are given; what the results make of them.
TEST(GlyphcutPageResults, RecordsBecomeRowsInReadingOrderWithDisplayBoxes) {
  RunState state;
  state.inputPath = "scan.tga";
  state.pageWidth = 200;
  state.pageHeight = 100;
  const auto record = [](int number, glyphcut::SymbolBox box, std::optional<SymbolReading> r) {
    glyphcut::SymbolRecord rec;
    rec.number = number;
    rec.box = box;
    rec.samplePath = "Teste/x_" + std::to_string(number) + ".tga";
    rec.reading = r;
    return rec;
  };
  const SymbolReading sure{.digit = 7, .output = 0.95f, .second = 1, .secondOutput = 0.02f};
  const SymbolReading unsure{.digit = 4, .output = 0.45f, .second = 9, .secondOutput = 0.4f};
  // Numbered by leftmost column, as the scan numbers them.
  state.symbols = {
      record(1, {.minX = 10, .minY = 10, .maxX = 29, .maxY = 39}, sure),    // lower line, first
      record(2, {.minX = 12, .minY = 60, .maxX = 31, .maxY = 89}, unsure),  // upper line, first
      record(3, {.minX = 50, .minY = 62, .maxX = 69, .maxY = 91}, std::nullopt),
      record(4, {.minX = 52, .minY = 11, .maxX = 71, .maxY = 38}, sure),
  };
  const PageResults page = glyphcut::pageResults(state);
  ASSERT_EQ(page.symbols.size(), 4u);
  const std::vector<int> numbers = {page.symbols[0].number, page.symbols[1].number,
                                    page.symbols[2].number, page.symbols[3].number};
  EXPECT_EQ(numbers, (std::vector<int>{2, 3, 1, 4}));
  const ResultSymbol& first = page.symbols[0];
  EXPECT_EQ(first.line, 1);
  EXPECT_EQ(first.position, 1);
  EXPECT_EQ(first.x, 12);
  EXPECT_EQ(first.y, 10) << "row 89 of the page is row 10 from the top";
  EXPECT_EQ(first.width, 20);
  EXPECT_EQ(first.height, 30);
  EXPECT_TRUE(first.doubtful);
  EXPECT_EQ(first.sample, "Teste/x_2.tga");
  EXPECT_EQ(page.symbols[1].line, 1);
  EXPECT_EQ(page.symbols[1].position, 2);
  EXPECT_EQ(page.symbols[2].line, 2);
  EXPECT_EQ(page.symbols[2].y, 60);
  EXPECT_EQ(page.symbols[3].position, 2);
  EXPECT_FALSE(page.symbols[3].doubtful);
  EXPECT_EQ(page.lines, (std::vector<std::string>{"4?", "77"}));
  EXPECT_EQ(page.doubtfulCount, 2);
  EXPECT_EQ(page.page, "scan.tga");

  const std::string summary = captureStdout([&] { glyphcut::printQuietSummary(page, stdout); });
  EXPECT_EQ(summary, "scan.tga\n4?\n77\n4 simbolos, 2 duvidosos\n");
}

TEST(GlyphcutPageResults, QuietSummaryOfAPageWithoutSymbols) {
  RunState state;
  state.inputPath = "empty page.tga";
  state.pageWidth = 30;
  state.pageHeight = 30;
  const std::string summary =
      captureStdout([&] { glyphcut::printQuietSummary(glyphcut::pageResults(state), stdout); });
  EXPECT_EQ(summary, "empty page.tga\n0 simbolos, 0 duvidosos\n");
}

// A quiet run with a network prints nothing on standard output while it
// loads the network and recognises (a warning goes to standard error), and
// still keeps every reading.
TEST(GlyphcutPageResults, QuietRunKeepsTheReadingsWithoutPrinting) {
  TempDir dir("quiet");
  static const int kSizes[] = {glyphcut::kInputCount, 16, 10};
  NetPtr network;
  randSeed(11);
  ASSERT_EQ(netCreate(network, 3, kSizes), kNetOk);
  ASSERT_EQ(netRandomize(network.get()), kNetOk);
  const std::string base = (dir.path / "Rede01").string();
  captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), network.get()), kNetOk); });

  RunState loader;
  loader.networkBase = base;
  loader.quiet = true;
  const std::string loading = captureStdout([&] { glyphcut::loadNetwork(loader); });
  EXPECT_EQ(loading, "");
  ASSERT_TRUE(loader.network);

  // A network that cannot be loaded is warned of on standard error.
  RunState missing;
  missing.networkBase = (dir.path / "none").string();
  missing.quiet = true;
  testing::internal::CaptureStderr();
  const std::string missingOut = captureStdout([&] { glyphcut::loadNetwork(missing); });
  const std::string missingErr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missingOut, "");
  EXPECT_EQ(missingErr, "Aviso: rede " + missing.networkBase +
                            " nao carregada (arquivo .nnt ou .bin ausente ou ilegivel); "
                            "reconhecimento desligado.\n");

  const RunState state = cutPage(kPages / "digit_3.tga", dir.path, std::move(loader.network));
  ASSERT_EQ(state.symbols.size(), 30u);
  for (const glyphcut::SymbolRecord& record : state.symbols)
    EXPECT_TRUE(record.reading.has_value()) << record.number;
  const std::string printedAfter = captureStdout([] { std::printf("still printing\n"); });
  EXPECT_EQ(printedAfter, "still printing\n") << "standard output comes back after the load";
}

}  // namespace
