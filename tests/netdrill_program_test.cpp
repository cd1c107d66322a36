// The built netdrill on the mistakes a user can make: arguments, settings, a
// bank folder or bank files that cannot be used, output that cannot be
// written. Each ends with its exact message and exit status and leaves the
// network files of the working folder as they were (output to a full device
// alone still saves the network). And a short run with the settings in force.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bank.h"
#include "command_line.h"
#include "drill.h"
#include "image_file.h"
#include "image_messages.h"
#include "netdrill_test_bank.h"
#include "neuralnet.h"
#include "test_support.h"
#include "training.h"

namespace {

namespace fs = std::filesystem;
using testsupport::captureStdout;
using testsupport::readText;
using testsupport::runProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeText;

// What stands in the bank in place of a good file.
enum class Stand { missing, folder, text };

enum class Output { captured, fullDevice };

// What the run must leave in the working folder.
enum class Network { untouched, saved };

struct MistakeRow {
  const char* name;
  std::vector<std::string> args{};
  std::map<std::string, std::string> env{};  // beside NETDRILL_BANK_DIR (the generated bank)
  // NETDRILL_BANK_DIR in place of the generated bank: a path (relative: below
  // a fresh folder), or empty.
  std::optional<std::string> bankDir{};
  std::vector<std::pair<std::string, Stand>> bankFiles{};  // replaced, in loading order
  Output output = Output::captured;
  int exitCode;
  std::string out{};
  std::string err{};  // the bad files' lines are added after it
  // Standard error that names the bank folder, which is made as the row runs.
  std::function<std::string(const std::string& bank)> errNamingBank{};
  Network network = Network::untouched;
};

// The lines of bad files: "<path>: <reason>", the reason as the programs word it.
std::vector<std::string> badLines(const std::string& bank,
                                  const std::vector<std::pair<std::string, Stand>>& files) {
  std::vector<std::string> lines;
  for (const auto& [file, stand] : files) {
    const std::string path = bank + "/" + file;
    lines.push_back(path + ": " + imageProblemText(imageFileProbe(path)));
  }
  return lines;
}

void replaceBankFiles(const std::string& bank,
                      const std::vector<std::pair<std::string, Stand>>& files) {
  for (const auto& [file, stand] : files) {
    const fs::path path = fs::path(bank) / file;
    fs::remove(path);
    if (stand == Stand::folder) fs::create_directory(path);
    if (stand == Stand::text) writeText(path, "Rede01 de outro programa\n");
  }
}

// The program's standard output sent to /dev/full by a shell that then runs it.
RunResult runNetdrill(const MistakeRow& row, const TempDir& work,
                      const std::map<std::string, std::string>& env) {
  if (row.output == Output::captured) return runProgram(NETDRILL_EXE, row.args, "", work.path, env);
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", NETDRILL_EXE};
  args.insert(args.end(), row.args.begin(), row.args.end());
  return runProgram("/bin/sh", args, "", work.path, env);
}

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(NetdrillProgram, UserMistakesEndWithAMessageAndKeepTheNetworkFiles) {
  const std::string usage = netdrill::usageText();
  const std::string usageLine = "Uso: netdrill [-h | --help | -V | --version]\n";
  const auto refused = [&](const std::string& argument) {
    return "netdrill: argumento desconhecido: \"" + argument + "\"\n" + usageLine;
  };
  std::vector<std::pair<std::string, Stand>> twelveMissing;
  for (int n = 1; n <= 12; ++n)
    twelveMissing.push_back({drilltest::trainingName(0, n), Stand::missing});
  std::vector<std::pair<std::string, Stand>> beyondTheBank;
  for (int s = 0; s < 10; ++s)
    for (int n = 21; n <= 22; ++n)
      beyondTheBank.push_back({drilltest::trainingName(s, n), Stand::missing});
  const std::string noSpace = std::strerror(ENOSPC);

  const std::vector<MistakeRow> rows = {
      {.name = "-h", .args = {"-h"}, .exitCode = 0, .out = usage},
      {.name = "--help", .args = {"--help"}, .exitCode = 0, .out = usage},
      {.name = "help whatever the settings and the bank",
       .args = {"-h"},
       .env = {{"NETDRILL_SEED", "x"}, {"NETDRILL_SAMPLES", "0"}},
       .bankDir = "/nao/existe",
       .exitCode = 0,
       .out = usage},
      {.name = "--version", .args = {"--version"}, .exitCode = 0, .out = netdrill::versionLine()},
      {.name = "-V whatever the settings",
       .args = {"-V"},
       .env = {{"NETDRILL_SEED", "x"}},
       .bankDir = "/nao/existe",
       .exitCode = 0,
       .out = netdrill::versionLine()},
      {.name = "--version with another argument",
       .args = {"--version", "x"},
       .exitCode = 2,
       .err = refused("x")},
      {.name = "an unknown argument", .args = {"banco"}, .exitCode = 2, .err = refused("banco")},
      {.name = "an empty argument", .args = {""}, .exitCode = 2, .err = refused("")},
      {.name = "help with another argument",
       .args = {"-h", "x"},
       .exitCode = 2,
       .err = refused("x")},
      {.name = "a malformed seed",
       .env = {{"NETDRILL_SEED", "12x"}},
       .exitCode = 1,
       .err = drilltest::seedRefusal("12x")},
      {.name = "no samples",
       .env = {{"NETDRILL_SAMPLES", "0"}},
       .exitCode = 1,
       .err = drilltest::samplesRefusal("0")},
      {.name = "samples that would not fit in memory",
       .env = {{"NETDRILL_SAMPLES", "99999999"}},
       .exitCode = 1,
       .err = drilltest::samplesRefusal("99999999")},
      {.name = "malformed steps",
       .env = {{"NETDRILL_STEPS", "200 000"}},
       .exitCode = 1,
       .err = drilltest::stepsRefusal("200 000")},
      {.name = "an empty bank folder name",
       .bankDir = "",
       .exitCode = 1,
       .err = "NETDRILL_BANK_DIR vazio: informe a pasta do banco de imagens\n"},
      {.name = "a bank folder that does not exist",
       .bankDir = "nao_existe",
       .exitCode = 1,
       .errNamingBank =
           [](const std::string& bank) {
             return drilltest::folderReport(bank, std::strerror(ENOENT)) +
                    drilltest::incompleteBank(bank);
           }},
      {.name = "twelve missing bank files", .bankFiles = twelveMissing, .exitCode = 1},
      {.name = "unreadable bank files: a folder and a text file",
       .bankFiles = {{"3_7.tga", Stand::folder}, {"Teste_4.tga", Stand::text}},
       .exitCode = 1},
      {.name = "more samples than the bank has",
       .env = {{"NETDRILL_SAMPLES", "22"}},
       .bankFiles = beyondTheBank,
       .exitCode = 1},
      {.name = "help to a full device",
       .args = {"-h"},
       .output = Output::fullDevice,
       .exitCode = 1,
       .err = "netdrill: saida padrao perdida (" + noSpace + ")\n"},
      {.name = "a refusal with standard output to a full device: nothing of it is lost",
       .env = {{"NETDRILL_SEED", "-1"}},
       .output = Output::fullDevice,
       .exitCode = 1,
       .err = drilltest::seedRefusal("-1")},
      {.name = "training to a full device saves the network",
       .env = {{"NETDRILL_STEPS", "1"}},
       .output = Output::fullDevice,
       .exitCode = 1,
       .err = "netdrill: saida padrao perdida (" + noSpace + "); a rede Rede01 foi gravada\n",
       .network = Network::saved},
  };
  for (const MistakeRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir work("drill_work");
    TempDir bankRoot("drill_bank");
    const std::string bank = !row.bankDir ? bankRoot.path.string()
                             : row.bankDir->empty() || row.bankDir->front() == '/'
                                 ? *row.bankDir
                                 : bankRoot / *row.bankDir;
    if (!row.bankDir) {
      drilltest::writeBank(bank);
      replaceBankFiles(bank, row.bankFiles);
    }
    writeText(work / "Rede01.nnt", "earlier descriptor");
    writeText(work / "Rede01.bin", "earlier weights");

    std::map<std::string, std::string> env = row.env;
    env["NETDRILL_BANK_DIR"] = bank;
    env.emplace("NETDRILL_SEED", "7");
    const RunResult result = runNetdrill(row, work, env);

    std::string expectedErr = row.errNamingBank ? row.errNamingBank(bank) : row.err;
    if (!row.bankFiles.empty()) {
      const int samples =
          row.env.count("NETDRILL_SAMPLES") ? std::stoi(row.env.at("NETDRILL_SAMPLES")) : 20;
      expectedErr = drilltest::badFilesReport(badLines(bank, row.bankFiles), 10 * (samples + 1)) +
                    drilltest::incompleteBank(bank);
    }
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, expectedErr);

    const std::set<std::string> saved{"Rede01.bin", "Rede01.json", "Rede01.nnt"};
    const std::set<std::string> untouched{"Rede01.bin", "Rede01.nnt"};
    EXPECT_EQ(entriesOf(work.path), row.network == Network::untouched ? untouched : saved);
    if (row.network == Network::untouched) {
      EXPECT_EQ(readText(work / "Rede01.nnt"), "earlier descriptor");
      EXPECT_EQ(readText(work / "Rede01.bin"), "earlier weights");
    } else {
      NetPtr loaded;
      captureStdout([&] { EXPECT_EQ(netLoad((work / "Rede01").c_str(), loaded), kNetOk); });
      EXPECT_NE(loaded, nullptr);
    }
  }
}

// Refused images are found by the loader after the check: the path lines up
// to the refused one and its refusal on standard output; the file, why, and
// the incomplete-bank line on standard error.
TEST(NetdrillProgram, ImageOfTheWrongSizeIsRefusedByTheLoader) {
  for (const std::string refusedFile : {"6_4.tga", "Teste_0.tga"}) {
    SCOPED_TRACE(refusedFile);
    TempDir work("drill_work");
    TempDir bankDir("drill_bank");
    const std::string bank = bankDir.path.string();
    drilltest::writeBank(bank, [&](int, int, const std::string& name, ImagePtr& image) {
      if (name == refusedFile) image = drilltest::grayImage(21, 20, 255);
    });
    const RunResult result = runProgram(NETDRILL_EXE, {}, "", work.path,
                                        {{"NETDRILL_BANK_DIR", bank}, {"NETDRILL_SEED", "7"}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, drilltest::pathLines(bank, refusedFile) + drilltest::kLoaderRefusal);
    EXPECT_EQ(result.err,
              drilltest::refusedFile(bank + "/" + refusedFile, drilltest::wrongSize(21, 20)) +
                  drilltest::incompleteBank(bank));
    EXPECT_TRUE(fs::is_empty(work.path));
  }
}

// NETDRILL_SAMPLES and NETDRILL_STEPS in force: three samples per digit are
// read and trained on, the headings count the steps set, and the run's first
// report is the one its phases give in process with the same seed and bank.
TEST(NetdrillProgram, RunsWithTheSampleAndStepCountsInForce) {
  TempDir work("drill_work");
  TempDir bankDir("drill_bank");
  const std::string bank = bankDir.path.string();
  drilltest::writeBank(
      bank,
      [](int s, int n, const std::string&, ImagePtr& image) {
        for (int y = 0; y < 20; ++y) drilltest::setPixel(*image, 2 * s, (y + n) % 20, 0, 0, 0);
      },
      3);
  const RunResult result = runProgram(NETDRILL_EXE, {}, "", work.path,
                                      {{"NETDRILL_BANK_DIR", bank},
                                       {"NETDRILL_SEED", "11"},
                                       {"NETDRILL_SAMPLES", "3"},
                                       {"NETDRILL_STEPS", "2667"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");

  netdrill::DrillRun run;
  run.samples = 3;
  randSeed(11);
  const std::string paths =
      captureStdout([&] { ASSERT_TRUE(netdrill::loadTrainingSet(run, bank)); });
  EXPECT_EQ(paths, drilltest::pathLines(bank, "", 3));
  netdrill::createNetwork(run);
  const std::string reports = captureStdout([&] {
    netdrill::trainNetwork(run, 2667);
    EXPECT_EQ(netdrill::saveNetwork(run, (work / "inProcess")), 0);
  });
  EXPECT_EQ(result.out, paths + reports);
  EXPECT_NE(reports.find("\n\nNumero de treinamentos 2666/2667\n"), std::string::npos);
  EXPECT_EQ(reports.find("Numero de treinamentos 3999"), std::string::npos);
  EXPECT_EQ(testsupport::readBytes(work / "Rede01.bin"),
            testsupport::readBytes(work / "inProcess.bin"));
}

}  // namespace
