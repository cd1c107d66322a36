// Training step and forward pass of the 400-300-10 network: the library against
// the plain reference trainer (tests/reference) as the baseline, in one
// process, on the image bank's samples (argument 0) and on dense inputs
// without zeros (argument 1). Before timing, both train
// 1000 steps from the same seed on each set and must then hold the same
// weights, bit for bit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image.h"
#include "neuralnet.h"
#include "plain_net.h"
#include "simd_choice.h"
#include "simd_setting.h"

namespace {

const std::vector<int> kSizes = {400, 300, 10};
constexpr float kRate = 0.25f;
constexpr int kSamples = 200;
constexpr std::uint32_t kSeed = 20261218;

// A training set of 200 vectors of 400 darkness values, each with a one-hot
// target of 10. The bank's own samples when the image bank is there (as the
// trainer reads them: 1 - blue, clamped, at index x * 20 + y), else pseudo-random
// values; and a dense set without a single 0, where no column can be skipped.
struct TrainingSet {
  std::string name;
  std::vector<std::vector<float>> inputs;
  std::vector<std::vector<float>> targets;
};

std::string bankFolder() {
  if (const char* dir = std::getenv("NETDRILL_BANK_DIR")) return dir;
#ifdef NETDRILL_DEFAULT_BANK_DIR
  return NETDRILL_DEFAULT_BANK_DIR;
#else
  return "data/BancoDeImagens";
#endif
}

std::vector<float> bankVector(const std::string& path) {
  ImagePtr image = tgaRead(path);
  std::vector<float> v(400, 0.0f);
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 20; ++y) {
      v[static_cast<std::size_t>(x * 20 + y)] =
          std::clamp(1.0f - imageGetColor(*image, x, y).b, 0.0f, 1.0f);
    }
  }
  return v;
}

// "s_n.tga", built by appending (GCC 12 warns wrongly on chained string sums).
std::string bankFileName(int symbol, int n) {
  std::string name = std::to_string(symbol);
  name += '_';
  name += std::to_string(n);
  name += ".tga";
  return name;
}

bool bankIsThere(const std::string& folder) {
  for (int s = 0; s < 10; ++s) {
    for (int n = 1; n <= 20; ++n) {
      const std::filesystem::path file = std::filesystem::path(folder) / bankFileName(s, n);
      if (!std::filesystem::is_regular_file(file)) return false;
    }
  }
  return true;
}

std::vector<float> oneHot(int symbol) {
  std::vector<float> target(10, 0.0f);
  target[static_cast<std::size_t>(symbol)] = 1.0f;
  return target;
}

TrainingSet pseudoRandomSet(const std::string& name, bool withZeros) {
  TrainingSet set{name, {}, {}};
  std::uint32_t state = 7;
  for (int n = 0; n < kSamples; ++n) {
    std::vector<float> input(400);
    for (float& x : input) {
      state = state * 1664525u + 1013904223u;
      const std::uint32_t bits = state >> 8;
      x = withZeros && bits % 3 == 0 ? 0.0f : static_cast<float>((bits & 0xffff) + 1) / 65536.0f;
    }
    set.inputs.push_back(std::move(input));
    set.targets.push_back(oneHot(n % 10));
  }
  return set;
}

const TrainingSet& bankSet() {
  static const TrainingSet set = [] {
    const std::string folder = bankFolder();
    if (!bankIsThere(folder)) return pseudoRandomSet("pseudo-random (no bank found)", true);
    TrainingSet s{"image bank", {}, {}};
    for (int n = 1; n <= 20; ++n) {
      for (int symbol = 0; symbol < 10; ++symbol) {
        const std::filesystem::path file = std::filesystem::path(folder) / bankFileName(symbol, n);
        s.inputs.push_back(bankVector(file.string()));
        s.targets.push_back(oneHot(symbol));
      }
    }
    return s;
  }();
  return set;
}

const TrainingSet& denseSet() {
  static const TrainingSet set = pseudoRandomSet("dense pseudo-random", false);
  return set;
}

const TrainingSet& trainingSet(int which) {
  return which == 0 ? bankSet() : denseSet();
}

NetPtr libraryNet() {
  NetPtr net;
  randSeed(kSeed);
  netCreate(net, 3, kSizes.data());
  netRandomize(net.get());
  return net;
}

PlainNet baselineNet() {
  randSeed(kSeed);
  PlainNet net = plainCreate(kSizes);
  plainRandomize(net);
  return net;
}

// Counts the weights (extra rows included) and activations that differ in any bit.
long differences(const NeuralNet& net, const PlainNet& base) {
  long differ = 0;
  for (int i = 0; i + 1 < net.layers; ++i) {
    for (int j = 0; j <= kSizes[i + 1]; ++j) {
      for (int k = 0; k <= kSizes[i]; ++k) {
        differ += std::bit_cast<std::uint32_t>(net.weights[i](j, k)) !=
                  std::bit_cast<std::uint32_t>(base.w[i][j][k]);
      }
    }
  }
  for (int i = 0; i < net.layers; ++i) {
    for (int k = 0; k < kSizes[i]; ++k) {
      differ += std::bit_cast<std::uint32_t>(net.outputs[i][k]) !=
                std::bit_cast<std::uint32_t>(base.y[i][k]);
    }
  }
  return differ;
}

bool sameWeightsAfterTraining(const TrainingSet& set, int steps) {
  NetPtr net = libraryNet();
  PlainNet base = baselineNet();
  const long before = differences(*net, base);
  for (int step = 0; step < steps; ++step) {
    const auto n = static_cast<std::size_t>((step * 37) % kSamples);
    netTrainStep(net.get(), 400, set.inputs[n].data(), 10, set.targets[n].data(), kRate);
    plainTrainStep(base, set.inputs[n].data(), set.targets[n].data(), kRate);
  }
  const long after = differences(*net, base);
  std::printf("%s, same seed, %d steps: %ld values differ before, %ld after (of %d)\n",
              set.name.c_str(), steps, before, after, 11 * 301 + 301 * 401 + 710);
  return before == 0 && after == 0;
}

// The sample after n, round the set.
std::size_t nextSample(std::size_t n) {
  return n + 1 == kSamples ? 0 : n + 1;
}

void BM_NetTrainStep(benchmark::State& state) {
  const TrainingSet& set = trainingSet(static_cast<int>(state.range(0)));
  NetPtr net = libraryNet();
  std::size_t n = 0;
  for (auto _ : state) {
    netTrainStep(net.get(), 400, set.inputs[n].data(), 10, set.targets[n].data(), kRate);
    n = nextSample(n);
  }
  benchmark::DoNotOptimize(net->weights[0].v.data());
}
BENCHMARK(BM_NetTrainStep)->Arg(0)->Arg(1);

void BM_BaselineTrainStep(benchmark::State& state) {
  const TrainingSet& set = trainingSet(static_cast<int>(state.range(0)));
  PlainNet net = baselineNet();
  std::size_t n = 0;
  for (auto _ : state) {
    plainTrainStep(net, set.inputs[n].data(), set.targets[n].data(), kRate);
    n = nextSample(n);
  }
  benchmark::DoNotOptimize(net.w[0][0].data());
}
BENCHMARK(BM_BaselineTrainStep)->Arg(0)->Arg(1);

void BM_NetEvaluate(benchmark::State& state) {
  const TrainingSet& set = trainingSet(static_cast<int>(state.range(0)));
  NetPtr net = libraryNet();
  std::size_t n = 0;
  for (auto _ : state) {
    netEvaluate(net.get(), 400, set.inputs[n].data());
    benchmark::DoNotOptimize(net->outputs[2].data());
    n = nextSample(n);
  }
}
BENCHMARK(BM_NetEvaluate)->Arg(0)->Arg(1);

// The same inputs evaluated 32 at a time, as glyphcut groups its symbols;
// an iteration is one group, the items are the inputs.
void BM_NetEvaluateMany(benchmark::State& state) {
  constexpr int kGroup = 32;
  const TrainingSet& set = trainingSet(static_cast<int>(state.range(0)));
  NetPtr net = libraryNet();
  std::vector<const float*> inputs;
  for (std::size_t n = 0; n < kSamples; ++n) inputs.push_back(set.inputs[n].data());
  std::vector<float> results(static_cast<std::size_t>(kGroup) * kSizes.back());
  std::size_t n = 0;
  for (auto _ : state) {
    netEvaluateMany(net.get(), kGroup, inputs.data() + n, 400, results.data());
    benchmark::DoNotOptimize(results.data());
    n = n + 2 * kGroup > kSamples ? 0 : n + kGroup;
  }
  state.SetItemsProcessed(state.iterations() * kGroup);
}
BENCHMARK(BM_NetEvaluateMany)->Arg(0)->Arg(1);

// Records the time per iteration of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      nanoseconds[run.benchmark_name()] =
          run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void printRatio(const RatioReporter& reporter, int which) {
  std::string arg = "/";
  arg += std::to_string(which);
  const auto library = reporter.nanoseconds.find("BM_NetTrainStep" + arg);
  const auto baseline = reporter.nanoseconds.find("BM_BaselineTrainStep" + arg);
  if (library == reporter.nanoseconds.end() || baseline == reporter.nanoseconds.end()) return;
  std::printf(
      "netTrainStep 400-300-10, %s: library %.2f us, baseline %.2f us per step: "
      "%.3f of the baseline (1/%.1f)\n",
      trainingSet(which).name.c_str(), library->second / 1000.0, baseline->second / 1000.0,
      library->second / baseline->second, baseline->second / library->second);
}

// The ratio measured with the two interleaved: rounds of library steps and
// baseline steps one after the other, each round timed, so that both see the
// same state of a shared machine. Prints the medians per step and the median
// of the rounds' ratios.
void printInterleavedRatio(int which, int rounds) {
  using Clock = std::chrono::steady_clock;
  constexpr int kLibrarySteps = 2000, kBaselineSteps = 200;
  const TrainingSet& set = trainingSet(which);
  NetPtr net = libraryNet();
  PlainNet base = baselineNet();
  std::size_t n = 0, m = 0;
  std::vector<double> library, baseline, ratios;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    for (int step = 0; step < kLibrarySteps; ++step) {
      netTrainStep(net.get(), 400, set.inputs[n].data(), 10, set.targets[n].data(), kRate);
      n = nextSample(n);
    }
    const auto middle = Clock::now();
    for (int step = 0; step < kBaselineSteps; ++step) {
      plainTrainStep(base, set.inputs[m].data(), set.targets[m].data(), kRate);
      m = nextSample(m);
    }
    const auto end = Clock::now();
    library.push_back(std::chrono::duration<double, std::nano>(middle - start).count() /
                      kLibrarySteps);
    baseline.push_back(std::chrono::duration<double, std::nano>(end - middle).count() /
                       kBaselineSteps);
    ratios.push_back(baseline.back() / library.back());
  }
  benchmark::DoNotOptimize(net->weights[0].v.data());
  benchmark::DoNotOptimize(base.w[0][0].data());
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "netTrainStep 400-300-10, %s, interleaved (%d rounds of %d library and %d baseline "
      "steps): library %.2f us, baseline %.2f us per step (medians); ratio median 1/%.1f, "
      "rounds 1/%.1f to 1/%.1f\n",
      set.name.c_str(), rounds, kLibrarySteps, kBaselineSteps, median(library) / 1000.0,
      median(baseline) / 1000.0, median(ratios), ratios.front(), ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (!simdChooseFromEnvironment()) return 1;
  for (int which = 0; which < 2; ++which) {
    if (!sameWeightsAfterTraining(trainingSet(which), 1000)) {
      std::printf("FAILED: the library and the baseline hold different weights\n");
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (int which = 0; which < 2; ++which) printRatio(reporter, which);
  for (int which = 0; which < 2; ++which) printInterleavedRatio(which, 21);
  benchmark::Shutdown();
  return 0;
}
