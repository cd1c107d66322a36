// The whole program, run as a user runs it: paths and the typed name, the
// exact console dialogue, the sample files, the result image, and the ways a
// run is refused or ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "glyphcut.h"
#include "glyphcut_test_support.h"
#include "test_support.h"

namespace {

using glyphtest::kScale;
using glyphtest::Rgb;
using glyphtest::setPixel;
using glyphtest::withoutTime;

namespace fs = std::filesystem;
using badinput::tgaHeader;
using testsupport::captureStdout;
using testsupport::readBytes;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;

// ---------------------------------------------------------------------------
// Paths and the typed word.

TEST(GlyphcutPaths, FolderAndSampleFolderOfAPagePath) {
  struct Case {
    const char* name;
    std::string page, workDir, sampleDir;
  };
  const std::vector<Case> cases = {
      {"bare file name: the current folder", "page.tga", "", "Teste/"},
      {"one folder", "scans/page.tga", "scans/", "scans/Teste/"},
      {"only the last separator counts", "/a/b/c/page.tga", "/a/b/c/", "/a/b/c/Teste/"},
      {"a file in the root folder", "/page.tga", "/", "/Teste/"},
      {"dot folder", "./p.tga", "./", "./Teste/"},
      {"long path not cut", std::string(200, 'd') + "/p.tga", std::string(200, 'd') + "/",
       std::string(200, 'd') + "/Teste/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glyphcut::RunState state;
    glyphcut::setPaths(state, c.page);
    EXPECT_EQ(state.inputPath, c.page);
    EXPECT_EQ(state.workDir, c.workDir);
    EXPECT_EQ(state.sampleDir, c.sampleDir);
  }
}

TEST(GlyphcutPaths, ReadWordTakesOneWordLikeFormattedInput) {
  struct Case {
    const char* name;
    std::string input;
    bool found;
    std::string word, rest;
  };
  const std::vector<Case> cases = {
      {"word and line end", "7\n", true, "7", "\n"},
      {"leading blanks and lines skipped", "  \n\t 42x \n", true, "42x", " \n"},
      {"only the first word", "7 abc\n", true, "7", " abc\n"},
      {"word at end of input", "name", true, "name", ""},
      {"carriage return ends the word", "zz\r\n", true, "zz", "\r\n"},
      {"empty input keeps the name", "", false, "Teste", ""},
      {"only white space keeps the name", " \n\n\t", false, "Teste", ""},
      {"long word not cut", std::string(500, 'w') + "\n", true, std::string(500, 'w'), "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("word");
    testsupport::writeText(dir / "in", c.input);
    std::FILE* in = std::fopen((dir / "in").c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::string word = "Teste";
    EXPECT_EQ(glyphcut::readWord(in, word), c.found);
    EXPECT_EQ(word, c.word);
    std::string rest;
    for (int ch = std::fgetc(in); ch != EOF; ch = std::fgetc(in))
      rest.push_back(static_cast<char>(ch));
    EXPECT_EQ(rest, c.rest);
    std::fclose(in);
  }
}

TEST(GlyphcutPaths, PlainNames) {
  struct Case {
    std::string name;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"7", true},     {"Teste", true},
      {"..a", true},   {"a.b", true},
      {".", false},    {"..", false},
      {"a/b", false},  {"/", false},
      {"../x", false}, {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphcut::isPlainName(c.name), c.plain) << c.name;
}

// ---------------------------------------------------------------------------
// Generated pages.

// Light paper with a little texture (never ink) and dark ink whose channels
// differ, so that a swap of red and blue or of x and y shows.
Rgb paper(int x, int y) {
  return {static_cast<std::uint8_t>(250 - (x + y) % 5), 240,
          static_cast<std::uint8_t>(230 + x % 3)};
}
Rgb ink(int x, int y) {
  return {static_cast<std::uint8_t>(20 + (x % 3) * 30), 60,
          static_cast<std::uint8_t>(100 + (y % 4) * 20)};
}

// Digit-like shapes on a 7 x 7 grid, drawn 3 pixels per cell: 21 x 21 pixels
// with ink in the first and last row and column, so each box is 20 x 20.
using Bitmap = std::vector<std::string>;
const Bitmap kZero = {".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."};
const Bitmap kSeven = {"#######", "#....##", "....##.", "...##..", "..##...", ".##....", ".##...."};
const Bitmap kFour = {"##...##", "##...##", "##...##", "#######", ".....##", ".....##", ".....##"};

struct Glyph {
  int x, y;
  const Bitmap* shape;
};

struct Page {
  int width, height;
  std::vector<Glyph> glyphs;  // in the order glyphcut numbers them
  std::vector<Glyph> specks;  // 3 x 3 dots, dropped
};

ImagePtr drawPage(const Page& page) {
  ImagePtr image = imageNew(page.width, page.height);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) setPixel(*image, x, y, paper(x, y));
  for (const Glyph& g : page.glyphs) {
    for (int row = 0; row < 21; ++row)
      for (int col = 0; col < 21; ++col)
        if ((*g.shape)[row / 3][col / 3] == '#')
          setPixel(*image, g.x + col, g.y + row, ink(g.x + col, g.y + row));
  }
  for (const Glyph& s : page.specks)
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx) setPixel(*image, s.x + dx, s.y + dy, ink(s.x + dx, s.y + dy));
  return image;
}

void writePage(const Page& page, const fs::path& file) {
  ImagePtr image = drawPage(page);
  ASSERT_EQ(tgaWrite(file.string(), *image), 1);
}

// Sample of a glyph: its box is 20 x 20, so cell (cx, cy) is one page pixel.
std::vector<std::uint8_t> expectedSample(const Image& image, const Glyph& g) {
  std::vector<std::uint8_t> bytes = tgaHeader({20, 20});
  for (int cy = 0; cy < 20; ++cy) {
    for (int cx = 0; cx < 20; ++cx) {
      const std::uint8_t level = valueToByte(imageIntensity(image, g.x + cx, g.y + cy));
      bytes.insert(bytes.end(), {level, level, level});
    }
  }
  return bytes;
}

// Ink green, every glyph's box outline red, the rest as on the page.
std::vector<std::uint8_t> expectedResult(const Page& page) {
  ImagePtr image = drawPage(page);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const std::uint8_t* p = image->buf.data() + pixelOffset(*image, x, y);
      if (p[0] + p[1] + p[2] <= 665) setPixel(*image, x, y, {0, 255, 0});
    }
  }
  for (const Glyph& g : page.glyphs) {
    for (int k = 0; k <= 20; ++k) {
      setPixel(*image, g.x + k, g.y, {255, 0, 0});
      setPixel(*image, g.x + k, g.y + 20, {255, 0, 0});
      setPixel(*image, g.x, g.y + k, {255, 0, 0});
      setPixel(*image, g.x + 20, g.y + k, {255, 0, 0});
    }
  }
  std::vector<std::uint8_t> bytes = tgaHeader({page.width, page.height});
  for (std::size_t i = 0; i < image->buf.size(); i += 3)
    bytes.insert(bytes.end(), {image->buf[i + 2], image->buf[i + 1], image->buf[i]});
  return bytes;
}

// ---------------------------------------------------------------------------
// Networks beside the page.

enum class NetFiles { none, good, wrongInput, truncatedWeights, missingWeights };

const int kGoodSizes[3] = {400, 30, 10};
const int kWrongSizes[3] = {100, 5, 10};

void saveNetwork(const fs::path& base, const int* sizes, std::uint32_t seed) {
  NetPtr net;
  ASSERT_EQ(netCreate(net, 3, sizes), kNetOk);
  randSeed(seed);
  netRandomize(net.get());
  int status = 1;
  captureStdout([&] { status = netSave(base.c_str(), net.get()); });
  ASSERT_EQ(status, kNetOk);
}

std::string layerLines(const int* sizes) {
  std::string lines;
  for (int i = 0; i < 3; ++i)
    lines += "Neurons on layer " + std::to_string(i) + ": " + std::to_string(sizes[i]) + "\n";
  return lines;
}

// Puts the network files into `folder`; returns what loading them prints.
std::string prepareNetwork(NetFiles kind, const fs::path& folder, const std::string& shownBase) {
  const fs::path base = folder / "Rede01";
  const std::string off = "; reconhecimento desligado.\n";
  switch (kind) {
    case NetFiles::none:
      return "Aviso: rede " + shownBase +
             " nao carregada (arquivo .nnt ou .bin ausente ou ilegivel)" + off;
    case NetFiles::good:
      saveNetwork(base, kGoodSizes, 2024);
      return layerLines(kGoodSizes);
    case NetFiles::wrongInput:
      saveNetwork(base, kWrongSizes, 7);
      return layerLines(kWrongSizes) + "Aviso: rede " + shownBase +
             " tem 100 neuronios na entrada em vez de 400" + off;
    case NetFiles::truncatedWeights:
      saveNetwork(base, kGoodSizes, 2024);
      fs::resize_file(fs::path(base.string() + ".bin"), 1000);
      return layerLines(kGoodSizes) + "Aviso: rede " + shownBase +
             " nao carregada (arquivos com conteudo invalido)" + off;
    case NetFiles::missingWeights:
      saveNetwork(base, kGoodSizes, 2024);
      fs::remove(fs::path(base.string() + ".bin"));
      return layerLines(kGoodSizes) + "Aviso: rede " + shownBase +
             " nao carregada (arquivo .nnt ou .bin ausente ou ilegivel)" + off;
  }
  return "";
}

// What recognition prints for a glyph, from the saved network evaluated here.
std::string recognitionLines(const fs::path& folder, const Image& image, const Glyph& g,
                             int number) {
  NetPtr net;
  captureStdout([&] { EXPECT_EQ(netLoad((folder / "Rede01").c_str(), net), kNetOk); });
  if (!net) return "";
  std::vector<float> input(400);
  for (int cx = 0; cx < 20; ++cx) {
    for (int cy = 0; cy < 20; ++cy) {
      const float darkness = 1.0f - imageIntensity(image, g.x + cx, g.y + cy);
      input[cx * 20 + cy] = std::clamp(darkness, 0.0f, 1.0f);
    }
  }
  netEvaluate(net.get(), 400, input.data());
  int answer = -1;
  const std::string outputs = captureStdout([&] { answer = netPrintOutputs(net.get()); });
  return outputs + "Simbolo:" + std::to_string(answer) + "  Numero: " + std::to_string(number) +
         "\n\n";
}

// ---------------------------------------------------------------------------
// The expected dialogue.

// Marks after each column by the rule of a thirtieth of the page; `during(x)`
// is printed while column x is worked on, before its mark.
template <class During>
std::string progressBar(int width, int height, During during, int lastColumn) {
  const long long step = static_cast<long long>(width) * height / 30;
  long long counter = 0;
  std::string bar;
  for (int x = 0; x <= lastColumn && x < width; ++x) {
    bar += during(x);
    if (x == lastColumn) break;
    counter += height;
    if (counter >= step) {
      bar += "*";
      counter = 0;
    }
  }
  return bar;
}

std::string marks(int width, int height) {
  return progressBar(
      width, height, [](int) { return std::string(); }, width);
}

struct Expectation {
  std::string transcript;
  std::vector<std::vector<std::uint8_t>> samples;  // by symbol number - 1
};

// The run's dialogue; `failedSample` > 0 ends it at that symbol's sample.
Expectation expectRun(const Page& page, const std::string& networkText, bool recognised,
                      const fs::path& pageFolder, const std::string& shownSampleDir,
                      const std::string& name, int failedSample = 0) {
  ImagePtr image = drawPage(page);
  Expectation e;
  std::vector<std::string> perSymbol;
  for (std::size_t n = 0; n < page.glyphs.size(); ++n) {
    e.samples.push_back(expectedSample(*image, page.glyphs[n]));
    perSymbol.push_back(
        recognised ? recognitionLines(pageFolder, *image, page.glyphs[n], static_cast<int>(n) + 1)
                   : "");
  }
  auto during = [&](int x) {
    std::string text;
    for (std::size_t n = 0; n < page.glyphs.size(); ++n)
      if (page.glyphs[n].x == x && (failedSample == 0 || static_cast<int>(n) + 1 < failedSample))
        text += perSymbol[n];
    return text;
  };
  const int lastColumn = failedSample > 0 ? page.glyphs[failedSample - 1].x : page.width;
  e.transcript = "Entre com o simbolo:" + networkText + "\nInicializando...\n" +
                 "\nProcurando...\n" + kScale + marks(page.width, page.height) + "\n" +
                 "\nSeparando...\n" + kScale +
                 progressBar(page.width, page.height, during, lastColumn) + "\n";
  if (failedSample > 0) {
    e.transcript += "Erro ao gravar " + shownSampleDir + name + "_" + std::to_string(failedSample) +
                    ".tga: arquivo incompleto (disco cheio?)\n";
    return e;
  }
  e.transcript += "Tempo Total gasto = # ms \n\nSalvando imagem com resultado do procedimento...\n";
  return e;
}

const std::string kSaved = "Presione alguma telca\n";

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Three digits, two starting in the same column, and a speck that is dropped.
const Page kDigits = {
    150, 70, {{10, 8, &kZero}, {10, 47, &kSeven}, {60, 25, &kFour}}, {{120, 12, &kZero}}};

// ---------------------------------------------------------------------------
// Complete runs.

struct RunCase {
  const char* name;
  Page page;
  NetFiles network;
  std::string pageFolder;  // below the temporary folder, "" for itself
  bool absolutePath;       // the page named by its absolute path
  std::string input;       // standard input
  std::string symbolName;  // the name the samples get
};

TEST(GlyphcutRun, CompleteRuns) {
  const std::vector<RunCase> cases = {
      {"three digits recognised", kDigits, NetFiles::good, "", false, "7\n", "7"},
      {"no network: extraction without recognition", kDigits, NetFiles::none, "", false, "7\n",
       "7"},
      {"network with 100 inputs is not used", kDigits, NetFiles::wrongInput, "", false, "3\n", "3"},
      {"short weights file", kDigits, NetFiles::truncatedWeights, "", false, "3\n", "3"},
      {"missing weights file", kDigits, NetFiles::missingWeights, "", false, "3\n", "3"},
      {"page in a folder below", kDigits, NetFiles::good, "scans", false, "5\n", "5"},
      {"page by absolute path", kDigits, NetFiles::good, "a/b", true, "5\n", "5"},
      {"end of input at once: the name stays Teste", kDigits, NetFiles::good, "", false, "",
       "Teste"},
      {"only the first word is the name", kDigits, NetFiles::none, "", false, "7 abc\n", "7"},
      {"page wider than 3000 pixels",
       {3100, 40, {{5, 10, &kSeven}, {3079, 19, &kFour}}, {}},
       NetFiles::good,
       "",
       false,
       "9\n",
       "9"},
      {"page higher than 3000 pixels",
       {40, 3100, {{5, 5, &kZero}, {19, 3079, &kSeven}}, {}},
       NetFiles::none,
       "",
       false,
       "9\n",
       "9"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("run");
    const fs::path folder = c.pageFolder.empty() ? dir.path : dir.path / c.pageFolder;
    fs::create_directories(folder / "Teste");
    writePage(c.page, folder / "page.tga");
    const std::string arg = c.absolutePath
                                ? (folder / "page.tga").string()
                                : (c.pageFolder.empty() ? "" : c.pageFolder + "/") + "page.tga";
    const std::string shownWorkDir = arg.substr(0, arg.size() - std::string("page.tga").size());
    const std::string networkText = prepareNetwork(c.network, folder, shownWorkDir + "Rede01");

    const RunResult run = runProgram(GLYPHCUT_EXE, {arg}, c.input, dir.path);
    const Expectation e = expectRun(c.page, networkText, c.network == NetFiles::good, folder,
                                    shownWorkDir + "Teste/", c.symbolName);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(withoutTime(run.out), e.transcript + kSaved);

    std::set<std::string> expectedFiles = {"Saida Rastreamento.tga"};
    for (std::size_t n = 0; n < e.samples.size(); ++n) {
      const std::string file = c.symbolName + "_" + std::to_string(n + 1) + ".tga";
      expectedFiles.insert(file);
      EXPECT_EQ(readBytes(folder / "Teste" / file), e.samples[n]) << file;
    }
    EXPECT_EQ(filesIn(folder / "Teste"), expectedFiles);
    EXPECT_EQ(readBytes(folder / "Teste" / "Saida Rastreamento.tga"), expectedResult(c.page));
  }
}

// ---------------------------------------------------------------------------
// Refusals and early ends.

TEST(GlyphcutRun, WrongArgumentCount) {
  const std::vector<std::vector<std::string>> argLists = {{}, {"page.tga", "other.tga"}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    TempDir dir("args");
    fs::create_directory(dir.path / "Teste");
    writePage(kDigits, dir.path / "page.tga");
    const RunResult run = runProgram(GLYPHCUT_EXE, args, "7\n", dir.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Voce deve informar uma imagem de entrada!\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"Teste", "page.tga"}));
    EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  }
}

TEST(GlyphcutRun, MissingSampleFolderIsReportedBeforeThePrompt) {
  struct Case {
    const char* name;
    std::string folder;
    bool teste_is_file;
    std::string arg;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"page in the current folder", "", false, "page.tga", "Teste/"},
      {"page in a folder below", "scans", false, "scans/page.tga", "scans/Teste/"},
      {"Teste is a file", "", true, "page.tga", "Teste/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("nofolder");
    const fs::path folder = dir.path / c.folder;
    fs::create_directories(folder);
    writePage(kDigits, folder / "page.tga");
    if (c.teste_is_file) testsupport::writeText(folder / "Teste", "");
    const std::set<std::string> before = filesIn(folder);
    const RunResult run = runProgram(GLYPHCUT_EXE, {c.arg}, "7\n", dir.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "A pasta de amostras " + c.shown + " nao existe; crie-a antes de executar.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesIn(folder), before);
  }
}

TEST(GlyphcutRun, SymbolNameThatIsNoPlainFileNameIsRefused) {
  for (const std::string name : {"a/b", ".", "..", "../x", "/"}) {
    SCOPED_TRACE(name);
    TempDir dir("badname");
    fs::create_directory(dir.path / "Teste");
    writePage(kDigits, dir.path / "page.tga");
    prepareNetwork(NetFiles::good, dir.path, "Rede01");
    const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, " " + name + "\n", dir.path);
    EXPECT_EQ(run.exitCode, 1);
    // Nothing is read: no layer lines of the network.
    EXPECT_EQ(run.out, "Entre com o simbolo:Nome de simbolo invalido: " + name +
                           " (nao pode conter '/' nem ser \".\" ou \"..\")\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  }
}

// A full disk (writes into /dev/full): the run says which file and ends with status 1.
TEST(GlyphcutRun, FailedWritesAreReported) {
  struct Case {
    const char* name;
    std::string fullFile;  // in Teste/
    int failedSample;      // 0: the result image fails
  };
  const std::vector<Case> cases = {
      {"first sample", "7_1.tga", 1},
      {"third sample", "7_3.tga", 3},
      {"result image", "Saida Rastreamento.tga", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("full");
    fs::create_directory(dir.path / "Teste");
    writePage(kDigits, dir.path / "page.tga");
    fs::create_symlink("/dev/full", dir.path / "Teste" / c.fullFile);
    const std::string networkText = prepareNetwork(NetFiles::good, dir.path, "Rede01");
    const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
    const Expectation e =
        expectRun(kDigits, networkText, true, dir.path, "Teste/", "7", c.failedSample);
    std::string transcript = e.transcript;
    if (c.failedSample == 0)
      transcript +=
          "Erro ao gravar Teste/Saida Rastreamento.tga: arquivo incompleto (disco cheio?)\n";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(withoutTime(run.out), transcript);
    const int written = c.failedSample == 0 ? 3 : c.failedSample - 1;
    for (int n = 1; n <= written; ++n) {
      const std::string file = "7_" + std::to_string(n) + ".tga";
      EXPECT_EQ(readBytes(dir.path / "Teste" / file), e.samples[n - 1]) << file;
    }
    if (c.failedSample > 0) {
      EXPECT_FALSE(fs::exists(dir.path / "Teste" / "Saida Rastreamento.tga"));
    }
  }
}

// A sample file that cannot be created (a folder of its name is in the way)
// ends the run in the failed check; the lines of the symbols recognised before
// it are printed first, though recognition is evaluated in groups.
TEST(GlyphcutRun, SampleFileThatCannotBeCreatedEndsAfterTheEarlierLines) {
  // Three digits in the same columns: no progress mark falls between them, so
  // nothing but the failure itself can make the held-back lines appear.
  const Page stacked = {40, 115, {{5, 5, &kZero}, {5, 45, &kSeven}, {5, 85, &kFour}}, {}};
  TempDir dir("nocreate");
  fs::create_directory(dir.path / "Teste");
  writePage(stacked, dir.path / "page.tga");
  fs::create_directory(dir.path / "Teste" / "7_3.tga");
  const std::string networkText = prepareNetwork(NetFiles::good, dir.path, "Rede01");
  const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
  const Expectation e = expectRun(stacked, networkText, true, dir.path, "Teste/", "7", 3);
  // Everything a full disk at that file shows, up to where its report begins:
  // the bar's line end and the report never come.
  const std::string report = "\nErro ao gravar Teste/7_3.tga";
  const std::size_t end = e.transcript.rfind(report);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(run.signal, SIGABRT);
  EXPECT_EQ(run.out, e.transcript.substr(0, end));
  EXPECT_NE(run.out.find("Numero: 2\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      run.err, std::regex("^Assertion failed: filePtr, file src/image, line [0-9]+")))
      << run.err;
}

TEST(GlyphcutRun, SymbolNameTooLongForAFileNameIsRefused) {
  TempDir dir("longname");
  fs::create_directory(dir.path / "Teste");
  writePage(kDigits, dir.path / "page.tga");
  prepareNetwork(NetFiles::good, dir.path, "Rede01");
  const std::string longest(glyphcut::kMaxSymbolNameBytes, 'n');
  const RunResult refused = runProgram(GLYPHCUT_EXE, {"page.tga"}, longest + "n\n", dir.path);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out,
            "Entre com o simbolo:Nome de simbolo longo demais: 241 caracteres (no maximo 240)\n");
  EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  // The longest accepted name makes file names that the file system takes.
  const RunResult accepted = runProgram(GLYPHCUT_EXE, {"page.tga"}, longest + "\n", dir.path);
  EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
  EXPECT_TRUE(fs::exists(dir.path / "Teste" / (longest + "_3.tga")));
}

// A page that cannot be read ends the run with a message naming it and the
// reason, and exit status 1; a TGA of an image type or depth that is not read
// still ends, after that message, in the failed check it has always ended in.
TEST(GlyphcutRun, UnreadablePageEndsWithItsReason) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;  // nothing: no file at all
    std::string reason;
    std::string check;  // the failed check, or "" for exit status 1
  };
  std::vector<std::uint8_t> huffman = tgaHeader({2, 2, 32});  // image type 32
  huffman.resize(30);
  const std::vector<Case> cases = {
      {"missing page", std::nullopt, std::strerror(ENOENT), ""},
      {"run-length page with no packets", tgaHeader({2, 2, 10}),
       "arquivo truncado (18 bytes nao bastam para 2 x 2 pixels)", ""},
      {"bytes of no image format", std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'},
       "formato nao reconhecido", ""},
      {"Huffman-coded TGA", huffman, "TGA de tipo 32 nao suportado", "imageType == 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("badpage");
    fs::create_directory(dir.path / "Teste");
    if (c.bytes) testsupport::writeBytes(dir.path / "page.tga", *c.bytes);
    const std::string networkText = prepareNetwork(NetFiles::none, dir.path, "Rede01");
    const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
    EXPECT_EQ(run.out, "Entre com o simbolo:" + networkText + "\nInicializando...\n" +
                           "erro na leitura de page.tga: " + c.reason + "\n");
    if (c.check.empty()) {
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.signal, SIGABRT);
      EXPECT_NE(run.err.find("Assertion failed: " + c.check), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  }
}

}  // namespace
