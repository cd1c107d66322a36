#include "bank.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "image.h"
#include "image_file.h"

namespace netdrill {

namespace {

// Scales of the darkness 1 - blue: training images as they are, test images
// tripled so that everything at two thirds of white or darker counts as ink.
constexpr float kTrainingScale = 1.0f;
constexpr float kTestScale = 3.0f;

void printRefusal(const std::string& path) {
  // The accented letter is the Latin-1 byte 0xE1 (not UTF-8): the message's bytes are fixed.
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
// check of its header field.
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

namespace {

// File names of training image n (1..N) of symbol s and of its test image.
std::string trainingFileName(int symbol, int sample) {
  return std::to_string(symbol) + "_" + std::to_string(sample) + ".tga";
}

std::string testFileName(int symbol) {
  return "Teste_" + std::to_string(symbol) + ".tga";
}

// A bank file that cannot be read, and the image store's reason.
struct BankFileProblem {
  std::string path;
  std::string reason;
};

// Why the bank folder cannot be used, or "" when it is a folder.
std::string folderProblem(const std::string& bankDir) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(bankDir, error);
  if (error) return error.message();
  if (!std::filesystem::is_directory(status)) return "nao e uma pasta";
  return "";
}

void printFileProblems(const std::vector<BankFileProblem>& problems, int samples) {
  std::printf("Arquivos do banco de imagens ausentes ou ilegiveis: %zu de %zu\n", problems.size(),
              static_cast<std::size_t>(kSymbols) * static_cast<std::size_t>(samples + 1));
  const std::size_t listed = std::min(problems.size(), kListedProblems);
  for (std::size_t i = 0; i < listed; ++i)
    std::printf("%s: %s\n", problems[i].path.c_str(), problems[i].reason.c_str());
  if (problems.size() > listed) std::printf("... e mais %zu\n", problems.size() - listed);
}

// The files a run of `samples` training images per symbol reads, in loading
// order (each symbol's training images, then its test image), probed without
// reading their pixels: those that are missing or cannot be read.
std::vector<BankFileProblem> findBankProblems(const std::string& bankDir, int samples) {
  std::vector<BankFileProblem> problems;
  const auto probe = [&](const std::string& path) {
    ImageFileInfo info = imageFileProbe(path);
    if (info.problem != ImageProblem::none) problems.push_back({path, std::move(info.reason)});
  };
  for (int s = 0; s < kSymbols; ++s) {
    for (int n = 1; n <= samples; ++n) probe(bankFilePath(bankDir, trainingFileName(s, n)));
    probe(bankFilePath(bankDir, testFileName(s)));
  }
  return problems;
}

}  // namespace

bool checkBank(const std::string& bankDir, int samples) {
  const std::string folder = folderProblem(bankDir);
  if (!folder.empty()) {
    std::printf("Pasta do banco de imagens inacessivel: %s: %s\n", bankDir.c_str(), folder.c_str());
    return false;
  }
  const std::vector<BankFileProblem> problems = findBankProblems(bankDir, samples);
  if (problems.empty()) return true;
  printFileProblems(problems, samples);
  return false;
}

bool loadTrainingSet(DrillRun& run, const std::string& bankDir) {
  run.trainingSet.assign(trainingSetValues(run.samples), 0.0f);
  for (int s = 0; s < kSymbols; ++s) {
    for (int n = 1; n <= run.samples; ++n) {
      const std::string trainingPath = bankFilePath(bankDir, trainingFileName(s, n));
      std::printf("%s\n", trainingPath.c_str());
      if (!loadBankImage(trainingPath, kTrainingScale, vectorAt(run, s, n - 1))) return false;
    }
    const std::string testPath = bankFilePath(bankDir, testFileName(s));
    if (!loadBankImage(testPath, kTestScale, vectorAt(run, s, testVector(run)))) return false;
  }
  return true;
}

}  // namespace netdrill
