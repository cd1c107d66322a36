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
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "glyphcut.h"
#include "glyphcut_test_support.h"
#include "image_fixtures.h"
#include "net_record.h"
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
    std::string page, workDir{}, sampleDir;
  };
  const std::vector<Case> cases = {
      {.name = "bare file name: the current folder", .page = "page.tga", .sampleDir = "Teste/"},
      {.name = "one folder",
       .page = "scans/page.tga",
       .workDir = "scans/",
       .sampleDir = "scans/Teste/"},
      {.name = "only the last separator counts",
       .page = "/a/b/c/page.tga",
       .workDir = "/a/b/c/",
       .sampleDir = "/a/b/c/Teste/"},
      {.name = "a file in the root folder",
       .page = "/page.tga",
       .workDir = "/",
       .sampleDir = "/Teste/"},
      {.name = "dot folder", .page = "./p.tga", .workDir = "./", .sampleDir = "./Teste/"},
      {.name = "long path not cut",
       .page = std::string(200, 'd') + "/p.tga",
       .workDir = std::string(200, 'd') + "/",
       .sampleDir = std::string(200, 'd') + "/Teste/"},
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

TEST(GlyphcutPaths, TheNetworkBesideThePageUnlessOneWasAskedFor) {
  glyphcut::RunState state;
  glyphcut::setPaths(state, "scans/page.tga");
  EXPECT_EQ(state.networkBase, "scans/Rede01");
  state.networkBase = "nets/digits";
  state.networkAsked = true;
  glyphcut::setPaths(state, "other/page.tga");
  EXPECT_EQ(state.networkBase, "nets/digits");
  EXPECT_EQ(state.sampleDir, "other/Teste/");
}

TEST(GlyphcutPaths, ReadWordTakesOneWordLikeFormattedInput) {
  struct Case {
    const char* name;
    std::string input{};
    bool found;
    std::string word, rest{};
  };
  const std::vector<Case> cases = {
      {.name = "word and line end", .input = "7\n", .found = true, .word = "7", .rest = "\n"},
      {.name = "leading blanks and lines skipped",
       .input = "  \n\t 42x \n",
       .found = true,
       .word = "42x",
       .rest = " \n"},
      {.name = "only the first word",
       .input = "7 abc\n",
       .found = true,
       .word = "7",
       .rest = " abc\n"},
      {.name = "word at end of input", .input = "name", .found = true, .word = "name"},
      {.name = "carriage return ends the word",
       .input = "zz\r\n",
       .found = true,
       .word = "zz",
       .rest = "\r\n"},
      {.name = "empty input keeps the name", .found = false, .word = "Teste"},
      {.name = "only white space keeps the name",
       .input = " \n\n\t",
       .found = false,
       .word = "Teste"},
      {.name = "long word not cut",
       .input = std::string(500, 'w') + "\n",
       .found = true,
       .word = std::string(500, 'w'),
       .rest = "\n"},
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

// White paper, and ink of the same kind whose every byte v comes back from
// gray paper: v -> round(v * 215 / 255) -> round(w * 255 / 215) gives v again
// (216 of the 256 levels do; 80 would come back as 81).
Rgb whitePaper(int, int) {
  return {255, 255, 255};
}
Rgb inkSurvivingGray(int x, int y) {
  constexpr std::uint8_t reds[3] = {20, 49, 81};
  return {reds[x % 3], 60, static_cast<std::uint8_t>(100 + (y % 4) * 20)};
}

struct Palette {
  Rgb (*paper)(int, int);
  Rgb (*ink)(int, int);
};
const Palette kTextured = {paper, ink};
const Palette kWhite = {whitePaper, inkSurvivingGray};

// Digit-like shapes on a 7 x 7 grid, drawn 3 pixels per cell: 21 x 21 pixels
// with ink in the first and last row and column, so each box is 20 x 20.
using Bitmap = std::vector<std::string>;
const Bitmap kZero = {".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."};
const Bitmap kSeven = {"#######", "#....##", "....##.", "...##..", "..##...", ".##....", ".##...."};
const Bitmap kFour = {"##...##", "##...##", "##...##", "#######", ".....##", ".....##", ".....##"};
const Bitmap kOne = {".###...", "####...", ".###...", ".###...", ".###...", ".###...", "#####.."};

struct Glyph {
  int x, y;
  const Bitmap* shape;
};

struct Page {
  int width, height;
  std::vector<Glyph> glyphs;    // in the order glyphcut numbers them
  std::vector<Glyph> specks{};  // 3 x 3 dots, dropped
  const Palette* palette = &kTextured;
  bool grayPaper = false;  // every byte then multiplied by 215 / 255, rounded (halves up)
};

// A byte of a page on white paper as the same page on gray paper has it.
std::uint8_t onGrayPaper(std::uint8_t byte) {
  return static_cast<std::uint8_t>((byte * 215 * 2 + 255) / 510);
}

ImagePtr drawPage(const Page& page) {
  ImagePtr image = imageNew(page.width, page.height);
  const Palette& c = *page.palette;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) setPixel(*image, x, y, c.paper(x, y));
  for (const Glyph& g : page.glyphs) {
    for (int row = 0; row < 21; ++row)
      for (int col = 0; col < 21; ++col)
        if ((*g.shape)[row / 3][col / 3] == '#')
          setPixel(*image, g.x + col, g.y + row, c.ink(g.x + col, g.y + row));
  }
  for (const Glyph& s : page.specks)
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx)
        setPixel(*image, s.x + dx, s.y + dy, c.ink(s.x + dx, s.y + dy));
  if (page.grayPaper)
    for (std::uint8_t& byte : image->buf) byte = onGrayPaper(byte);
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

// Ink green, every glyph's box outline red, the rest as on the page. The ink
// is where `inkOf` (by default the page itself) has it.
std::vector<std::uint8_t> expectedResult(const Page& page, const Page* inkOf = nullptr) {
  ImagePtr image = drawPage(page);
  ImagePtr inkImage = drawPage(inkOf ? *inkOf : page);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const std::uint8_t* p = inkImage->buf.data() + pixelOffset(*inkImage, x, y);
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
// What loading the network prints: the layer lines on standard output, the
// warning of a network that cannot be used on standard error.
struct NetworkText {
  std::string echo;
  std::string warning;
};

NetworkText prepareNetwork(NetFiles kind, const fs::path& folder, const std::string& shownBase) {
  const fs::path base = folder / "Rede01";
  const std::string off = "; reconhecimento desligado.\n";
  switch (kind) {
    case NetFiles::none:
      return {"", "Aviso: rede " + shownBase +
                      " nao carregada (arquivo .nnt ou .bin ausente ou ilegivel)" + off};
    case NetFiles::good:
      saveNetwork(base, kGoodSizes, 2024);
      return {layerLines(kGoodSizes), ""};
    case NetFiles::wrongInput:
      saveNetwork(base, kWrongSizes, 7);
      return {layerLines(kWrongSizes),
              "Aviso: rede " + shownBase + " tem 100 neuronios na entrada em vez de 400" + off};
    case NetFiles::truncatedWeights:
      saveNetwork(base, kGoodSizes, 2024);
      fs::resize_file(fs::path(base.string() + ".bin"), 1000);
      return {layerLines(kGoodSizes),
              "Aviso: rede " + shownBase +
                  " nao carregada (arquivo .bin de 1000 bytes, o .nnt pede 52848)" + off};
    case NetFiles::missingWeights:
      saveNetwork(base, kGoodSizes, 2024);
      fs::remove(fs::path(base.string() + ".bin"));
      return {layerLines(kGoodSizes),
              "Aviso: rede " + shownBase +
                  " nao carregada (arquivo .nnt ou .bin ausente ou ilegivel)" + off};
  }
  return {};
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
  std::string transcript;                          // on standard output
  std::string errors;                              // on standard error
  std::vector<std::vector<std::uint8_t>> samples;  // by symbol number - 1
};

// The run's dialogue; `failedSample` > 0 ends it at that symbol's sample.
Expectation expectRun(const Page& page, const NetworkText& network, bool recognised,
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
  e.errors = network.warning;
  e.transcript = "Entre com o simbolo:" + network.echo + "\nInicializando...\n" +
                 "\nProcurando...\n" + kScale + marks(page.width, page.height) + "\n" +
                 "\nSeparando...\n" + kScale +
                 progressBar(page.width, page.height, during, lastColumn) + "\n";
  if (failedSample > 0) {
    e.errors += "Erro ao gravar " + shownSampleDir + name + "_" + std::to_string(failedSample) +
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
const Page kDigits = {.width = 150,
                      .height = 70,
                      .glyphs = {{10, 8, &kZero}, {10, 47, &kSeven}, {60, 25, &kFour}},
                      .specks = {{120, 12, &kZero}}};

// ---------------------------------------------------------------------------
// Complete runs.

struct RunCase {
  const char* name;
  Page page;
  NetFiles network;
  std::string pageFolder{};  // below the temporary folder, "" for itself
  bool absolutePath;         // the page named by its absolute path
  std::string input{};       // standard input
  std::string symbolName;    // the name the samples get
};

TEST(GlyphcutRun, CompleteRuns) {
  const std::vector<RunCase> cases = {
      {.name = "three digits recognised",
       .page = kDigits,
       .network = NetFiles::good,
       .absolutePath = false,
       .input = "7\n",
       .symbolName = "7"},
      {.name = "no network: extraction without recognition",
       .page = kDigits,
       .network = NetFiles::none,
       .absolutePath = false,
       .input = "7\n",
       .symbolName = "7"},
      {.name = "network with 100 inputs is not used",
       .page = kDigits,
       .network = NetFiles::wrongInput,
       .absolutePath = false,
       .input = "3\n",
       .symbolName = "3"},
      {.name = "short weights file",
       .page = kDigits,
       .network = NetFiles::truncatedWeights,
       .absolutePath = false,
       .input = "3\n",
       .symbolName = "3"},
      {.name = "missing weights file",
       .page = kDigits,
       .network = NetFiles::missingWeights,
       .absolutePath = false,
       .input = "3\n",
       .symbolName = "3"},
      {.name = "page in a folder below",
       .page = kDigits,
       .network = NetFiles::good,
       .pageFolder = "scans",
       .absolutePath = false,
       .input = "5\n",
       .symbolName = "5"},
      {.name = "page by absolute path",
       .page = kDigits,
       .network = NetFiles::good,
       .pageFolder = "a/b",
       .absolutePath = true,
       .input = "5\n",
       .symbolName = "5"},
      {.name = "end of input at once: the name stays Teste",
       .page = kDigits,
       .network = NetFiles::good,
       .absolutePath = false,
       .symbolName = "Teste"},
      {.name = "only the first word is the name",
       .page = kDigits,
       .network = NetFiles::none,
       .absolutePath = false,
       .input = "7 abc\n",
       .symbolName = "7"},
      {.name = "page wider than 3000 pixels",
       .page = {3100, 40, {{5, 10, &kSeven}, {3079, 19, &kFour}}, {}},
       .network = NetFiles::good,
       .absolutePath = false,
       .input = "9\n",
       .symbolName = "9"},
      {.name = "page higher than 3000 pixels",
       .page = {40, 3100, {{5, 5, &kZero}, {19, 3079, &kSeven}}, {}},
       .network = NetFiles::none,
       .absolutePath = false,
       .input = "9\n",
       .symbolName = "9"},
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
    const NetworkText network = prepareNetwork(c.network, folder, shownWorkDir + "Rede01");

    const RunResult run = runProgram(GLYPHCUT_EXE, {arg}, c.input, dir.path);
    const Expectation e = expectRun(c.page, network, c.network == NetFiles::good, folder,
                                    shownWorkDir + "Teste/", c.symbolName);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, e.errors);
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
    EXPECT_EQ(run.err, "Uso: glyphcut PAGINA   (glyphcut --help para mais)\n");
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"Teste", "page.tga"}));
    EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  }
}

// A missing sample folder is made, said in one line before the prompt, and
// the run goes on; one that cannot be made stops the run before the prompt.
TEST(GlyphcutRun, MissingSampleFolderIsCreated) {
  struct Case {
    const char* name;
    std::string folder{};
    std::string arg;
    std::string shownWorkDir{};
  };
  const std::vector<Case> cases = {
      {.name = "page in the current folder", .arg = "page.tga"},
      {.name = "page in a folder below",
       .folder = "scans",
       .arg = "scans/page.tga",
       .shownWorkDir = "scans/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("nofolder");
    const fs::path folder = dir.path / c.folder;
    fs::create_directories(folder);
    writePage(kDigits, folder / "page.tga");
    const NetworkText network = prepareNetwork(NetFiles::good, folder, c.shownWorkDir + "Rede01");
    const RunResult run = runProgram(GLYPHCUT_EXE, {c.arg}, "7\n", dir.path);
    const std::string shownSampleDir = c.shownWorkDir + "Teste/";
    const Expectation e = expectRun(kDigits, network, true, folder, shownSampleDir, "7");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "Pasta de amostras " + shownSampleDir + " criada.\n");
    EXPECT_EQ(withoutTime(run.out), e.transcript + kSaved);
    EXPECT_EQ(filesIn(folder / "Teste"),
              (std::set<std::string>{"7_1.tga", "7_2.tga", "7_3.tga", "Saida Rastreamento.tga"}));
    EXPECT_EQ(readBytes(folder / "Teste" / "7_2.tga"), e.samples[1]);
  }
}

TEST(GlyphcutRun, SampleFolderThatCannotBeCreatedIsReportedBeforeThePrompt) {
  TempDir dir("nofolder");
  writePage(kDigits, dir.path / "page.tga");
  testsupport::writeText(dir.path / "Teste", "not a folder");
  const std::set<std::string> before = filesIn(dir.path);
  const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "A pasta de amostras Teste/ nao pode ser criada: File exists\n");
  EXPECT_EQ(filesIn(dir.path), before);
  EXPECT_EQ(testsupport::readText(dir.path / "Teste"), "not a folder");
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
    EXPECT_EQ(run.out, "Entre com o simbolo:");
    EXPECT_EQ(run.err, "Nome de simbolo invalido: " + name +
                           " (nao pode conter '/' nem ser \".\" ou \"..\")\n");
    EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  }
}

// A full disk at the first sample (files may grow to 1 KiB, a sample takes
// 1218 bytes): the run says which file, leaves no part of it and ends with
// status 1.
TEST(GlyphcutRun, FailedWritesAreReported) {
  TempDir dir("full");
  fs::create_directory(dir.path / "Teste");
  writePage(kDigits, dir.path / "page.tga");
  const NetworkText network = prepareNetwork(NetFiles::good, dir.path, "Rede01");
  const RunResult run = runProgram(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" page.tga", GLYPHCUT_EXE}, "7\n",
      dir.path);
  const Expectation e = expectRun(kDigits, network, true, dir.path, "Teste/", "7", 1);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.err, e.errors);
  EXPECT_EQ(withoutTime(run.out), e.transcript);
  EXPECT_TRUE(fs::is_empty(dir.path / "Teste")) << "a partial or temporary file was left";
}

// The result image goes to a temporary file beside it and replaces the
// previous result only once complete. A run that cannot write it leaves the
// previous result as it was and no temporary file behind.
TEST(GlyphcutRun, ResultImageReplacesThePreviousOneOnlyWhenComplete) {
  const std::string result = "Saida Rastreamento.tga";
  const std::vector<std::uint8_t> previous = {'o', 'l', 'd'};
  const std::set<std::string> samples = {"7_1.tga", "7_2.tga", "7_3.tga"};
  const std::string complete =
      "Tempo Total gasto = # ms \n\nSalvando imagem com resultado do procedimento...\n";
  struct Case {
    const char* name;
    std::string shell;    // runs glyphcut ("$0") on the page
    bool folderInTheWay;  // the result's name is a folder
    std::string ending;   // printed after the separation: on standard output
    std::string failure;  // and on standard error
    bool replaced;        // the previous result is replaced by the new one
  };
  const std::string fullDisk =
      "Erro ao gravar Teste/" + result + ": arquivo incompleto (disco cheio?)\n";
  const std::vector<Case> cases = {
      {.name = "a complete write replaces the previous result",
       .shell = "exec \"$0\" page.tga",
       .folderInTheWay = false,
       .ending = kSaved,
       .failure = "",
       .replaced = true},
      // Files may grow to a few kilobytes: the samples fit, the result does not.
      {.name = "a full disk keeps the previous result",
       .shell = "trap '' XFSZ; ulimit -f 8; exec \"$0\" page.tga",
       .folderInTheWay = false,
       .ending = "",
       .failure = fullDisk,
       .replaced = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("replace");
    fs::create_directory(dir.path / "Teste");
    writePage(kDigits, dir.path / "page.tga");
    testsupport::writeBytes(dir.path / "Teste" / result, previous);
    const NetworkText network = prepareNetwork(NetFiles::good, dir.path, "Rede01");
    const RunResult run = runProgram("/bin/sh", {"-c", c.shell, GLYPHCUT_EXE}, "7\n", dir.path);
    const Expectation e = expectRun(kDigits, network, true, dir.path, "Teste/", "7");
    EXPECT_EQ(run.exitCode, c.replaced ? 0 : 1);
    EXPECT_EQ(run.err, c.failure);
    EXPECT_EQ(withoutTime(run.out), e.transcript + c.ending);
    std::set<std::string> expectedFiles = samples;
    expectedFiles.insert(result);
    EXPECT_EQ(filesIn(dir.path / "Teste"), expectedFiles) << "a temporary file was left";
    EXPECT_EQ(readBytes(dir.path / "Teste" / result),
              c.replaced ? expectedResult(kDigits) : previous);
    EXPECT_EQ(readBytes(dir.path / "Teste" / "7_3.tga"), e.samples[2]);
  }
}

// A folder where the result image goes: the file is named with the reason,
// and the run ends with status 1.
TEST(GlyphcutRun, ResultImageThatCannotBeCreatedIsNamed) {
  TempDir dir("noresult");
  fs::create_directories(dir.path / "Teste" / "Saida Rastreamento.tga");
  testsupport::writeText(dir.path / "Teste" / "Saida Rastreamento.tga" / "kept", "kept");
  writePage(kDigits, dir.path / "page.tga");
  const NetworkText network = prepareNetwork(NetFiles::good, dir.path, "Rede01");
  const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
  const Expectation e = expectRun(kDigits, network, true, dir.path, "Teste/", "7");
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(withoutTime(run.out), e.transcript);
  EXPECT_EQ(run.err,
            "Erro ao gravar Teste/Saida Rastreamento.tga: o arquivo nao pode ser criado (Is a "
            "directory)\n");
  EXPECT_EQ(filesIn(dir.path / "Teste"),
            (std::set<std::string>{"7_1.tga", "7_2.tga", "7_3.tga", "Saida Rastreamento.tga"}))
      << "a temporary file was left";
  EXPECT_EQ(testsupport::readText(dir.path / "Teste" / "Saida Rastreamento.tga" / "kept"), "kept");
}

// A sample file that cannot be created (a folder of its name is in the way)
// is named with the reason, and the run ends with status 1; the lines
// of the symbols recognised before it are printed first, though recognition
// is evaluated in groups.
TEST(GlyphcutRun, SampleFileThatCannotBeCreatedEndsAfterTheEarlierLines) {
  // Three digits in the same columns: no progress mark falls between them, so
  // nothing but the failure itself can make the held-back lines appear.
  const Page stacked = {
      .width = 40, .height = 115, .glyphs = {{5, 5, &kZero}, {5, 45, &kSeven}, {5, 85, &kFour}}};
  TempDir dir("nocreate");
  fs::create_directory(dir.path / "Teste");
  writePage(stacked, dir.path / "page.tga");
  fs::create_directory(dir.path / "Teste" / "7_3.tga");
  const NetworkText network = prepareNetwork(NetFiles::good, dir.path, "Rede01");
  const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
  const Expectation e = expectRun(stacked, network, true, dir.path, "Teste/", "7", 3);
  // Everything a full disk at that file shows, up to the bar's line end; the
  // file with the reason on standard error.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, e.transcript);
  EXPECT_EQ(run.err,
            "Erro ao gravar Teste/7_3.tga: o arquivo nao pode ser criado (Is a directory)\n");
  EXPECT_NE(run.out.find("Numero: 2\n"), std::string::npos);
}

TEST(GlyphcutRun, SymbolNameTooLongForAFileNameIsRefused) {
  TempDir dir("longname");
  fs::create_directory(dir.path / "Teste");
  writePage(kDigits, dir.path / "page.tga");
  prepareNetwork(NetFiles::good, dir.path, "Rede01");
  const std::string longest(glyphcut::kMaxSymbolNameBytes, 'n');
  const RunResult refused = runProgram(GLYPHCUT_EXE, {"page.tga"}, longest + "n\n", dir.path);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "Entre com o simbolo:");
  EXPECT_EQ(refused.err, "Nome de simbolo longo demais: 241 caracteres (no maximo 240)\n");
  EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  // The longest accepted name makes file names that the file system takes.
  const RunResult accepted = runProgram(GLYPHCUT_EXE, {"page.tga"}, longest + "\n", dir.path);
  EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
  EXPECT_TRUE(fs::exists(dir.path / "Teste" / (longest + "_3.tga")));
}

// A page that cannot be read is reported before the prompt, with the reason;
// a variant of the format that the store does not read is named and then
// ends in the store's failed check. Nothing is written, no folder is made.
TEST(GlyphcutRun, UnreadablePageIsReportedBeforeThePrompt) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes{};  // nothing: no file at all
    std::string reason;
  };
  std::vector<std::uint8_t> huffman =
      tgaHeader({.width = 2, .height = 2, .imageType = 32});  // image type 32
  huffman.resize(30);
  const std::vector<Case> cases = {
      {.name = "missing page", .reason = std::strerror(ENOENT)},
      {.name = "run-length page with no packets",
       .bytes = tgaHeader({.width = 2, .height = 2, .imageType = 10}),
       .reason = "arquivo truncado (18 bytes nao bastam para 2 x 2 pixels)"},
      {.name = "bytes of no image format",
       .bytes = std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'},
       .reason = "formato nao reconhecido"},
      {.name = "Huffman-coded TGA", .bytes = huffman, .reason = "TGA de tipo 32 nao suportado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("badpage");
    if (c.bytes) testsupport::writeBytes(dir.path / "page.tga", *c.bytes);
    prepareNetwork(NetFiles::good, dir.path, "Rede01");
    const std::set<std::string> before = filesIn(dir.path);
    const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "erro na leitura de page.tga: " + c.reason + "\n");
    EXPECT_EQ(filesIn(dir.path), before);
  }
}

// ---------------------------------------------------------------------------
// Settings.

// GLYPHCUT_NETWORK names the network's base path, relative to the working
// folder or absolute; the network beside the page (of a wrong input size,
// which would warn) is then not read.
TEST(GlyphcutRun, NetworkFromTheSetting) {
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute base" : "base relative to the working folder");
    TempDir dir("netsetting");
    fs::create_directories(dir.path / "scans" / "Teste");
    fs::create_directories(dir.path / "nets");
    writePage(kDigits, dir.path / "scans" / "page.tga");
    prepareNetwork(NetFiles::wrongInput, dir.path / "scans", "scans/Rede01");
    const NetworkText network = prepareNetwork(NetFiles::good, dir.path / "nets", "");
    const std::string base = absolute ? (dir.path / "nets" / "Rede01").string() : "nets/Rede01";
    const RunResult run =
        runProgram(GLYPHCUT_EXE, {"scans/page.tga"}, "7\n", dir.path, {{"GLYPHCUT_NETWORK", base}});
    const Expectation e = expectRun(kDigits, network, true, dir.path / "nets", "scans/Teste/", "7");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(withoutTime(run.out), e.transcript + kSaved);
  }
}

// The whole of one run: its output and every file it wrote.
struct RunRecord {
  RunResult run;
  std::map<std::string, std::vector<std::uint8_t>> files;  // in Teste/
};

// glyphcut on a page file of these bytes and name, with a network beside it.
RunRecord runOnFile(const std::vector<std::uint8_t>& bytes, const std::string& name,
                    const std::map<std::string, std::string>& env,
                    NetFiles network = NetFiles::good) {
  TempDir dir("threshold");
  fs::create_directory(dir.path / "Teste");
  testsupport::writeBytes(dir.path / name, bytes);
  prepareNetwork(network, dir.path, "Rede01");
  RunRecord record;
  record.run = runProgram(GLYPHCUT_EXE, {name}, "7\n", dir.path, env);
  record.run.out = withoutTime(record.run.out);
  for (const std::string& name : filesIn(dir.path / "Teste"))
    record.files[name] = readBytes(dir.path / "Teste" / name);
  return record;
}

RunRecord runOn(const Page& page, const std::map<std::string, std::string>& env,
                NetFiles network = NetFiles::good) {
  TempDir dir("page");
  writePage(page, dir.path / "page.tga");
  return runOnFile(readBytes(dir.path / "page.tga"), "page.tga", env, network);
}

// A page on evenly gray paper at GLYPHCUT_THRESHOLD=auto is divided by its
// paper (215 of 255) before binarisation and sampling. Its ink levels are
// ones that come back exactly from gray paper, so the samples and the
// recognition lines are those of the page on white paper, byte for byte; the
// result image shows the gray page itself. A page on white at "auto" is the
// same run as at the default.
TEST(GlyphcutThresholdRun, GrayPaperAtAutoReadsLikeWhitePaper) {
  Page white = kDigits;
  white.palette = &kWhite;
  Page gray = white;
  gray.grayPaper = true;
  TempDir networkDir("threshold_net");
  const NetworkText network = prepareNetwork(NetFiles::good, networkDir.path, "Rede01");
  const Expectation e = expectRun(white, network, true, networkDir.path, "Teste/", "7");

  const RunRecord whiteDefault = runOn(white, {});
  EXPECT_EQ(whiteDefault.run.exitCode, 0);
  EXPECT_EQ(whiteDefault.run.out, e.transcript + kSaved);

  const RunRecord grayAuto = runOn(gray, {{"GLYPHCUT_THRESHOLD", "auto"}});
  EXPECT_EQ(grayAuto.run.exitCode, 0);
  EXPECT_EQ(grayAuto.run.err, "");
  EXPECT_EQ(grayAuto.run.out, e.transcript + kSaved);
  for (std::size_t n = 0; n < e.samples.size(); ++n) {
    const std::string file = "7_" + std::to_string(n + 1) + ".tga";
    EXPECT_EQ(grayAuto.files.at(file), e.samples[n]) << file;
  }
  EXPECT_EQ(grayAuto.files.at("Saida Rastreamento.tga"), expectedResult(gray, &white));

  const RunRecord whiteAuto = runOn(white, {{"GLYPHCUT_THRESHOLD", "auto"}});
  EXPECT_EQ(whiteAuto.run.exitCode, 0);
  EXPECT_EQ(whiteAuto.run.out, whiteDefault.run.out);
  EXPECT_EQ(whiteAuto.files, whiteDefault.files);
}

const std::string kInkWarning =
    "Aviso: mais da metade da pagina e tinta; se o papel for cinza ou escuro, use "
    "GLYPHCUT_THRESHOLD=auto.\n";

// Gray paper at the standard threshold is all ink: one warning line on
// standard error, after the network's. A threshold chosen by the user (even
// 0.87, the standard one) or "auto" gives none; 0.87 is otherwise the same run
// byte for byte.
TEST(GlyphcutThresholdRun, InkHeavyPageWarnsAtTheStandardThresholdOnly) {
  Page gray = kDigits;
  gray.palette = &kWhite;
  gray.grayPaper = true;
  const std::string noNetwork = prepareNetwork(NetFiles::none, "", "Rede01").warning;
  const RunRecord standard = runOn(gray, {}, NetFiles::none);
  EXPECT_EQ(standard.run.exitCode, 0);
  EXPECT_EQ(standard.run.err, noNetwork + kInkWarning);

  const RunRecord chosen = runOn(gray, {{"GLYPHCUT_THRESHOLD", "0.87"}}, NetFiles::none);
  EXPECT_EQ(chosen.run.exitCode, 0);
  EXPECT_EQ(chosen.run.err, noNetwork);
  EXPECT_EQ(chosen.run.out, standard.run.out);
  EXPECT_EQ(chosen.files, standard.files);

  const RunRecord automatic = runOn(gray, {{"GLYPHCUT_THRESHOLD", "auto"}}, NetFiles::none);
  EXPECT_EQ(automatic.run.err, noNetwork);
}

// "More than half": a page exactly half ink gives no warning, one pixel more does.
TEST(GlyphcutThresholdRun, InkHeavyMeansMoreThanHalf) {
  for (const int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    TempDir dir("half");
    ImagePtr image = imageNew(40, 30);
    image->buf.assign(image->buf.size(), 255);
    for (int i = 0; i < 40 * 30 / 2 + extra; ++i) setPixel(*image, i % 40, i / 40, {0, 0, 0});
    ASSERT_EQ(tgaWrite((dir.path / "page.tga").string(), *image), 1);
    fs::create_directory(dir.path / "Teste");
    const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.find(kInkWarning) != std::string::npos, extra == 1) << run.err;
  }
}

// A chosen threshold reaches binarisation: a symbol of mid gray (intensity
// 150 / 255, about 0.59) is ink at the standard 0.87 and paper at 0.5.
TEST(GlyphcutThresholdRun, ChosenThresholdDecidesTheInk) {
  struct Case {
    const char* threshold;  // nullptr: not set
    std::size_t samples;
  };
  for (const Case& c : {Case{nullptr, 1}, Case{"0.5", 0}, Case{"0.6", 1}}) {
    SCOPED_TRACE(c.threshold ? c.threshold : "not set");
    TempDir dir("chosen");
    ImagePtr image = imageNew(40, 30);
    image->buf.assign(image->buf.size(), 255);
    for (int y = 5; y < 25; ++y)
      for (int x = 10; x < 30; ++x) setPixel(*image, x, y, {150, 150, 150});
    ASSERT_EQ(tgaWrite((dir.path / "page.tga").string(), *image), 1);
    fs::create_directory(dir.path / "Teste");
    std::map<std::string, std::string> env;
    if (c.threshold) env["GLYPHCUT_THRESHOLD"] = c.threshold;
    const RunResult run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path, env);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(filesIn(dir.path / "Teste").size(), c.samples + 1);
  }
}

// ---------------------------------------------------------------------------
// Orientation.

// The image as a picture that viewers show: row 0 the top row, opaque.
fixtures::Picture pictureOf(const Image& image) {
  fixtures::Picture p{image.width, image.height, fixtures::Bytes(image.buf.size() / 3 * 4)};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* px = image.buf.data() + pixelOffset(image, x, image.height - 1 - y);
      std::copy_n(px, 3, p.at(x, y));
      p.at(x, y)[3] = 255;
    }
  return p;
}

// A page that the camera stored turned or mirrored, with its orientation in a
// PNG's eXIf chunk, gives the upright page's run byte for byte: its lines,
// its samples and its result image.
TEST(GlyphcutOrientation, APageStoredTurnedReadsAsTheUprightPage) {
  const RunRecord upright = runOn(kDigits, {});
  ASSERT_EQ(upright.run.exitCode, 0) << upright.run.out;
  const fixtures::Picture picture = pictureOf(*drawPage(kDigits));
  for (int k = 2; k <= 8; ++k) {
    SCOPED_TRACE("orientation " + std::to_string(k));
    fixtures::PngEncoding e = fixtures::pngEncoding(PNG_COLOR_TYPE_RGB, 8);
    e.exif = fixtures::exifBlock({.orientation = k, .header = false});
    const RunRecord turned =
        runOnFile(fixtures::encodePng(fixtures::storedPicture(picture, k), e), "page.png", {});
    EXPECT_EQ(turned.run.exitCode, 0);
    EXPECT_EQ(turned.run.err, "");
    EXPECT_EQ(turned.run.out, upright.run.out);
    EXPECT_TRUE(turned.files == upright.files);
  }
}

// ---------------------------------------------------------------------------
// The record beside the network and the sample shape.

std::string recordText(const std::string& sampling) {
  NetRecord record{.program = "netdrill",
                   .version = "9.9",
                   .banks = {{.folder = "banco \"a\"", .samples = 300, .testAnswers = {}}},
                   .steps = 800000,
                   .seed = 3,
                   .augment = 20,
                   .sampling = sampling};
  return netRecordJson(record);
}

// Digits whose boxes are not square: squared, their samples change.
const Page kNarrowDigits = {
    .width = 150, .height = 70, .glyphs = {{10, 8, &kOne}, {60, 25, &kFour}}};

RunRecord runWithRecord(const std::optional<std::string>& record,
                        const std::map<std::string, std::string>& env) {
  TempDir dir("record");
  fs::create_directory(dir.path / "Teste");
  writePage(kNarrowDigits, dir.path / "page.tga");
  prepareNetwork(NetFiles::good, dir.path, "Rede01");
  if (record) testsupport::writeText(dir.path / "Rede01.json", *record);
  RunRecord result;
  result.run = runProgram(GLYPHCUT_EXE, {"page.tga"}, "7\n", dir.path, env);
  result.run.out = withoutTime(result.run.out);
  for (const std::string& name : filesIn(dir.path / "Teste"))
    result.files[name] = readBytes(dir.path / "Teste" / name);
  return result;
}

// glyphcut samples as the network's record says, names the network on
// standard error, and warns there when GLYPHCUT_SAMPLE says otherwise; a
// record it cannot use is named and ignored. Standard output is the same in
// every case but the samples' shape.
TEST(GlyphcutRecord, TheRecordDecidesTheSampleShape) {
  const RunRecord box = runWithRecord(std::nullopt, {});
  const RunRecord aspect = runWithRecord(std::nullopt, {{"GLYPHCUT_SAMPLE", "aspect"}});
  ASSERT_EQ(box.run.exitCode, 0);
  ASSERT_EQ(aspect.run.exitCode, 0);
  EXPECT_EQ(box.run.err, "");
  ASSERT_NE(box.files, aspect.files) << "no symbol of the page shows its shape";
  EXPECT_EQ(runWithRecord(std::nullopt, {{"GLYPHCUT_SAMPLE", "box"}}).files, box.files);

  const std::string named =
      "glyphcut: rede Rede01, de netdrill 9.9: bancos banco \"a\" (300); 800000 passos, semente 3, "
      "20 copias distorcidas por amostra, amostragem ";
  const std::string contradicts = "glyphcut: aviso: GLYPHCUT_SAMPLE=";
  struct Case {
    const char* name;
    std::optional<std::string> record;
    std::map<std::string, std::string> env;
    std::string err;
    const RunRecord* samplesAs;
  };
  const Case cases[] = {
      {.name = "an aspect record",
       .record = recordText("aspect"),
       .env = {},
       .err = named + "aspect\n",
       .samplesAs = &aspect},
      {.name = "a box record and a setting that agrees",
       .record = recordText("box"),
       .env = {{"GLYPHCUT_SAMPLE", "box"}},
       .err = named + "box\n",
       .samplesAs = &box},
      {.name = "a box record contradicted by the setting",
       .record = recordText("box"),
       .env = {{"GLYPHCUT_SAMPLE", "aspect"}},
       .err = named + "box\n" + contradicts +
              "aspect contradiz o registro da rede (amostragem box); as amostras seguem o "
              "registro\n",
       .samplesAs = &box},
      {.name = "an aspect record contradicted by the setting",
       .record = recordText("aspect"),
       .env = {{"GLYPHCUT_SAMPLE", "box"}},
       .err = named + "aspect\n" + contradicts +
              "box contradiz o registro da rede (amostragem aspect); as amostras seguem o "
              "registro\n",
       .samplesAs = &aspect},
      {.name = "a record that is no JSON",
       .record = "{\"program\": ",
       .env = {{"GLYPHCUT_SAMPLE", "aspect"}},
       .err = "glyphcut: aviso: registro Rede01.json ignorado (nao e um objeto JSON)\n",
       .samplesAs = &aspect},
      {.name = "a record of an unknown shape",
       .record = recordText("round"),
       .env = {},
       .err = "glyphcut: aviso: registro Rede01.json ignorado (amostragem desconhecida: round)\n",
       .samplesAs = &box},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunRecord run = runWithRecord(c.record, c.env);
    EXPECT_EQ(run.run.exitCode, 0);
    EXPECT_EQ(run.run.err, c.err);
    EXPECT_EQ(run.run.out, c.samplesAs->run.out);
    EXPECT_EQ(run.files, c.samplesAs->files);
  }
}

TEST(GlyphcutRecord, AnUnknownSampleShapeIsRefusedBeforeThePrompt) {
  const RunRecord run = runWithRecord(std::nullopt, {{"GLYPHCUT_SAMPLE", "square"}});
  EXPECT_EQ(run.run.exitCode, 1);
  EXPECT_EQ(run.run.out, "");
  EXPECT_EQ(run.run.err, "Valor invalido em GLYPHCUT_SAMPLE: \"square\"; use box ou aspect.\n");
}

}  // namespace
