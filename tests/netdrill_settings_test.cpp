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

// One case for readSettings: the four raw texts that go in, and the folder, seed, counts and
// message that must come out. The rows fill it with designated initializers, which must keep the
// order in which the fields are declared here, so moving a field means reordering the rows.
struct SettingsRow {
  const char* name;
  // Filled by position: folder, seed, samples, steps. {"/b", "42", "300", "5000"} sets all four,
  // and a shorter list leaves the rest null, so {"banco"} sets the folder alone.
  netdrill::SettingValues values;  // null where the variable is unset
  // Compared in refused rows too: a bad seed or count must still leave the folder as given or
  // built in. The row with an empty folder name omits this field and so expects an empty string.
  std::string expectedDir{};
  // Unsigned 32 bits, so that the largest accepted seed, 4294967295, can be written here; it would
  // not fit in a 32-bit int. Like the two counts below, it is compared only when the row expects
  // no problem.
  std::uint32_t expectedSeed;
  int expectedSamples;
  int expectedSteps;
  // Empty means the settings must be accepted. Otherwise it is the whole message, its final
  // newline included, so any change of wording in the program shows up here.
  std::string expectedProblem{};
};

// Runs readSettings on a table of raw texts without touching the real environment, since both the
// values and the clock are passed in as arguments. The accepted rows cover defaults and the ends
// of each range; the refused ones cover empty text, signs, blanks, other number notations, values
// out of range, and which of two problems is told first.
TEST(ReadSettings, EnvironmentOverridesDefaults) {
  const std::uint32_t clock = 1700000000u;
  const std::string builtIn = NETDRILL_DEFAULT_BANK_DIR;
  // Sets the seed alone. The folder before it has to be an explicit null, because an empty string
  // there would count as a folder that was set but left empty, which is refused. Text one past the
  // range matters here: "4294967296" is 2^32, which would wrap to the valid seed 0 if it were cut
  // to 32 bits, so the row expects a refusal.
  const auto seed = [](const char* value) { return netdrill::SettingValues{nullptr, value}; };
  // Sets the samples alone, with seed and folder unset. The row "4294967317" is 2^32 + 21: cut to
  // 32 bits it would become 21, an acceptable count, so only a range check made before narrowing
  // refuses it.
  const auto samples = [](const char* value) {
    return netdrill::SettingValues{nullptr, nullptr, value};
  };
  // Sets the steps alone. Among its rows, "2147483647" is the largest int and must pass, while
  // "2147483648" must not; "18446744073709551616" is 2^64, which does not fit even in an unsigned
  // 64-bit integer, so the parser has to notice overflow and not merely compare the result.
  const auto steps = [](const char* value) {
    return netdrill::SettingValues{nullptr, nullptr, nullptr, value};
  };
  // The last two rows fix the order of the checks: with seed, samples and steps all bad only the
  // seed is reported, and with a good seed only the samples are. A new setting with its own
  // refusal needs a row that places it in this order.
  const std::vector<SettingsRow> rows = {
      {.name = "nothing set",
       .values = {},
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "bank folder set",
       .values = {"/tmp/outro/BancoDeImagens"},
       .expectedDir = "/tmp/outro/BancoDeImagens",
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "relative bank folder",
       .values = {"banco"},
       .expectedDir = "banco",
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "seed 0",
       .values = seed("0"),
       .expectedDir = builtIn,
       .expectedSeed = 0u,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "seed 1",
       .values = seed("1"),
       .expectedDir = builtIn,
       .expectedSeed = 1u,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "largest seed",
       .values = seed("4294967295"),
       .expectedDir = builtIn,
       .expectedSeed = 4294967295u,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "leading zeros",
       .values = seed("000123"),
       .expectedDir = builtIn,
       .expectedSeed = 123u,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "all four set",
       .values = {"/b", "42", "300", "5000"},
       .expectedDir = "/b",
       .expectedSeed = 42u,
       .expectedSamples = 300,
       .expectedSteps = 5000},
      {.name = "one sample",
       .values = samples("1"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 1,
       .expectedSteps = 200000},
      {.name = "the default samples written out",
       .values = samples("20"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "largest sample count",
       .values = samples("67107"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 67107,
       .expectedSteps = 200000},
      {.name = "samples with leading zeros",
       .values = samples("0300"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 300,
       .expectedSteps = 200000},
      {.name = "one step",
       .values = steps("1"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 1},
      {.name = "the default steps written out",
       .values = steps("200000"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000},
      {.name = "largest step count",
       .values = steps("2147483647"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 2147483647},
      {.name = "empty seed",
       .values = seed(""),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("")},
      {.name = "negative seed",
       .values = seed("-1"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("-1")},
      {.name = "plus sign",
       .values = seed("+1"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("+1")},
      {.name = "one past the largest",
       .values = seed("4294967296"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("4294967296")},
      {.name = "far too large",
       .values = seed("99999999999999999999999"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("99999999999999999999999")},
      {.name = "trailing letters",
       .values = seed("12a"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("12a")},
      {.name = "leading blank",
       .values = seed(" 12"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal(" 12")},
      {.name = "trailing blank",
       .values = seed("12 "),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("12 ")},
      {.name = "hexadecimal",
       .values = seed("0x1F"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("0x1F")},
      {.name = "exponent",
       .values = seed("1e3"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("1e3")},
      {.name = "decimal point",
       .values = seed("1.0"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("1.0")},
      {.name = "empty bank folder",
       .values = {"", "5"},
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = "NETDRILL_BANK_DIR vazio: informe a pasta do banco de imagens\n"},
      {.name = "no samples",
       .values = samples("0"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("0")},
      {.name = "zero samples written long",
       .values = samples("000"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("000")},
      {.name = "empty samples",
       .values = samples(""),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("")},
      {.name = "negative samples",
       .values = samples("-20"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("-20")},
      {.name = "samples with a sign",
       .values = samples("+20"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("+20")},
      {.name = "samples with a blank",
       .values = samples("20 "),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("20 ")},
      {.name = "samples as a fraction",
       .values = samples("2.5"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("2.5")},
      {.name = "a training set beyond 1 GiB",
       .values = samples("67108"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("67108")},
      {.name = "samples beyond 32 bits",
       .values = samples("4294967317"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("4294967317")},
      {.name = "no steps",
       .values = steps("0"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = stepsRefusal("0")},
      {.name = "empty steps",
       .values = steps(""),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = stepsRefusal("")},
      {.name = "negative steps",
       .values = steps("-1"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = stepsRefusal("-1")},
      {.name = "steps in exponent form",
       .values = steps("2e5"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = stepsRefusal("2e5")},
      {.name = "steps one past the int range",
       .values = steps("2147483648"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = stepsRefusal("2147483648")},
      {.name = "steps far beyond",
       .values = steps("18446744073709551616"),
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = stepsRefusal("18446744073709551616")},
      {.name = "a bad seed is told before bad samples",
       .values = {nullptr, "x", "0", "0"},
       .expectedDir = builtIn,
       .expectedSeed = clock,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = seedRefusal("x")},
      {.name = "bad samples are told before bad steps",
       .values = {nullptr, "1", "0", "0"},
       .expectedDir = builtIn,
       .expectedSeed = 1u,
       .expectedSamples = 20,
       .expectedSteps = 200000,
       .expectedProblem = samplesRefusal("0")},
  };
  // The checks in the loop are EXPECTs, so a failing row does not stop the ones after it; the
  // trace adds the row's name to each failure.
  for (const SettingsRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The same clock value goes to every row, so a result depends on nothing but the row itself.
    const netdrill::DrillSettings settings = readSettings(row.values, clock);
    // Checked for accepted rows as well, where the expected text is empty: a message given for
    // good settings fails here.
    EXPECT_EQ(settings.problem, row.expectedProblem);
    EXPECT_EQ(settings.bankDir, row.expectedDir);
    // After a refusal the numbers are not compared, so what refused rows list for seed, samples
    // and steps is only filler. The row with seed "1" and samples "0" lists seed 1, for example,
    // but nothing here requires it.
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
  // With the 67107 samples that the table above accepts as the largest count, there are 67108
  // vectors per digit: 67108 * 10 * 400 = 268432000 values, just under 2^28 = 268435456. At four
  // bytes a float, 2^28 values are 1 GiB.
  EXPECT_LE(netdrill::trainingSetValues(netdrill::kMaxSamples), std::size_t{1} << 28);
  // One more sample gives 67109 * 4000 = 268436000 values, over the limit. Together the two checks
  // pin the constant exactly: a smaller maximum would fail here and a larger one above. A change
  // to the vector size or the number of digits therefore calls for a new maximum.
  EXPECT_GT(netdrill::trainingSetValues(netdrill::kMaxSamples + 1), std::size_t{1} << 28);
}

// A relative default would be looked up from whatever folder the program is started in, so the
// bank would be found from one place and not from another. Only the form of the path is checked,
// not that the folder exists.
TEST(ReadSettings, BuiltInBankFolderIsAbsolute) {
  const std::string builtIn = NETDRILL_DEFAULT_BANK_DIR;
  // Has to be an ASSERT that comes first: front() on an empty string is undefined, so the test
  // must stop before reaching it.
  ASSERT_FALSE(builtIn.empty());
  EXPECT_EQ(builtIn.front(), '/');
}

// The exact second cannot be predicted, so the seed is bracketed by two readings of the clock, one
// taken before the call and one after. The order of the three calls is what makes the bounds hold
// even when a second passes between them.
TEST(ClockSeed, IsTheCalendarTimeInSeconds) {
  // Narrowed to 32 bits like the seed it is compared with, so that all three numbers are of the
  // same type and range.
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  const std::uint32_t seed = netdrill::clockSeed();
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  // Equality is allowed at both ends, as the three readings usually fall within the same second.
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
}

}  // namespace
