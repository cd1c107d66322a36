// Hostile input for the built netdrill: broken, absurd and wrongly sized
// files in the image bank, and unusable settings. Every row must end before
// training as decided (the refusal message with the reason and exit status 1,
// or for a TGA of a type or depth that is not read that message and the failed
// check), never by another signal, never hang, write no network file and leave
// the bank as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "badinput_support.h"
#include "image_fixtures.h"
#include "netdrill_test_bank.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using badinput::Ending;
using badinput::exits;
using badinput::failedCheck;
using testsupport::RunResult;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// What the bank's file holds instead of a good sample.
enum class Fault { bytes, missing, folder };

struct BankRow {
  const char* name;
  std::string file;  // the bank file that is replaced
  Fault fault;
  Bytes bytes;
  std::string reason;  // why it cannot be read, printed after its refusal; "" for its size
  Ending ending;       // exits(1): refused, the bank incomplete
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
  const Bytes png = fixtures::encodePng(whiteSample(), fixtures::PngEncoding{});
  return {
      {"missing training image",
       "3_7.tga",
       Fault::missing,
       {},
       std::strerror(ENOENT),
       exits(1),
       ""},
      {"training image is a folder",
       "3_7.tga",
       Fault::folder,
       {},
       std::strerror(EISDIR),
       exits(1),
       ""},
      {"empty training image", "3_7.tga", Fault::bytes, {}, "arquivo vazio", exits(1), ""},
      {"header only", "3_7.tga", Fault::bytes, tgaFile({20, 20}, 0),
       "arquivo truncado (0 de 1200 bytes)", exits(1), ""},
      {"pixel data one byte short", "3_7.tga", Fault::bytes, tgaFile({20, 20}, 1199),
       "arquivo truncado (1199 de 1200 bytes)", exits(1), ""},
      {"65535 x 65535 announced, 82 pixel bytes present", "3_7.tga", Fault::bytes,
       tgaFile({65535, 65535}, 82), "arquivo truncado (82 de 12884508675 bytes)", exits(1), ""},
      {"run-length packet past the image", "3_7.tga", Fault::bytes, tgaFile({20, 20, 10}, 1200),
       "pacote RLE passa do fim da imagem (no pixel 334 de 400)", exits(1), ""},
      {"colour-mapped, with a map of 0-bit entries", "3_7.tga", Fault::bytes,
       tgaFile({20, 20, 1, 8, 0, 1}, 400),
       "TGA com tabela de cores de 0 bits por cor nao suportado", failedCheck("bitCount == 24"),
       ""},
      {"Huffman-coded TGA (type 32)", "3_7.tga", Fault::bytes, tgaFile({20, 20, 32}, 1200),
       "TGA de tipo 32 nao suportado", failedCheck("imageType == 2"), ""},
      {"true colour of 8 bits", "3_7.tga", Fault::bytes, tgaFile({20, 20, 2, 8}, 400),
       "TGA de tipo 2 com 8 bits por pixel nao suportado", failedCheck("bitCount == 24"), ""},
      {"truncated test image", "Teste_9.tga", Fault::bytes, tgaFile({20, 20}, 600),
       "arquivo truncado (600 de 1200 bytes)", exits(1), ""},
      {"PNG cut short", "3_7.tga", Fault::bytes, fixtures::cut(png, png.size() - 20),
       "arquivo truncado", exits(1), ""},
      {"CMYK JPEG", "3_7.tga", Fault::bytes,
       fixtures::encodeJpeg(whiteSample(), fixtures::jpegEncoding(4, 90)),
       "JPEG em CMYK nao suportado", exits(1), ""},
      {"width 0", "3_7.tga", Fault::bytes, tgaWhole(0, 20), "", exits(1), ""},
      {"height 0", "3_7.tga", Fault::bytes, tgaWhole(20, 0), "", exits(1), ""},
      {"3001 pixels wide", "3_7.tga", Fault::bytes, tgaWhole(3001, 20), "", exits(1), ""},
      {"ID field of 255 bytes is skipped and loading goes on", "3_7.tga", Fault::bytes,
       withIdField(), "", exits(1), "Teste_9.tga"},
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

    badinput::expectEnding(run, row.ending);
    const std::string refused = row.stopAt.empty() ? row.file : row.stopAt;
    std::string expected =
        drilltest::pathLines(bank, refused) + drilltest::refusal(bank + "/" + refused);
    if (!row.reason.empty()) expected += row.reason + "\n";
    if (row.ending.check.empty()) expected += drilltest::incompleteBank(bank);
    EXPECT_EQ(run.out, expected);
    badinput::expectOnlyWritten(bankBefore, badinput::snapshot(bankDir.path), {});
    EXPECT_TRUE(fs::is_empty(work.path)) << "netdrill wrote into its working folder";
  }
}

// Settings that cannot be used end the run before anything is read.
TEST(BadInputNetdrill, Settings) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::string out;
    Ending ending;
  };
  using drilltest::seedRefusal;
  const std::string longFolder = "/" + std::string(5000, 'b');
  const std::vector<Row> rows = {
      {"negative seed", {{"NETDRILL_SEED", "-1"}}, seedRefusal("-1"), exits(1)},
      {"seed with a blank", {{"NETDRILL_SEED", " 7"}}, seedRefusal(" 7"), exits(1)},
      {"seed beyond 32 bits",
       {{"NETDRILL_SEED", "4294967296"}},
       seedRefusal("4294967296"),
       exits(1)},
      {"empty seed", {{"NETDRILL_SEED", ""}}, seedRefusal(""), exits(1)},
      {"bank folder name longer than a path may be",
       {{"NETDRILL_SEED", "1"}, {"NETDRILL_BANK_DIR", longFolder}},
       longFolder + "/0_1.tga\n" + drilltest::refusal(longFolder + "/0_1.tga") +
           std::strerror(ENAMETOOLONG) + "\n" + drilltest::incompleteBank(longFolder),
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
    EXPECT_EQ(run.out, row.out);
    EXPECT_TRUE(fs::is_empty(work.path)) << "netdrill wrote into its working folder";
  }
}

}  // namespace
