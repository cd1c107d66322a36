// The training driver: targets, sample picking, training steps, the test
// report and saving the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "drill.h"
#include "netdrill_test_bank.h"
#include "neuralnet.h"
#include "test_support.h"
#include "training.h"

namespace {

using netdrill::DrillRun;
using testsupport::captureStdout;
using testsupport::readBytes;
using testsupport::TempDir;

// A training set whose every value tells where it lies, so that a vector
// taken from the wrong row or position changes the result.
void fillDistinctSet(DrillRun& run) {
  // The size follows run.samples, so a test that wants another sample count must set it before
  // calling this.
  run.trainingSet.assign(netdrill::trainingSetValues(run.samples), 0.0f);
  // 7919 shares no factor with 1000, so 1000 values in a row are all different and lie from 0 to
  // 1: index 0 gives 0, index 1 gives 919/999, index 2 gives 838/999.
  for (std::size_t i = 0; i < run.trainingSet.size(); ++i)
    run.trainingSet[i] = static_cast<float>((i * 7919) % 1000) / 999.0f;
}

// The weights file of the run's network, written with the library's own writer.
std::vector<std::uint8_t> savedWeights(const DrillRun& run, const std::string& base) {
  // The capture only keeps the writer's console text out of the test log; its result is dropped. A
  // failed save is recorded here, but the function still goes on to read the file.
  captureStdout([&] { EXPECT_EQ(netSave(base.c_str(), run.network.get()), kNetOk); });
  return readBytes(base + ".bin");
}

// Bytes of a 400-300-10 weights file after the activations.
constexpr std::size_t kActivationBytes = (400 + 300 + 10) * 4;

// One starting state of the target vector and the symbol then set on it.
struct TargetRow {
  const char* name;
  int symbol;
  float before;  // what every value held before
};

// The NaN row is the strictest: a NaN survives any update computed from the old value, such as
// scaling by zero, so it passes only if every position is plainly overwritten.
TEST(SetTarget, OneHotWhateverItHeldBefore) {
  const std::vector<TargetRow> rows = {
      {.name = "3 over zeros", .symbol = 3, .before = 0.0f},
      {.name = "3 over ones", .symbol = 3, .before = 1.0f},
      {.name = "0 over other values", .symbol = 0, .before = 7.5f},
      {.name = "9 over NaN", .symbol = 9, .before = std::numeric_limits<float>::quiet_NaN()},
  };
  for (const TargetRow& row : rows) {
    SCOPED_TRACE(row.name);
    DrillRun run;
    run.targetVector.fill(row.before);
    netdrill::setTarget(run, row.symbol);
    // The comparison is exact, and a leftover NaN fails it because NaN equals nothing, itself
    // included.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(run.targetVector[k], k == row.symbol ? 1.0f : 0.0f);
  }
}

// Two planted draws from 0 to 1 and the zero-based symbol and sample they must select.
struct PickRow {
  const char* name;
  int samples;          // training images per symbol, N
  float first, second;  // the two planted draws, in order
  int symbol, sample;
};

// The expected picks are draw * 9 for the symbol and draw * (N - 1) for the sample, each rounded
// to nearest with halves going up. With 20 samples, 0.05 and 0.03 give 0.45 and 0.57, so symbol 0
// and sample 1; 0.5 twice gives 4.5 and 9.5, so 5 and 10. With 300 samples, 0.9983 gives 298.49,
// so 298. With one sample the factor is 0 and the pick is always 0.
TEST(PickSample, PlantedDrawsRoundHalfUp) {
  const std::vector<PickRow> rows = {
      {.name = "0.05 then 0.03",
       .samples = 20,
       .first = 0.05f,
       .second = 0.03f,
       .symbol = 0,
       .sample = 1},
      {.name = "exactly 1 twice",
       .samples = 20,
       .first = 1.0f,
       .second = 1.0f,
       .symbol = 9,
       .sample = 19},
      {.name = "exactly 0 twice",
       .samples = 20,
       .first = 0.0f,
       .second = 0.0f,
       .symbol = 0,
       .sample = 0},
      {.name = "symbol from the first draw",
       .samples = 20,
       .first = 1.0f,
       .second = 0.0f,
       .symbol = 9,
       .sample = 0},
      {.name = "sample from the second draw",
       .samples = 20,
       .first = 0.0f,
       .second = 1.0f,
       .symbol = 0,
       .sample = 19},
      {.name = "just below half a step",
       .samples = 20,
       .first = 0.0555f,
       .second = 0.026f,
       .symbol = 0,
       .sample = 0},
      {.name = "just above half a step",
       .samples = 20,
       .first = 0.0556f,
       .second = 0.0264f,
       .symbol = 1,
       .sample = 1},
      {.name = "exactly the middle",
       .samples = 20,
       .first = 0.5f,
       .second = 0.5f,
       .symbol = 5,
       .sample = 10},
      {.name = "near the top",
       .samples = 20,
       .first = 0.94f,
       .second = 0.97f,
       .symbol = 8,
       .sample = 18},
      {.name = "one sample: always the first",
       .samples = 1,
       .first = 0.5f,
       .second = 1.0f,
       .symbol = 5,
       .sample = 0},
      {.name = "two samples: below the middle",
       .samples = 2,
       .first = 0.5f,
       .second = 0.4999f,
       .symbol = 5,
       .sample = 0},
      {.name = "two samples: the middle rounds up",
       .samples = 2,
       .first = 0.5f,
       .second = 0.5f,
       .symbol = 5,
       .sample = 1},
      {.name = "300 samples: the top is the last",
       .samples = 300,
       .first = 0.0f,
       .second = 1.0f,
       .symbol = 0,
       .sample = 299},
      {.name = "300 samples: half a step below the top",
       .samples = 300,
       .first = 0.0f,
       .second = 0.9983f,
       .symbol = 0,
       .sample = 298},
      {.name = "300 samples: the middle",
       .samples = 300,
       .first = 0.0f,
       .second = 0.5f,
       .symbol = 0,
       .sample = 150},
  };
  for (const PickRow& row : rows) {
    SCOPED_TRACE(row.name);
    DrillRun run;
    run.samples = row.samples;
    // 0.5 is neither of the two legal target values, so a position the pick fails to write shows
    // up in the last check.
    run.targetVector.fill(0.5f);
    const float draws[] = {row.first, row.second};
    int taken = 0;
    // The lambda hands out the draws in order and counts them. The count must be 2 in the
    // one-sample rows as well, where the second draw cannot change the result; otherwise the
    // random sequence would depend on N.
    netdrill::pickSampleFrom(run, [&] { return draws[taken++]; });
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(run.pickedSymbol, row.symbol);
    EXPECT_EQ(run.pickedSample, row.sample);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(run.targetVector[k], k == row.symbol ? 1.0f : 0.0f);
  }
}

// Rounding gives each inner pick a full step of the draw range but the first and last only half a
// step. Over the 32768 values, symbols 1 to 8 get about 3640.9 hits each and symbols 0 and 9 about
// 1820.4; inner samples get about 1724.6 and the end samples about 862.3.
TEST(PickSample, EveryGeneratorValueStaysInRangeWithHalfWeightEnds) {
  std::vector<int> symbols(10, 0), samples(20, 0);
  for (int n = 0; n <= 32767; ++n) {
    DrillRun run;
    const float value = static_cast<float>(n) / 32767.0f;
    // Both draws get the same value, so a single sweep covers the symbol and the sample range. The
    // run keeps its default sample count, which the checks below take to be 20.
    netdrill::pickSampleFrom(run, [&] { return value; });
    // These are assertions that end the test, because the picks index the counters right after
    // them.
    ASSERT_GE(run.pickedSymbol, 0);
    ASSERT_LE(run.pickedSymbol, 9);
    ASSERT_GE(run.pickedSample, 0);
    ASSERT_LE(run.pickedSample, 19);
    ++symbols[run.pickedSymbol];
    ++samples[run.pickedSample];
  }
  // Counts are whole numbers and the ideal share is not, so a tolerance of 1 admits the rounding
  // to either side.
  for (int s = 1; s <= 8; ++s) EXPECT_NEAR(symbols[s], 32768 / 9.0, 1.0) << "symbol " << s;
  EXPECT_NEAR(symbols[0], 32768 / 18.0, 1.0);
  EXPECT_NEAR(symbols[9], 32768 / 18.0, 1.0);
  for (int n = 1; n <= 18; ++n) EXPECT_NEAR(samples[n], 32768 / 19.0, 1.0) << "sample " << n;
  EXPECT_NEAR(samples[0], 32768 / 38.0, 1.0);
  EXPECT_NEAR(samples[19], 32768 / 38.0, 1.0);
}

// With N samples the draw spreads over 0 .. N-1 as over 0 .. 19: every
// generator value lands in range, the inner samples alike, the ends half as often.
TEST(PickSample, AnySampleCountSpreadsTheDrawAlike) {
  // The counts cover the special cases: 1 has no spread at all, 2 has two ends and no inner
  // sample, 7 and 300 have both kinds.
  for (const int count : {1, 2, 7, 300}) {
    SCOPED_TRACE(count);
    std::vector<int> samples(static_cast<std::size_t>(count), 0);
    for (int n = 0; n <= 32767; ++n) {
      DrillRun run;
      run.samples = count;
      const float value = static_cast<float>(n) / 32767.0f;
      netdrill::pickSampleFrom(run, [&] { return value; });
      ASSERT_GE(run.pickedSample, 0);
      ASSERT_LT(run.pickedSample, count);
      ++samples[static_cast<std::size_t>(run.pickedSample)];
    }
    // A single sample takes all 32768 values. It is handled apart because the share below divides
    // by count - 1, which would be zero.
    if (count == 1) {
      EXPECT_EQ(samples[0], 32768);
      continue;
    }
    // The width of one full step in generator values: 5461.3 for 7 samples, with half of that at
    // each end. For 2 samples it is 32768, the inner loop does not run and each end gets 16384.
    const double inner = 32768.0 / (count - 1);
    for (int n = 1; n + 1 < count; ++n) EXPECT_NEAR(samples[n], inner, 1.0) << "sample " << n;
    EXPECT_NEAR(samples[0], inner / 2, 1.0);
    EXPECT_NEAR(samples[count - 1], inner / 2, 1.0);
  }
}

TEST(PickSample, TakesExactlyTwoValuesOfTheGenerator) {
  // From state 1 the generator yields 41, 18467, 6334, 26500, 19169.
  DrillRun run;
  // The generator's state is shared, so the seed fixes the values of both picks below.
  randSeed(1);
  netdrill::pickSample(run);
  EXPECT_EQ(run.pickedSymbol, 0);   // 41 / 32767 * 9 = 0.011
  EXPECT_EQ(run.pickedSample, 11);  // 18467 / 32767 * 19 = 10.708
  EXPECT_EQ(run.targetVector[0], 1.0f);
  netdrill::pickSample(run);
  EXPECT_EQ(run.pickedSymbol, 2);   // 6334 / 32767 * 9 = 1.740
  EXPECT_EQ(run.pickedSample, 15);  // 26500 / 32767 * 19 = 15.366
  // The second pick must also clear the target that the first one set.
  EXPECT_EQ(run.targetVector[0], 0.0f);
  EXPECT_EQ(run.targetVector[2], 1.0f);
  // Two picks use up four values, so the fifth must come next. A pick that drew more or fewer
  // values would shift every later pick of a seeded run.
  EXPECT_EQ(randNext(), 19169);
}

// Ten network outputs and the exact line printed for them.
struct LineRow {
  const char* name;
  int symbol;
  std::array<float, 10> outputs;
  std::string expected;
};

// Resto is not the sum of all other outputs: it adds up each earlier best at the moment a larger
// output replaces it. In the first row the best goes 0.1, 0.3, 0.9, so Resto is 0.1 + 0.3 = 0.4,
// and 0.05 and 0.2 never count. In the last row outputs 4 and 9 both print as 1.000000, yet index
// 9 wins because the unrounded values are compared.
TEST(PrintTestLine, PairsThenBestAndRunningRest) {
  const std::vector<LineRow> rows = {
      {.name = "best 4 of rising bests",
       .symbol = 2,
       .outputs = {0.1f, 0.05f, 0.3f, 0.2f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
       .expected = "(0,0.100000),(1,0.050000),(2,0.300000),(3,0.200000),(4,0.900000),(5,0.100000),"
                   "(6,0.100000),(7,0.100000),(8,0.100000),(9,0.100000),"
                   "imagem: 2, indice: 4, valor: 0.900000 Resto: 0.400000\n"},
      {.name = "falling outputs",
       .symbol = 0,
       .outputs = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f},
       .expected = "(0,0.900000),(1,0.800000),(2,0.700000),(3,0.600000),(4,0.500000),(5,0.400000),"
                   "(6,0.300000),(7,0.200000),(8,0.100000),(9,0.000000),"
                   "imagem: 0, indice: 0, valor: 0.900000 Resto: 0.000000\n"},
      {.name = "rising outputs add up every earlier best",
       .symbol = 9,
       .outputs = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f},
       .expected = "(0,0.100000),(1,0.200000),(2,0.300000),(3,0.400000),(4,0.500000),(5,0.600000),"
                   "(6,0.700000),(7,0.800000),(8,0.900000),(9,1.000000),"
                   "imagem: 9, indice: 9, valor: 1.000000 Resto: 4.500000\n"},
      {.name = "ties keep the first",
       .symbol = 5,
       .outputs = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
       .expected = "(0,0.500000),(1,0.500000),(2,0.500000),(3,0.500000),(4,0.500000),(5,0.500000),"
                   "(6,0.500000),(7,0.500000),(8,0.500000),(9,0.500000),"
                   "imagem: 5, indice: 0, valor: 0.500000 Resto: 0.000000\n"},
      {.name = "all zero still beats the start value",
       .symbol = 1,
       .outputs = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       .expected = "(0,0.000000),(1,0.000000),(2,0.000000),(3,0.000000),(4,0.000000),(5,0.000000),"
                   "(6,0.000000),(7,0.000000),(8,0.000000),(9,0.000000),"
                   "imagem: 1, indice: 0, valor: 0.000000 Resto: 0.000000\n"},
      {.name = "six decimals, rounded",
       .symbol = 7,
       .outputs = {0.0000004f, 0.1234567f, 0.0000006f, 0.25f, 0.9999996f, 0.75f, 0.5f, 0.125f,
                   0.0625f, 0.99999994f},
       .expected = "(0,0.000000),(1,0.123457),(2,0.000001),(3,0.250000),(4,1.000000),(5,0.750000),"
                   "(6,0.500000),(7,0.125000),(8,0.062500),(9,1.000000),"
                   "imagem: 7, indice: 9, valor: 1.000000 Resto: 1.373457\n"},
  };
  for (const LineRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = captureStdout([&] {
      netdrill::printTestLine(row.symbol, std::span<const float, 10>(row.outputs.data(), 10));
    });
    EXPECT_EQ(out, row.expected);
  }
}

// 150 * 1333 = 199950 and the next multiple, 201283, lies beyond the default run, which makes 151
// reports with step 0 included.
TEST(ReportSteps, EveryMultipleOf1333From0To199950) {
  std::vector<int> steps;
  for (int i = 0; i < netdrill::kDefaultSteps; ++i)
    if (netdrill::isReportStep(i)) steps.push_back(i);
  // This must stop the test on a mismatch, since back() below needs a list that is not empty.
  ASSERT_EQ(steps.size(), 151u);
  for (std::size_t r = 0; r < steps.size(); ++r) EXPECT_EQ(steps[r], static_cast<int>(r) * 1333);
  EXPECT_EQ(steps.back(), 199950);
}

// The last row takes the largest 32-bit int as the total, so both numbers must print with all ten
// digits.
TEST(ReportHeading, StepSlashTotal) {
  struct Row {
    int step, steps;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {.step = 0, .steps = 200000, .expected = "\n\nNumero de treinamentos 0/200000\n"},
      {.step = 1333, .steps = 200000, .expected = "\n\nNumero de treinamentos 1333/200000\n"},
      {.step = 199950, .steps = 200000, .expected = "\n\nNumero de treinamentos 199950/200000\n"},
      {.step = 0, .steps = 1, .expected = "\n\nNumero de treinamentos 0/1\n"},
      {.step = 2145386149,
       .steps = 2147483647,
       .expected = "\n\nNumero de treinamentos 2145386149/2147483647\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    EXPECT_EQ(captureStdout([&] { netdrill::printReportHeading(row.step, row.steps); }),
              row.expected);
  }
}

// A run with a distinct training set and a new network from `seed`.
void prepareRun(DrillRun& run, std::uint32_t seed) {
  // Seeding comes directly before the network is created, so two runs prepared with the same seed
  // start with identical weights. It also resets the shared generator, so a test that needs known
  // picks must seed again after its last call of this function.
  fillDistinctSet(run);
  randSeed(seed);
  netdrill::createNetwork(run);
}

TEST(PrintTestReport, EvaluatesEachTestVectorAndChangesNoWeight) {
  TempDir dir("drill_report");
  DrillRun run;
  prepareRun(run, 2024);
  // Saved before the report runs, as the reference for the weight comparison at the end.
  const std::vector<std::uint8_t> before = savedWeights(run, dir / "before");

  const std::string out = captureStdout([&] { netdrill::printTestReport(run, 2666, 200000); });

  // A twin with the same seed and set yields the expected text by evaluating each test vector by
  // hand, so the report under test is not compared with itself.
  DrillRun check;
  prepareRun(check, 2024);
  std::string expected = "\n\nNumero de treinamentos 2666/200000\n";
  expected += captureStdout([&] {
    for (int t = 0; t < 10; ++t) {
      // Position 20 is the test vector: the 20 training vectors of a symbol take positions 0 to
      // 19.
      netEvaluate(check.network.get(), 400, netdrill::vectorAt(check, t, 20));
      netdrill::printTestLine(t, std::span<const float, 10>(check.network->outputs[2].data(), 10));
    }
  });
  EXPECT_EQ(out, expected);

  const std::vector<std::uint8_t> after = savedWeights(run, dir / "after");
  // The size must hold before the ranges below are compared. 498888 bytes are 124722 values of 4
  // bytes.
  ASSERT_EQ(after.size(), 498888u);
  // The first 2840 bytes are skipped because evaluating the test vectors rewrites the activations;
  // everything after them must be unchanged.
  EXPECT_TRUE(std::equal(before.begin() + kActivationBytes, before.end(),
                         after.begin() + kActivationBytes));
}

TEST(TrainStep, TrainsThePickedVectorAgainstItsTargetAtRateQuarter) {
  TempDir dir("drill_step");
  DrillRun run;
  prepareRun(run, 99);
  DrillRun check;
  prepareRun(check, 99);
  const std::vector<std::uint8_t> initial = savedWeights(check, dir / "initial");

  // Seeding after both networks exist makes the pick repeatable without touching their equal
  // starting weights.
  randSeed(5);
  netdrill::trainStep(run);
  // The pick is checked before it selects a vector for the twin; position 20 would be a test
  // vector, which training must not use.
  ASSERT_GE(run.pickedSample, 0);
  ASSERT_LE(run.pickedSample, 19);
  // The target is built here rather than copied from the run, so a wrong target vector in the run
  // makes the two networks differ.
  float target[10] = {};
  target[run.pickedSymbol] = 1.0f;
  netTrainStep(check.network.get(), 400,
               netdrill::vectorAt(check, run.pickedSymbol, run.pickedSample), 10, target, 0.25f);

  const std::vector<std::uint8_t> trained = savedWeights(run, dir / "trained");
  // The whole files are compared, activations included. The check against the initial file then
  // rules out that both steps did nothing.
  EXPECT_EQ(trained, savedWeights(check, dir / "check"));
  EXPECT_NE(trained, initial);
}

TEST(TrainNetwork, ReportsBeforeStepsThatAreMultiplesOf1333) {
  TempDir dir("drill_train");
  DrillRun run;
  prepareRun(run, 31337);
  DrillRun check;
  prepareRun(check, 31337);
  // Taken while the twin is still untrained, because the first report must show the network before
  // step 0. 1334 steps run from 0 to 1333, the shortest training with two reports.
  const std::string firstReport = captureStdout([&] { netdrill::printTestReport(check, 0, 1334); });

  randSeed(77);
  const std::string out = captureStdout([&] { netdrill::trainNetwork(run, 1334); });
  // The same seed again gives the twin the same picks. It trains without reports, so a report that
  // drew a random value would make the saved files differ.
  randSeed(77);
  for (int i = 0; i < 1334; ++i) netdrill::trainStep(check);
  // Reports draw no random value and change no weight.
  EXPECT_EQ(savedWeights(run, dir / "run"), savedWeights(check, dir / "check"));

  const std::string secondHeading = "\n\nNumero de treinamentos 1333/1334\n";
  // Equal first and last positions mean the heading occurs at most once; the check for npos below
  // rules out that it is absent.
  ASSERT_EQ(out.rfind(secondHeading), out.find(secondHeading));
  const std::size_t second = out.find(secondHeading);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(out.substr(0, second), firstReport);
  // Each report has three line ends in its heading and one for each of the ten test lines, 26 in
  // all.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * (3 + 10));
  EXPECT_EQ(out.find("Numero de treinamentos", second + 2 + secondHeading.size()),
            std::string::npos);
}

// One state of the target folder and what saving into it must return and print.
struct SaveRow {
  const char* name;
  std::string subFolder;  // folder of the base name, below the temporary folder
  bool makeFolder;        // whether that folder exists
  bool weightsIsFolder;   // a folder in the way of "<base>.bin"
  int expectedStatus;
  // What the console shows, for the base name the network is saved under.
  std::function<std::string(const std::string& base)> expectedOut;  // on standard output
  // The expected texts are functions because the base name contains the temporary folder, which is
  // created anew for each row.
  std::function<std::string(const std::string& base)> expectedErr;  // on standard error
};

// The failure text names both files and code -3 whichever of them could not be written, so the two
// failing rows share it. The success text ends without a line end.
TEST(SaveNetwork, WritesBothFilesOrSaysWhyNot) {
  const auto failure = [](const std::string& base) {
    return "Erro ao gravar a rede " + base + " (" + base + ".nnt, " + base + ".bin): codigo -3\n";
  };
  const auto nothing = [](const std::string&) { return std::string(); };
  const auto saved = [](const std::string&) { return std::string("\n1\n0 Total Gravados 124722"); };
  const std::vector<SaveRow> rows = {
      {.name = "writable folder",
       .subFolder = "ok",
       .makeFolder = true,
       .weightsIsFolder = false,
       .expectedStatus = 0,
       .expectedOut = saved,
       .expectedErr = nothing},
      {.name = "missing folder",
       .subFolder = "nao_existe",
       .makeFolder = false,
       .weightsIsFolder = false,
       .expectedStatus = 1,
       .expectedOut = nothing,
       .expectedErr = failure},
      {.name = "weights file cannot be created",
       .subFolder = "bin",
       .makeFolder = true,
       .weightsIsFolder = true,
       .expectedStatus = 1,
       .expectedOut = nothing,
       .expectedErr = failure},
  };
  for (const SaveRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("drill_save");
    if (row.makeFolder) std::filesystem::create_directory(dir / row.subFolder);
    const std::string base = dir / (row.subFolder + "/Rede01");
    // A folder with the name of the weights file makes opening that file for writing fail although
    // the parent folder is writable.
    if (row.weightsIsFolder) std::filesystem::create_directory(base + ".bin");
    DrillRun run;
    prepareRun(run, 3);
    // No row expects -99, so a status that was never assigned cannot pass for a result.
    int status = -99;
    std::string out;
    // The captures are nested so that a single save yields both streams separately; each row
    // expects text on one of them and nothing on the other.
    const std::string err = testsupport::captureStderr(
        [&] { out = captureStdout([&] { status = netdrill::saveNetwork(run, base); }); });
    EXPECT_EQ(status, row.expectedStatus);
    // The run's own flag must agree with the returned status: set after a full save, clear after a
    // failure.
    EXPECT_EQ(run.saved, row.expectedStatus == 0);
    EXPECT_EQ(out, row.expectedOut(base));
    EXPECT_EQ(err, row.expectedErr(base));
    if (row.expectedStatus == 0) {
      EXPECT_EQ(std::filesystem::file_size(base + ".bin"), 498888u);
    }
  }
}

}  // namespace
