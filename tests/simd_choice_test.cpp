// The choice of the instruction set (GLYPH_SIMD): the names this processor
// runs, a restriction to each of them and back to the best, names that are
// refused, and both programs on an accepted and a refused name.
#include "simd_choice.h"
#include "simd_setting.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "netdrill_test_bank.h"
#include "test_support.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

std::string lowercase(const char* name) {
  std::string text = name;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names of the targets dispatch may pick now.
std::vector<std::string> dispatchable() {
  std::vector<std::string> names;
  for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    names.push_back(lowercase(hwy::TargetName(target)));
  }
  return names;
}

std::string refusal(const std::string& name) {
  std::string names;
  for (const std::string& n : simdRunnableTargets()) names += (names.empty() ? "" : " ") + n;
  return "GLYPH_SIMD=" + name +
         ": conjunto de instrucoes que este programa nao executa neste processador; use um "
         "destes: " +
         names;
}

// Every test starts without a choice and leaves the one of the environment.
class SimdChoice : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(simdChoose(nullptr)); }
  void TearDown() override { simdChooseFromEnvironment(); }
};

TEST_F(SimdChoice, RunnableNamesAreDistinctLowercaseNames) {
  const std::vector<std::string> names = simdRunnableTargets();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& name : names) {
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name, lowercase(name.c_str()));
  }
  EXPECT_EQ(dispatchable(), names) << "without a choice, dispatch may pick any of them";
}

TEST_F(SimdChoice, EachNameRestrictsDispatchToItUntilTheBestIsChosenAgain) {
  const std::vector<std::string> names = simdRunnableTargets();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(simdChoose(name.c_str()));
    EXPECT_EQ(dispatchable(), std::vector<std::string>{name});
    EXPECT_EQ(simdRunnableTargets(), names) << "the restriction hides no runnable name";
  }
  for (const char* best : {static_cast<const char*>(nullptr), ""}) {
    ASSERT_TRUE(simdChoose(names.back().c_str()));
    ASSERT_TRUE(simdChoose(best));
    EXPECT_EQ(dispatchable(), names);
  }
}

TEST_F(SimdChoice, RefusedNamesChangeNothing) {
  const std::vector<std::string> names = simdRunnableTargets();
  for (const std::string& name :
       {std::string("avx9"), std::string("AVX2"), std::string(" sse4"), std::string("sse4 "),
        std::string("scalar,avx2"), std::string("best"), std::string("emu"), names.front() + "x"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(simdChoose(names.back().c_str()));
    EXPECT_FALSE(simdChoose(name.c_str()));
    EXPECT_EQ(simdRefusedText(name), refusal(name));
    EXPECT_EQ(dispatchable(), std::vector<std::string>{names.back()});
  }
}

struct ProgramRow {
  const char* name;
  std::string program;
  std::map<std::string, std::string> env{};  // beside GLYPH_SIMD
  std::string out{};                         // what it prints once past the choice
  std::string err{};                         // and on standard error
};

// A refused name ends either program before anything else, with the message
// on standard error and nothing written; an accepted one lets it go on to
// its own first message (a missing page, a refused seed).
TEST_F(SimdChoice, ProgramsReadTheVariableFirst) {
  const std::vector<ProgramRow> rows = {
      {.name = "glyphcut",
       .program = GLYPHCUT_EXE,
       .out = "Voce deve informar uma imagem de entrada!\n",
       .err = "Uso: glyphcut PAGINA   (glyphcut --help para mais)\n"},
      {.name = "netdrill",
       .program = NETDRILL_EXE,
       .env = {{"NETDRILL_SEED", "x"}},
       .err = drilltest::seedRefusal("x")},
  };
  for (const ProgramRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : simdRunnableTargets()) {
      SCOPED_TRACE(name);
      const TempDir dir("simd_choice");
      std::map<std::string, std::string> env = row.env;
      env["GLYPH_SIMD"] = name;
      const testsupport::RunResult run = runProgram(row.program, {}, "", dir.path, env);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.out, row.out);
      EXPECT_EQ(run.err, row.err);
    }
    const TempDir dir("simd_choice");
    std::map<std::string, std::string> env = row.env;
    env["GLYPH_SIMD"] = "avx9";
    const testsupport::RunResult run = runProgram(row.program, {}, "", dir.path, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, refusal("avx9") + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "nothing written";
  }
}

}  // namespace
