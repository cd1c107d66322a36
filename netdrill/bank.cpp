#include "bank.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "distort.h"
#include "image.h"
#include "image_file.h"
#include "image_messages.h"
#include "memory_budget.h"
#include "neuralnet.h"

namespace netdrill {

namespace {

// Scales of the darkness 1 - blue: training images as they are, test images
// tripled so that everything at two thirds of white or darker counts as ink.
constexpr float kTrainingScale = 1.0f;
constexpr float kTestScale = 3.0f;

// The loader's message on standard output, and on standard error the file
// and why it was refused.
void printRefusal(const std::string& path, const std::string& reason) {
  // The accented letter is the Latin-1 byte 0xE1 (not UTF-8): the message's bytes are fixed.
  std::fputs(
      "Erro ao inicializar imagens, arquivo inv\xE1"
      "lido!",
      stdout);
  std::fflush(stdout);
  std::fprintf(stderr, "netdrill: %s: %s\n", path.c_str(), reason.c_str());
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
// that no vector ever gets more or fewer than 400 values.
bool loadBankImage(const std::string& path, float scale, float* vector) {
  const ImageFileRead read = imageFileRead(path);
  if (read.info.problem != ImageProblem::none) {
    printRefusal(path, imageProblemText(read.info));
    return false;
  }
  const ImagePtr& image = read.image;
  if (image->width != kSampleSide || image->height != kSampleSide) {
    printRefusal(path, "imagem de " + std::to_string(image->width) + " x " +
                           std::to_string(image->height) + " pixels, o banco pede " +
                           std::to_string(kSampleSide) + " x " + std::to_string(kSampleSide));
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

// A bank file that cannot be read, and why.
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

// The memory that reading the file takes: the image and the reader's own.
std::uint64_t readingNeed(const ImageFileInfo& info) {
  return std::uint64_t(info.width) * std::uint64_t(info.height) * 3 + info.decoderBytes;
}

std::string overBudgetText(std::uint64_t need, std::uint64_t budget) {
  return "a leitura precisa de " + byteCountText(need) + " de memoria, mais que o limite de " +
         byteCountText(budget) + " (NETDRILL_MAX_MEMORY)";
}

void printFileProblems(const std::vector<BankFileProblem>& problems, int samples) {
  std::fprintf(stderr, "Arquivos do banco de imagens ausentes ou ilegiveis: %zu de %zu\n",
               problems.size(),
               static_cast<std::size_t>(kSymbols) * static_cast<std::size_t>(samples + 1));
  const std::size_t listed = std::min(problems.size(), kListedProblems);
  for (std::size_t i = 0; i < listed; ++i)
    std::fprintf(stderr, "%s: %s\n", problems[i].path.c_str(), problems[i].reason.c_str());
  if (problems.size() > listed) std::fprintf(stderr, "... e mais %zu\n", problems.size() - listed);
}

// The files a run of `samples` training images per symbol reads, in loading
// order (each symbol's training images, then its test image), probed without
// reading their pixels: those that are missing or cannot be read.
std::vector<BankFileProblem> findBankProblems(const std::string& bankDir, int samples,
                                              std::uint64_t memoryBudget) {
  std::vector<BankFileProblem> problems;
  const auto probe = [&](const std::string& path) {
    const ImageFileInfo info = imageFileProbe(path);
    if (info.problem != ImageProblem::none) {
      problems.push_back({path, imageProblemText(info)});
      return;
    }
    const std::uint64_t need = readingNeed(info);
    if (need > memoryBudget) problems.push_back({path, overBudgetText(need, memoryBudget)});
  };
  for (int s = 0; s < kSymbols; ++s) {
    for (int n = 1; n <= samples; ++n) probe(bankFilePath(bankDir, trainingFileName(s, n)));
    probe(bankFilePath(bankDir, testFileName(s)));
  }
  return problems;
}

}  // namespace

bool checkBank(const std::string& bankDir, int samples, std::uint64_t memoryBudget) {
  const std::string folder = folderProblem(bankDir);
  if (!folder.empty()) {
    std::fprintf(stderr, "Pasta do banco de imagens inacessivel: %s: %s\n", bankDir.c_str(),
                 folder.c_str());
    return false;
  }
  const std::vector<BankFileProblem> problems = findBankProblems(bankDir, samples, memoryBudget);
  if (problems.empty()) return true;
  printFileProblems(problems, samples);
  return false;
}

bool loadTrainingSet(DrillRun& run, const std::string& bankDir) {
  return loadPooledTrainingSet(run, {.folders = {{bankDir, run.samples}}});
}

int pooledSamples(const BankPlan& plan) {
  std::int64_t total = 0;
  for (const BankFolder& folder : plan.folders) total += folder.samples;
  total *= plan.augment + 1;
  return total > std::numeric_limits<int>::max() ? 0 : static_cast<int>(total);
}

int countBankSamples(const std::string& bankDir) {
  int fewest = std::numeric_limits<int>::max();
  for (int s = 0; s < kSymbols; ++s) {
    int count = 0;
    std::error_code error;
    while (count < fewest &&
           std::filesystem::exists(bankFilePath(bankDir, trainingFileName(s, count + 1)), error))
      ++count;
    fewest = std::min(fewest, count);
  }
  return fewest;
}

std::optional<SampleShape> readBankShape(const std::string& bankDir, std::string& problem) {
  const std::string path = bankFilePath(bankDir, kBankShapeFile);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return SampleShape::box;
  std::ifstream file(path);
  std::string name;
  if (!(file >> name)) {
    problem = path + ": arquivo ilegivel ou vazio";
    return std::nullopt;
  }
  std::string more;
  const std::optional<SampleShape> shape = parseSampleShape(name);
  if (!shape || file >> more) {
    problem = path + ": amostragem desconhecida (use box ou aspect)";
    return std::nullopt;
  }
  return shape;
}

namespace {

// One distorted copy to make: where its training image and the copy lie in
// the training set, and the distortion drawn for it.
struct CopyJob {
  std::size_t sample;
  std::size_t copy;
  Distortion distortion;
};

// Makes the copies, spread over a few threads: each copy depends only on its
// job, so the training set is the same whatever the split.
void makeCopies(DrillRun& run, const std::vector<CopyJob>& jobs, SampleShape shape) {
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t share = (jobs.size() + threads - 1) / threads;
  const auto work = [&run, &jobs, shape](std::size_t first, std::size_t last) {
    DistortScratch scratch;
    for (std::size_t j = first; j < last; ++j)
      distortSample(run.trainingSet.data() + jobs[j].sample, jobs[j].distortion, shape, scratch,
                    run.trainingSet.data() + jobs[j].copy);
  };
  std::vector<std::jthread> workers;
  for (std::size_t first = share; first < jobs.size(); first += share)
    workers.emplace_back(work, first, std::min(jobs.size(), first + share));
  work(0, std::min(jobs.size(), share));
}

}  // namespace

bool loadPooledTrainingSet(DrillRun& run, const BankPlan& plan) {
  run.samples = pooledSamples(plan);
  run.tests = static_cast<int>(plan.folders.size());
  run.trainingSet.assign(trainingSetValues(run.samples, run.tests), 0.0f);
  // One job per copy: run.samples counts every training image once and each
  // of its copies.
  const int images = run.samples / (plan.augment + 1);
  std::vector<CopyJob> jobs;
  jobs.reserve(static_cast<std::size_t>(kSymbols) * static_cast<std::size_t>(images) *
               static_cast<std::size_t>(plan.augment));
  for (int s = 0; s < kSymbols; ++s) {
    int vector = 0;
    for (const BankFolder& folder : plan.folders) {
      for (int n = 1; n <= folder.samples; ++n) {
        const std::string trainingPath = bankFilePath(folder.dir, trainingFileName(s, n));
        std::printf("%s\n", trainingPath.c_str());
        const std::size_t sample = vectorOffset(run, s, vector);
        if (!loadBankImage(trainingPath, kTrainingScale, vectorAt(run, s, vector++)))
          return false;
        for (int k = 0; k < plan.augment; ++k)
          jobs.push_back({sample, vectorOffset(run, s, vector++), drawDistortion(rand01)});
      }
    }
    for (int f = 0; f < run.tests; ++f) {
      const std::string testPath = bankFilePath(plan.folders[f].dir, testFileName(s));
      if (!loadBankImage(testPath, kTestScale, vectorAt(run, s, testVector(run, f)))) return false;
    }
  }
  makeCopies(run, jobs, plan.shape);
  return true;
}

}  // namespace netdrill
