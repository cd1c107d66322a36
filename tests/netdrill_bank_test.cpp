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

struct PixelRow {
  const char* name;
  int fileSymbol;  // symbol of the file that gets the pixel
  int fileSample;  // 1..20 for a training image, 0 for the test image
  int x, y;
  std::uint8_t r, g, b;
  int vector;       // where the one non-zero value must land: vector of row fileSymbol
  int index;        // index within that vector
  double expected;  // its value; 0 means the whole set stays 0
};

TEST(LoadTrainingSet, OnePixelLandsInItsVectorAndIndex) {
  const std::vector<PixelRow> rows = {
      {"black (3, 5) of 4_7 is index 65 of vector 6", 4, 7, 3, 5, 0, 0, 0, 6, 65, 1.0},
      {"black (3, 5) of Teste_2 is index 65 of vector 20", 2, 0, 3, 5, 0, 0, 0, 20, 65, 1.0},
      {"gray 200 in a training image", 1, 1, 0, 0, 200, 200, 200, 0, 0, 55.0 / 255.0},
      {"gray 200 in a test image is tripled", 1, 0, 0, 0, 200, 200, 200, 20, 0, 165.0 / 255.0},
      {"gray 100 in a training image", 7, 3, 10, 10, 100, 100, 100, 2, 210, 155.0 / 255.0},
      {"gray 100 in a test image is clamped to 1", 7, 0, 10, 10, 100, 100, 100, 20, 210, 1.0},
      {"gray 170 in a test image stays just below 1", 5, 0, 2, 0, 170, 170, 170, 20, 40,
       0.99999994},
      {"gray 169 in a test image is clamped to 1", 5, 0, 2, 0, 169, 169, 169, 20, 40, 1.0},
      {"(255, 255, 0) counts as black", 3, 3, 1, 2, 255, 255, 0, 2, 22, 1.0},
      {"(0, 0, 255) counts as white", 3, 3, 1, 2, 0, 0, 255, 2, 22, 0.0},
      {"last column (19, 0) is index 380", 9, 20, 19, 0, 0, 0, 0, 19, 380, 1.0},
      {"last row (0, 19) is index 19", 0, 20, 0, 19, 0, 0, 0, 19, 19, 1.0},
      {"image 20 of 0 lands in vector 19", 0, 20, 7, 4, 0, 0, 0, 19, 144, 1.0},
      {"image 1 of 9 lands in vector 0", 9, 1, 4, 7, 0, 0, 0, 0, 87, 1.0},
      {"last pixel of Teste_9 is the set's last value", 9, 0, 19, 19, 0, 0, 0, 20, 399, 1.0},
  };
  for (const PixelRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bank("drill_bank");
    drilltest::writeBank(bank.path.string(),
                         [&](int s, int n, const std::string&, ImagePtr& image) {
                           if (s == row.fileSymbol && n == row.fileSample)
                             drilltest::setPixel(*image, row.x, row.y, row.r, row.g, row.b);
                         });
    DrillRun run;
    bool complete = false;
    captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); });
    ASSERT_TRUE(complete);
    ASSERT_EQ(run.trainingSet.size(), netdrill::trainingSetValues(20));
    const std::size_t where =
        (static_cast<std::size_t>(row.fileSymbol) * 21 + row.vector) * 400 + row.index;
    EXPECT_NEAR(run.trainingSet[where], row.expected, 1e-6);
    if (row.expected == 1.0) {
      EXPECT_EQ(run.trainingSet[where], 1.0f);
    } else {
      EXPECT_LT(run.trainingSet[where], 1.0f);
    }
    for (std::size_t i = 0; i < run.trainingSet.size(); ++i) {
      if (i != where) {
        ASSERT_EQ(run.trainingSet[i], 0.0f) << "value " << i;
      }
    }
  }
}

TEST(LoadTrainingSet, ValuesAreOneMinusBlueAndTripledForTests) {
  // Every channel byte once, spread over the pixels of one training image and
  // of one test image: 1 - b and 3 (1 - b), clamped (upper bound first).
  TempDir bank("drill_bank");
  drilltest::writeBank(bank.path.string(), [](int s, int n, const std::string&, ImagePtr& image) {
    if (s != 6 || (n != 0 && n != 11)) return;
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) {
        const auto byte = static_cast<std::uint8_t>((x * 20 + y) % 256);
        drilltest::setPixel(*image, x, y, 255 - byte, byte, byte);
      }
  });
  DrillRun run;
  captureStdout([&] { ASSERT_TRUE(loadTrainingSet(run, bank.path.string())); });
  const float* training = netdrill::vectorAt(run, 6, 10);
  const float* test = netdrill::vectorAt(run, 6, 20);
  for (int k = 0; k < 400; ++k) {
    SCOPED_TRACE("index " + std::to_string(k));
    const float b = static_cast<float>(k % 256) / 255.0f;
    EXPECT_EQ(training[k], 1.0f - b);
    const float tripled = 3.0f * (1.0f - b);
    EXPECT_EQ(test[k], tripled > 1.0f ? 1.0f : tripled);
    EXPECT_EQ(test[k] == 1.0f, k % 256 <= 169);
  }
}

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
  EXPECT_EQ(out, drilltest::pathLines(bank.path.string()));
}

// With N samples a row holds N training vectors and the test vector N, and
// only the files 1..N of each symbol are read.
TEST(LoadTrainingSet, AnySampleCountLaysOutRowsOfNPlusOneVectors) {
  struct Row {
    const char* name;
    int samples;
    int fileSymbol, fileSample;  // the file with the one black pixel (0: the test image)
    int vector;                  // where it must land in row fileSymbol
  };
  const std::vector<Row> rows = {
      {"one sample: training image", 1, 4, 1, 0},
      {"one sample: test image is vector 1", 1, 4, 0, 1},
      {"three samples: last training image", 3, 9, 3, 2},
      {"three samples: test image is vector 3", 3, 2, 0, 3},
      {"25 samples: image 25", 25, 7, 25, 24},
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
    run.samples = row.samples;
    bool complete = false;
    const std::string out =
        captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); });
    ASSERT_TRUE(complete);
    EXPECT_EQ(out, drilltest::pathLines(bank.path.string(), "", row.samples));
    ASSERT_EQ(run.trainingSet.size(), static_cast<std::size_t>(10 * (row.samples + 1) * 400));
    const std::size_t where =
        (static_cast<std::size_t>(row.fileSymbol) * (row.samples + 1) + row.vector) * 400 + 65;
    EXPECT_EQ(netdrill::vectorAt(run, row.fileSymbol, row.vector) + 65,
              run.trainingSet.data() + where);
    for (std::size_t i = 0; i < run.trainingSet.size(); ++i)
      ASSERT_EQ(run.trainingSet[i], i == where ? 1.0f : 0.0f) << "value " << i;
  }
}

struct RefusalRow {
  const char* name;
  std::string badFile;
  int width, height;
  std::string nextFile;  // removed: loading must stop before it
};

TEST(LoadTrainingSet, RefusesAnImageThatIsNot20By20AndStops) {
  const std::vector<RefusalRow> rows = {
      {"21 x 20 first training image", "0_1.tga", 21, 20, "0_2.tga"},
      {"20 x 21 last training image of 5", "5_20.tga", 20, 21, "Teste_5.tga"},
      {"21 x 20 test image", "Teste_3.tga", 21, 20, "4_1.tga"},
      {"40 x 40 training image", "2_7.tga", 40, 40, "2_8.tga"},
      {"10 x 40 training image (400 pixels)", "8_2.tga", 10, 40, "8_3.tga"},
      {"empty test image", "Teste_9.tga", 0, 0, ""},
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
    bool complete = true;
    std::string out;
    const std::string err = testsupport::captureStderr(
        [&] { out = captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); }); });
    EXPECT_FALSE(complete);
    EXPECT_EQ(out,
              drilltest::pathLines(bank.path.string(), row.badFile) + drilltest::kLoaderRefusal);
    EXPECT_EQ(err, drilltest::refusedFile(bank / row.badFile,
                                          drilltest::wrongSize(row.width, row.height)));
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
    EXPECT_EQ(err, drilltest::refusedFile(bank / row.missingFile, std::strerror(ENOENT)));
  }
}

// What is in the bank in place of good files, for the check.
enum class Stand { missing, folder, text, empty, wrongSize };

struct CheckRow {
  const char* name;
  int samples;                                       // the run's N; the bank has 20
  std::vector<std::pair<std::string, Stand>> files;  // bank files replaced, in loading order
  bool usable;
};

// The check names every bad file the run would read, in loading order, ten at
// most; an image of the wrong size passes it (the loader refuses that one).
TEST(CheckBank, ListsTheBadFilesOfTheRunInLoadingOrder) {
  std::vector<std::pair<std::string, Stand>> elevenMissing, tenMissing, beyondTheBank;
  for (int n = 1; n <= 11; ++n)
    elevenMissing.push_back({drilltest::trainingName(0, n), Stand::missing});
  tenMissing.assign(elevenMissing.begin(), elevenMissing.end() - 1);
  for (int s = 0; s < 10; ++s)
    for (int n = 21; n <= 22; ++n)
      beyondTheBank.push_back({drilltest::trainingName(s, n), Stand::missing});
  const std::vector<CheckRow> rows = {
      {"complete bank", 20, {}, true},
      {"fewer samples than the bank has", 5, {{"3_6.tga", Stand::missing}}, true},
      {"one training image missing", 20, {{"3_7.tga", Stand::missing}}, false},
      {"a training image before a test image",
       20,
       {{"0_5.tga", Stand::missing}, {"Teste_0.tga", Stand::missing}, {"1_1.tga", Stand::folder}},
       false},
      {"a folder in a file's place", 20, {{"Teste_9.tga", Stand::folder}}, false},
      {"a text file", 20, {{"5_5.tga", Stand::text}}, false},
      {"an empty file", 20, {{"9_20.tga", Stand::empty}}, false},
      {"ten missing: all listed", 20, tenMissing, false},
      {"eleven missing: ten listed and one more", 20, elevenMissing, false},
      {"more samples than the bank has", 22, beyondTheBank, false},
      {"an image of the wrong size passes", 20, {{"2_2.tga", Stand::wrongSize}}, true},
  };
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bank("drill_bank");
    const std::string dir = bank.path.string();
    drilltest::writeBank(dir, [&](int, int, const std::string& name, ImagePtr& image) {
      for (const auto& [file, stand] : row.files)
        if (file == name && stand == Stand::wrongSize) image = drilltest::grayImage(21, 20, 255);
    });
    std::vector<std::string> badLines;
    for (const auto& [file, stand] : row.files) {
      const std::string path = bank / file;
      if (stand == Stand::wrongSize) continue;
      std::filesystem::remove(path);
      if (stand == Stand::folder) std::filesystem::create_directory(path);
      if (stand == Stand::text) testsupport::writeText(path, "not an image\n");
      if (stand == Stand::empty) testsupport::writeText(path, "");
      // The reason is the image store's; a missing file's is the system's.
      const std::string reason = imageProblemText(imageFileProbe(path));
      if (stand == Stand::missing) {
        EXPECT_EQ(reason, std::strerror(ENOENT));
      }
      if (file.find('_') != std::string::npos &&
          std::stoi(file.substr(file.find('_') + 1)) > row.samples)
        continue;  // a file the run does not read
      badLines.push_back(path + ": " + reason);
    }
    bool usable = !row.usable;
    const std::string err = testsupport::captureStderr(
        [&] { usable = netdrill::checkBank(dir, row.samples, kNoLimit); });
    EXPECT_EQ(usable, row.usable);
    EXPECT_EQ(err, row.usable ? "" : drilltest::badFilesReport(badLines, 10 * (row.samples + 1)));
  }
}

TEST(CheckBank, AFolderThatCannotBeUsedIsToldOnce) {
  TempDir root("drill_bank");
  const std::string missing = root / "nao_existe";
  const std::string file = root / "arquivo";
  testsupport::writeText(file, "");
  const std::string tooLong = "/" + std::string(5000, 'b');
  struct Row {
    const char* name;
    std::string dir;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"missing folder", missing, std::strerror(ENOENT)},
      {"a file, not a folder", file, "nao e uma pasta"},
      {"a name longer than a path may be", tooLong, std::strerror(ENAMETOOLONG)},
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
  for (int y = 3; y < 17; ++y)
    for (int x = 8; x < 12 + y % 3; ++x) {
      std::uint8_t* px = picture.at(x, y);
      px[0] = px[1] = px[2] = static_cast<std::uint8_t>(10 * (x + y));
    }
  const auto load = [&](const std::vector<std::uint8_t>& bytes) {
    TempDir bank("drill_bank");
    drilltest::writeBank(bank.path.string());
    for (const char* name : {"3_7.tga", "Teste_3.tga"}) testsupport::writeBytes(bank / name, bytes);
    DrillRun run;
    bool complete = false;
    captureStdout([&] { complete = loadTrainingSet(run, bank.path.string()); });
    EXPECT_TRUE(complete);
    return run.trainingSet;
  };
  TempDir dir("drill_formats");
  tgaWrite(dir / "p.tga", *fixtures::expectedImage(picture));
  const std::vector<float> fromTga = load(testsupport::readBytes(dir / "p.tga"));
  EXPECT_EQ(load(fixtures::encodePng(picture, fixtures::pngEncoding(PNG_COLOR_TYPE_GRAY, 8))),
            fromTga);
  const std::vector<float> fromJpeg =
      load(fixtures::encodeJpeg(picture, fixtures::jpegEncoding(1, 100)));
  ASSERT_EQ(fromJpeg.size(), fromTga.size());
  for (std::size_t i = 0; i < fromTga.size(); ++i)
    ASSERT_NEAR(fromJpeg[i], fromTga[i], 3 * 6.0 / 255) << "value " << i;
}

TEST(BankFilePath, FolderSlashName) {
  EXPECT_EQ(netdrill::bankFilePath("/a/BancoDeImagens", "3_5.tga"), "/a/BancoDeImagens/3_5.tga");
  EXPECT_EQ(netdrill::bankFilePath("rel", "Teste_3.tga"), "rel/Teste_3.tga");
}

}  // namespace
