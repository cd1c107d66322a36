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
#include <string>
#include <vector>

#include "badinput_support.h"
#include "image_file.h"
#include "image_messages.h"
#include "image_fixtures.h"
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

struct BankRow {
  const char* name;
  std::string file;  // the bank file that is replaced
  Fault fault;
  Bytes bytes;
  RefusedBy refusedBy;
  std::string reason;  // the loader's: why the file cannot be read, or its size
  std::string stopAt;  // a later file made 21 x 20, so that the run ends there ("" for none)
};

Bytes withIdField() {
  Bytes bytes = badinput::tgaHeader({20, 20, 2, 24, 255});
  bytes.insert(bytes.end(), 255, 0x00);  // black, were it read as pixels
  bytes.insert(bytes.end(), 20 * 20 * 3, 0xFF);
  return bytes;
}

// A 20 x 20 white sample in other formats.
const fixtures::Picture& whiteSample() {
  static const fixtures::Picture picture{20, 20, Bytes(20 * 20 * 4, 0xFF)};
  return picture;
}

std::vector<BankRow> bankRows() {
  using badinput::tgaFile;
  using badinput::tgaWhole;
  const RefusedBy check = RefusedBy::check;
  const RefusedBy loader = RefusedBy::loader;
  const Bytes png = fixtures::encodePng(whiteSample(), fixtures::PngEncoding{});
  return {
      {"missing training image", "3_7.tga", Fault::missing, {}, check, "", ""},
      {"training image is a folder", "3_7.tga", Fault::folder, {}, check, "", ""},
      {"empty training image", "3_7.tga", Fault::bytes, {}, check, "", ""},
      {"header only", "3_7.tga", Fault::bytes, tgaFile({20, 20}, 0), check, "", ""},
      {"pixel data one byte short", "3_7.tga", Fault::bytes, tgaFile({20, 20}, 1199), check, "",
       ""},
      {"65535 x 65535 announced, 82 pixel bytes present", "3_7.tga", Fault::bytes,
       tgaFile({65535, 65535}, 82), check, "", ""},
      {"run-length packet past the image", "3_7.tga", Fault::bytes, tgaFile({20, 20, 10}, 1200),
       loader, "pacote RLE passa do fim da imagem (no pixel 334 de 400)", ""},
      {"colour-mapped, with a map of 0-bit entries", "3_7.tga", Fault::bytes,
       tgaFile({20, 20, 1, 8, 0, 1}, 400), check, "", ""},
      {"Huffman-coded TGA (type 32)", "3_7.tga", Fault::bytes, tgaFile({20, 20, 32}, 1200), check,
       "", ""},
      {"true colour of 8 bits", "3_7.tga", Fault::bytes, tgaFile({20, 20, 2, 8}, 400), check, "",
       ""},
      {"truncated test image", "Teste_9.tga", Fault::bytes, tgaFile({20, 20}, 600), check, "", ""},
      {"PNG cut short", "3_7.tga", Fault::bytes, fixtures::cut(png, png.size() - 20), loader,
       "arquivo truncado", ""},
      {"CMYK JPEG", "3_7.tga", Fault::bytes,
       fixtures::encodeJpeg(whiteSample(), fixtures::jpegEncoding(4, 90)), check, "", ""},
      {"width 0", "3_7.tga", Fault::bytes, tgaWhole(0, 20), loader, drilltest::wrongSize(0, 20),
       ""},
      {"height 0", "3_7.tga", Fault::bytes, tgaWhole(20, 0), loader, drilltest::wrongSize(20, 0),
       ""},
      {"3001 pixels wide", "3_7.tga", Fault::bytes, tgaWhole(3001, 20), loader,
       drilltest::wrongSize(3001, 20), ""},
      {"ID field of 255 bytes is skipped and loading goes on", "3_7.tga", Fault::bytes,
       withIdField(), loader, drilltest::wrongSize(21, 20), "Teste_9.tga"},
  };
}

TEST(BadInputNetdrill, BankFiles) {
  for (const BankRow& row : bankRows()) {
    SCOPED_TRACE(row.name);
    TempDir work("bad_drill_work");
    TempDir bankDir("bad_drill_bank");
    const std::string bank = bankDir.path.string();
    drilltest::writeBank(bank, [&](int, int, const std::string& name, ImagePtr& image) {
      if (name == row.stopAt) image = drilltest::grayImage(21, 20, 255);
    });
    const fs::path faulty = bankDir.path / row.file;
    fs::remove(faulty);
    if (row.fault == Fault::bytes) testsupport::writeBytes(faulty, row.bytes);
    if (row.fault == Fault::folder) fs::create_directory(faulty);
    const badinput::Tree bankBefore = badinput::snapshot(bankDir.path);

    const RunResult run = badinput::runGuarded(
        NETDRILL_EXE, {}, "", work.path, {{"NETDRILL_BANK_DIR", bank}, {"NETDRILL_SEED", "5"}});

    badinput::expectEnding(run, exits(1));
    const std::string path = bank + "/" + row.file;
    std::string expectedOut, expectedErr;
    if (row.refusedBy == RefusedBy::check) {
      // The reason is the image store's own; a missing file's is the system's.
      expectedErr =
          drilltest::badFilesReport({path + ": " + imageProblemText(imageFileProbe(path))}, 210);
    } else {
      const std::string refused = row.stopAt.empty() ? row.file : row.stopAt;
      expectedOut = drilltest::pathLines(bank, refused) + drilltest::kLoaderRefusal;
      expectedErr = drilltest::refusedFile(bank + "/" + refused, row.reason);
    }
    expectedErr += drilltest::incompleteBank(bank);
    EXPECT_EQ(run.out, expectedOut);
    EXPECT_EQ(run.err, expectedErr);
    badinput::expectOnlyWritten(bankBefore, badinput::snapshot(bankDir.path), {});
    EXPECT_TRUE(fs::is_empty(work.path)) << "netdrill wrote into its working folder";
  }
}

// Settings that cannot be used end the run before anything is read.
TEST(BadInputNetdrill, Settings) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::string err;
    Ending ending;
  };
  using drilltest::samplesRefusal;
  using drilltest::seedRefusal;
  using drilltest::stepsRefusal;
  const std::string longFolder = "/" + std::string(5000, 'b');
  const std::vector<Row> rows = {
      {"negative seed", {{"NETDRILL_SEED", "-1"}}, seedRefusal("-1"), exits(1)},
      {"seed with a blank", {{"NETDRILL_SEED", " 7"}}, seedRefusal(" 7"), exits(1)},
      {"seed beyond 32 bits",
       {{"NETDRILL_SEED", "4294967296"}},
       seedRefusal("4294967296"),
       exits(1)},
      {"empty seed", {{"NETDRILL_SEED", ""}}, seedRefusal(""), exits(1)},
      {"samples beyond 64 bits",
       {{"NETDRILL_SAMPLES", "184467440737095516160"}},
       samplesRefusal("184467440737095516160"),
       exits(1)},
      {"a training set of 4 GiB",
       {{"NETDRILL_SAMPLES", "268435"}},
       samplesRefusal("268435"),
       exits(1)},
      {"samples with a line end", {{"NETDRILL_SAMPLES", "20\n"}}, samplesRefusal("20\n"), exits(1)},
      {"steps beyond an int",
       {{"NETDRILL_STEPS", "4294967296"}},
       stepsRefusal("4294967296"),
       exits(1)},
      {"negative steps", {{"NETDRILL_STEPS", "-200000"}}, stepsRefusal("-200000"), exits(1)},
      {"bank folder name longer than a path may be",
       {{"NETDRILL_SEED", "1"}, {"NETDRILL_BANK_DIR", longFolder}},
       drilltest::folderReport(longFolder, std::strerror(ENAMETOOLONG)) +
           drilltest::incompleteBank(longFolder),
       exits(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir work("bad_drill_env");
    TempDir bank("bad_drill_env_bank");
    drilltest::writeBank(bank.path.string());
    std::map<std::string, std::string> env = row.env;
    env.emplace("NETDRILL_BANK_DIR", bank.path.string());
    const RunResult run = badinput::runGuarded(NETDRILL_EXE, {}, "", work.path, env);
    badinput::expectEnding(run, row.ending);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
    EXPECT_TRUE(fs::is_empty(work.path)) << "netdrill wrote into its working folder";
  }
}

}  // namespace
