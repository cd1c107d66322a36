// Speed of turning a 4000 x 3000 photo upright (a phone's 12 megapixels):
// every EXIF orientation through imageTurnUpright, against a quarter turn
// written as one plain loop over the upright rows, which reads the stored
// picture column by column, and against a plain copy into a new buffer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "image.h"
#include "orientation.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

ImagePtr photo() {
  ImagePtr image = imageTryNewUnfilled(kWidth, kHeight);
  for (std::size_t i = 0; i < image->buf.size(); ++i)
    image->buf[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return image;
}

void setProcessed(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

// Each iteration turns the image that the previous one left (a quarter turn
// alternates the sides); the time includes the second buffer of 5 to 8.
void BM_TurnUpright(benchmark::State& state) {
  const int orientation = static_cast<int>(state.range(0));
  ImagePtr image = photo();
  for (auto _ : state) {
    if (!imageTurnUpright(image, orientation)) state.SkipWithError("no memory for the turn");
    benchmark::DoNotOptimize(image->buf.data());
  }
  setProcessed(state);
}
BENCHMARK(BM_TurnUpright)->DenseRange(2, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Orientation 6 row by row: each upright row walks down a stored column.
void BM_QuarterTurnPlainLoop(benchmark::State& state) {
  ImagePtr image = photo();
  for (auto _ : state) {
    ImagePtr upright = imageTryNewUnfilled(image->height, image->width);
    const std::size_t storedRow = std::size_t{image->width} * 3;
    for (int y = 0; y < upright->height; ++y) {
      const std::uint8_t* from = image->buf.data() + (std::size_t{image->width} - 1 - y) * 3;
      std::uint8_t* to = upright->buf.data() + std::size_t{upright->width} * 3 * y;
      for (int x = 0; x < upright->width; ++x, from += storedRow, to += 3) std::memcpy(to, from, 3);
    }
    image = std::move(upright);
    benchmark::DoNotOptimize(image->buf.data());
  }
  setProcessed(state);
}
BENCHMARK(BM_QuarterTurnPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a turn into a second buffer: the buffer had and the bytes copied as they lie.
void BM_CopyIntoNewBuffer(benchmark::State& state) {
  ImagePtr image = photo();
  for (auto _ : state) {
    ImagePtr copy = imageTryNewUnfilled(image->width, image->height);
    std::memcpy(copy->buf.data(), image->buf.data(), image->buf.size());
    image = std::move(copy);
    benchmark::DoNotOptimize(image->buf.data());
  }
  setProcessed(state);
}
BENCHMARK(BM_CopyIntoNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
