// The built netdrill on runs that end before training: refused settings, a
// bank with a refused image, a bank with a missing file. None of them may
// write or overwrite the network files.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "netdrill_test_bank.h"
#include "test_support.h"

namespace {

using testsupport::readText;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::writeText;

enum class BankFault { none, refusedImage, missingFile, noFolder };

struct EarlyEndRow {
  const char* name;
  BankFault fault;
  std::string faultFile;                     // the refused or missing file
  std::map<std::string, std::string> extra;  // environment beside NETDRILL_BANK_DIR
  bool emptyBankDir;                         // NETDRILL_BANK_DIR set to ""
  int exitCode;                              // -1 when a signal must end it
  std::string expectedOut;                   // when no bank file is at fault
  std::string expectedErr;                   // a part of standard error; empty: nothing at all
};

TEST(NetdrillProgram, EndsBeforeTrainingAndKeepsEarlierNetworkFiles) {
  const std::vector<EarlyEndRow> rows = {
      {"malformed seed",
       BankFault::none,
       "",
       {{"NETDRILL_SEED", "12x"}},
       false,
       1,
       drilltest::seedRefusal("12x"),
       ""},
      {"empty bank folder name",
       BankFault::none,
       "",
       {{"NETDRILL_SEED", "1"}},
       true,
       1,
       "NETDRILL_BANK_DIR vazio: informe a pasta do banco de imagens\n",
       ""},
      {"refused training image",
       BankFault::refusedImage,
       "6_4.tga",
       {{"NETDRILL_SEED", "7"}},
       false,
       1,
       "",
       ""},
      {"refused test image",
       BankFault::refusedImage,
       "Teste_0.tga",
       {{"NETDRILL_SEED", "7"}},
       false,
       1,
       "",
       ""},
      {"missing test image",
       BankFault::missingFile,
       "Teste_0.tga",
       {{"NETDRILL_SEED", "7"}},
       false,
       1,
       "",
       ""},
      {"no bank folder", BankFault::noFolder, "0_1.tga", {}, false, 1, "", ""},
  };
  for (const EarlyEndRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir work("drill_work");
    TempDir bankRoot("drill_bank");
    // The missing folder is a name inside a fresh temporary folder that nothing creates, so it
    // cannot exist by chance.
    const std::string bank =
        row.fault == BankFault::noFolder ? bankRoot / "nao_existe" : bankRoot.path.string();
    if (row.fault != BankFault::noFolder) {
      drilltest::writeBank(bank, [&](int, int, const std::string& name, ImagePtr& image) {
        // One pixel too wide: the bank's images are 20 x 20. Only the file named by the row is
        // swapped, so the rest of the bank stays as generated.
        if (row.fault == BankFault::refusedImage && name == row.faultFile)
          image = drilltest::grayImage(21, 20, 255);
      });
    }
    if (row.fault == BankFault::missingFile) std::filesystem::remove(bank + "/" + row.faultFile);
    // Neither text is a real network, so any rewrite or truncation by the program shows up in the
    // comparison at the end of the loop.
    writeText(work / "Rede01.nnt", "earlier descriptor");
    writeText(work / "Rede01.bin", "earlier weights");

    std::map<std::string, std::string> env = row.extra;
    // Set after the row's own variables are copied, so the bank folder is decided here alone. The
    // empty case still sets the variable, which tests an empty value rather than an absent one.
    env["NETDRILL_BANK_DIR"] = row.emptyBankDir ? "" : bank;
    const testsupport::RunResult result = runProgram(NETDRILL_EXE, {}, "", work.path, env);

    std::string expectedOut = row.expectedOut;
    if (row.fault == BankFault::refusedImage)
      expectedOut = drilltest::pathLines(bank, row.faultFile) +
                    drilltest::refusal(bank + "/" + row.faultFile) +
                    drilltest::incompleteBank(bank);
    // A missing folder is expected to look just like a missing file: the refusal names the file,
    // here 0_1.tga, and the system's text for ENOENT follows it. A refused image has no such
    // system text.
    if (row.fault == BankFault::missingFile || row.fault == BankFault::noFolder)
      expectedOut = drilltest::pathLines(bank, row.faultFile) +
                    drilltest::refusal(bank + "/" + row.faultFile) + std::strerror(ENOENT) + "\n" +
                    drilltest::incompleteBank(bank);
    EXPECT_EQ(result.out, expectedOut);

    if (row.exitCode >= 0) {
      EXPECT_EQ(result.exitCode, row.exitCode);
      EXPECT_EQ(result.signal, 0);
    } else {
      EXPECT_EQ(result.signal, SIGABRT);
    }
    // The empty case needs its own exact check, since searching for an empty string succeeds in
    // any text.
    if (row.expectedErr.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(row.expectedErr), std::string::npos) << result.err;
    }

    EXPECT_EQ(readText(work / "Rede01.nnt"), "earlier descriptor");
    EXPECT_EQ(readText(work / "Rede01.bin"), "earlier weights");
    // Exactly the two planted files may remain; a third entry would mean the run left something of
    // its own in the working folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(work.path))
      ++entries;
    EXPECT_EQ(entries, 2u);
  }
}

}  // namespace
