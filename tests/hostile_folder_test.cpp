// Both programs in a folder that a hostile user prepared: links planted at
// every name they write, a sample folder that takes no file, pages and bank
// files that would cost gigabytes, and an output pipe closed under them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "neuralnet.h"
#include "test_support.h"

namespace {

// What a refused page or bank file may cost at the peak: a few megabytes of
// the program's own, far from the gigabytes the file announces. The
// sanitizers' shadow memory and quarantine add to every run.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRefusedPeakKilobytes = 256 * 1024;
#else
constexpr long kRefusedPeakKilobytes = 64 * 1024;
#endif

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::RunResult;
using testsupport::runProgram;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

const std::string kPage = "page.tga";
const std::string kResult = "Teste/Saida Rastreamento.tga";
const Bytes kVictim = {'d', 'o', ' ', 'n', 'o', 't', ' ', 't', 'o', 'u', 'c', 'h'};

// A page with one symbol (the bundled page of the digit 7) beside a random
// 400-300-10 network, and its sample folder.
void layOutPage(const fs::path& folder) {
  fs::create_directories(folder / "Teste");
  fs::copy_file(fs::path(SOURCE_DIR) / "data/pages/digit_7.tga", folder / kPage);
  static const int kSizes[] = {400, 300, 10};
  NetPtr net;
  randSeed(5);
  ASSERT_EQ(netCreate(net, 3, kSizes), kNetOk);
  ASSERT_EQ(netRandomize(net.get()), kNetOk);
  testsupport::captureStdout([&] { ASSERT_EQ(netSave((folder / "Rede01").c_str(), net.get()), kNetOk); });
}

std::map<std::string, std::string> shortTraining() {
  return {{"NETDRILL_BANK_DIR", std::string(SOURCE_DIR) + "/data/BancoDeImagens"},
          {"NETDRILL_SAMPLES", "1"},
          {"NETDRILL_STEPS", "1"},
          {"NETDRILL_SEED", "3"}};
}

// ---------------------------------------------------------------------------
// Planted links.

// A symbolic link at a name that a program writes is replaced by the file it
// writes; the file the link pointed to, outside the folder, keeps its bytes.
TEST(HostileFolder, LinksPlantedAtEveryOutputNameAreReplacedNotFollowed) {
  enum class Program { glyphcut, netdrill };
  struct Row {
    const char* name;
    Program program;
    std::string planted;  // relative to the working folder
  };
  const std::vector<Row> rows = {
      {.name = "the first sample", .program = Program::glyphcut, .planted = "Teste/7_1.tga"},
      {.name = "the result image", .program = Program::glyphcut, .planted = kResult},
      {.name = "the descriptor", .program = Program::netdrill, .planted = "Rede01.nnt"},
      {.name = "the weights file", .program = Program::netdrill, .planted = "Rede01.bin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("hostile"), outside("victim");
    const fs::path victim = outside / "victim";
    testsupport::writeBytes(victim, kVictim);
    RunResult run;
    if (row.program == Program::glyphcut) {
      layOutPage(dir.path);
      fs::create_symlink(victim, dir.path / row.planted);
      run = runProgram(GLYPHCUT_EXE, {kPage}, "7\n", dir.path);
    } else {
      fs::create_symlink(victim, dir.path / row.planted);
      run = runProgram(NETDRILL_EXE, {}, "", dir.path, shortTraining());
    }
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(victim), kVictim);
    EXPECT_FALSE(fs::is_symlink(dir.path / row.planted));
    EXPECT_TRUE(fs::is_regular_file(dir.path / row.planted));
    if (row.program == Program::netdrill) {
      NetPtr loaded;
      testsupport::captureStdout(
          [&] { EXPECT_EQ(netLoad((dir.path / "Rede01").c_str(), loaded), kNetOk); });
    }
  }
}

// ---------------------------------------------------------------------------
// A sample folder that takes no file.

// As root every permission passes, so the folder is one where no file can be
// created whoever asks (a process's own /proc folder): the run stops before
// the prompt, says why, and writes nothing.
TEST(HostileFolder, SampleFolderThatTakesNoFileIsFoundBeforeThePrompt) {
  TempDir dir("nowrite");
  layOutPage(dir.path);
  fs::remove(dir.path / "Teste");
  fs::create_directory_symlink("/proc/self", dir.path / "Teste");
  const badinput::Tree before = badinput::snapshot(dir.path);
  const RunResult run = runProgram(GLYPHCUT_EXE, {kPage}, "7\n", dir.path);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("glyphcut: nao e possivel gravar na pasta de amostras Teste/: ", 0), 0u)
      << run.err;
  EXPECT_EQ(badinput::snapshot(dir.path), before);
}

// ---------------------------------------------------------------------------
// Memory bounded before allocation.

std::array<std::uint8_t, 4> bigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

void appendChunk(Bytes& png, const char* type, const Bytes& data, std::uint32_t declared) {
  const auto length = bigEndian(declared);
  png.insert(png.end(), length.begin(), length.end());
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const auto crc = bigEndian(static_cast<std::uint32_t>(
      ::crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt))));
  if (declared == data.size()) png.insert(png.end(), crc.begin(), crc.end());
}

Bytes pngStart(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  for (const std::uint32_t side : {width, height}) {
    const auto bytes = bigEndian(side);
    header.insert(header.end(), bytes.begin(), bytes.end());
  }
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit gray, not interlaced
  appendChunk(png, "IHDR", header, 13);
  return png;
}

// 141 bytes: a one-pixel PNG whose text chunk declares 2^31 - 1 bytes.
Bytes hugeTextChunkPng() {
  Bytes png = pngStart(1, 1);
  appendChunk(png, "tEXt", Bytes(100, 'A'), 0x7FFFFFFF);
  return png;
}

// The same with an Exif chunk (read for the page's orientation) that declares
// 2^31 - 1 bytes.
Bytes hugeExifChunkPng() {
  Bytes png = pngStart(1, 1);
  appendChunk(png, "eXIf", {'M', 'M', 0, 42}, 0x7FFFFFFF);
  return png;
}

// A white gray page of width x height, compressed as far as deflate goes.
Bytes whitePng(std::uint32_t width, std::uint32_t height) {
  Bytes png = pngStart(width, height);
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
  Bytes row(width + 1, 255);
  row[0] = 0;  // no filter
  Bytes compressed;
  Bytes piece(1 << 16);
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = last ? nullptr : row.data();
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = piece.data();
      stream.avail_out = static_cast<uInt>(piece.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), piece.data(), piece.data() + piece.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  appendChunk(png, "IDAT", compressed, static_cast<std::uint32_t>(compressed.size()));
  appendChunk(png, "IEND", {}, 0);
  return png;
}

// Pages whose run would take gigabytes are refused from their header, before
// the prompt, and the program never grows large.
TEST(HostileFolder, PagesThatCostGigabytesAreRefusedBeforeDecoding) {
  struct Row {
    const char* name;
    Bytes page;
    std::map<std::string, std::string> env = {};
    std::string err = {};  // the start of standard error
  };
  const Bytes huge = whitePng(30000, 30000);
  EXPECT_LT(huge.size(), 5000000u);
  const std::vector<Row> rows = {
      {.name = "a text chunk that declares 2 GiB",
       .page = hugeTextChunkPng(),
       .err = "erro na leitura de " + kPage + ": arquivo truncado\n"},
      {.name = "an Exif chunk that declares 2 GiB",
       .page = hugeExifChunkPng(),
       .err = "erro na leitura de " + kPage + ": arquivo truncado\n"},
      {.name = "30000 x 30000 pixels in less than a megabyte",
       .page = huge,
       .env = {{"GLYPHCUT_MAX_MEMORY", "4G"}},
       .err = "glyphcut: a pagina " + kPage +
              " (30000 x 30000 pixels) precisa de 5.9 GiB de memoria (duas copias da pagina "
              "5.0 GiB, mapa de tinta 858.3 MiB, decodificador 234.4 KiB), mais que o limite de "
              "4.0 GiB (GLYPHCUT_MAX_MEMORY)\n"},
      {.name = "30000 x 30000 pixels at the default budget",
       .page = huge,
       .err = "glyphcut: a pagina " + kPage + " (30000 x 30000 pixels) precisa de 5.9 GiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("memory");
    layOutPage(dir.path);
    testsupport::writeBytes(dir.path / kPage, row.page);
    const RunResult run = runProgram(GLYPHCUT_EXE, {kPage}, "7\n", dir.path, row.env);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "") << "no prompt";
    EXPECT_EQ(run.err.substr(0, row.err.size()), row.err);
    EXPECT_LT(run.peakKilobytes, kRefusedPeakKilobytes) << "kB at the peak";
    EXPECT_TRUE(fs::is_empty(dir.path / "Teste"));
  }
}

// The budget decides at the byte: a page whose run needs exactly the budget
// runs, one byte less refuses it. The need of a W x H TGA page is two copies
// of 3 bytes a pixel, the ink map of one byte a pixel and the reader's piece
// of 192 KiB.
TEST(HostileFolder, MemoryBudgetDecidesAtTheByte) {
  const Bytes page = readBytes(fs::path(SOURCE_DIR) / "data/pages/digit_7.tga");
  const std::uint64_t width = page[12] + 256u * page[13], height = page[14] + 256u * page[15];
  const std::uint64_t need = 7 * width * height + 196608;
  struct Row {
    const char* name;
    std::string budget;
    int exit;
  };
  const std::vector<Row> rows = {
      {.name = "exactly the need", .budget = std::to_string(need), .exit = 0},
      {.name = "a byte less", .budget = std::to_string(need - 1), .exit = 1},
      {.name = "in K", .budget = "1K", .exit = 1},
      {.name = "in M", .budget = "1M", .exit = 0},
      {.name = "no number", .budget = "lots", .exit = 1},
      {.name = "zero", .budget = "0", .exit = 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("budget");
    layOutPage(dir.path);
    const RunResult run =
        runProgram(GLYPHCUT_EXE, {kPage}, "7\n", dir.path, {{"GLYPHCUT_MAX_MEMORY", row.budget}});
    EXPECT_EQ(run.exitCode, row.exit) << run.err;
    EXPECT_EQ(run.err.empty(), row.exit == 0) << run.err;
  }
}

// netdrill applies its budget to every bank file before it loads any.
TEST(HostileFolder, BankFilesThatCostTooMuchAreListedBeforeLoading) {
  TempDir dir("bank"), work("work");
  fs::copy(fs::path(SOURCE_DIR) / "data/BancoDeImagens", dir.path / "bank");
  testsupport::writeBytes(dir.path / "bank/4_1.tga", whitePng(6000, 6000));
  testsupport::writeBytes(dir.path / "bank/5_1.tga", hugeTextChunkPng());
  std::map<std::string, std::string> env = shortTraining();
  env["NETDRILL_BANK_DIR"] = (dir.path / "bank").string();
  env["NETDRILL_MAX_MEMORY"] = "64M";
  const RunResult run = runProgram(NETDRILL_EXE, {}, "", work.path, env);
  EXPECT_EQ(run.exitCode, 1);
  const std::string bank = (dir.path / "bank").string();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Arquivos do banco de imagens ausentes ou ilegiveis: 2 de 20\n" + bank +
                         "/4_1.tga: a leitura precisa de 103.0 MiB de memoria, mais que o limite "
                         "de 64.0 MiB (NETDRILL_MAX_MEMORY)\n" +
                         bank + "/5_1.tga: arquivo truncado\n" + "Banco de imagens incompleto em " +
                         bank + ": treinamento cancelado, nenhuma rede gravada\n");
  EXPECT_LT(run.peakKilobytes, kRefusedPeakKilobytes);
  EXPECT_TRUE(fs::is_empty(work.path));
}

// ---------------------------------------------------------------------------
// Lost output.

// Standard output a pipe that nobody reads: no signal ends either program;
// the work is done (glyphcut writes its samples and result, netdrill saves
// the network), the loss is said on standard error, and the status is 1.
TEST(HostileFolder, ClosedOutputPipeLosesNoWork) {
  {
    SCOPED_TRACE("glyphcut");
    TempDir dir("pipe");
    layOutPage(dir.path);
    const RunResult run = runProgram(GLYPHCUT_EXE, {kPage}, "7\n\n", dir.path, {},
                                     testsupport::Output::closedPipe);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "glyphcut: a saida padrao nao pode ser gravada (erro de escrita); mensagens "
              "perdidas.\n");
    EXPECT_TRUE(fs::is_regular_file(dir.path / "Teste/7_1.tga"));
    EXPECT_TRUE(fs::is_regular_file(dir.path / kResult));
  }
  {
    SCOPED_TRACE("netdrill");
    TempDir dir("pipe");
    const RunResult run = runProgram(NETDRILL_EXE, {}, "", dir.path, shortTraining(),
                                     testsupport::Output::closedPipe);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "netdrill: saida padrao perdida (Broken pipe); a rede Rede01 foi gravada\n");
    NetPtr loaded;
    testsupport::captureStdout(
        [&] { EXPECT_EQ(netLoad((dir.path / "Rede01").c_str(), loaded), kNetOk); });
  }
}

}  // namespace
