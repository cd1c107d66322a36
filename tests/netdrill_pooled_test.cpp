// Pooled banks and distorted copies: several folders in one training set,
// every d_n of a folder, the sample shape a folder was cut with, and the
// distorted copies of each training image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bank.h"
#include "distort.h"
#include "drill.h"
#include "netdrill_test_bank.h"
#include "neuralnet.h"
#include "settings.h"
#include "test_support.h"

namespace {

using netdrill::BankPlan;
using netdrill::DrillRun;
using testsupport::captureStdout;
using testsupport::TempDir;

// A bank whose images each carry their own mark: a dark stroke whose length
// and place tell the folder, the symbol and the sample apart.
void writeMarkedBank(const std::string& dir, int folder, int samples) {
  drilltest::writeBank(
      dir,
      [folder](int symbol, int sample, const std::string&, ImagePtr& image) {
        for (int y = 2; y < 18; ++y)
          for (int x = 4 + folder; x < 8 + folder + symbol % 5; ++x)
            drilltest::setPixel(*image, x, y, 0, 0, 0);
        drilltest::setPixel(*image, sample % 20, 19, 0, 0, 0);
      },
      samples);
}

bool load(DrillRun& run, const BankPlan& plan) {
  bool complete = false;
  captureStdout([&] { complete = netdrill::loadPooledTrainingSet(run, plan); });
  return complete;
}

std::vector<float> vectorOf(const DrillRun& run, int symbol, int vector) {
  const float* v = netdrill::vectorAt(run, symbol, vector);
  return {v, v + netdrill::kInputs};
}

TEST(PooledBanks, FoldersFollowEachOtherAndEachKeepsItsTestImage) {
  TempDir first("pool_a"), second("pool_b");
  writeMarkedBank(first.path.string(), 0, 3);
  writeMarkedBank(second.path.string(), 5, 2);
  DrillRun alone, pooled, secondAlone;
  alone.samples = 3;
  secondAlone.samples = 2;
  ASSERT_TRUE(load(alone, {.folders = {{first.path.string(), 3}}}));
  ASSERT_TRUE(load(secondAlone, {.folders = {{second.path.string(), 2}}}));
  ASSERT_TRUE(load(pooled, {.folders = {{first.path.string(), 3}, {second.path.string(), 2}}}));
  EXPECT_EQ(pooled.samples, 5);
  EXPECT_EQ(pooled.tests, 2);
  EXPECT_EQ(pooled.trainingSet.size(), netdrill::trainingSetValues(5, 2));
  for (int s = 0; s < 10; ++s) {
    SCOPED_TRACE(s);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(vectorOf(pooled, s, n), vectorOf(alone, s, n));
    for (int n = 0; n < 2; ++n) EXPECT_EQ(vectorOf(pooled, s, 3 + n), vectorOf(secondAlone, s, n));
    EXPECT_EQ(vectorOf(pooled, s, netdrill::testVector(pooled, 0)),
              vectorOf(alone, s, netdrill::testVector(alone)));
    EXPECT_EQ(vectorOf(pooled, s, netdrill::testVector(pooled, 1)),
              vectorOf(secondAlone, s, netdrill::testVector(secondAlone)));
  }
}

TEST(PooledBanks, AllSamplesCountsTheRunThatEveryDigitHoldsFromOne) {
  TempDir bank("pool_count");
  const std::string dir = bank.path.string();
  EXPECT_EQ(netdrill::countBankSamples(dir), 0);
  drilltest::writeBank(dir, {}, 6);
  EXPECT_EQ(netdrill::countBankSamples(dir), 6);
  std::filesystem::remove(bank.path / "3_5.tga");  // a gap: 3_6 is not counted
  EXPECT_EQ(netdrill::countBankSamples(dir), 4);
  std::filesystem::remove(bank.path / "0_1.tga");
  EXPECT_EQ(netdrill::countBankSamples(dir), 0);
}

TEST(PooledBanks, TheShapeFileOfAFolder) {
  struct Case {
    const char* name;
    const char* contents;  // nullptr: no file
    bool readable;
    SampleShape shape;
  };
  const Case cases[] = {
      {.name = "no file", .contents = nullptr, .readable = true, .shape = SampleShape::box},
      {.name = "aspect", .contents = "aspect\n", .readable = true, .shape = SampleShape::aspect},
      {.name = "box amid blanks", .contents = "  box \n\n", .readable = true,
       .shape = SampleShape::box},
      {.name = "empty", .contents = "", .readable = false, .shape = SampleShape::box},
      {.name = "another word", .contents = "square\n", .readable = false,
       .shape = SampleShape::box},
      {.name = "two words", .contents = "aspect box\n", .readable = false,
       .shape = SampleShape::box},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bank("pool_shape");
    if (c.contents) testsupport::writeText(bank.path / netdrill::kBankShapeFile, c.contents);
    std::string problem;
    const std::optional<SampleShape> shape = netdrill::readBankShape(bank.path.string(), problem);
    ASSERT_EQ(shape.has_value(), c.readable) << problem;
    if (shape) {
      EXPECT_EQ(*shape, c.shape);
    } else {
      EXPECT_NE(problem.find(netdrill::kBankShapeFile), std::string::npos);
    }
  }
}

TEST(PooledBanks, SettingsSplitTheFoldersAndTakeAllAndTheCopies) {
  const auto read = [](const char* dir, const char* samples, const char* augment) {
    netdrill::SettingValues values;
    values.bankDir = dir;
    values.samples = samples;
    values.augment = augment;
    return netdrill::readSettings(values, 1);
  };
  const netdrill::DrillSettings two = read("a:b/c", "all", "20");
  EXPECT_EQ(two.problem, "");
  EXPECT_EQ(two.bankDirs, (std::vector<std::string>{"a", "b/c"}));
  EXPECT_TRUE(two.allSamples);
  EXPECT_EQ(two.augment, 20);
  const netdrill::DrillSettings one = read("a", nullptr, "0");
  EXPECT_EQ(one.bankDirs, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(one.allSamples);
  EXPECT_EQ(one.augment, 0);
  EXPECT_EQ(read("a::b", nullptr, nullptr).problem,
            "NETDRILL_BANK_DIR invalido: \"a::b\" (uma pasta vazia entre os ':')\n");
  EXPECT_EQ(read("a:", nullptr, nullptr).problem,
            "NETDRILL_BANK_DIR invalido: \"a:\" (uma pasta vazia entre os ':')\n");
  for (const char* bad : {"21", "-1", "", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(read("a", nullptr, bad).problem,
              std::string("NETDRILL_AUGMENT invalido: \"") + bad +
                  "\" (use um inteiro decimal de 0 a 20)\n");
  }
}

// With no copies the training set is the one a single bank loads, and the
// generator is left where the seed put it.
TEST(DistortedCopies, NoCopiesTakeNoDrawAndLeaveTheSamples) {
  TempDir bank("copies_none");
  writeMarkedBank(bank.path.string(), 0, 4);
  DrillRun plain, planned;
  plain.samples = 4;
  randSeed(11);
  captureStdout([&] { ASSERT_TRUE(netdrill::loadTrainingSet(plain, bank.path.string())); });
  const int next = randNext();
  randSeed(11);
  ASSERT_TRUE(load(planned, {.folders = {{bank.path.string(), 4}}, .augment = 0}));
  EXPECT_EQ(randNext(), next);
  EXPECT_EQ(planned.trainingSet, plain.trainingSet);
}

// Every training image is followed by its copies; the same seed gives the
// same copies and another seed others; every copy is a sample of values
// 0..1 with ink, unlike the image it comes from.
TEST(DistortedCopies, CopiesFollowTheirImageAndRepeatForASeed) {
  TempDir bank("copies");
  writeMarkedBank(bank.path.string(), 0, 3);
  const BankPlan plan{.folders = {{bank.path.string(), 3}}, .augment = 2};
  DrillRun plain, first, again, other;
  plain.samples = 3;
  captureStdout([&] { ASSERT_TRUE(netdrill::loadTrainingSet(plain, bank.path.string())); });
  randSeed(5);
  ASSERT_TRUE(load(first, plan));
  randSeed(5);
  ASSERT_TRUE(load(again, plan));
  randSeed(6);
  ASSERT_TRUE(load(other, plan));
  EXPECT_EQ(first.samples, 9);
  EXPECT_EQ(first.trainingSet, again.trainingSet);
  EXPECT_NE(first.trainingSet, other.trainingSet);
  for (int s = 0; s < 10; ++s) {
    SCOPED_TRACE(s);
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(vectorOf(first, s, 3 * n), vectorOf(plain, s, n));
      for (int k = 1; k <= 2; ++k) {
        const std::vector<float> copy = vectorOf(first, s, 3 * n + k);
        EXPECT_NE(copy, vectorOf(plain, s, n));
        EXPECT_GE(*std::min_element(copy.begin(), copy.end()), 0.0f);
        EXPECT_LE(*std::max_element(copy.begin(), copy.end()), 1.0f);
        EXPECT_GT(*std::max_element(copy.begin(), copy.end()), 0.5f);
      }
    }
    EXPECT_EQ(vectorOf(first, s, netdrill::testVector(first)),
              vectorOf(plain, s, netdrill::testVector(plain)));
  }
}

// A copy is boxed again: a block in one corner of the sample, merely
// thickened, fills its copy's grid from edge to edge.
TEST(DistortedCopies, ACopyIsBoxedAgainAroundItsInk) {
  std::vector<float> sample(netdrill::kInputs, 0.0f);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) sample[x * 20 + y] = (x < 12 && y < 12) ? 1.0f : 0.0f;
  netdrill::DistortScratch scratch;
  std::vector<float> copy(netdrill::kInputs);
  netdrill::distortSample(sample.data(), {.thickness = 1}, SampleShape::box, scratch,
                          copy.data());
  // Only the soft edges of the enlarged block are lighter than its middle.
  EXPECT_GT(*std::min_element(copy.begin(), copy.end()), 0.2f);
  EXPECT_GT(copy[10 * 20 + 10], 0.9f);
}

}  // namespace
