// Settings from the environment: the bank folder and the seed.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "netdrill_test_bank.h"
#include "settings.h"

namespace {

using drilltest::seedRefusal;
using netdrill::readSettings;

struct SettingsRow {
  const char* name;
  const char* bankDir;  // NETDRILL_BANK_DIR, null when unset
  const char* seed;     // NETDRILL_SEED, null when unset
  std::string expectedDir;
  std::uint32_t expectedSeed;
  std::string expectedProblem;
};

TEST(ReadSettings, EnvironmentOverridesDefaults) {
  const std::uint32_t clock = 1700000000u;
  const std::string builtIn = NETDRILL_DEFAULT_BANK_DIR;
  const std::vector<SettingsRow> rows = {
      {"nothing set", nullptr, nullptr, builtIn, clock, ""},
      {"bank folder set", "/tmp/outro/BancoDeImagens", nullptr, "/tmp/outro/BancoDeImagens", clock,
       ""},
      {"relative bank folder", "banco", nullptr, "banco", clock, ""},
      {"seed 0", nullptr, "0", builtIn, 0u, ""},
      {"seed 1", nullptr, "1", builtIn, 1u, ""},
      {"largest seed", nullptr, "4294967295", builtIn, 4294967295u, ""},
      {"leading zeros", nullptr, "000123", builtIn, 123u, ""},
      {"both set", "/b", "42", "/b", 42u, ""},
      {"empty seed", nullptr, "", builtIn, clock, seedRefusal("")},
      {"negative seed", nullptr, "-1", builtIn, clock, seedRefusal("-1")},
      {"plus sign", nullptr, "+1", builtIn, clock, seedRefusal("+1")},
      {"one past the largest", nullptr, "4294967296", builtIn, clock, seedRefusal("4294967296")},
      {"far too large", nullptr, "99999999999999999999999", builtIn, clock,
       seedRefusal("99999999999999999999999")},
      {"trailing letters", nullptr, "12a", builtIn, clock, seedRefusal("12a")},
      {"leading blank", nullptr, " 12", builtIn, clock, seedRefusal(" 12")},
      {"trailing blank", nullptr, "12 ", builtIn, clock, seedRefusal("12 ")},
      {"hexadecimal", nullptr, "0x1F", builtIn, clock, seedRefusal("0x1F")},
      {"exponent", nullptr, "1e3", builtIn, clock, seedRefusal("1e3")},
      {"decimal point", nullptr, "1.0", builtIn, clock, seedRefusal("1.0")},
      {"empty bank folder", "", "5", "", clock,
       "NETDRILL_BANK_DIR vazio: informe a pasta do banco de imagens\n"},
  };
  for (const SettingsRow& row : rows) {
    SCOPED_TRACE(row.name);
    const netdrill::DrillSettings settings = readSettings(row.bankDir, row.seed, clock);
    EXPECT_EQ(settings.problem, row.expectedProblem);
    EXPECT_EQ(settings.bankDir, row.expectedDir);
    if (row.expectedProblem.empty()) {
      EXPECT_EQ(settings.seed, row.expectedSeed);
    }
  }
}

TEST(ReadSettings, BuiltInBankFolderIsAbsolute) {
  const std::string builtIn = NETDRILL_DEFAULT_BANK_DIR;
  ASSERT_FALSE(builtIn.empty());
  EXPECT_EQ(builtIn.front(), '/');
}

TEST(ClockSeed, IsTheCalendarTimeInSeconds) {
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  const std::uint32_t seed = netdrill::clockSeed();
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
}

}  // namespace
