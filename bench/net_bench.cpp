// Training step and forward pass of the 400-300-10 network: the library against
// the plain baseline, in one process. Before timing, both train 1000 steps from
// the same seed and must then hold the same weights, bit for bit.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "baseline_train.h"
#include "neuralnet.h"

namespace {

const std::vector<int> kSizes = {400, 300, 10};
constexpr float kRate = 0.25f;
constexpr int kSamples = 200;
constexpr std::uint32_t kSeed = 20261218;

// A training set like the trainer's: 200 vectors of 400 darkness values with
// a one-hot target of 10.
struct TrainingSet {
  std::vector<std::vector<float>> inputs;
  std::vector<std::vector<float>> targets;
};

const TrainingSet& trainingSet() {
  static const TrainingSet set = [] {
    TrainingSet s;
    std::uint32_t state = 7;
    for (int n = 0; n < kSamples; ++n) {
      std::vector<float> input(400);
      for (float& x : input) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t bits = state >> 8;
        x = bits % 3 == 0 ? 0.0f : static_cast<float>(bits & 0xffff) / 65535.0f;
      }
      std::vector<float> target(10, 0.0f);
      target[static_cast<std::size_t>(n % 10)] = 1.0f;
      s.inputs.push_back(std::move(input));
      s.targets.push_back(std::move(target));
    }
    return s;
  }();
  return set;
}

NetPtr libraryNet() {
  NetPtr net;
  randSeed(kSeed);
  netCreate(net, 3, kSizes.data());
  netRandomize(net.get());
  return net;
}

BaselineNet baselineNet() {
  randSeed(kSeed);
  BaselineNet net = baselineCreate(kSizes);
  baselineRandomize(net);
  return net;
}

// Counts the weights (extra rows included) and activations that differ in any bit.
long differences(const NeuralNet& net, const BaselineNet& base) {
  long differ = 0;
  for (int i = 0; i + 1 < net.layers; ++i) {
    for (int j = 0; j <= kSizes[i + 1]; ++j) {
      for (int k = 0; k <= kSizes[i]; ++k) {
        differ += std::bit_cast<std::uint32_t>(net.weights[i](j, k)) !=
                  std::bit_cast<std::uint32_t>(base.weights[i][j][k]);
      }
    }
  }
  for (int i = 0; i < net.layers; ++i) {
    for (int k = 0; k < kSizes[i]; ++k) {
      differ += std::bit_cast<std::uint32_t>(net.outputs[i][k]) !=
                std::bit_cast<std::uint32_t>(base.outputs[i][k]);
    }
  }
  return differ;
}

bool sameWeightsAfterTraining(int steps) {
  const TrainingSet& set = trainingSet();
  NetPtr net = libraryNet();
  BaselineNet base = baselineNet();
  const long before = differences(*net, base);
  for (int step = 0; step < steps; ++step) {
    const auto n = static_cast<std::size_t>((step * 37) % kSamples);
    netTrainStep(net.get(), 400, set.inputs[n].data(), 10, set.targets[n].data(), kRate);
    baselineTrainStep(base, set.inputs[n].data(), set.targets[n].data(), kRate);
  }
  const long after = differences(*net, base);
  std::printf("Same seed, %d steps: %ld values differ before, %ld after (of %d)\n", steps, before,
              after, 11 * 301 + 301 * 401 + 710);
  return before == 0 && after == 0;
}

void BM_NetTrainStep(benchmark::State& state) {
  const TrainingSet& set = trainingSet();
  NetPtr net = libraryNet();
  std::size_t n = 0;
  for (auto _ : state) {
    netTrainStep(net.get(), 400, set.inputs[n].data(), 10, set.targets[n].data(), kRate);
    n = n + 1 == kSamples ? 0 : n + 1;
  }
  benchmark::DoNotOptimize(net->weights[0].v.data());
}
BENCHMARK(BM_NetTrainStep);

void BM_BaselineTrainStep(benchmark::State& state) {
  const TrainingSet& set = trainingSet();
  BaselineNet net = baselineNet();
  std::size_t n = 0;
  for (auto _ : state) {
    baselineTrainStep(net, set.inputs[n].data(), set.targets[n].data(), kRate);
    n = n + 1 == kSamples ? 0 : n + 1;
  }
  benchmark::DoNotOptimize(net.weights[0][0].data());
}
BENCHMARK(BM_BaselineTrainStep);

void BM_NetEvaluate(benchmark::State& state) {
  const TrainingSet& set = trainingSet();
  NetPtr net = libraryNet();
  std::size_t n = 0;
  for (auto _ : state) {
    netEvaluate(net.get(), 400, set.inputs[n].data());
    benchmark::DoNotOptimize(net->outputs[2].data());
    n = n + 1 == kSamples ? 0 : n + 1;
  }
}
BENCHMARK(BM_NetEvaluate);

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

void printRatio(const RatioReporter& reporter) {
  const auto library = reporter.nanoseconds.find("BM_NetTrainStep");
  const auto baseline = reporter.nanoseconds.find("BM_BaselineTrainStep");
  if (library == reporter.nanoseconds.end() || baseline == reporter.nanoseconds.end()) return;
  std::printf(
      "\nnetTrainStep 400-300-10: library %.2f us, baseline %.2f us per step: "
      "%.3f of the baseline (1/%.1f; target at most 1/12)\n",
      library->second / 1000.0, baseline->second / 1000.0, library->second / baseline->second,
      baseline->second / library->second);
}

}  // namespace

int main(int argc, char** argv) {
  if (!sameWeightsAfterTraining(1000)) {
    std::printf("FAILED: the library and the baseline hold different weights\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatio(reporter);
  benchmark::Shutdown();
  return 0;
}
