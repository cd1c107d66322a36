#include "bank.h"

#include <cstdio>

#include "image.h"
#include "image_file.h"

namespace netdrill {

namespace {

// Scales of the darkness 1 - blue: training images as they are, test images
// tripled so that everything at two thirds of white or darker counts as ink.
constexpr float kTrainingScale = 1.0f;
constexpr float kTestScale = 3.0f;

void printRefusal(const std::string& path) {
  // The accented letter is the Latin-1 byte 0xE1, as the program has always printed it.
  std::fputs(
      "Erro ao inicializar imagens, arquivo inv\xE1"
      "lido!",
      stdout);
  std::printf("\n%s\n", path.c_str());
}

// Column by column: pixel (x, y) lands at index x * height + y.
void storeDarkness(const Image& image, float scale, float* vector) {
  int k = 0;
  for (int x = 0; x < image.width; ++x) {
    for (int y = 0; y < image.height; ++y) {
      float v = scale * (1.0f - imageGetColor(image, x, y).b);
      if (v > 1.0f) v = 1.0f;
      if (v < 0.0f) v = 0.0f;
      vector[k++] = v;
    }
  }
}

// Reads one bank image into `vector`; false (after the refusal message) when
// it cannot be read, with the reason after the path, or is not 20 x 20, so
// that no vector ever gets more or fewer than 400 values. A TGA of an image
// type or depth that is not read ends, after that message, in the failed
// check it has always ended in.
bool loadBankImage(const std::string& path, float scale, float* vector) {
  const ImageFileRead read = imageFileRead(path);
  if (read.info.problem != ImageProblem::none) {
    printRefusal(path);
    std::printf("%s\n", read.info.reason.c_str());
    imageFileFailedCheck(read.info);
    return false;
  }
  const ImagePtr& image = read.image;
  if (image->width != kSampleSide || image->height != kSampleSide) {
    printRefusal(path);
    return false;
  }
  storeDarkness(*image, scale, vector);
  return true;
}

}  // namespace

std::string bankFilePath(const std::string& bankDir, const std::string& fileName) {
  return bankDir + "/" + fileName;
}

bool loadTrainingSet(DrillRun& run, const std::string& bankDir) {
  run.trainingSet.assign(kTrainingSetValues, 0.0f);
  for (int s = 0; s < kSymbols; ++s) {
    for (int n = 1; n <= kTrainingSamples; ++n) {
      const std::string trainingPath =
          bankFilePath(bankDir, std::to_string(s) + "_" + std::to_string(n) + ".tga");
      std::printf("%s\n", trainingPath.c_str());
      if (!loadBankImage(trainingPath, kTrainingScale, setVector(run, s, n - 1))) return false;
    }
    const std::string testPath = bankFilePath(bankDir, "Teste_" + std::to_string(s) + ".tga");
    if (!loadBankImage(testPath, kTestScale, setVector(run, s, kTestVector))) return false;
  }
  return true;
}

}  // namespace netdrill
