// Hostile input for the built netdrill: broken, absurd and wrongly sized
// files in the image bank, and unusable settings. Every row must end before
// training with its message and exit status 1 (a file the bank check finds
// unreadable, or one the loader refuses: a body the reader refuses, or an
// image that is not 20 x 20), never by a signal, never hang, write no network
// file and leave the bank as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "image_file.h"
#include "image_fixtures.h"
#include "image_messages.h"
#include "netdrill_test_bank.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using badinput::Ending;
using badinput::exits;
using testsupport::RunResult;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// What the bank's file holds instead of a good sample.
enum class Fault { bytes, missing, folder };

// Who refuses the file: the check before loading, for a file the image store
// cannot read, or the loader, for an image that is not 20 x 20.
enum class RefusedBy { check, loader };

// One case for BankFiles. Fields with a {} initializer may be left out of a row; fault and
// refusedBy have none, so every row should name them. The rows use designated initializers, which
// must follow the declaration order, so moving a field here means reordering the rows too.
struct BankRow {
  const char* name;
  std::string file;  // the bank file that is replaced
  Fault fault;
  // Read only when fault is Fault::bytes. Left empty, it makes a file of zero length, which is not
  // the same case as Fault::missing.
  Bytes bytes{};
  RefusedBy refusedBy;
  // The loader's: why the file cannot be read, or its size.
  std::string reason{};
  // A later file made 21 x 20, so that the run ends there.
  std::optional<std::string> stopAt{};
};

// A well-formed 20 x 20 image behind the longest ID field that one length byte can announce. The
// 255 zero bytes would fill the first 85 pixels if a reader failed to skip them, and 1200 bytes of
// white pixels follow.
Bytes withIdField() {
  Bytes bytes = badinput::tgaHeader({.width = 20, .height = 20, .imageType = 2, .idLength = 255});
  bytes.insert(bytes.end(), 255, 0x00);  // black, were it read as pixels
  bytes.insert(bytes.end(), 20 * 20 * 3, 0xFF);
  return bytes;
}

// A 20 x 20 white sample in other formats.
const fixtures::Picture& whiteSample() {
  // Four bytes a pixel, 1600 in all. Built on the first call and then shared by the PNG and JPEG
  // rows, so the reference stays valid for the whole run.
  static const fixtures::Picture picture{20, 20, Bytes(20 * 20 * 4, 0xFF)};
  return picture;
}

std::vector<BankRow> bankRows() {
  using badinput::tgaFile;
  using badinput::tgaWhole;
  // Short names for the two refusers. A row marked check needs no reason, because the test asks
  // the image store for the text; a row marked loader has to spell its reason out.
  const RefusedBy check = RefusedBy::check;
  const RefusedBy loader = RefusedBy::loader;
  // Kept in a variable because the truncated row needs its size. A PNG closes with a 12-byte IEND
  // chunk, so cutting 20 bytes also takes 8 from the chunk before it.
  const Bytes png = fixtures::encodePng(whiteSample(), fixtures::PngEncoding{});
  // A 20 x 20 image of three bytes a pixel needs 1200 pixel bytes, which is why 1199 is one short
  // and 600 is half. The PNG and JPEG rows keep the .tga name of the file they replace, so there
  // the content disagrees with the extension.
  return {
      {.name = "missing training image",
       .file = "3_7.tga",
       .fault = Fault::missing,
       .refusedBy = check},
      {.name = "training image is a folder",
       .file = "3_7.tga",
       .fault = Fault::folder,
       .refusedBy = check},
      {.name = "empty training image",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .refusedBy = check},
      {.name = "header only",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile({20, 20}, 0),
       .refusedBy = check},
      {.name = "pixel data one byte short",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile({20, 20}, 1199),
       .refusedBy = check},
      {.name = "65535 x 65535 announced, 82 pixel bytes present",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile({65535, 65535}, 82),
       .refusedBy = check},
      {.name = "run-length packet past the image",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile({.width = 20, .height = 20, .imageType = 10}, 1200),
       .refusedBy = loader,
       .reason = "pacote RLE passa do fim da imagem (no pixel 334 de 400)"},
      {.name = "colour-mapped, with a map of 0-bit entries",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile(
           {.width = 20, .height = 20, .imageType = 1, .bitCount = 8, .colorMapType = 1}, 400),
       .refusedBy = check},
      {.name = "Huffman-coded TGA (type 32)",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile({.width = 20, .height = 20, .imageType = 32}, 1200),
       .refusedBy = check},
      {.name = "true colour of 8 bits",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile({.width = 20, .height = 20, .imageType = 2, .bitCount = 8}, 400),
       .refusedBy = check},
      {.name = "truncated test image",
       .file = "Teste_9.tga",
       .fault = Fault::bytes,
       .bytes = tgaFile({20, 20}, 600),
       .refusedBy = check},
      {.name = "PNG cut short",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = fixtures::cut(png, png.size() - 20),
       .refusedBy = loader,
       .reason = "arquivo truncado"},
      {.name = "CMYK JPEG",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = fixtures::encodeJpeg(whiteSample(), fixtures::jpegEncoding(4, 90)),
       .refusedBy = check},
      {.name = "width 0",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaWhole(0, 20),
       .refusedBy = loader,
       .reason = drilltest::wrongSize(0, 20)},
      {.name = "height 0",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaWhole(20, 0),
       .refusedBy = loader,
       .reason = drilltest::wrongSize(20, 0)},
      {.name = "3001 pixels wide",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = tgaWhole(3001, 20),
       .refusedBy = loader,
       .reason = drilltest::wrongSize(3001, 20)},
      {.name = "ID field of 255 bytes is skipped and loading goes on",
       .file = "3_7.tga",
       .fault = Fault::bytes,
       .bytes = withIdField(),
       .refusedBy = loader,
       .reason = drilltest::wrongSize(21, 20),
       .stopAt = "Teste_9.tga"},
  };
}

TEST(BadInputNetdrill, BankFiles) {
  for (const BankRow& row : bankRows()) {
    SCOPED_TRACE(row.name);
    TempDir work("bad_drill_work");
    TempDir bankDir("bad_drill_bank");
    const std::string bank = bankDir.path.string();
    // The callback may swap an image before it is written. An empty optional never equals a
    // string, so rows without stopAt get a bank of good samples only.
    drilltest::writeBank(bank, [&](int, int, const std::string& name, ImagePtr& image) {
      if (row.stopAt == name) image = drilltest::grayImage(21, 20, 255);
    });
    const fs::path faulty = bankDir.path / row.file;
    // The good sample goes first: for Fault::missing that is the whole fault, and create_directory
    // needs the name to be free.
    fs::remove(faulty);
    if (row.fault == Fault::bytes) testsupport::writeBytes(faulty, row.bytes);
    if (row.fault == Fault::folder) fs::create_directory(faulty);
    // Taken after the fault is planted, so that the later comparison shows only what the run
    // changed and not what the test did.
    const badinput::Tree bankBefore = badinput::snapshot(bankDir.path);

    const RunResult run = badinput::runGuarded(
        NETDRILL_EXE, {}, "", work.path, {{"NETDRILL_BANK_DIR", bank}, {"NETDRILL_SEED", "5"}});

    badinput::expectEnding(run, exits(1));
    // Joined by hand with a slash, since this string becomes part of messages that are compared
    // character by character.
    const std::string path = bank + "/" + row.file;
    // For a check row expectedOut stays empty: the run has to end before it prints a single path
    // line.
    std::string expectedOut, expectedErr;
    if (row.refusedBy == RefusedBy::check) {
      // The reason is the image store's own; a missing file's is the system's.
      expectedErr =
          drilltest::badFilesReport({path + ": " + imageProblemText(imageFileProbe(path))}, 210);
    } else {
      // With stopAt set, the planted file must load and a later one takes the blame. In the ID
      // field row 3_7.tga is the odd file, but the refusal must name Teste_9.tga as 21 x 20, which
      // shows that loading got past 3_7.tga.
      const std::string refused = row.stopAt.value_or(row.file);
      expectedOut = drilltest::pathLines(bank, refused) + drilltest::kLoaderRefusal;
      expectedErr = drilltest::refusedFile(bank + "/" + refused, row.reason);
    }
    // Both kinds of refusal close with this text, so it is appended last.
    expectedErr += drilltest::incompleteBank(bank);
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(run.err, expectedErr);
    // The empty list means that no written file is accepted in the bank.
    badinput::expectOnlyWritten(bankBefore, badinput::snapshot(bankDir.path), {});
    EXPECT_TRUE(fs::is_empty(work.path)) << "netdrill wrote into its working folder";
  }
}

// Settings that cannot be used end the run before anything is read.
TEST(BadInputNetdrill, Settings) {
  // env holds only what the row sets itself, and err is the whole of the expected error output.
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::string err;
    Ending ending;
  };
  using drilltest::samplesRefusal;
  using drilltest::seedRefusal;
  using drilltest::stepsRefusal;
  // 5000 characters exceed the limit for a single name as well as for a whole path on Linux, so
  // either check gives ENAMETOOLONG.
  const std::string longFolder = "/" + std::string(5000, 'b');
  // Several values would look usable after careless parsing. 4294967296 is 2^32 and becomes 0 when
  // cut to 32 bits; 184467440737095516160 is ten times 2^64 and becomes 0 in 64 bits. The blank
  // before 7 and the line end after 20 are characters that the standard number parsers skip or
  // stop at without an error.
  const std::vector<Row> rows = {
      {.name = "negative seed",
       .env = {{"NETDRILL_SEED", "-1"}},
       .err = seedRefusal("-1"),
       .ending = exits(1)},
      {.name = "seed with a blank",
       .env = {{"NETDRILL_SEED", " 7"}},
       .err = seedRefusal(" 7"),
       .ending = exits(1)},
      {.name = "seed beyond 32 bits",
       .env = {{"NETDRILL_SEED", "4294967296"}},
       .err = seedRefusal("4294967296"),
       .ending = exits(1)},
      {.name = "empty seed",
       .env = {{"NETDRILL_SEED", ""}},
       .err = seedRefusal(""),
       .ending = exits(1)},
      {.name = "samples beyond 64 bits",
       .env = {{"NETDRILL_SAMPLES", "184467440737095516160"}},
       .err = samplesRefusal("184467440737095516160"),
       .ending = exits(1)},
      {.name = "a training set of 4 GiB",
       .env = {{"NETDRILL_SAMPLES", "268435"}},
       .err = samplesRefusal("268435"),
       .ending = exits(1)},
      {.name = "samples with a line end",
       .env = {{"NETDRILL_SAMPLES", "20\n"}},
       .err = samplesRefusal("20\n"),
       .ending = exits(1)},
      {.name = "steps beyond an int",
       .env = {{"NETDRILL_STEPS", "4294967296"}},
       .err = stepsRefusal("4294967296"),
       .ending = exits(1)},
      {.name = "negative steps",
       .env = {{"NETDRILL_STEPS", "-200000"}},
       .err = stepsRefusal("-200000"),
       .ending = exits(1)},
      {.name = "bank folder name longer than a path may be",
       .env = {{"NETDRILL_SEED", "1"}, {"NETDRILL_BANK_DIR", longFolder}},
       .err = drilltest::folderReport(longFolder, std::strerror(ENAMETOOLONG)) +
              drilltest::incompleteBank(longFolder),
       .ending = exits(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir work("bad_drill_env");
    TempDir bank("bad_drill_env_bank");
    // A complete, good bank, so that only the setting under test can end the run.
    drilltest::writeBank(bank.path.string());
    std::map<std::string, std::string> env = row.env;
    // emplace leaves an existing key alone: the long folder row keeps its own bank path, while the
    // other rows get the good bank.
    env.emplace("NETDRILL_BANK_DIR", bank.path.string());
    const RunResult run = badinput::runGuarded(NETDRILL_EXE, {}, "", work.path, env);
    badinput::expectEnding(run, row.ending);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
    EXPECT_TRUE(fs::is_empty(work.path)) << "netdrill wrote into its working folder";
  }
}

}  // namespace
