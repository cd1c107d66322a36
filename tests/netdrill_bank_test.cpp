// The image bank: the check of its files before a run, and loading: vector
// layout for any sample count, darkness values, console lines, bank files of
// other formats and the refusal of images that are not 20 x 20 or cannot be
// read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bank.h"
#include "drill.h"
#include "image_file.h"
#include "image_messages.h"
#include "image_fixtures.h"
#include "netdrill_test_bank.h"
#include "test_support.h"

namespace {

// A memory budget that no bank file reaches.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 40;

using netdrill::DrillRun;
using netdrill::loadTrainingSet;
using testsupport::captureStdout;
using testsupport::TempDir;

// Builds complete banks of small images in temporary folders, marks or spoils chosen files, and
// runs the loader or the bank check on them. For loading, the float set that a DrillRun receives
// is compared value by value, along with the paths printed on standard output and the refusal on
// standard error. For the check, the returned verdict and the report on standard error are
// compared. The order matters: a bank is written before files are removed or replaced in it, and a
// run's sample count is set before loading, because the layout of the set depends on it. The
// loading tables build a new bank for each row, so rows do not affect one another.
struct PixelRow {
  const char* name;
  int fileSymbol;  // symbol of the file that gets the pixel
  int fileSample;  // 1..20 for a training image, 0 for the test image
  // x is the column and y the row, and the set stores one column after another, so the index is x
  // * 20 + y: (3, 5) gives 65 and (19, 0) gives 380.
  int x, y;
  std::uint8_t r, g, b;
  int vector;       // where the one non-zero value must land: vector of row fileSymbol
  int index;        // index within that vector
  double expected;  // its value; 0 means the whole set stays 0
};

// Marks one pixel in a bank of 210 files and looks for its value at a computed place. Swapped
// coordinates, a shifted vector or a mixed-up symbol would leave the value in another slot.
TEST(LoadTrainingSet, OnePixelLandsInItsVectorAndIndex) {
  // Values of test images are tripled: gray 200 gives 55/255 in a training image and 165/255 in a
  // test image. Gray 170 is a rounding case: 3 * (1 - 170/255) is exactly 1 on paper but falls
  // just below it in float, so the clamp does not touch it. Gray 169 gives 258/255 and is cut to
  // 1.
  const std::vector<PixelRow> rows = {
      {.name = "black (3, 5) of 4_7 is index 65 of vector 6",
       .fileSymbol = 4,
       .fileSample = 7,
       .x = 3,
       .y = 5,
       .r = 0,
       .g = 0,
       .b = 0,
       .vector = 6,
       .index = 65,
       .expected = 1.0},
      {.name = "black (3, 5) of Teste_2 is index 65 of vector 20",
       .fileSymbol = 2,
       .fileSample = 0,
       .x = 3,
       .y = 5,
       .r = 0,
       .g = 0,
       .b = 0,
       .vector = 20,
       .index = 65,
       .expected = 1.0},
      {.name = "gray 200 in a training image",
       .fileSymbol = 1,
       .fileSample = 1,
       .x = 0,
       .y = 0,
       .r = 200,
       .g = 200,
       .b = 200,
       .vector = 0,
       .index = 0,
       .expected = 55.0 / 255.0},
      {.name = "gray 200 in a test image is tripled",
       .fileSymbol = 1,
       .fileSample = 0,
       .x = 0,
       .y = 0,
       .r = 200,
       .g = 200,
       .b = 200,
       .vector = 20,
       .index = 0,
       .expected = 165.0 / 255.0},
      {.name = "gray 100 in a training image",
       .fileSymbol = 7,
       .fileSample = 3,
       .x = 10,
       .y = 10,
       .r = 100,
       .g = 100,
       .b = 100,
       .vector = 2,
       .index = 210,
       .expected = 155.0 / 255.0},
      {.name = "gray 100 in a test image is clamped to 1",
       .fileSymbol = 7,
       .fileSample = 0,
       .x = 10,
       .y = 10,
       .r = 100,
       .g = 100,
       .b = 100,
       .vector = 20,
       .index = 210,
       .expected = 1.0},
      {.name = "gray 170 in a test image stays just below 1",
       .fileSymbol = 5,
       .fileSample = 0,
       .x = 2,
       .y = 0,
       .r = 170,
       .g = 170,
       .b = 170,
       .vector = 20,
       .index = 40,
       .expected = 0.99999994},
      {.name = "gray 169 in a test image is clamped to 1",
       .fileSymbol = 5,
       .fileSample = 0,
       .x = 2,
       .y = 0,
       .r = 169,
       .g = 169,
       .b = 169,
       .vector = 20,
       .index = 40,
       .expected = 1.0},
      {.name = "(255, 255, 0) counts as black",
       .fileSymbol = 3,
       .fileSample = 3,
       .x = 1,
       .y = 2,
       .r = 255,
       .g = 255,
       .b = 0,
       .vector = 2,
       .index = 22,
       .expected = 1.0},
      {.name = "(0, 0, 255) counts as white",
       .fileSymbol = 3,
       .fileSample = 3,
       .x = 1,
       .y = 2,
       .r = 0,
       .g = 0,
       .b = 255,
       .vector = 2,
       .index = 22,
       .expected = 0.0},
      {.name = "last column (19, 0) is index 380",
       .fileSymbol = 9,
       .fileSample = 20,
       .x = 19,
       .y = 0,
       .r = 0,
       .g = 0,
       .b = 0,
       .vector = 19,
       .index = 380,
       .expected = 1.0},
      {.name = "last row (0, 19) is index 19",
       .fileSymbol = 0,
       .fileSample = 20,
       .x = 0,
       .y = 19,
       .r = 0,
       .g = 0,
       .b = 0,
       .vector = 19,
       .index = 19,
       .expected = 1.0},
      {.name = "image 20 of 0 lands in vector 19",
       .fileSymbol = 0,
       .fileSample = 20,
       .x = 7,
       .y = 4,
       .r = 0,
       .g = 0,
       .b = 0,
       .vector = 19,
       .index = 144,
       .expected = 1.0},
      {.name = "image 1 of 9 lands in vector 0",
       .fileSymbol = 9,
       .fileSample = 1,
       .x = 4,
       .y = 7,
       .r = 0,
       .g = 0,
       .b = 0,
       .vector = 0,
       .index = 87,
       .expected = 1.0},
      {.name = "last pixel of Teste_9 is the set's last value",
       .fileSymbol = 9,
       .fileSample = 0,
       .x = 19,
       .y = 19,
       .r = 0,
       .g = 0,
       .b = 0,
       .vector = 20,
       .index = 399,
       .expected = 1.0},
  };
  for (const PixelRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bank("drill_bank");
    drilltest::writeBank(bank.path.string(),
                         [&](int s, int n, const std::string&, ImagePtr& image) {
                           // s and n identify the file being written, with n 0 for the test image,
                           // so a single file of the bank gets the pixel.
                           if (s == row.fileSymbol && n == row.fileSample)
                             drilltest::setPixel(*image, row.x, row.y, row.r, row.g, row.b);
                         });
    DrillRun run;
    bool complete = false;
    captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); });
    // The checks of size and success are fatal because the code below indexes into the set and
    // needs it at full length.
    ASSERT_TRUE(complete);
    ASSERT_EQ(run.trainingSet.size(), netdrill::trainingSetValues(20));
    // With 20 samples a symbol's row has 21 vectors of 400 values, the test image last. For pixel
    // (3, 5) of 4_7 this gives (4 * 21 + 6) * 400 + 65 = 36065.
    const std::size_t where =
        (static_cast<std::size_t>(row.fileSymbol) * 21 + row.vector) * 400 + row.index;
    EXPECT_NEAR(run.trainingSet[where], row.expected, 1e-6);
    // The tolerance above is wider than the step from 0.99999994 to 1, so an exact comparison is
    // needed to tell a clamped value from one that falls just short.
    if (row.expected == 1.0) {
      EXPECT_EQ(run.trainingSet[where], 1.0f);
    } else {
      EXPECT_LT(run.trainingSet[where], 1.0f);
    }
    // A value elsewhere means that the pixel was stored twice or that an unmarked pixel did not
    // load as 0. The loop runs over the whole set, so a stray value under another symbol is found
    // too.
    for (std::size_t i = 0; i < run.trainingSet.size(); ++i) {
      if (i != where) {
        ASSERT_EQ(run.trainingSet[i], 0.0f) << "value " << i;
      }
    }
  }
}

// Puts the same bytes in 6_11 and Teste_6, which land in vectors 10 and 20 of row 6, so the plain
// and the tripled formula are checked side by side at each index.
TEST(LoadTrainingSet, ValuesAreOneMinusBlueAndTripledForTests) {
  // Every channel byte once, spread over the pixels of one training image and
  // of one test image: 1 - b and 3 (1 - b), clamped (upper bound first).
  TempDir bank("drill_bank");
  drilltest::writeBank(bank.path.string(), [](int s, int n, const std::string&, ImagePtr& image) {
    if (s != 6 || (n != 0 && n != 11)) return;
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) {
        // A pixel holds its own vector index modulo 256. The 400 pixels run through 0..255 and
        // then repeat 0..143.
        const auto byte = static_cast<std::uint8_t>((x * 20 + y) % 256);
        // Red is the complement of blue, so a loader that took red or averaged the channels would
        // miss the expected values. Green equals blue here; the (255, 255, 0) row of the test
        // above tells those two apart.
        drilltest::setPixel(*image, x, y, 255 - byte, byte, byte);
      }
  });
  DrillRun run;
  captureStdout([&] { ASSERT_TRUE(loadTrainingSet(run, bank.path.string())); });
  const float* training = netdrill::vectorAt(run, 6, 10);
  const float* test = netdrill::vectorAt(run, 6, 20);
  for (int k = 0; k < 400; ++k) {
    SCOPED_TRACE("index " + std::to_string(k));
    // The expected values are computed in float with the same steps as the formula, since
    // EXPECT_EQ allows no rounding difference and a result worked out in double could differ in
    // its last bit.
    const float b = static_cast<float>(k % 256) / 255.0f;
    EXPECT_EQ(training[k], 1.0f - b);
    const float tripled = 3.0f * (1.0f - b);
    EXPECT_EQ(test[k], tripled > 1.0f ? 1.0f : tripled);
    // Pins the edge of the clamp by the byte alone: 169 gives 258/255 and is cut to 1, while 170
    // stays just below. Index 256 starts again at byte 0, hence the modulo.
    EXPECT_EQ(test[k] == 1.0f, k % 256 <= 169);
  }
}

// The order is by symbol, then by sample from 1. Test images are loaded too but their paths are
// not printed, so 210 files give 200 lines.
TEST(LoadTrainingSet, PrintsTheTrainingPathsInLoadingOrder) {
  TempDir bank("drill_bank");
  drilltest::writeBank(bank.path.string());
  DrillRun run;
  bool complete = false;
  const std::string out =
      captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); });
  EXPECT_TRUE(complete);
  std::string expected;
  for (int s = 0; s < 10; ++s)
    for (int n = 1; n <= 20; ++n) expected += bank / drilltest::trainingName(s, n) + "\n";
  EXPECT_EQ(out, expected);
  // Other tests take their expected output from pathLines, so the helper itself is held against
  // the list spelled out here.
  EXPECT_EQ(out, drilltest::pathLines(bank.path.string()));
}

// With N samples a row holds N training vectors and the test vector N, and
// only the files 1..N of each symbol are read.
TEST(LoadTrainingSet, AnySampleCountLaysOutRowsOfNPlusOneVectors) {
  // fileSample counts from 1 and vector from 0: training image n belongs in vector n - 1, and the
  // test image in the vector numbered like the sample count.
  struct Row {
    const char* name;
    int samples;
    int fileSymbol, fileSample;  // the file with the one black pixel (0: the test image)
    int vector;                  // where it must land in row fileSymbol
  };
  // The counts are the smallest run, one below 20 and one above it, so a 20 or 21 fixed anywhere
  // in the layout would fail a row.
  const std::vector<Row> rows = {
      {.name = "one sample: training image",
       .samples = 1,
       .fileSymbol = 4,
       .fileSample = 1,
       .vector = 0},
      {.name = "one sample: test image is vector 1",
       .samples = 1,
       .fileSymbol = 4,
       .fileSample = 0,
       .vector = 1},
      {.name = "three samples: last training image",
       .samples = 3,
       .fileSymbol = 9,
       .fileSample = 3,
       .vector = 2},
      {.name = "three samples: test image is vector 3",
       .samples = 3,
       .fileSymbol = 2,
       .fileSample = 0,
       .vector = 3},
      {.name = "25 samples: image 25",
       .samples = 25,
       .fileSymbol = 7,
       .fileSample = 25,
       .vector = 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bank("drill_bank");
    drilltest::writeBank(
        bank.path.string(),
        [&](int s, int n, const std::string&, ImagePtr& image) {
          if (s == row.fileSymbol && n == row.fileSample)
            drilltest::setPixel(*image, 3, 5, 0, 0, 0);
        },
        row.samples);
    DrillRun run;
    // The loader takes the sample count from the run, so this has to come before the call. Left
    // alone, the count is the 20 that the other loading tests rely on.
    run.samples = row.samples;
    bool complete = false;
    const std::string out =
        captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); });
    ASSERT_TRUE(complete);
    EXPECT_EQ(out, drilltest::pathLines(bank.path.string(), "", row.samples));
    // Ten symbols, N + 1 vectors for each and 400 values in a vector: 8000 values for one sample
    // and 104000 for 25.
    ASSERT_EQ(run.trainingSet.size(), static_cast<std::size_t>(10 * (row.samples + 1) * 400));
    // The 65 is pixel (3, 5). For the test image of symbol 2 with three samples this gives (2 * 4
    // + 3) * 400 + 65 = 4465.
    const std::size_t where =
        (static_cast<std::size_t>(row.fileSymbol) * (row.samples + 1) + row.vector) * 400 + 65;
    // Comparing addresses, not values, shows that vectorAt points into the run's own storage and
    // follows the run's sample count instead of a fixed row length.
    EXPECT_EQ(netdrill::vectorAt(run, row.fileSymbol, row.vector) + 65,
              run.trainingSet.data() + where);
    for (std::size_t i = 0; i < run.trainingSet.size(); ++i)
      ASSERT_EQ(run.trainingSet[i], i == where ? 1.0f : 0.0f) << "value " << i;
  }
}

// One image of a wrong size and the file after it in loading order. A loader that carried on would
// meet the removed file and report it as well, which the exact comparison of standard error would
// catch. Teste_9 is the last file read, so its row names no next file.
struct RefusalRow {
  const char* name;
  std::string badFile;
  int width, height;
  std::string nextFile{};  // removed: loading must stop before it
};

TEST(LoadTrainingSet, RefusesAnImageThatIsNot20By20AndStops) {
  // 10 x 40 has the same 400 pixels as 20 x 20, so a check of the pixel count alone would let it
  // through; 21 x 20 and 20 x 21 try the two sides separately. The next files also show the order:
  // Teste_5 follows 5_20, and 4_1 follows Teste_3.
  const std::vector<RefusalRow> rows = {
      {.name = "21 x 20 first training image",
       .badFile = "0_1.tga",
       .width = 21,
       .height = 20,
       .nextFile = "0_2.tga"},
      {.name = "20 x 21 last training image of 5",
       .badFile = "5_20.tga",
       .width = 20,
       .height = 21,
       .nextFile = "Teste_5.tga"},
      {.name = "21 x 20 test image",
       .badFile = "Teste_3.tga",
       .width = 21,
       .height = 20,
       .nextFile = "4_1.tga"},
      {.name = "40 x 40 training image",
       .badFile = "2_7.tga",
       .width = 40,
       .height = 40,
       .nextFile = "2_8.tga"},
      {.name = "10 x 40 training image (400 pixels)",
       .badFile = "8_2.tga",
       .width = 10,
       .height = 40,
       .nextFile = "8_3.tga"},
      {.name = "empty test image", .badFile = "Teste_9.tga", .width = 0, .height = 0},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bank("drill_bank");
    drilltest::writeBank(bank.path.string(),
                         [&](int, int, const std::string& name, ImagePtr& image) {
                           if (name == row.badFile)
                             image = drilltest::grayImage(row.width, row.height, 0);
                         });
    if (!row.nextFile.empty()) std::filesystem::remove(bank / row.nextFile);
    DrillRun run;
    // Starts at the opposite of the expected result, so the loader's own answer has to turn it
    // false.
    bool complete = true;
    std::string out;
    // The captures are nested so that one load yields both streams: paths and the general refusal
    // on standard output, the file and its reason on standard error.
    const std::string err = testsupport::captureStderr(
        [&] { out = captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); }); });
    EXPECT_FALSE(complete);
    EXPECT_EQ(out,
              drilltest::pathLines(bank.path.string(), row.badFile) + drilltest::kLoaderRefusal);
    EXPECT_EQ(err, drilltest::refusedFile(bank / row.badFile,
                                          drilltest::wrongSize(row.width, row.height)));
    // The set has the full size of a complete run even after a refusal, so its size says nothing
    // about success; only the returned value does.
    EXPECT_EQ(run.trainingSet.size(), netdrill::trainingSetValues(20));
  }
}

TEST(LoadTrainingSet, RefusalMessageCarriesTheLatin1Byte) {
  // The accented letter as a char of its own, apart from the helper's escape:
  // the one Latin-1 byte, not the two bytes of UTF-8.
  const std::string expected =
      std::string("Erro ao inicializar imagens, arquivo inv") + static_cast<char>(0xE1) + "lido!";
  EXPECT_EQ(drilltest::kLoaderRefusal, expected);
}

// The rows take the first file, a test image midway and the very last file. A failure on the last
// one must still turn the result false, although the 200 training images before it were read.
struct MissingRow {
  const char* name;
  std::string missingFile;
};

// A file that cannot be read is refused like one of another size, with the
// system's reason after its path on standard error, and loading stops there.
TEST(LoadTrainingSet, MissingFileIsRefusedWithTheSystemsReason) {
  const std::vector<MissingRow> rows = {
      {"first training image", "0_1.tga"},
      {"a test image", "Teste_4.tga"},
      {"last test image", "Teste_9.tga"},
  };
  for (const MissingRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bank("drill_bank");
    drilltest::writeBank(bank.path.string());
    std::filesystem::remove(bank / row.missingFile);
    DrillRun run;
    bool complete = true;
    std::string out;
    const std::string err = testsupport::captureStderr(
        [&] { out = captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); }); });
    EXPECT_FALSE(complete);
    EXPECT_EQ(
        out, drilltest::pathLines(bank.path.string(), row.missingFile) + drilltest::kLoaderRefusal);
    // The reason comes from strerror and not from a literal, because its wording depends on the
    // platform and the locale.
    EXPECT_EQ(err, drilltest::refusedFile(bank / row.missingFile, std::strerror(ENOENT)));
  }
}

// What is in the bank in place of good files, for the check.
enum class Stand { missing, folder, text, empty, wrongSize };

// files may name a file that the run does not read. The test works out from samples which of them
// must be reported.
struct CheckRow {
  const char* name;
  int samples;                                         // the run's N; the bank has 20
  std::vector<std::pair<std::string, Stand>> files{};  // bank files replaced, in loading order
  bool usable;
};

// The check names every bad file the run would read, in loading order, ten at
// most; an image of the wrong size passes it (the loader refuses that one).
TEST(CheckBank, ListsTheBadFilesOfTheRunInLoadingOrder) {
  // Eleven bad files are one more than the report lists, and ten are exactly its limit. The twenty
  // files d_21 and d_22 do not exist in a bank of 20 samples, so they need no removal to count as
  // missing.
  std::vector<std::pair<std::string, Stand>> elevenMissing, tenMissing, beyondTheBank;
  for (int n = 1; n <= 11; ++n)
    elevenMissing.push_back({drilltest::trainingName(0, n), Stand::missing});
  tenMissing.assign(elevenMissing.begin(), elevenMissing.end() - 1);
  for (int s = 0; s < 10; ++s)
    for (int n = 21; n <= 22; ++n)
      beyondTheBank.push_back({drilltest::trainingName(s, n), Stand::missing});
  // Entries have to stand in loading order, because the expected report copies their order. A test
  // image closes its digit, which puts Teste_0 after 0_5 and before 1_1.
  const std::vector<CheckRow> rows = {
      {.name = "complete bank", .samples = 20, .usable = true},
      {.name = "fewer samples than the bank has",
       .samples = 5,
       .files = {{"3_6.tga", Stand::missing}},
       .usable = true},
      {.name = "one training image missing",
       .samples = 20,
       .files = {{"3_7.tga", Stand::missing}},
       .usable = false},
      {.name = "a training image before a test image",
       .samples = 20,
       .files = {{"0_5.tga", Stand::missing},
                 {"Teste_0.tga", Stand::missing},
                 {"1_1.tga", Stand::folder}},
       .usable = false},
      {.name = "a folder in a file's place",
       .samples = 20,
       .files = {{"Teste_9.tga", Stand::folder}},
       .usable = false},
      {.name = "a text file", .samples = 20, .files = {{"5_5.tga", Stand::text}}, .usable = false},
      {.name = "an empty file",
       .samples = 20,
       .files = {{"9_20.tga", Stand::empty}},
       .usable = false},
      {.name = "ten missing: all listed", .samples = 20, .files = tenMissing, .usable = false},
      {.name = "eleven missing: ten listed and one more",
       .samples = 20,
       .files = elevenMissing,
       .usable = false},
      {.name = "more samples than the bank has",
       .samples = 22,
       .files = beyondTheBank,
       .usable = false},
      {.name = "an image of the wrong size passes",
       .samples = 20,
       .files = {{"2_2.tga", Stand::wrongSize}},
       .usable = true},
  };
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bank("drill_bank");
    const std::string dir = bank.path.string();
    // A wrong size has to be set while the bank is being written; the other replacements are made
    // afterwards, on the finished files.
    drilltest::writeBank(dir, [&](int, int, const std::string& name, ImagePtr& image) {
      for (const auto& [file, stand] : row.files)
        if (file == name && stand == Stand::wrongSize) image = drilltest::grayImage(21, 20, 255);
    });
    std::vector<std::string> badLines;
    for (const auto& [file, stand] : row.files) {
      const std::string path = bank / file;
      // An image of 21 x 20 can be read, so it stays in place and adds no expected line.
      if (stand == Stand::wrongSize) continue;
      // The name must be free before a folder can be created under it. For files beyond the bank
      // there is nothing to delete, which remove answers with false, not with an error.
      std::filesystem::remove(path);
      if (stand == Stand::folder) std::filesystem::create_directory(path);
      if (stand == Stand::text) testsupport::writeText(path, "not an image\n");
      if (stand == Stand::empty) testsupport::writeText(path, "");
      // The reason is the image store's; a missing file's is the system's.
      const std::string reason = imageProblemText(imageFileProbe(path));
      // The expected reason comes from the same image code that the bank check may use, so a wrong
      // text could match on both sides. Comparing it with the system's message here rules that out
      // for missing files.
      if (stand == Stand::missing) {
        EXPECT_EQ(reason, std::strerror(ENOENT));
      }
      // The number after the underscore is the sample: 3_6.tga gives 6, above the 5 of its run, so
      // no line is expected. stoi stops at the dot. For Teste_9.tga it reads the digit 9, which is
      // within the 20 samples of that row.
      if (file.find('_') != std::string::npos &&
          std::stoi(file.substr(file.find('_') + 1)) > row.samples)
        continue;  // a file the run does not read
      badLines.push_back(path + ": " + reason);
    }
    bool usable = !row.usable;
    const std::string err = testsupport::captureStderr(
        [&] { usable = netdrill::checkBank(dir, row.samples, kNoLimit); });
    EXPECT_EQ(usable, row.usable);
    // A usable bank leaves standard error empty. Otherwise the report also gets the number of
    // files the run reads, test images included: 210 for 20 samples and 230 for 22.
    EXPECT_EQ(err, row.usable ? "" : drilltest::badFilesReport(badLines, 10 * (row.samples + 1)));
  }
}

// When the folder itself is unusable, a single message about it takes the place of a list of
// unreadable files.
TEST(CheckBank, AFolderThatCannotBeUsedIsToldOnce) {
  TempDir root("drill_bank");
  const std::string missing = root / "nao_existe";
  const std::string file = root / "arquivo";
  // The file must exist, or this case would be the same as the missing folder.
  testsupport::writeText(file, "");
  // 5000 characters exceed the limits that Linux sets for a single name and for a whole path, so
  // the system answers ENAMETOOLONG before it looks for anything.
  const std::string tooLong = "/" + std::string(5000, 'b');
  struct Row {
    const char* name;
    std::string dir;
    std::string reason;
  };
  // Two reasons are the system's own. A regular file in the folder's place has a text of the
  // program's instead.
  const std::vector<Row> rows = {
      {.name = "missing folder", .dir = missing, .reason = std::strerror(ENOENT)},
      {.name = "a file, not a folder", .dir = file, .reason = "nao e uma pasta"},
      {.name = "a name longer than a path may be",
       .dir = tooLong,
       .reason = std::strerror(ENAMETOOLONG)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool usable = true;
    const std::string err =
        testsupport::captureStderr([&] { usable = netdrill::checkBank(row.dir, 20, kNoLimit); });
    EXPECT_FALSE(usable);
    EXPECT_EQ(err, drilltest::folderReport(row.dir, row.reason));
  }
}

// Bank files are told by their bytes, not their names: a PNG or JPEG under a
// .tga name loads as the TGA of the same picture would (JPEG within its loss).
TEST(LoadTrainingSet, BankImagesInOtherFormatsLoadAsTheirTga) {
  fixtures::Picture picture{20, 20, std::vector<std::uint8_t>(20 * 20 * 4, 255)};
  // Draws a slanted gray block on opaque white. Sums above 25 wrap at the cast: x + y = 26 gives
  // 260, stored as 4, so the block holds both middle grays and nearly black pixels.
  for (int y = 3; y < 17; ++y)
    for (int x = 8; x < 12 + y % 3; ++x) {
      std::uint8_t* px = picture.at(x, y);
      px[0] = px[1] = px[2] = static_cast<std::uint8_t>(10 * (x + y));
    }
  // Puts the same bytes in a training image and a test image, so the decoded picture passes
  // through both the plain and the tripled formula.
  const auto load = [&](const std::vector<std::uint8_t>& bytes) {
    TempDir bank("drill_bank");
    drilltest::writeBank(bank.path.string());
    for (const char* name : {"3_7.tga", "Teste_3.tga"}) testsupport::writeBytes(bank / name, bytes);
    DrillRun run;
    bool complete = false;
    captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); });
    // A fatal assertion cannot be used here, since it returns without a value and this lambda
    // returns the set.
    EXPECT_TRUE(complete);
    return run.trainingSet;
  };
  TempDir dir("drill_formats");
  // The reference goes through a TGA file and the same load, so the comparisons below differ in
  // the file format alone.
  tgaWrite(dir / "p.tga", *fixtures::expectedImage(picture));
  const std::vector<float> fromTga = load(testsupport::readBytes(dir / "p.tga"));
  // PNG is lossless and the picture has equal red, green and blue, so one gray channel holds it
  // and the sets must be identical.
  EXPECT_EQ(load(fixtures::encodePng(picture, fixtures::pngEncoding(PNG_COLOR_TYPE_GRAY, 8))),
            fromTga);
  const std::vector<float> fromJpeg =
      load(fixtures::encodeJpeg(picture, fixtures::jpegEncoding(1, 100)));
  // The sizes must agree before the loop indexes both sets with one counter.
  ASSERT_EQ(fromJpeg.size(), fromTga.size());
  // Allows an error of six levels out of 255, times three because a test image's values, and with
  // them its errors, are tripled: about 0.07.
  for (std::size_t i = 0; i < fromTga.size(); ++i)
    ASSERT_NEAR(fromJpeg[i], fromTga[i], 3 * 6.0 / 255) << "value " << i;
}

// Folder and name are joined by one slash, and a relative folder stays relative.
TEST(BankFilePath, FolderSlashName) {
  EXPECT_EQ(netdrill::bankFilePath("/a/BancoDeImagens", "3_5.tga"), "/a/BancoDeImagens/3_5.tga");
  EXPECT_EQ(netdrill::bankFilePath("rel", "Teste_3.tga"), "rel/Teste_3.tga");
}

}  // namespace
