// Settings from the environment: the bank folder, the seed, the samples per
// digit and the training steps.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "drill.h"
#include "netdrill_test_bank.h"
#include "settings.h"

namespace {

using drilltest::samplesRefusal;
using drilltest::seedRefusal;
using drilltest::stepsRefusal;
using netdrill::readSettings;

// Runs readSettings over a table of environment values and compares the folder, seed, sample
// count, step count and refusal text with each row's expectation. The clock is passed in as a
// fixed number, so the seed used when none is set is known in advance. Refused rows compare only
// the message and the folder, while accepted rows compare everything. Separate tests tie the
// largest sample count to the size of the training set, require an absolute built-in folder and
// check the real clock seed against the system time.
struct SettingsRow {
  const char* name;
  netdrill::SettingValues values;  // null where the variable is unset
  std::string expectedDir;
  std::uint32_t expectedSeed;
  int expectedSamples;
  int expectedSteps;
  std::string expectedProblem;
};

TEST(ReadSettings, EnvironmentOverridesDefaults) {
  // Any fixed value below 2^32 would do. Rows that set no seed must return exactly this number,
  // which shows that the fallback comes from the argument and not from a second reading of the
  // time.
  const std::uint32_t clock = 1700000000u;
  const std::string builtIn = NETDRILL_DEFAULT_BANK_DIR;
  // SettingValues is filled by position: folder, seed, samples, steps. The leading nullptr entries
  // leave the earlier settings unset, so a refusal in such a row can only concern the value under
  // test.
  const auto seed = [](const char* value) { return netdrill::SettingValues{nullptr, value}; };
  const auto samples = [](const char* value) {
    return netdrill::SettingValues{nullptr, nullptr, value};
  };
  const auto steps = [](const char* value) {
    return netdrill::SettingValues{nullptr, nullptr, nullptr, value};
  };
  // Accepted rows come first, then refused ones, with each limit tried on both sides. Several
  // refused values would look valid if they wrapped: 4294967296 is 2^32 and would become seed 0,
  // 4294967317 is 2^32 + 21 and would become 21 samples. The last two rows hold several bad values
  // at once and fix which one is reported: seed, then samples, then steps.
  const std::vector<SettingsRow> rows = {
      {"nothing set", {}, builtIn, clock, 20, 200000, ""},
      {"bank folder set",
       {"/tmp/outro/BancoDeImagens"},
       "/tmp/outro/BancoDeImagens",
       clock,
       20,
       200000,
       ""},
      {"relative bank folder", {"banco"}, "banco", clock, 20, 200000, ""},
      {"seed 0", seed("0"), builtIn, 0u, 20, 200000, ""},
      {"seed 1", seed("1"), builtIn, 1u, 20, 200000, ""},
      {"largest seed", seed("4294967295"), builtIn, 4294967295u, 20, 200000, ""},
      {"leading zeros", seed("000123"), builtIn, 123u, 20, 200000, ""},
      {"all four set", {"/b", "42", "300", "5000"}, "/b", 42u, 300, 5000, ""},
      {"one sample", samples("1"), builtIn, clock, 1, 200000, ""},
      {"the default samples written out", samples("20"), builtIn, clock, 20, 200000, ""},
      {"largest sample count", samples("67107"), builtIn, clock, 67107, 200000, ""},
      {"samples with leading zeros", samples("0300"), builtIn, clock, 300, 200000, ""},
      {"one step", steps("1"), builtIn, clock, 20, 1, ""},
      {"the default steps written out", steps("200000"), builtIn, clock, 20, 200000, ""},
      {"largest step count", steps("2147483647"), builtIn, clock, 20, 2147483647, ""},
      {"empty seed", seed(""), builtIn, clock, 20, 200000, seedRefusal("")},
      {"negative seed", seed("-1"), builtIn, clock, 20, 200000, seedRefusal("-1")},
      {"plus sign", seed("+1"), builtIn, clock, 20, 200000, seedRefusal("+1")},
      {"one past the largest", seed("4294967296"), builtIn, clock, 20, 200000,
       seedRefusal("4294967296")},
      {"far too large", seed("99999999999999999999999"), builtIn, clock, 20, 200000,
       seedRefusal("99999999999999999999999")},
      {"trailing letters", seed("12a"), builtIn, clock, 20, 200000, seedRefusal("12a")},
      {"leading blank", seed(" 12"), builtIn, clock, 20, 200000, seedRefusal(" 12")},
      {"trailing blank", seed("12 "), builtIn, clock, 20, 200000, seedRefusal("12 ")},
      {"hexadecimal", seed("0x1F"), builtIn, clock, 20, 200000, seedRefusal("0x1F")},
      {"exponent", seed("1e3"), builtIn, clock, 20, 200000, seedRefusal("1e3")},
      {"decimal point", seed("1.0"), builtIn, clock, 20, 200000, seedRefusal("1.0")},
      {"empty bank folder",
       {"", "5"},
       "",
       clock,
       20,
       200000,
       "NETDRILL_BANK_DIR vazio: informe a pasta do banco de imagens\n"},
      {"no samples", samples("0"), builtIn, clock, 20, 200000, samplesRefusal("0")},
      {"zero samples written long", samples("000"), builtIn, clock, 20, 200000,
       samplesRefusal("000")},
      {"empty samples", samples(""), builtIn, clock, 20, 200000, samplesRefusal("")},
      {"negative samples", samples("-20"), builtIn, clock, 20, 200000, samplesRefusal("-20")},
      {"samples with a sign", samples("+20"), builtIn, clock, 20, 200000, samplesRefusal("+20")},
      {"samples with a blank", samples("20 "), builtIn, clock, 20, 200000, samplesRefusal("20 ")},
      {"samples as a fraction", samples("2.5"), builtIn, clock, 20, 200000, samplesRefusal("2.5")},
      {"a training set beyond 1 GiB", samples("67108"), builtIn, clock, 20, 200000,
       samplesRefusal("67108")},
      {"samples beyond 32 bits", samples("4294967317"), builtIn, clock, 20, 200000,
       samplesRefusal("4294967317")},
      {"no steps", steps("0"), builtIn, clock, 20, 200000, stepsRefusal("0")},
      {"empty steps", steps(""), builtIn, clock, 20, 200000, stepsRefusal("")},
      {"negative steps", steps("-1"), builtIn, clock, 20, 200000, stepsRefusal("-1")},
      {"steps in exponent form", steps("2e5"), builtIn, clock, 20, 200000, stepsRefusal("2e5")},
      {"steps one past the int range", steps("2147483648"), builtIn, clock, 20, 200000,
       stepsRefusal("2147483648")},
      {"steps far beyond", steps("18446744073709551616"), builtIn, clock, 20, 200000,
       stepsRefusal("18446744073709551616")},
      {"a bad seed is told before bad samples",
       {nullptr, "x", "0", "0"},
       builtIn,
       clock,
       20,
       200000,
       seedRefusal("x")},
      {"bad samples are told before bad steps",
       {nullptr, "1", "0", "0"},
       builtIn,
       1u,
       20,
       200000,
       samplesRefusal("0")},
  };
  for (const SettingsRow& row : rows) {
    SCOPED_TRACE(row.name);
    const netdrill::DrillSettings settings = readSettings(row.values, clock);
    // The message is compared even when it should be empty, so a refusal of a valid value fails
    // here with its text shown.
    EXPECT_EQ(settings.problem, row.expectedProblem);
    // The folder is checked for refused rows too: an empty folder stays empty instead of falling
    // back to the built-in one, and a bad seed leaves the built-in folder in place.
    EXPECT_EQ(settings.bankDir, row.expectedDir);
    // After a refusal the numbers are not compared, so the seed, samples and steps columns of
    // those rows have no effect on the result.
    if (row.expectedProblem.empty()) {
      EXPECT_EQ(settings.seed, row.expectedSeed);
      EXPECT_EQ(settings.samples, row.expectedSamples);
      EXPECT_EQ(settings.steps, row.expectedSteps);
    }
  }
}

// The largest sample count is the largest whose training set (N + 1 vectors
// of 400 values for each of ten digits) stays within 2^28 floats.
TEST(ReadSettings, LargestSampleCountKeepsTheTrainingSetWithin1GiB) {
  // With 67107 samples the set holds 67108 * 400 * 10 = 268432000 values, just under 2^28 =
  // 268435456. One more sample gives 268436000, which is over. At 4 bytes per float, 2^28 values
  // are 1 GiB.
  EXPECT_LE(netdrill::trainingSetValues(netdrill::kMaxSamples), std::size_t{1} << 28);
  EXPECT_GT(netdrill::trainingSetValues(netdrill::kMaxSamples + 1), std::size_t{1} << 28);
}

TEST(ReadSettings, BuiltInBankFolderIsAbsolute) {
  const std::string builtIn = NETDRILL_DEFAULT_BANK_DIR;
  // This must stop the test, because calling front() on an empty string is undefined.
  ASSERT_FALSE(builtIn.empty());
  EXPECT_EQ(builtIn.front(), '/');
}

TEST(ClockSeed, IsTheCalendarTimeInSeconds) {
  // The seed is read between two readings of the time, so it must lie between them, ends included,
  // since all three often fall within the same second. Both bounds are cast to the seed's own
  // 32-bit type so that like is compared with like.
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  const std::uint32_t seed = netdrill::clockSeed();
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
}

}  // namespace
