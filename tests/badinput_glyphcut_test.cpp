// Hostile input for the built glyphcut: broken and absurd page files, broken
// and hand-edited network files, names that cannot become file names. Every
// row must end as decided (a clear message and its exit status), never by a
// signal, never hang, write nothing
// but the intended outputs and leave every given file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "badinput_support.h"
#include "glyphcut_test_support.h"
#include "image.h"
#include "image_file.h"
#include "image_fixtures.h"
#include "image_messages.h"
#include "neuralnet.h"
#include "test_support.h"

namespace {

using glyphtest::kScale;
using glyphtest::withoutTime;

namespace fs = std::filesystem;
using badinput::Ending;
using badinput::exits;
using badinput::TgaFields;
using testsupport::RunResult;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Passed to glyphcut as it stands, relative to the row's own folder, so the expected messages
// carry this bare name and no temporary path.
const std::string kPage = "page.tga";
// Also the key under which a snapshot of the row's folder holds the result file, which is why the
// tests can look it up with after.at(kResult).
const std::string kResult = "Teste/Saida Rastreamento.tga";
// Ends with the line break, so each warning built from it is a complete line and other text can
// follow directly. It has to stay above kNoFiles and kInvalid: globals of one file are initialised
// from top to bottom, and both copy it while they are built.
const std::string kOff = "; reconhecimento desligado.\n";
const std::string kNoFiles =
    "Aviso: rede Rede01 nao carregada (arquivo .nnt ou .bin ausente ou "
    "ilegivel)" +
    kOff;
// Expected when a descriptor cannot be parsed or describes an impossible shape. Absent files give
// kNoFiles, and a weights file of another length has its own message with both byte counts.
const std::string kInvalid =
    "Aviso: rede Rede01 nao carregada (arquivos com conteudo invalido)" + kOff;

// Everything a complete run prints after reading the page, when separation
// prints nothing but its marks (no symbol recognised).
std::string phasesWithoutRecognition(int width, int height) {
  // Searching and separating each print the scale and one bar for the same page size, so a single
  // string serves both. The "#" below stands where withoutTime has replaced the measured time.
  const std::string marks = badinput::progressMarks(width, height);
  return "\nProcurando...\n" + kScale + marks + "\n" + "\nSeparando...\n" + kScale + marks + "\n" +
         "Tempo Total gasto = # ms \n" + "\nSalvando imagem com resultado do procedimento...\n" +
         "Presione alguma telca\n";
}

// The result file of a page without ink: the canonical header and the pixel
// bytes exactly as the page stores them from offset 18 on.
Bytes unchangedResult(const Bytes& page, int width, int height) {
  // Works for pages stored as an 18-byte header followed directly by uncompressed 24-bit pixels.
  // Pages with an ID field, another depth or another format are compared with a tgaWhole page
  // instead.
  const Bytes header = badinput::tgaHeader({width, height});
  // The cast comes first, so the whole product is computed in size_t. For the page of 3001 x 2 it
  // gives 18006 bytes.
  const std::size_t pixels = static_cast<std::size_t>(width) * height * 3;
  Bytes bytes(header.size() + pixels);
  std::copy(header.begin(), header.end(), bytes.begin());
  // Reads `pixels` bytes from offset 18 of the page, so the page must hold at least 18 + pixels
  // bytes. The target offset is the same 18 because tgaHeader without an ID field is that long.
  std::copy_n(page.begin() + 18, pixels, bytes.begin() + 18);
  return bytes;
}

// ---------------------------------------------------------------------------
// Page files. No network lies beside the page, so every run warns once (on
// standard error) and goes on without recognition.

// Where the page path leads.
enum class Where {
  file,  // a file with the row's bytes
  pipe,  // a pipe that delivers the row's bytes once
};

// One run of PageFiles. The two optionals tell the outcomes apart: with `result` the run completes
// and prints every phase; with `refusal` it ends before the prompt and standard output stays
// empty; with neither, the prompt and the initialising line appear, then the read fails with
// `readText`. A row should not set both, since the refusal would replace the expected output while
// the result file was still demanded.
struct PageRow {
  const char* name;
  Where where;
  Bytes page;
  std::string readText{};  // printed on standard error while the page is read
  Ending ending;
  std::optional<Bytes> result{};  // the result file of a complete run
  int width = 0, height = 0;      // of a complete run's page
  // All it prints (on standard error), when refused before the prompt.
  std::optional<std::string> refusal{};
};

// A page refused before the prompt, with the reason, and exit status 1.
PageRow refused(const char* name, const Bytes& page, const std::string& reason) {
  // Setting `refusal` makes PageFiles drop the network warning from the expected text too, because
  // the program ends before it tries to load a network.
  return {.name = name,
          .where = Where::file,
          .page = page,
          .ending = exits(1),
          .refusal = "erro na leitura de " + kPage + ": " + reason + "\n"};
}

// A page in a variant that the store does not read: named before the prompt,
// exit status 1, as for any page that cannot be read.
PageRow unsupported(const char* name, const Bytes& page, const std::string& reason) {
  // The expectations are those of refused(); the separate name just groups the rows in the table.
  return refused(name, page, reason);
}

// A page whose header passes but whose body the reader refuses, after the
// prompt: the message, then exit status 1.
PageRow unreadable(const char* name, const Bytes& page, const std::string& reason) {
  // Leaves `refusal` and `result` unset, so PageFiles expects the prompt, the initialising line,
  // the network warning and then this message, and no file written.
  return {.name = name,
          .where = Where::file,
          .page = page,
          .readText = "erro na leitura de " + kPage + ": " + reason + "\n",
          .ending = exits(1)};
}

// A page path that is refused before the prompt: a pipe cannot be read twice.
PageRow streamRefused(const char* name, const Bytes& page) {
  // The bytes behind the pipe make no difference: a valid page is refused with the same text as
  // the absurd one.
  return {.name = name,
          .where = Where::pipe,
          .page = page,
          .ending = exits(1),
          .refusal = "A imagem " + kPage +
                     " nao e um arquivo comum (pipe ou dispositivo); informe um arquivo.\n"};
}

// A page that is read and processed to the end; it holds no ink.
PageRow complete(const char* name, const Bytes& page, const std::string& readText, int width,
                 int height, const Bytes& result) {
  // `result` is set even for a page without pixels, where it is the bare header, so the result
  // file is demanded for width 0 and height 0 as well.
  return {.name = name,
          .where = Where::file,
          .page = page,
          .readText = readText,
          .ending = exits(0),
          .result = result,
          .width = width,
          .height = height};
}

Bytes withIdField(int width, int height) {
  // 255 is the largest length that the one-byte ID length field can state. For 7 x 5 the file is
  // 18 + 255 + 105 = 378 bytes.
  Bytes bytes = badinput::tgaHeader({.width = width, .height = height, .idLength = 255});
  // These bytes outnumber the 105 pixel bytes of the 7 x 5 page, so a reader that forgot to skip
  // them would see an all-black page, find ink and miss the expected result.
  bytes.insert(bytes.end(), 255, 0x10);  // the ID field: black, were it read as pixels
  // 0xE0 is 224 of 255, about 0.878, just above the default ink threshold of 0.87 that the help
  // text gives, so these pixels count as paper.
  bytes.insert(bytes.end(), static_cast<std::size_t>(width) * height * 3, 0xE0);
  return bytes;
}

// A light page without ink in other formats, 5 x 3.
const fixtures::Picture& lightPicture() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for every encoder that reads it.
  static const fixtures::Picture picture = [] {
    // Four bytes per pixel, 60 in all. The grey must match the default fill of tgaWhole, because
    // the PNG row expects tgaWhole(5, 3) as its result file.
    fixtures::Picture p{5, 3, Bytes(5 * 3 * 4, 0xEE)};
    // Sets bytes 3, 7, 11 and so on, the alpha of each pixel, to opaque. Left at 0xEE the pixels
    // would be slightly transparent and the page would no longer be plain light grey.
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    return p;
  }();
  return picture;
}

// Derives the broken pages from intact ones by cutting, flipping a bit or announcing another size,
// so that each row has one fault and its message can be predicted to the byte.
std::vector<PageRow> pageRows() {
  using badinput::tgaFile;
  using badinput::tgaWhole;
  // With no columns there are no pixel bytes, so this is the 18-byte header alone. It serves as a
  // complete page below and, cut by one byte, as a truncated one.
  const Bytes zeroWidth = tgaWhole(0, 5);
  const Bytes noDescriptorByte(zeroWidth.begin(), zeroWidth.begin() + 17);
  Bytes cutBeforeDepth = tgaWhole(2, 2);
  // Leaves the bytes at offsets 0 to 15. The pixel depth is at offset 16, so the header ends just
  // before it and the message counts 16 of 18 bytes.
  cutBeforeDepth.resize(16);
  // The header asks for 65535 * 65535 * 3 = 12884508675 bytes, more than 32 bits can hold. The
  // row's message names that exact number, so a size computed in 32 bits would fail the
  // comparison.
  const Bytes hugeClaim = tgaFile({65535, 65535}, 82);
  const Bytes wide = tgaWhole(3001, 2);
  const Bytes idField = withIdField(7, 5);
  const Bytes tiny = tgaWhole(1, 1, 0xFF);
  const Bytes png = fixtures::encodePng(lightPicture(), fixtures::PngEncoding{});
  const Bytes jpeg = fixtures::encodeJpeg(lightPicture(), fixtures::jpegEncoding(3, 95));
  Bytes brokenCrc = png;
  // A PNG chunk is length, type, data and CRC, so the byte before IEND's length field closes the
  // CRC of the chunk in front of it. One flipped bit breaks the checksum and leaves the compressed
  // data intact. It relies on IDAT being the chunk directly before IEND.
  brokenCrc[fixtures::pngChunk(png, "IEND") - 1] ^= 0x01;  // the last byte of the IDAT CRC
  // A 4 x 3 page at 3 bytes per pixel needs 36 bytes, hence the counts 0, 35 and 36. The PNG cut
  // at IDAT + 12 keeps that chunk's length, type and four more bytes: its header passes, so the
  // failure comes after the prompt, while the halved JPEG is already refused before it.
  return {
      refused("empty file", {}, "arquivo vazio"),
      refused("bytes of no image format", {'%', 'P', 'D', 'F', '-', '1'},
              "formato nao reconhecido"),
      refused("header cut before the pixel depth", cutBeforeDepth,
              "arquivo truncado (cabecalho com 16 de 18 bytes)"),
      refused("0 x 5 with the descriptor byte missing", noDescriptorByte,
              "arquivo truncado (cabecalho com 17 de 18 bytes)"),
      refused("header only, 4 x 3 announced", tgaFile({4, 3}, 0),
              "arquivo truncado (0 de 36 bytes)"),
      refused("pixel data one byte short", tgaFile({4, 3}, 35),
              "arquivo truncado (35 de 36 bytes)"),
      refused("65535 x 65535 announced, 82 pixel bytes present", hugeClaim,
              "arquivo truncado (82 de 12884508675 bytes)"),
      streamRefused("65535 x 65535 announced through a pipe that ends after 82 pixel bytes",
                    hugeClaim),
      streamRefused("a valid page through a pipe (a second read would wait forever)", tiny),
      unreadable("run-length packet past the image",
                 tgaFile({.width = 4, .height = 3, .imageType = 10}, 36),
                 "pacote RLE passa do fim da imagem (no pixel 1 de 12)"),
      unsupported("Huffman-coded TGA (type 32)",
                  tgaFile({.width = 4, .height = 3, .imageType = 32}, 36),
                  "TGA de tipo 32 nao suportado"),
      unsupported("true colour of 8 bits",
                  tgaFile({.width = 4, .height = 3, .imageType = 2, .bitCount = 8}, 12),
                  "TGA de tipo 2 com 8 bits por pixel nao suportado"),
      unsupported(
          "colour-mapped, with a map of 0-bit entries",
          tgaFile({.width = 4, .height = 3, .imageType = 1, .bitCount = 8, .colorMapType = 1}, 12),
          "TGA com tabela de cores de 0 bits por cor nao suportado"),
      unreadable("PNG cut inside its image data",
                 fixtures::cut(png, fixtures::pngChunk(png, "IDAT") + 12), "arquivo truncado"),
      unreadable("PNG with a broken CRC", brokenCrc, "PNG invalido: IDAT: CRC error"),
      refused("PNG claiming 65535 x 65535", fixtures::pngWithSize(png, 65535, 65535),
              "arquivo truncado (" + std::to_string(png.size()) +
                  " bytes nao bastam para 65535 x 65535 pixels)"),
      refused("JPEG cut in half", fixtures::cut(jpeg, jpeg.size() / 2), "arquivo truncado"),
      refused("CMYK JPEG", fixtures::encodeJpeg(lightPicture(), fixtures::jpegEncoding(4, 95)),
              "JPEG em CMYK nao suportado"),
      complete("width 0", zeroWidth, "", 0, 5, badinput::tgaHeader({0, 5})),
      complete("height 0 with 136 columns", tgaWhole(136, 0), "", 136, 0,
               badinput::tgaHeader({136, 0})),
      complete("one white pixel", tiny, "", 1, 1, unchangedResult(tiny, 1, 1)),
      complete("ID field of 255 bytes, skipped", idField, "", 7, 5, tgaWhole(7, 5, 0xE0)),
      complete("3001 pixels wide", wide, "", 3001, 2, unchangedResult(wide, 3001, 2)),
      complete("gray (type 3)",
               tgaFile({.width = 4, .height = 3, .imageType = 3, .bitCount = 8}, 12), "", 4, 3,
               tgaWhole(4, 3)),
      complete("32 bits per pixel",
               tgaFile({.width = 4, .height = 3, .imageType = 2, .bitCount = 32}, 48), "", 4, 3,
               tgaWhole(4, 3)),
      complete("a PNG page", png, "", 5, 3, tgaWhole(5, 3)),
  };
}

// Lays out the page path of a row; returns the command line that runs
// glyphcut on it (through a shell that feeds the pipe, for a pipe).
std::pair<std::string, std::vector<std::string>> preparePage(const PageRow& row,
                                                             const fs::path& dir) {
  const std::vector<std::string> direct = {kPage};
  // Everything a row needs is laid out here, before PageFiles takes its first snapshot, so the
  // page, the pipe and fed.bin count as given files and not as written ones.
  switch (row.where) {
    case Where::file:
      testsupport::writeBytes(dir / kPage, row.page);
      return {GLYPHCUT_EXE, direct};
    case Where::pipe:
      testsupport::writeBytes(dir / "fed.bin", row.page);
      // EXPECT and not ASSERT, because ASSERT returns from the function without a value and so
      // cannot stand in one that returns a pair.
      EXPECT_EQ(::mkfifo((dir / kPage).c_str(), 0600), 0);
      // After the script, the shell's first argument becomes $0, here the path of glyphcut. The
      // feeder runs in the background because opening a pipe for writing blocks until a reader
      // opens it; the redirection sits inside the inner sh so that timeout covers that wait. exec
      // puts glyphcut in the shell's place, so the exit status or signal seen is its own.
      return {"/bin/sh",
              // The feeder gives up after a while should glyphcut never open the pipe.
              {"-c", "timeout 60 sh -c 'cat fed.bin > " + kPage + "' & exec \"$0\" " + kPage,
               GLYPHCUT_EXE}};
  }
  // Not reached for the two values of Where; it gives the function a result on the path after the
  // switch.
  return {};
}

// Lets a feeder that still waits to open the pipe go: open it for reading
// without blocking, take what comes, close it.
void releaseFeeder(const fs::path& fifo) {
  // A non-blocking open for reading succeeds at once, even with no writer, and its arrival lets
  // the feeder's blocked open return. A blocking open could itself wait forever if the feeder had
  // already gone.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  char sink[4096];
  // read gives 0 once no writer holds the pipe and -1 while a writer is there but has sent
  // nothing, so the loop goes on through -1 and stops at 0. With 100 rounds of 1 ms it gives up
  // after about a tenth of a second.
  for (int i = 0; i < 100 && ::read(fd, sink, sizeof sink) != 0; ++i) ::usleep(1000);
  ::close(fd);
}

// Runs each row in a folder of its own and compares both output streams exactly, then the folder
// before and after the run. SCOPED_TRACE puts the row's name into any failure, and the EXPECT
// checks let the remaining rows run.
TEST(BadInputGlyphcut, PageFiles) {
  for (const PageRow& row : pageRows()) {
    SCOPED_TRACE(row.name);
    TempDir dir("bad_page");
    // Made in advance, because glyphcut reports a Teste/ that it has to create with an extra line
    // on standard error, which would upset the comparison below.
    fs::create_directory(dir.path / "Teste");
    const auto [program, args] = preparePage(row, dir.path);
    const badinput::Tree before = badinput::snapshot(dir.path);

    // The line "7" answers the prompt for the symbol name. Rows refused before the prompt end
    // without needing it.
    const RunResult run = badinput::runGuarded(program, args, "7\n", dir.path);
    // Has to follow the run: opened earlier, this reader would compete with glyphcut for the
    // bytes. When glyphcut refuses the pipe unopened, the feeder is still blocked and would
    // otherwise linger until its timeout of 60 seconds.
    if (row.where == Where::pipe) releaseFeeder(dir.path / kPage);

    badinput::expectEnding(run, row.ending);
    // The line break after the prompt is the program's own output; the typed name is not echoed,
    // since the input does not come from a terminal.
    std::string expectedOut = "Entre com o simbolo:\nInicializando...\n";
    // The order matters: the network is tried before the page's body is read, so its warning comes
    // before any read error.
    std::string expectedErr = kNoFiles + row.readText;
    if (row.result) expectedOut += phasesWithoutRecognition(row.width, row.height);
    // Replaces both texts instead of adding to them, since a page refused before the prompt gets
    // neither the prompt nor the network warning.
    if (row.refusal) {
      expectedOut = "";
      expectedErr = *row.refusal;
    }
    EXPECT_EQ(withoutTime(run.out), expectedOut);
    EXPECT_EQ(run.err, expectedErr);
    // Stays empty for refused and unreadable pages, which demands that a failed run leaves nothing
    // behind, not even a partial result file.
    std::set<std::string> written;
    if (row.result) written.insert(kResult);
    const badinput::Tree after = badinput::snapshot(dir.path);
    badinput::expectOnlyWritten(before, after, written);
    // The count keeps at() from throwing when the result file is missing; expectOnlyWritten has
    // then already had its chance to report the absence.
    if (row.result && after.count(kResult)) {
      EXPECT_EQ(after.at(kResult), *row.result);
    }
  }
}

// ---------------------------------------------------------------------------
// Network files beside a page with one symbol: a black 20 x 20 square on a
// light 40 x 30 page, box (10, 5) - (29, 24).

constexpr int kPageWidth = 40, kPageHeight = 30;
// The rows above and below the square number five each (0 to 4 and 25 to 29), so the page looks
// the same whether its rows are read from the top or from the bottom. Moving the square would make
// squareResult depend on the row order.
constexpr int kSquareX = 10, kSquareY = 5, kSquareSide = 20;

// The upper bounds are exclusive: x runs from 10 to 29 and y from 5 to 24.
bool inSquare(int x, int y) {
  return x >= kSquareX && x < kSquareX + kSquareSide && y >= kSquareY && y < kSquareY + kSquareSide;
}

// The file is 18 + 40 * 30 * 3 = 3618 bytes. The truncated-page row counts on the 3600 pixel bytes
// in its message, so a change of page size has to be carried over there.
Bytes squarePage() {
  Bytes bytes = badinput::tgaHeader({kPageWidth, kPageHeight});
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) bytes.insert(bytes.end(), 3, inSquare(x, y) ? 0 : 0xEE);
  return bytes;
}

// Ink green, the box's outline red, paper as it was (bytes blue, green, red).
Bytes squareResult() {
  Bytes bytes = badinput::tgaHeader({kPageWidth, kPageHeight});
  // Offset of the square's last column and row from its first, 19 here.
  const int last = kSquareSide - 1;
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x) {
      const int dx = x - kSquareX, dy = y - kSquareY;
      // The outline is drawn on the outermost pixels of the square itself, not around it: a ring
      // of 4 * 19 = 76 red pixels that leaves 18 x 18 green ones inside.
      const bool outline = inSquare(x, y) && (dx == 0 || dy == 0 || dx == last || dy == last);
      if (outline) {
        bytes.insert(bytes.end(), {0, 0, 255});
      } else if (inSquare(x, y)) {
        bytes.insert(bytes.end(), {0, 255, 0});
      } else {
        bytes.insert(bytes.end(), 3, 0xEE);
      }
    }
  }
  return bytes;
}

// The weights file that netSave writes for a randomised network of these sizes.
Bytes savedWeights(const std::vector<int>& sizes) {
  // Goes through the library's own netSave, so the rows start from a file in the real layout. Its
  // length follows from the sizes: all activations, then (next + 1) * (this + 1) weights per layer
  // pair, 4 bytes each. For 2-5-3 that is 10 + 18 + 24 = 52 floats, 208 bytes.
  TempDir dir("bad_net_weights");
  NetPtr net;
  // netCreate keeps the pointer to the sizes instead of copying them. That holds here because the
  // network is a local and is gone before the caller's vector.
  EXPECT_EQ(netCreate(net, static_cast<int>(sizes.size()), sizes.data()), kNetOk);
  if (!net) return {};
  // Seeding on every call makes the bytes depend on the sizes alone, whatever drew from the shared
  // random source before.
  randSeed(99);
  netRandomize(net.get());
  const std::string base = dir / "n";
  // None of the library's status codes, so the check below also fails if the assignment in the
  // lambda never happens.
  int status = -9;
  // Captures what is printed while saving and drops it, which keeps it out of the test program's
  // own output.
  testsupport::captureStdout([&] { status = netSave(base.c_str(), net.get()); });
  EXPECT_EQ(status, kNetOk);
  return testsupport::readBytes(base + ".bin");
}

// The "Neurons on layer" lines: of the descriptor, and as loading echoes them.
std::string echo(const std::vector<std::string>& sizes) {
  // Sizes are text and not numbers so that a descriptor can hold what no network could have, such
  // as 0, -5 or a word.
  std::string text;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    text += "Neurons on layer " + std::to_string(i) + ": " + sizes[i] + "\n";
  return text;
}

// The layer count is independent of the number of size lines, which lets a row announce 2147483647
// layers over three lines.
std::string descriptor(const std::string& layers, const std::vector<std::string>& sizes) {
  return "Number of layers: " + layers + "\n\n" + echo(sizes) +
         "Binary file that contains the weights: Rede01.bin\n";
}

Bytes asBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// What loading the network prints.
struct LoadText {
  std::string echoed{};   // the layer lines read, on standard output
  std::string warning{};  // on standard error
};

// One run of NetworkFiles. An empty optional means that the file is not written. A folder flag
// goes with the matching optional left empty, since both would claim the same path.
struct NetRow {
  const char* name;
  std::optional<Bytes> nnt{};  // nothing: no such file
  std::optional<Bytes> bin{};
  bool nntIsFolder = false, binIsFolder = false;
  LoadText loadText;
  // For a run that recognises the symbol, a piece of the recognition output;
  // nothing for a run without recognition.
  std::optional<std::string> recognised{};
};

std::vector<NetRow> netRows() {
  const std::vector<std::string> good = {"400", "300", "10"};
  const Bytes goodNnt = asBytes(descriptor("3", good));
  const Bytes goodBin = savedWeights({400, 300, 10});
  Bytes shortBin = goodBin;
  // One float less, so the length is still a multiple of 4 and the fault shows only against the
  // descriptor's shape.
  shortBin.resize(goodBin.size() - 4);
  const Bytes cutBin(goodBin.begin(), goodBin.begin() + 1000);
  Bytes longBin = goodBin;
  // A single surplus byte. Its row expects the length message, so the file must match the expected
  // length exactly and not merely be long enough.
  longBin.push_back(0);
  // Four bytes of 0xFF form a float with all exponent bits set and a non-zero fraction, which is a
  // NaN. The length is that of the good file, so the network loads and the NaNs reach the
  // recognition.
  const Bytes nanBin(goodBin.size(), 0xFF);
  // `sizes` lists just the lines echoed before loading stops. A word or a number beyond int stops
  // the reading at its line, so those rows pass {"400"}; 0, -5 and 2147483647 can be read as int,
  // so all three lines are echoed before the shape is refused.
  const auto invalid = [&](const std::vector<std::string>& sizes) {
    return LoadText{.echoed = echo(sizes), .warning = kInvalid};
  };
  // A weights file of another length than the descriptor's shape asks for.
  const auto wrongLength = [&](const std::vector<std::string>& sizes, std::size_t bytes) {
    // 64 bits, since the sizes come from the descriptor and their product need not fit an int.
    long long values = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const long long n = std::stoll(sizes[i]);
      values += n;
      // A pair counts its extra row and its bias column, and the last layer starts no pair. For
      // 400-300-10 the sum is 710 + 301 * 401 + 11 * 301 = 124722 values, or 498888 bytes.
      if (i + 1 < sizes.size()) values += (std::stoll(sizes[i + 1]) + 1) * (n + 1);
    }
    return LoadText{.echoed = echo(sizes),
                    .warning = "Aviso: rede Rede01 nao carregada (arquivo .bin de " +
                               std::to_string(bytes) + " bytes, o .nnt pede " +
                               std::to_string(4 * values) + ")" + kOff};
  };
  const std::vector<std::string> zeroSize = {"400", "0", "10"};
  const std::vector<std::string> negativeSize = {"400", "-5", "10"};
  // The largest int: it can still be read and echoed, but one more for the bias or the extra row
  // no longer fits, so it is the shape that is refused.
  const std::vector<std::string> maxSize = {"400", "2147483647", "10"};
  // Asks for 41300822 values, 165203288 bytes. The sizes themselves are acceptable, so the
  // expected message is the one about the length and not the one about invalid content.
  const std::vector<std::string> hugeShape = {"400", "100000", "10"};
  // Descriptor and weights agree with each other here; what is wrong is that a sample of 20 x 20
  // pixels needs 400 inputs.
  const std::vector<std::string> small = {"100", "5", "10"};
  const std::vector<std::string> single = {"400"};
  std::string wordLine = descriptor("3", good);
  // Replaces five characters, the separator and the number of layer 1. The count line reads ": 3"
  // and a line break, so the search cannot hit it by mistake.
  wordLine.replace(wordLine.find(": 300"), 5, ": trezentos");
  std::string tooLong = descriptor("3", good);
  // Made of digits but larger than 2147483647, so it fails as a number out of range where the row
  // before fails as no number at all.
  tooLong.replace(tooLong.find(": 300"), 5, ": 99999999999");
  const LoadText noFiles{.warning = kNoFiles};
  const LoadText invalidFiles{.warning = kInvalid};
  // The descriptor is read first: without it nothing is echoed, while a missing weights file is
  // noticed after the three layer lines. In the NaN row, -2147483648 is what an x86 processor
  // gives when it converts a NaN to int. A single layer of 400 has no weights, so its outputs are
  // its 400 inputs, and the last one printed is number 399.
  return {
      {.name = "no descriptor", .bin = goodBin, .loadText = noFiles},
      {.name = "no weights file",
       .nnt = goodNnt,
       .loadText = {.echoed = echo(good), .warning = kNoFiles}},
      {.name = "descriptor is a folder",
       .bin = goodBin,
       .nntIsFolder = true,
       .loadText = invalidFiles},
      {.name = "weights file is a folder",
       .nnt = goodNnt,
       .binIsFolder = true,
       .loadText = {.echoed = echo(good), .warning = kNoFiles}},
      {.name = "empty descriptor", .nnt = Bytes{}, .bin = goodBin, .loadText = invalidFiles},
      {.name = "weights bytes as descriptor",
       .nnt = goodBin,
       .bin = goodBin,
       .loadText = invalidFiles},
      {.name = "0 layers",
       .nnt = asBytes(descriptor("0", {})),
       .bin = goodBin,
       .loadText = invalidFiles},
      {.name = "negative layer count",
       .nnt = asBytes(descriptor("-3", good)),
       .bin = goodBin,
       .loadText = invalidFiles},
      {.name = "layer count 2147483647 over three layer lines",
       .nnt = asBytes(descriptor("2147483647", good)),
       .bin = goodBin,
       .loadText = invalid(good)},
      {.name = "layer count in words",
       .nnt = asBytes(descriptor("tres", good)),
       .bin = goodBin,
       .loadText = invalidFiles},
      {.name = "a size in words",
       .nnt = asBytes(wordLine),
       .bin = goodBin,
       .loadText = invalid({"400"})},
      {.name = "a size beyond int",
       .nnt = asBytes(tooLong),
       .bin = goodBin,
       .loadText = invalid({"400"})},
      {.name = "a size of 0",
       .nnt = asBytes(descriptor("3", zeroSize)),
       .bin = goodBin,
       .loadText = invalid(zeroSize)},
      {.name = "a negative size",
       .nnt = asBytes(descriptor("3", negativeSize)),
       .bin = goodBin,
       .loadText = invalid(negativeSize)},
      {.name = "a size of 2147483647",
       .nnt = asBytes(descriptor("3", maxSize)),
       .bin = goodBin,
       .loadText = invalid(maxSize)},
      {.name = "160 MB of weights announced over a short file",
       .nnt = asBytes(descriptor("3", hugeShape)),
       .bin = goodBin,
       .loadText = wrongLength(hugeShape, goodBin.size())},
      {.name = "weights cut to 1000 bytes",
       .nnt = goodNnt,
       .bin = cutBin,
       .loadText = wrongLength(good, 1000)},
      {.name = "weights one float short",
       .nnt = goodNnt,
       .bin = shortBin,
       .loadText = wrongLength(good, shortBin.size())},
      {.name = "400-300-10 over the weights of a 2-5-3 network",
       .nnt = goodNnt,
       .bin = savedWeights({2, 5, 3}),
       .loadText = wrongLength(good, 208)},
      {.name = "input layer of 100",
       .nnt = asBytes(descriptor("3", small)),
       .bin = savedWeights({100, 5, 10}),
       .loadText = {.echoed = echo(small),
                    .warning =
                        "Aviso: rede Rede01 tem 100 neuronios na entrada em vez de 400" + kOff}},
      {.name = "400-300-10 over the longer weights of a 400-301-10 network",
       .nnt = goodNnt,
       .bin = savedWeights({400, 301, 10}),
       .loadText = wrongLength(good, savedWeights({400, 301, 10}).size())},
      {.name = "400-300-10 over its weights and one byte more",
       .nnt = goodNnt,
       .bin = longBin,
       .loadText = wrongLength(good, longBin.size())},
      {.name = "every weight NaN",
       .nnt = goodNnt,
       .bin = nanBin,
       .loadText = {.echoed = echo(good)},
       .recognised = " 9:-2147483648 \nSimbolo:0  Numero: 1\n\n"},
      {.name = "a single layer of 400",
       .nnt = asBytes(descriptor("1", single)),
       .bin = savedWeights({400}),
       .loadText = {.echoed = echo(single)},
       .recognised = " 399:"},
  };
}

// Every row must exit with 0: a default network that does not load costs the recognition and
// nothing else, so the symbol is still cut out and the result image still written.
TEST(BadInputGlyphcut, NetworkFiles) {
  const Bytes page = squarePage();
  const Bytes result = squareResult();
  for (const NetRow& row : netRows()) {
    SCOPED_TRACE(row.name);
    TempDir dir("bad_net");
    fs::create_directory(dir.path / "Teste");
    testsupport::writeBytes(dir.path / kPage, page);
    // Bytes{} is a present optional, so the empty-descriptor row does write a file, one of length
    // 0.
    if (row.nnt) testsupport::writeBytes(dir.path / "Rede01.nnt", *row.nnt);
    if (row.bin) testsupport::writeBytes(dir.path / "Rede01.bin", *row.bin);
    if (row.nntIsFolder) fs::create_directory(dir.path / "Rede01.nnt");
    if (row.binIsFolder) fs::create_directory(dir.path / "Rede01.bin");
    const badinput::Tree before = badinput::snapshot(dir.path);

    const RunResult run = badinput::runGuarded(GLYPHCUT_EXE, {kPage}, "7\n", dir.path);

    badinput::expectEnding(run, exits(0));
    // The echoed layer lines follow the prompt on the same line because nothing is printed in
    // between. With no echo this is the same start that PageFiles expects.
    const std::string start = "Entre com o simbolo:" + row.loadText.echoed + "\nInicializando...\n";
    const std::string out = withoutTime(run.out);
    EXPECT_EQ(run.err, row.loadText.warning);
    // Without recognition the output is known to the last character. With it, the many activation
    // values are not spelled out, so just the start and one telling piece are compared.
    if (!row.recognised) {
      EXPECT_EQ(out, start + phasesWithoutRecognition(kPageWidth, kPageHeight));
    } else {
      EXPECT_EQ(out.substr(0, start.size()), start);
      EXPECT_NE(out.find(*row.recognised), std::string::npos) << out;
    }
    const badinput::Tree after = badinput::snapshot(dir.path);
    // The sample's name joins the typed "7" and the number of the symbol. The page has one symbol,
    // so one sample is expected in every row.
    badinput::expectOnlyWritten(before, after, {kResult, "Teste/7_1.tga"});
    if (after.count(kResult)) {
      EXPECT_EQ(after.at(kResult), result);
    }
    if (after.count("Teste/7_1.tga")) {
      // 18 header bytes and 20 x 20 pixels of 3 bytes each: 18 + 1200.
      EXPECT_EQ(after.at("Teste/7_1.tga").size(), 1218u);
    }
  }
}

// ---------------------------------------------------------------------------
// Typed names that cannot become sample file names.

struct NameRow {
  const char* name;
  std::string input;
  std::string refusal;  // exact standard error; standard output holds the prompt alone
  Ending ending;
};

// The page is intact, so the name is the one thing wrong. The refusal has to come after the prompt
// but before the network is loaded and before any file is written.
TEST(BadInputGlyphcut, SymbolNames) {
  const std::string refused = "Nome de simbolo invalido: ";
  const std::string why = " (nao pode conter '/' nem ser \".\" ou \"..\")\n";
  // 300 characters exceed the 255 bytes that common file systems allow for one name, and also the
  // limit of 240 that the message states.
  const std::string longName(300, 'n');
  const std::vector<NameRow> rows = {
      {.name = "a folder separator",
       .input = "../7\n",
       .refusal = refused + "../7" + why,
       .ending = exits(1)},
      {.name = "the parent folder",
       .input = "..\n",
       .refusal = refused + ".." + why,
       .ending = exits(1)},
      {.name = "longer than a file name may be",
       .input = longName + "\n",
       .refusal = "Nome de simbolo longo demais: 300 caracteres (no maximo 240)\n",
       .ending = exits(1)},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("bad_name");
    fs::create_directory(dir.path / "Teste");
    testsupport::writeBytes(dir.path / kPage, squarePage());
    const badinput::Tree before = badinput::snapshot(dir.path);

    const RunResult run = badinput::runGuarded(GLYPHCUT_EXE, {kPage}, row.input, dir.path);

    badinput::expectEnding(run, row.ending);
    // No line break follows the prompt, because the run stops before the text that begins with
    // one.
    EXPECT_EQ(run.out, "Entre com o simbolo:");
    EXPECT_EQ(run.err, row.refusal);
    badinput::expectOnlyWritten(before, badinput::snapshot(dir.path), {});
  }
}

// ---------------------------------------------------------------------------
// A new user's mistakes: the command, what lies in its folder and its
// environment -> the exact output, the ending, and the only entries it may
// add (everything else stays as it was). The folder holds the square page and
// Teste/ unless the row says otherwise; no network lies beside the page.

const std::string kUsage =
    "Uso: glyphcut PAGINA\n"
    "     glyphcut [OPCAO]... PAGINA...\n"
    "\n"
    "Recorta os simbolos escuros (digitos) de uma pagina digitalizada, grava cada\n"
    "um como amostra de 20 x 20 pixels em tons de cinza e o reconhece com a rede\n"
    "treinada pelo netdrill.\n"
    "\n"
    "  PAGINA  a imagem da pagina: TGA, PNG ou JPEG\n"
    "Sem opcoes, le uma pagina e pergunta o nome do simbolo (uma palavra, como 7),\n"
    "que da nome as amostras. Com opcoes, le uma pagina ou mais: cada uma recebe o\n"
    "que receberia lida sozinha, e uma pagina que falha nao impede as outras.\n"
    "Sem -n, pergunta o nome uma vez para todas e espera uma tecla no fim.\n"
    "\n"
    "Opcoes:\n"
    "  -n, --name NOME        o nome do simbolo: nao o pergunta e nao espera uma\n"
    "                         tecla no fim\n"
    "  -N, --network BASE     a rede, caminho sem .nnt/.bin (vale mais que\n"
    "                         GLYPHCUT_NETWORK); uma rede pedida que nao carrega\n"
    "                         e um erro\n"
    "  -t, --threshold VALOR  o limiar de tinta, como GLYPHCUT_THRESHOLD (vale mais\n"
    "                         que a variavel)\n"
    "  -o, --out PASTA        a pasta das amostras e da imagem de resultado de toda\n"
    "                         pagina (criada se faltar); padrao: Teste/ ao lado de\n"
    "                         cada pagina\n"
    "  -j, --jobs N           paginas lidas ao mesmo tempo (padrao 1; 0: uma por\n"
    "                         nucleo do processador); a saida de cada pagina sai\n"
    "                         inteira, na ordem das paginas\n"
    "  -q, --quiet            sem barras de progresso nem linhas por simbolo; por\n"
    "                         pagina, o caminho, as linhas de digitos e as contagens\n"
    "      --table ARQUIVO    uma linha por simbolo de todas as paginas, em CSV\n"
    "                         (.csv, ou - para a saida padrao) ou JSON (.json)\n"
    "      --review ARQUIVO   a imagem de revisao (PNG): cada simbolo com o digito\n"
    "                         lido e o seu numero; com varias paginas, uma pasta\n"
    "                         existente, que recebe <pagina>.png de cada uma\n"
    "      --scale VALOR      como GLYPHCUT_SCALE (vale mais que a variavel)\n"
    "      --split            corta em digitos os simbolos largos demais (digitos\n"
    "                         que se tocam)\n"
    "  -V, --version          mostra a versao e sai\n"
    "  -h, --help             mostra esta ajuda e sai\n"
    "  --                     o que vem depois e pagina, mesmo comecando com -\n"
    "As opcoes aceitam --opcao=VALOR e --opcao VALOR.\n"
    "\n"
    "Le:\n"
    "  PAGINA\n"
    "  a rede: Rede01.nnt e Rede01.bin na pasta da pagina, ou o caminho dado em\n"
    "  -N ou GLYPHCUT_NETWORK (o netdrill as grava na pasta onde roda), e o seu\n"
    "  registro Rede01.json, se houver; sem a rede Rede01, os simbolos sao\n"
    "  recortados sem reconhecimento\n"
    "Grava, na pasta Teste/ ao lado da pagina (criada se faltar), ou na de -o:\n"
    "  Teste/<nome>_<n>.tga          a amostra de cada simbolo, n = 1, 2, ...\n"
    "  Teste/Saida Rastreamento.tga  a pagina com a tinta em verde e cada simbolo\n"
    "                                numa caixa vermelha\n"
    "Quando varias paginas da execucao usam a mesma pasta, os nomes levam a\n"
    "etiqueta da pagina, o nome do arquivo sem extensao (scan para scan.png; a\n"
    "segunda pagina de mesmo nome, scan_2, e assim por diante):\n"
    "  <nome>_<etiqueta>_<n>.tga  e  Saida Rastreamento <etiqueta>.tga\n"
    "\n"
    "Ajustes (variaveis de ambiente):\n"
    "  GLYPHCUT_NETWORK    caminho da rede sem .nnt/.bin (padrao: Rede01 na pasta\n"
    "                      da pagina)\n"
    "  GLYPHCUT_THRESHOLD  numero entre 0 e 1: intensidade abaixo da qual um pixel\n"
    "                      e tinta (padrao 0.87); auto: mede o papel da pagina e\n"
    "                      o torna branco antes (papel cinza); local: limiar de\n"
    "                      cada pixel pela sua vizinhanca (luz desigual, sombras)\n"
    "  GLYPHCUT_SCALE      auto: mede a altura dos digitos e reamostra a pagina\n"
    "                      se ficar fora de 30 a 70 pixels; um fator de 0.05 a 8:\n"
    "                      reamostra por ele (padrao: a pagina como esta)\n"
    "  GLYPHCUT_SAMPLE     box: a grade sobre a caixa do simbolo (padrao); aspect:\n"
    "                      sobre o quadrado em volta dela; o registro da rede, se\n"
    "                      houver, decide\n"
    "  GLYPHCUT_MAX_MEMORY memoria que a execucao pode ocupar, em bytes, com K, M\n"
    "                      ou G (padrao: 4G, ou a memoria disponivel se menor);\n"
    "                      com --jobs, vale para as paginas lidas ao mesmo tempo\n"
    "  GLYPH_SIMD          alvo vetorial (avx2, sse4, ...); sem valor, o melhor\n"
    "\n"
    "Saida: o dialogo, as barras, as linhas de cada simbolo e o resumo de -q na\n"
    "saida padrao; avisos e erros na saida de erros.\n"
    "Termina com 0 quando toda pagina foi lida; 1 quando alguma falhou, para um\n"
    "ajuste ou nome invalido ou para uma rede pedida que nao carrega; 2 para uma\n"
    "opcao errada (com esta ajuda na saida de erros).\n";
// Goes to standard output, while kUsageLine below goes to standard error; the rows for a wrong
// number of arguments check each in its stream.
const std::string kWrongCount = "Voce deve informar uma imagem de entrada!\n";
const std::string kUsageLine = "Uso: glyphcut PAGINA   (glyphcut --help para mais)\n";

// What a row's folder holds besides the defaults.
enum class Setup {
  standard,        // page.tga and Teste/
  noPage,          // Teste/ only
  nothing,         // an empty folder
  noSampleFolder,  // page.tga only
  sampleFolderIsFile,
  pageIsFolder,
  pageLinksToItself,
  pageUnreadable,  // page.tga without read permission
  truncatedPage,   // page.tga is the square page one byte short, and Teste/
  textPage,        // page.tga holds text, and Teste/
};

// One command and its exact outcome. Fields left out mean empty: no arguments, no extra
// environment, nothing printed, nothing written. In `written`, a folder is named with a trailing
// slash, as in "Teste/".
struct MistakeRow {
  std::string name;
  std::vector<std::string> args{};
  std::map<std::string, std::string> env{};
  Setup setup;
  std::string out{};  // exact standard output, the run's time as "#"
  std::string err{};  // exact standard error
  int exitCode;
  std::set<std::string> written{};  // entries the run adds
  bool toFullDevice = false;        // standard output goes to /dev/full
};

// The reason is either the system's text for a failed open or read, in English as the rows spell
// it, or the image store's own text.
std::string pageMessage(const std::string& path, const std::string& reason) {
  return "erro na leitura de " + path + ": " + reason + "\n";
}

std::vector<MistakeRow> mistakeRows() {
  const std::string sample = "Teste/7_1.tga";
  const std::string wholeRun = "Entre com o simbolo:\nInicializando...\n" +
                               phasesWithoutRecognition(kPageWidth, kPageHeight);
  // The message is split around its reason, which differs between the rows: "erro de escrita" for
  // a page run and the system's text for the help.
  const std::string lostOutput = "glyphcut: a saida padrao nao pode ser gravada (";
  const std::string lost = "); mensagens perdidas.\n";
  const std::string thresholdHint = "; use um numero entre 0 e 1 (como 0.87), auto ou local.\n";
  std::vector<MistakeRow> rows = {
      {.name = "--help, in an empty folder",
       .args = {"--help"},
       .setup = Setup::nothing,
       .out = kUsage,
       .exitCode = 0},
      {.name = "-h, with a malformed setting (help reads no setting)",
       .args = {"-h"},
       .env = {{"GLYPHCUT_THRESHOLD", "x"}},
       .setup = Setup::standard,
       .out = kUsage,
       .exitCode = 0},
      {.name = "no argument",
       .setup = Setup::standard,
       .out = kWrongCount,
       .err = kUsageLine,
       .exitCode = 1},
      {.name = "two pages",
       .args = {kPage, kPage},
       .setup = Setup::standard,
       .out = kWrongCount,
       .err = kUsageLine,
       .exitCode = 1},
      {.name = "--help and a page: the help",
       .args = {"--help", kPage},
       .setup = Setup::standard,
       .out = kUsage,
       .exitCode = 0},
      {.name = "missing page: no Teste/ is made",
       .args = {"missing.tga"},
       .setup = Setup::nothing,
       .err = pageMessage("missing.tga", "No such file or directory"),
       .exitCode = 1},
      {.name = "missing page in a missing folder",
       .args = {"scans/page.tga"},
       .setup = Setup::standard,
       .err = pageMessage("scans/page.tga", "No such file or directory"),
       .exitCode = 1},
      {.name = "page without read permission",
       .args = {kPage},
       .setup = Setup::pageUnreadable,
       .err = pageMessage(kPage, "Permission denied"),
       .exitCode = 1},
      {.name = "page is a symbolic link to itself (readable by no one)",
       .args = {kPage},
       .setup = Setup::pageLinksToItself,
       .err = pageMessage(kPage, "Too many levels of symbolic links"),
       .exitCode = 1},
      {.name = "page is a folder",
       .args = {kPage},
       .setup = Setup::pageIsFolder,
       .err = pageMessage(kPage, "Is a directory"),
       .exitCode = 1},
      {.name = "page truncated",
       .args = {kPage},
       .setup = Setup::truncatedPage,
       .err = pageMessage(kPage, "arquivo truncado (3599 de 3600 bytes)"),
       .exitCode = 1},
      {.name = "missing Teste/ is made, said in one line, and the run goes on",
       .args = {kPage},
       .setup = Setup::noSampleFolder,
       .out = wholeRun,
       .err = "Pasta de amostras Teste/ criada.\n" + kNoFiles,
       .exitCode = 0,
       .written = {"Teste/", kResult, sample}},
      {.name = "a file named Teste in the way",
       .args = {kPage},
       .setup = Setup::sampleFolderIsFile,
       .err = "A pasta de amostras Teste/ nao pode ser criada: File exists\n",
       .exitCode = 1},
      {.name = "GLYPHCUT_NETWORK names a missing base: refused before the prompt",
       .args = {kPage},
       .env = {{"GLYPHCUT_NETWORK", "nets/none"}},
       .setup = Setup::standard,
       .err = "glyphcut: rede nets/none nao carregada (arquivo .nnt ou .bin ausente ou ilegivel)\n",
       .exitCode = 1},
      {.name = "GLYPHCUT_NETWORK set but empty",
       .args = {kPage},
       .env = {{"GLYPHCUT_NETWORK", ""}},
       .setup = Setup::standard,
       .err = "A variavel GLYPHCUT_NETWORK esta vazia; informe o caminho da rede sem .nnt/.bin, ou "
              "retire-a.\n",
       .exitCode = 1},
      {.name = "standard output to a full device: the run is done, its lines are lost",
       .args = {kPage},
       .setup = Setup::standard,
       .err = kNoFiles + lostOutput + "erro de escrita" + lost,
       .exitCode = 1,
       .written = {kResult, sample},
       .toFullDevice = true},
      {.name = "usage to a full device",
       .args = {"--help"},
       .setup = Setup::standard,
       .err = lostOutput + "No space left on device" + lost,
       .exitCode = 1,
       .toFullDevice = true},
  };
  // The bounds 0 and 1 are refused themselves, as are a decimal comma, a missing digit on either
  // side of the point, blanks, and words in another case. "+0.5", " 0.87", "1e-1", "0x0.8" and
  // "nan" would all pass strtod, so handing the text to a number conversion is not enough to meet
  // this list.
  for (const std::string value :
       {"", "0", "1", "1.0", "0.0", ".", "0.", "00.5", "-0.5", "+0.5", "0,87", " 0.87", "0.87 ",
        "1e-1", "0x0.8", "nan", "AUTO", "auto ", "0.8.7"}) {
    // `out` stays empty, so the setting must be checked before the prompt, and the message must
    // quote the value unchanged, blanks included.
    rows.push_back(
        {.name = "GLYPHCUT_THRESHOLD=\"" + value + "\"",
         .args = {kPage},
         .env = {{"GLYPHCUT_THRESHOLD", value}},
         .setup = Setup::standard,
         .err = "Valor invalido em GLYPHCUT_THRESHOLD: \"" + value + "\"" + thresholdHint,
         .exitCode = 1});
  }
  return rows;
}

void layOut(Setup setup, const fs::path& dir) {
  // The setups whose page.tga is the intact square page. The truncated, linked, folder and text
  // pages are laid out one by one below; a setup added to the enum gets no page unless it is
  // listed here.
  const bool squarePageFile = setup == Setup::standard || setup == Setup::noSampleFolder ||
                              setup == Setup::sampleFolderIsFile || setup == Setup::pageUnreadable;
  // Worded as exclusions, so a setup added to the enum gets a Teste/ folder unless it is named
  // here.
  const bool folder = setup != Setup::nothing && setup != Setup::noSampleFolder &&
                      setup != Setup::sampleFolderIsFile;
  if (squarePageFile) testsupport::writeBytes(dir / kPage, squarePage());
  if (folder) fs::create_directory(dir / "Teste");
  if (setup == Setup::truncatedPage) {
    Bytes bytes = squarePage();
    // Leaves 3599 of the 3600 pixel bytes, the two counts in that row's message.
    bytes.pop_back();
    testsupport::writeBytes(dir / kPage, bytes);
  }
  // A plain file under the folder's name makes creating the folder fail with "File exists".
  if (setup == Setup::sampleFolderIsFile) testsupport::writeText(dir / "Teste", "a file");
  if (setup == Setup::pageIsFolder) fs::create_directory(dir / kPage);
  // The target is relative and is resolved from the link's own folder, so page.tga leads back to
  // itself and opening it fails with the system's error for link loops.
  if (setup == Setup::pageLinksToItself) fs::create_symlink(kPage, dir / kPage);
  if (setup == Setup::textPage) testsupport::writeText(dir / kPage, "Isto nao e uma imagem.\n");
}

RunResult runMistake(const MistakeRow& row, const fs::path& dir) {
  if (!row.toFullDevice) return badinput::runGuarded(GLYPHCUT_EXE, row.args, "7\n", dir, row.env);
  // /dev/full accepts being opened but fails writes with "No space left on device". The shell sets
  // up the redirection, then exec hands its process to glyphcut: $0 is the program's path and "$@"
  // passes the row's arguments on unsplit.
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", GLYPHCUT_EXE};
  args.insert(args.end(), row.args.begin(), row.args.end());
  return badinput::runGuarded("/bin/sh", args, "7\n", dir, row.env);
}

TEST(BadInputGlyphcut, UserMistakes) {
  for (const MistakeRow& row : mistakeRows()) {
    SCOPED_TRACE(row.name);
    // Root can read a file without permission bits, so the expected "Permission denied" would not
    // occur. The row is passed over with continue, because GTEST_SKIP would leave the whole test
    // and lose the rows after it.
    if (row.setup == Setup::pageUnreadable && ::geteuid() == 0) {
      std::printf("[ SKIPPED  ] row \"%s\": permissions do not stop root's reads\n",
                  row.name.c_str());
      continue;
    }
    TempDir dir("mistake");
    layOut(row.setup, dir.path);
    const badinput::Tree before = badinput::snapshot(dir.path);
    // Taken away after the snapshot, which has to read the file's contents, and given back right
    // after the run so that the second snapshot can read them too.
    if (row.setup == Setup::pageUnreadable) fs::permissions(dir.path / kPage, fs::perms::none);

    const RunResult run = runMistake(row, dir.path);

    if (row.setup == Setup::pageUnreadable)
      fs::permissions(dir.path / kPage, fs::perms::owner_read | fs::perms::owner_write);
    // Checked apart from the exit code, so that a crash is reported as a signal and not just as a
    // wrong status.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(withoutTime(run.out), row.out);
    EXPECT_EQ(run.err, row.err);
    badinput::expectOnlyWritten(before, badinput::snapshot(dir.path), row.written);
  }
}

// A file of no format that the store reads: which problem it is is the
// store's to say; glyphcut must say it with the path before the prompt, end
// with exit status 1 and write nothing.
TEST(BadInputGlyphcut, PageOfNoKnownFormatIsRefusedBeforeThePrompt) {
  TempDir dir("unknown");
  layOut(Setup::textPage, dir.path);
  // Asks the store about the same file by its full path, while glyphcut gets the bare name. The
  // expected message is therefore put together from kPage and the store's text.
  const ImageFileInfo info = imageFileProbe((dir.path / kPage).string());
  // ASSERT, because without a problem there would be no text to compare and the rest of the test
  // would mean nothing.
  ASSERT_NE(info.problem, ImageProblem::none);
  const badinput::Tree before = badinput::snapshot(dir.path);

  const RunResult run = badinput::runGuarded(GLYPHCUT_EXE, {kPage}, "7\n", dir.path);

  const std::string message = pageMessage(kPage, imageProblemText(info));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, message);
  badinput::expectEnding(run, exits(1));
  badinput::expectOnlyWritten(before, badinput::snapshot(dir.path), {});
}

}  // namespace
