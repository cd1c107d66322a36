// The command line of glyphcut for real work, run as a user runs it: options
// and their errors, several pages in one run with the names of their files,
// pages read side by side, a network asked for that cannot be loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "command_line.h"
#include "glyphcut.h"
#include "glyphcut_test_support.h"
#include "neuralnet.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using glyphtest::withoutTime;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The tests copy pages from here into temporary folders and run the program on the copies, so
// samples and result images do not land beside the originals.
const fs::path kPages = fs::path(SOURCE_DIR) / "data" / "pages";

// A light 40 x 30 page with one black 20 x 20 square: one symbol.
Bytes squarePage() {
  // The header is followed by 30 rows of 40 pixels of 3 bytes, 3600 bytes in all. The square
  // covers columns 10 to 29 and rows 5 to 24, which leaves equal margins on opposite sides, so the
  // picture is the same whichever row the file is taken to start with.
  Bytes bytes = badinput::tgaHeader({40, 30});
  // The three channels of a pixel get the same byte, so their order in the file makes no
  // difference: 0 is ink and 0xEE the light ground.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      bytes.insert(bytes.end(), 3, x >= 10 && x < 30 && y >= 5 && y < 25 ? 0 : 0xEE);
  return bytes;
}

// A randomised 400-30-10 network saved as `base`.nnt / .bin.
void saveNetwork(const fs::path& base, std::uint32_t seed) {
  // The first and last sizes are the inputs and outputs of the network; 30 is the hidden layer
  // between them.
  static const int sizes[] = {400, 30, 10};
  NetPtr net;
  // A fatal assertion leaves this function only. The caller carries on without a network, and its
  // own checks then fail as well.
  ASSERT_EQ(netCreate(net, 3, sizes), kNetOk);
  // The seed must be set before the weights are drawn. It makes every folder laid out with the
  // same number hold the same weights, which the tests that compare runs in different folders
  // depend on.
  randSeed(seed);
  netRandomize(net.get());
  int status = 1;
  // Whatever the save prints is kept out of the test's own output; the status is carried out of
  // the lambda and checked once the capture has ended.
  testsupport::captureStdout([&] { status = netSave(base.c_str(), net.get()); });
  ASSERT_EQ(status, kNetOk);
}

// The exact warning for one page whose default network is not there. `base` must be spelled as the
// program derives it from the page: "Rede01" for a.tga, "c/Rede01" for c/a.tga, "./Rede01" for
// ./a.tga. Two pages in one folder give the warning twice.
std::string noNetwork(const std::string& base) {
  return "Aviso: rede " + base +
         " nao carregada (arquivo .nnt ou .bin ausente ou ilegivel); reconhecimento desligado.\n";
}

// The exact notice for a new sample folder, whose name carries its trailing slash. Unlike the
// network warning, it is expected once per folder, however many pages share it.
std::string created(const std::string& folder) {
  return "Pasta de amostras " + folder + " criada.\n";
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". `part` should not be empty, since an empty string is found at every position.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Command lines. The folder holds the square page as a.tga and b.tga, again
// as c/a.tga, a text file notes.txt, a network nets/Rede01 and an empty
// folder rev/; no Teste/ and no network beside the pages.

struct LineRow {
  // Rows are written with designated initialisers, which must follow the order of these fields; a
  // new field therefore needs a default and its own place in that order. A field left out is still
  // checked, except for `out`.
  const char* name;
  std::vector<std::string> args;
  std::string input = "";                       // standard input
  std::map<std::string, std::string> env = {};  // added to the environment
  int exit = 0;
  // A row that leaves this out demands a silent standard error, not an unchecked one.
  std::string err = "";                 // exact standard error
  // Without a value the text is not compared, while an empty string demands that nothing be
  // printed. The counts below are checked in both cases.
  std::optional<std::string> out = {};  // exact standard output, when the row gives it
  int prompts = 0;                      // "Entre com o simbolo:" on standard output
  int waits = 0;                        // "Presione alguma telca" on standard output
  // Checked in both directions: a row that leaves it false fails if a recognition line appears.
  bool recognised = false;              // "Simbolo:" lines on standard output
  // Folders are listed with a trailing slash, and a folder made on the way, such as out/ for
  // out/run/, needs its own entry. An empty set stands for a run that writes nothing.
  std::set<std::string> written = {};   // the entries the run adds
};

// The expected texts also fix an order: the notices of all new folders come first, then the errors
// of pages that cannot be read, then one network warning for each page read, and last the count of
// failures. Exit 2 goes with a wrong command line, exit 1 with a page, network or review target
// that fails. In a name such as 7_a_2_1.tga, 7 is the symbol's name, a_2 the page's tag and 1 the
// symbol's number.
std::vector<LineRow> lineRows() {
  // Usage and version texts come from the program's own functions, so the rows check where and
  // when they are printed and need no change when the wording does.
  const std::string usage = glyphcut::usageText();
  // The extension is left off because a page alone in its folder adds ".tga", while pages that
  // share a folder add their tag first, as in " a.tga".
  const std::string results = "Teste/Saida Rastreamento";
  return {
      {.name = "a page alone, no option: the prompt and the wait",
       .args = {"a.tga"},
       .input = "7\n",
       .err = created("Teste/") + noNetwork("Rede01"),
       .prompts = 1,
       .waits = 1,
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga"}},
      {.name = "-n: neither prompt nor wait",
       .args = {"-n", "7", "a.tga"},
       .err = created("Teste/") + noNetwork("Rede01"),
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga"}},
      {.name = "-- alone: an options command line, with the prompt and the wait",
       .args = {"--", "a.tga"},
       .input = "5\n",
       .err = created("Teste/") + noNetwork("Rede01"),
       .prompts = 1,
       .waits = 1,
       .written = {"Teste/", "Teste/5_1.tga", results + ".tga"}},
      {.name = "two pages in one folder: one prompt, one wait, names with the stems",
       .args = {"-t", "0.87", "a.tga", "b.tga"},
       .input = "7\n",
       .err = created("Teste/") + noNetwork("Rede01") + noNetwork("Rede01"),
       .prompts = 1,
       .waits = 1,
       .written = {"Teste/", "Teste/7_a_1.tga", "Teste/7_b_1.tga", results + " a.tga",
                   results + " b.tga"}},
      {.name = "pages in two folders keep the plain names",
       .args = {"-n", "7", "a.tga", "c/a.tga"},
       .err = created("Teste/") + created("c/Teste/") + noNetwork("Rede01") + noNetwork("c/Rede01"),
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga", "c/Teste/", "c/Teste/7_1.tga",
                   "c/" + results + ".tga"}},
      {.name = "-o: one folder, made with its parent, for two pages of the same stem",
       .args = {"-n", "7", "-o", "out/run", "a.tga", "c/a.tga"},
       .err = created("out/run/") + noNetwork("Rede01") + noNetwork("c/Rede01"),
       .written = {"out/", "out/run/", "out/run/7_a_1.tga", "out/run/7_a_2_1.tga",
                   "out/run/Saida Rastreamento a.tga", "out/run/Saida Rastreamento a_2.tga"}},
      {.name = "-o for one page: the plain names there",
       .args = {"-n", "7", "--out=res/", "a.tga"},
       .err = created("res/") + noNetwork("Rede01"),
       .written = {"res/", "res/7_1.tga", "res/Saida Rastreamento.tga"}},
      {.name = "the same page twice",
       .args = {"-n", "7", "a.tga", "./a.tga"},
       .err = created("Teste/") + noNetwork("Rede01") + noNetwork("./Rede01"),
       .written = {"Teste/", "Teste/7_a_1.tga", "Teste/7_a_2_1.tga", results + " a.tga",
                   results + " a_2.tga"}},
      {.name = "a page that fails among good ones: the others are read, exit 1",
       .args = {"-n", "7", "a.tga", "notes.txt", "b.tga"},
       .exit = 1,
       .err = created("Teste/") + "erro na leitura de notes.txt: formato nao reconhecido\n" +
              noNetwork("Rede01") + noNetwork("Rede01") +
              "glyphcut: 1 de 3 paginas falharam: notes.txt\n",
       .written = {"Teste/", "Teste/7_a_1.tga", "Teste/7_b_1.tga", results + " a.tga",
                   results + " b.tga"}},
      {.name = "every page fails: no prompt",
       .args = {"--", "notes.txt", "missing.tga"},
       .input = "7\n",
       .exit = 1,
       .err = "erro na leitura de notes.txt: formato nao reconhecido\n"
              "erro na leitura de missing.tga: No such file or directory\n"
              "glyphcut: 2 de 2 paginas falharam: notes.txt, missing.tga\n"},
      {.name = "-N: the network asked for",
       .args = {"-n", "7", "-N", "nets/Rede01", "a.tga"},
       .err = created("Teste/"),
       .recognised = true,
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga"}},
      {.name = "-N wins over GLYPHCUT_NETWORK",
       .args = {"-n", "7", "--network=nets/Rede01", "a.tga"},
       .env = {{"GLYPHCUT_NETWORK", "nets/none"}},
       .err = created("Teste/"),
       .recognised = true,
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga"}},
      {.name = "GLYPHCUT_NETWORK names a network for every page",
       .args = {"-n", "7", "a.tga", "c/a.tga"},
       .env = {{"GLYPHCUT_NETWORK", "nets/Rede01"}},
       .err = created("Teste/") + created("c/Teste/"),
       .recognised = true,
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga", "c/Teste/", "c/Teste/7_1.tga",
                   "c/" + results + ".tga"}},
      {.name = "-t wins over GLYPHCUT_THRESHOLD, which is then not read",
       .args = {"-n", "7", "-t", "0.5", "a.tga"},
       .env = {{"GLYPHCUT_THRESHOLD", "x"}},
       .err = created("Teste/") + noNetwork("Rede01"),
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga"}},
      {.name = "--scale wins over GLYPHCUT_SCALE",
       .args = {"-n", "7", "--scale", "1", "a.tga"},
       .env = {{"GLYPHCUT_SCALE", "huge"}},
       .err = created("Teste/") + noNetwork("Rede01"),
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga"}},
      {.name = "-q: the prompt on standard error, a summary per page, no wait",
       .args = {"-q", "a.tga", "b.tga"},
       .input = "7\n",
       .err =
           created("Teste/") + "Entre com o simbolo:" + noNetwork("Rede01") + noNetwork("Rede01"),
       .out = "a.tga\n?\n1 simbolos, 1 duvidosos\nb.tga\n?\n1 simbolos, 1 duvidosos\n",
       .written = {"Teste/", "Teste/7_a_1.tga", "Teste/7_b_1.tga", results + " a.tga",
                   results + " b.tga"}},
      {.name = "--table: one file for every page",
       .args = {"-n", "7", "--table", "t.csv", "a.tga", "b.tga"},
       .err = created("Teste/") + noNetwork("Rede01") + noNetwork("Rede01"),
       .written = {"Teste/", "Teste/7_a_1.tga", "Teste/7_b_1.tga", results + " a.tga",
                   results + " b.tga", "t.csv"}},
      {.name = "--review of two pages: a picture each in the folder",
       .args = {"-n", "7", "--review", "rev", "a.tga", "c/a.tga"},
       .err = created("Teste/") + created("c/Teste/") + noNetwork("Rede01") + noNetwork("c/Rede01"),
       .written = {"Teste/", "Teste/7_1.tga", results + ".tga", "c/Teste/", "c/Teste/7_1.tga",
                   "c/" + results + ".tga", "rev/a.png", "rev/a_2.png"}},
      {.name = "--review of two pages into one file: refused before any work",
       .args = {"-n", "7", "--review", "r.png", "a.tga", "b.tga"},
       .exit = 1,
       .err = "glyphcut: revisao r.png: com varias paginas, a revisao deve ser uma pasta "
              "existente\n"},
      {.name = "-N of a network that cannot be loaded: refused before any work",
       .args = {"-n", "7", "-N", "nets/none", "a.tga"},
       .exit = 1,
       .err = "glyphcut: rede nets/none nao carregada (arquivo .nnt ou .bin ausente ou "
              "ilegivel)\n"},
      {.name = "GLYPHCUT_NETWORK of a network that cannot be loaded: no prompt",
       .args = {"a.tga"},
       .input = "7\n",
       .env = {{"GLYPHCUT_NETWORK", "notes"}},
       .exit = 1,
       .err = "glyphcut: rede notes nao carregada (arquivo .nnt ou .bin ausente ou ilegivel)\n"},
      {.name = "a wrong option: the usage on standard error, exit 2",
       .args = {"--bogus", "a.tga"},
       .exit = 2,
       .err = "glyphcut: opcao desconhecida: \"--bogus\"\n" + usage,
       .out = ""},
      {.name = "options without a page",
       .args = {"-n", "7"},
       .exit = 2,
       .err = "glyphcut: nenhuma pagina informada\n" + usage,
       .out = ""},
      {.name = "--help and a page: the help", .args = {"--help", "a.tga"}, .out = usage},
      {.name = "--version", .args = {"-V"}, .out = glyphcut::versionLine()},
  };
}

void layOutFolder(const fs::path& dir) {
  // All three pages have the same bytes, so rows differ in their results only through names,
  // folders and options.
  const Bytes page = squarePage();
  testsupport::writeBytes(dir / "a.tga", page);
  testsupport::writeBytes(dir / "b.tga", page);
  fs::create_directories(dir / "c");
  testsupport::writeBytes(dir / "c" / "a.tga", page);
  // This serves two kinds of failure: as a page its format is not recognised, and its stem "notes"
  // is a network base with no .nnt or .bin behind it.
  testsupport::writeText(dir / "notes.txt", "Isto nao e uma pagina.\n");
  fs::create_directories(dir / "nets");
  // The network lies in nets/ and not beside the pages, so the default Rede01 is missing and only
  // a row that names nets/Rede01 gets readings.
  saveNetwork(dir / "nets" / "Rede01", 5);
  // A review of several pages wants a folder that already exists, so it is made here and is not
  // among the entries a run adds.
  fs::create_directories(dir / "rev");
}

// Each row is one run of the real program in a folder of its own, judged by its exit, its two
// output streams and the entries it adds to the folder.
TEST(GlyphcutCommandLines, OptionsErrorsExitsAndTheFilesWritten) {
  for (const LineRow& row : lineRows()) {
    SCOPED_TRACE(row.name);
    // A new folder for every row: a Teste/ left by the row before would take away the creation
    // notice and the Teste/ entry that the next row expects.
    TempDir dir("lines");
    layOutFolder(dir.path);
    // Taken after the layout and before the run, so that the difference between the two snapshots
    // is the work of the run alone.
    const badinput::Tree before = badinput::snapshot(dir.path);

    const RunResult run =
        badinput::runGuarded(GLYPHCUT_EXE, row.args, row.input, dir.path, row.env);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, row.exit);
    EXPECT_EQ(run.err, row.err);
    if (row.out) {
      EXPECT_EQ(withoutTime(run.out), *row.out);
    }
    // Only standard output is counted, so the -q row, whose prompt goes to standard error, expects
    // no prompt here.
    EXPECT_EQ(count(run.out, "Entre com o simbolo:"), row.prompts);
    EXPECT_EQ(count(run.out, "Presione alguma telca\n"), row.waits);
    // The capital S matters: the prompt "Entre com o simbolo:" does not match, so a run that
    // prompts is not taken for one that recognises. Presence is compared, not the number of lines.
    EXPECT_EQ(count(run.out, "Simbolo:") > 0, row.recognised) << run.out;
    badinput::expectOnlyWritten(before, badinput::snapshot(dir.path), row.written);
  }
}

// The table of a run of several pages holds every page's rows, in the order
// of the pages, and only the pages that were read.
TEST(GlyphcutCommandLines, TableOfSeveralPagesInTheirOrder) {
  TempDir dir("table");
  layOutFolder(dir.path);
  const RunResult run = runProgram(
      GLYPHCUT_EXE, {"-n", "7", "--table", "t.csv", "b.tga", "notes.txt", "c/a.tga"}, "", dir.path);
  // The exit reports the page that failed, yet the table is expected to be there with the rows of
  // the two good pages.
  EXPECT_EQ(run.exitCode, 1);
  const std::string table = testsupport::readText(dir.path / "t.csv");
  // The line break before the name ties the match to the start of a row. It also means that the
  // page's row cannot be the first line of the file.
  const std::size_t b = table.find("\r\nb.tga,1,");
  const std::size_t a = table.find("\r\nc/a.tga,1,");
  ASSERT_NE(b, std::string::npos) << table;
  ASSERT_NE(a, std::string::npos) << table;
  EXPECT_LT(b, a);
  EXPECT_EQ(table.find("notes.txt"), std::string::npos);
  // The two good pages lie in different folders, so their samples keep the plain name without a
  // tag.
  EXPECT_NE(table.find("Teste/7_1.tga"), std::string::npos) << table;
}

// ---------------------------------------------------------------------------
// Several pages of the bundled data in one folder, beside one network.

const std::vector<std::string> kBundled = {"digit_3", "digit_7", "mixed"};

// Each page may be given once and must not be in `dir` yet, because copy_file throws when the
// target exists. Names come without the extension, which is added here.
void layOutBundled(const fs::path& dir, const std::vector<std::string>& pages) {
  for (const std::string& page : pages)
    fs::copy_file(kPages / (page + ".tga"), dir / (page + ".tga"));
  // Saved beside the pages under the default name, the network is found without -N, and the fixed
  // seed gives every such folder the same weights.
  saveNetwork(dir / "Rede01", 11);
}

// Every file of the folder below `dir`, by name.
std::map<std::string, Bytes> filesIn(const fs::path& folder) {
  // A directory iterator promises no order. The map sorts the entries by name, so the contents of
  // two folders can be compared with a plain ==.
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = testsupport::readBytes(entry.path());
  return files;
}

// Each page of a run gets what a run on it alone gives it: the same lines,
// in the order of the pages, and the same samples and result image under
// names that carry its stem; nothing of one page overwrites another's.
TEST(GlyphcutPages, SeveralPagesInOneFolderGetWhatEachGetsAlone) {
  TempDir together("together");
  layOutBundled(together.path, kBundled);
  // The symbol name is a single letter on purpose: the renaming further down cuts exactly one
  // character off each sample's name.
  std::vector<std::string> args = {"-n", "x"};
  for (const std::string& page : kBundled) args.push_back(page + ".tga");
  const RunResult run = runProgram(GLYPHCUT_EXE, args, "", together.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The folder notice is all that may appear here; a network warning would mean that the readings
  // compared below were never made.
  EXPECT_EQ(run.err, created("Teste/"));
  const std::map<std::string, Bytes> files = filesIn(together.path / "Teste");

  // The single runs are joined in the order of kBundled, the same order in which the joint run got
  // its pages.
  std::string outAlone;
  std::size_t filesAlone = 0;
  for (const std::string& page : kBundled) {
    SCOPED_TRACE(page);
    // Alone in its folder, a page gets plain names, which are then turned into the names expected
    // from the joint run.
    TempDir alone("alone");
    layOutBundled(alone.path, {page});
    const RunResult single = runProgram(GLYPHCUT_EXE, {"-n", "x", page + ".tga"}, "", alone.path);
    ASSERT_EQ(single.exitCode, 0) << single.err;
    outAlone += withoutTime(single.out);
    for (const auto& [name, bytes] : filesIn(alone.path / "Teste")) {
      ++filesAlone;
      // For page digit_3, x_7.tga becomes "x_" + "digit_3" + "_7.tga", that is x_digit_3_7.tga.
      // The result image gets the stem before its extension instead.
      const std::string tagged = name == "Saida Rastreamento.tga"
                                     ? "Saida Rastreamento " + page + ".tga"
                                     : "x_" + page + name.substr(1);
      // This has to be fatal, because at() on the next line throws for a name that is not in the
      // map.
      ASSERT_TRUE(files.count(tagged)) << tagged;
      EXPECT_TRUE(files.at(tagged) == bytes) << tagged;
    }
  }
  EXPECT_EQ(withoutTime(run.out), outAlone);
  // Every single-run file was found under a tagged name of its own, so equal counts show that the
  // joint run left no further file.
  EXPECT_EQ(files.size(), filesAlone);
}

// ---------------------------------------------------------------------------
// Pages read side by side.

// Everything a run gave: its output without times and every file below its folder.
struct Outcome {
  // Stays at -1 until a run fills it in, so an unused outcome does not look like a success.
  int exit = -1;
  std::string out, err;
  badinput::Tree tree;
};

// Runs the program once with `jobs` in a fresh folder of fixed contents, so that two outcomes can
// differ only through the arguments, the environment and the number of jobs.
Outcome runIn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const std::string& jobs) {
  TempDir dir("jobs");
  layOutBundled(dir.path, {"digit_0", "digit_1", "digit_2", "digit_3", "digit_4", "mixed"});
  testsupport::writeText(dir.path / "notes.txt", "no page\n");
  fs::create_directories(dir.path / "rev");
  std::vector<std::string> full = {"-j", jobs};
  full.insert(full.end(), args.begin(), args.end());
  // The input answers the prompt of the row without -n; the rows that name the symbol have no use
  // for it.
  const RunResult run = runProgram(GLYPHCUT_EXE, full, "7\n", dir.path, env);
  // The snapshot has to be taken here, since the temporary folder is removed when the function
  // returns.
  Outcome outcome{run.exitCode, withoutTime(run.out), run.err, badinput::snapshot(dir.path)};
  outcome.tree.erase("Rede01.nnt");  // it names its weights file by the folder's path
  return outcome;
}

// The same entries with the same bytes; the first that differ are named.
void expectSameFiles(const badinput::Tree& actual, const badinput::Tree& expected) {
  // Two passes are needed: the first finds entries that are missing or changed, the second entries
  // that `expected` does not have.
  std::vector<std::string> differing;
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end() || found->second != bytes) differing.push_back(path);
  }
  for (const auto& [path, bytes] : actual)
    if (!expected.count(path)) differing.push_back(path);
  // The minimum keeps resize from growing the list. A plain resize to 5 would pad an empty list
  // with empty names, and equal trees would fail the check.
  differing.resize(std::min<std::size_t>(differing.size(), 5));
  EXPECT_TRUE(differing.empty()) << "differing: " << testing::PrintToString(differing);
}

// With --jobs, each page's output comes whole, in the order the pages were
// given: standard output, standard error and every file are those of the run
// one page after another, byte for byte, a failing page among them.
TEST(GlyphcutPages, JobsGiveTheSequentialRunByteForByte) {
  // The page with the most digits comes first, so with several jobs smaller pages may be done
  // before it and must still be printed after it. The unreadable page stands among good ones, so
  // its error has to keep its place too.
  const std::vector<std::string> pages = {"mixed.tga",   "digit_0.tga", "notes.txt",  "digit_1.tga",
                                          "digit_2.tga", "digit_3.tga", "digit_4.tga"};
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> env = {};
    std::vector<std::string> jobs = {"2", "4", "0"};
  };
  const std::vector<Row> rows = {
      {.name = "the whole transcript", .options = {}},
      {.name = "quiet, with the table and the review pictures",
       .options = {"-q", "--table", "t.json", "--review", "rev", "-n", "x"}},
      {.name = "the table on standard output, by lines",
       .options = {"--table", "-", "--scale", "auto", "--split", "-n", "x"}},
      // Room for the largest page alone: the pages wait for each other's memory.
      {.name = "a memory budget that holds few pages at once",
       .options = {"-n", "x"},
       .env = {{"GLYPHCUT_MAX_MEMORY", "3M"}},
       .jobs = {"4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.options;
    args.insert(args.end(), pages.begin(), pages.end());
    // The run with one job is the reference for all the others of its row. Its exit and failure
    // count are checked first, so that two runs broken in the same way do not pass as equal.
    const Outcome inTurn = runIn(args, row.env, "1");
    EXPECT_EQ(inTurn.exit, 1);
    EXPECT_NE(inTurn.err.find("1 de 7 paginas falharam: notes.txt"), std::string::npos)
        << inTurn.err;
    for (const std::string& jobs : row.jobs) {
      SCOPED_TRACE("--jobs " + jobs);
      const Outcome sideBySide = runIn(args, row.env, jobs);
      EXPECT_EQ(sideBySide.exit, inTurn.exit);
      EXPECT_EQ(sideBySide.out, inTurn.out);
      EXPECT_EQ(sideBySide.err, inTurn.err);
      expectSameFiles(sideBySide.tree, inTurn.tree);
    }
  }
}

// Pages whose digits already lie in the range the growth handles are not
// resampled: with --scale auto every line and every file is the run's
// without it, byte for byte, on every bundled page.
TEST(GlyphcutPages, ScaleAutoLeavesPagesInRangeAsTheyAre) {
  TempDir dir("scale_auto");
  std::vector<std::string> pages;
  for (int d = 0; d <= 9; ++d) pages.push_back("digit_" + std::to_string(d));
  pages.push_back("mixed");
  // The pages are copied while their names are still bare; the extension added on the next line is
  // for the command line.
  layOutBundled(dir.path, pages);
  for (std::string& page : pages) page += ".tga";
  // Both runs share one folder and differ in their -o folder, so neither finds or overwrites the
  // other's files. The options are taken by value because the lambda appends to them.
  const auto run = [&](std::vector<std::string> options, const std::string& folder) {
    options.insert(options.end(), {"-o", folder});
    options.insert(options.end(), pages.begin(), pages.end());
    const RunResult result = runProgram(GLYPHCUT_EXE, options, "", dir.path);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  };
  const RunResult plain = run({"-n", "x"}, "plain");
  const RunResult scaled = run({"-n", "x", "--scale", "auto"}, "scaled");
  EXPECT_EQ(withoutTime(scaled.out), withoutTime(plain.out));
  std::string plainErr = plain.err, scaledErr = scaled.err;
  // The output folder is named in the creation notice, so "scaled/", 7 characters, is exchanged
  // for "plain/" before the rest is compared. If the notice were absent, find would give npos and
  // replace would throw.
  EXPECT_EQ(scaledErr.replace(scaledErr.find("scaled/"), 7, "plain/"), plainErr);
  const auto plainFiles = filesIn(dir.path / "plain");
  // Ten digit pages of 30 samples, the mixed page with 100 and one result image for each of the 11
  // pages make 411 files.
  EXPECT_EQ(plainFiles.size(), 10u * 30u + 100u + 11u) << "the samples and the result images";
  // Compared inside EXPECT_TRUE, so a failure does not print the bytes of hundreds of images.
  EXPECT_TRUE(filesIn(dir.path / "scaled") == plainFiles);
}

// ---------------------------------------------------------------------------
// The options in the run state, and the names of several pages' files.

// A page run in this process, with `args` before it; what its state holds after.
glyphcut::RunState runInProcess(const std::vector<std::string>& args) {
  // The folder is gone when the state is returned, so callers may look at the options it holds but
  // not open files by its paths.
  TempDir dir("state");
  const std::string page = (dir.path / "a.tga").string();
  testsupport::writeBytes(page, squarePage());
  // The array holds bare pointers into `args` and `page`, both of which must stay unchanged until
  // the run is over. The callers pass -n, so that the run does not stop to ask for a symbol name.
  std::vector<const char*> argv = {"glyphcut"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(page.c_str());
  glyphcut::RunState state;
  int status = -1;
  // There is no network beside the page, so its warning is expected and both streams are captured
  // to keep the test's output readable.
  testsupport::captureStderr([&] {
    testsupport::captureStdout(
        [&] { status = glyphcut::runGlyphcut(state, static_cast<int>(argv.size()), argv.data()); });
  });
  EXPECT_EQ(status, 0);
  return state;
}

// A run without these options pins the defaults; the other two then set each option to a value
// that differs from them, in both the separate and the --name=value spelling.
TEST(GlyphcutPages, OptionsReachTheRunState) {
  const glyphcut::RunState plain = runInProcess({"-n", "x"});
  EXPECT_EQ(plain.scaleMode, glyphcut::ScaleMode::off);
  EXPECT_EQ(plain.thresholdMode, glyphcut::ThresholdMode::standard);
  EXPECT_FALSE(plain.splitTouching);
  EXPECT_FALSE(plain.quiet);
  EXPECT_EQ(plain.symbolName, "x");

  const glyphcut::RunState set =
      runInProcess({"-n", "y", "--split", "--scale", "2", "-t", "local", "-q"});
  EXPECT_EQ(set.scaleMode, glyphcut::ScaleMode::fixed);
  EXPECT_DOUBLE_EQ(set.requestedScale, 2.0);
  EXPECT_EQ(set.thresholdMode, glyphcut::ThresholdMode::local);
  EXPECT_TRUE(set.splitTouching);
  EXPECT_TRUE(set.quiet);

  const glyphcut::RunState automatic = runInProcess({"-n", "z", "--scale=auto", "-t", "0.5"});
  EXPECT_EQ(automatic.scaleMode, glyphcut::ScaleMode::automatic);
  EXPECT_EQ(automatic.thresholdMode, glyphcut::ThresholdMode::fixed);
  // The largest sum of three 8-bit channels is 765; half of it is 382.5, and the limit expected is
  // its whole part.
  EXPECT_EQ(automatic.maxInkSum, 382);
}

// A tag is the file name without its folder and its last extension. A stem already taken gets the
// first free number from 2 up, in the order of the pages: in the last row p.tga would be p_2,
// which the first page holds, so it becomes p_3.
TEST(GlyphcutPages, TagsTellPagesOfOneStemApart) {
  struct Row {
    const char* name;
    std::vector<std::string> pages;
    std::vector<std::string> tags;
  };
  const std::vector<Row> rows = {
      {.name = "stems",
       .pages = {"a/scan.png", "scan2.tga", "x.y.jpg"},
       .tags = {"scan", "scan2", "x.y"}},
      {.name = "one stem in several folders and formats",
       .pages = {"a/p.png", "b/p.png", "p.tga", "q.tga"},
       .tags = {"p", "p_2", "p_3", "q"}},
      {.name = "a numbered tag that is another page's stem",
       .pages = {"p.png", "p.tga", "p_2.tga"},
       .tags = {"p", "p_2", "p_2_2"}},
      {.name = "a stem that takes the number a later page would get",
       .pages = {"p_2.tga", "p.png", "p.tga"},
       .tags = {"p_2", "p", "p_3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The tags are compared by position, since each belongs to the page at the same index.
    EXPECT_EQ(glyphcut::pageTags(row.pages), row.tags);
  }
}

// The result has one flag for each folder given, true when another entry of the list leads to the
// same place.
TEST(GlyphcutPages, FoldersAreSharedWhateverTheirSpelling) {
  TempDir dir("folders");
  fs::create_directories(dir.path / "a" / "Teste");
  // The link makes link/Teste and a/Teste one folder although no rewriting of the text alone could
  // show it.
  fs::create_directory_symlink(dir.path / "a", dir.path / "link");
  const std::string root = dir.path.string();
  // Neither b nor c is created, so b/../a/Teste has to be resolved through a folder that does not
  // exist. b/Teste and c/Teste end in the same name but are separate places, and stay unshared.
  const std::vector<std::string> folders = {root + "/a/Teste/",      root + "/a/./Teste",
                                            root + "/b/../a/Teste/", root + "/link/Teste/",
                                            root + "/b/Teste/",      root + "/c/Teste/"};
  EXPECT_EQ(glyphcut::sharedFolders(folders),
            (std::vector<bool>{true, true, true, true, false, false}));
  // Relative spellings must match each other as well, without the test having made any of these
  // folders.
  const std::vector<std::string> relative = {"Teste/", "./Teste/", "x/Teste/"};
  EXPECT_EQ(glyphcut::sharedFolders(relative), (std::vector<bool>{true, true, false}));
}

}  // namespace
