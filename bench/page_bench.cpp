// Speed of the page pipeline on the generated 3000 x 3000 measurement page:
// the TGA reader and writer, binarisation and separation as glyphcut calls
// them, and separation taken apart (growth alone, grids, sample files,
// recognition) to show where its time goes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_page.h"
#include "glyphcut.h"
#include "image.h"
#include "neuralnet.h"
#include "simd_choice.h"
#include "simd_setting.h"

namespace {

// Standard output goes to /dev/null while the object lives: the phases print
// progress marks and recognition lines that would bury the benchmark's table.
struct QuietStdout {
  int saved = -1;
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved >= 0) {
      dup2(saved, 1);
      close(saved);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
};

// glyphcut writes into an empty sample folder, so every file it writes is a new
// one. Rewriting an existing file is slower (the file system flushes a file
// that was cut to zero length when it is closed), so benchmarks that write
// remove their files first, with the clock stopped.
void emptyFolder(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
}

// A randomised 400-300-10 network, the same on every run, for the benchmarks
// that recognise.
NetPtr randomNetwork() {
  static const std::array<int, 3> sizes{glyphcut::kInputCount, 300, 10};
  NetPtr network;
  randSeed(20261218);
  netCreate(network, static_cast<int>(sizes.size()), sizes.data());
  netRandomize(network.get());
  return network;
}

// What every benchmark starts from, made once: the page and its file, the ink
// map after binarisation, and the boxes and grids of the accepted symbols.
struct PageFixture {
  std::filesystem::path folder;  // a fresh folder for the files the benchmarks write
  std::string pagePath;          // the page as a TGA file in that folder
  ImagePtr page;
  ZeroedByteBuffer binarizedMap;           // the ink map as binarisation leaves it
  std::vector<glyphcut::SymbolBox> boxes;  // the accepted symbols, in scan order
  std::vector<glyphcut::SymbolGrid> grids;

  PageFixture() {
    folder =
        std::filesystem::temp_directory_path() / ("glyph_page_bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Teste");
    page = benchPageNew(BenchPageLayout{});
    pagePath = (folder / "page.tga").string();
    tgaWrite(pagePath, *page);

    glyphcut::RunState state = runState();
    {
      QuietStdout quiet;
      glyphcut::binarizePage(state);
      binarizedMap = state.inkMap;
      glyphcut::scanSymbols(state, [this](glyphcut::RunState& s, const glyphcut::Candidate& c) {
        if (c.accepted) {
          boxes.push_back(c.box);
          grids.push_back(glyphcut::symbolGrid(s, c.box.minX, c.box.minY, c.box.maxX, c.box.maxY));
        }
        return true;
      });
    }
  }
  ~PageFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Both images fresh copies of the page, as the two reads leave them, and the page size.
  void loadPage(glyphcut::RunState& state) const {
    state.pageImage = std::make_unique<Image>(*page);
    state.resultImage = std::make_unique<Image>(*page);
    state.pageWidth = page->width;
    state.pageHeight = page->height;
  }

  // A run as the driver leaves it before binarisation: both images, the page
  // size, an empty ink map, the sample folder, no network.
  glyphcut::RunState runState() const {
    glyphcut::RunState state;
    loadPage(state);
    state.sampleDir = (folder / "Teste").string() + "/";
    state.symbolName.assign(1, '7');  // one digit, like the names the bank is made of
    glyphcut::allocateInkMap(state);
    return state;
  }
};

const PageFixture& fixture() {
  static const PageFixture f;
  return f;
}

std::int64_t pageBytes() {
  return static_cast<std::int64_t>(fixture().page->buf.size());
}

void BM_tgaRead(benchmark::State& bench) {
  const PageFixture& f = fixture();
  for (auto _ : bench) {
    ImagePtr image = tgaRead(f.pagePath);
    benchmark::DoNotOptimize(image->buf.data());
    imageFree(image);
  }
  bench.SetBytesProcessed(bench.iterations() * pageBytes());
}

void BM_tgaWrite(benchmark::State& bench) {
  const PageFixture& f = fixture();
  Image image = *f.page;
  const std::string path = (f.folder / "written.tga").string();
  for (auto _ : bench) {
    bench.PauseTiming();
    std::filesystem::remove(path);
    bench.ResumeTiming();
    benchmark::DoNotOptimize(tgaWrite(path, image));
  }
  bench.SetBytesProcessed(bench.iterations() * pageBytes());
}

// The red/blue exchange alone, in place; the reader and the writer exchange on the
// way through their buffer instead.
void BM_tgaSwapRedBlue(benchmark::State& bench) {
  Image image = *fixture().page;
  for (auto _ : bench) {
    tgaSwapRedBlue(image.buf);
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(bench.iterations() * pageBytes());
}

// Reading the page file with one block read into a buffer that is not
// cleared: the disk-speed part of tgaRead.
void BM_pageFileRead(benchmark::State& bench) {
  const PageFixture& f = fixture();
  for (auto _ : bench) {
    const std::size_t size = kTgaHeaderBytes + f.page->buf.size();
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::FILE* in = std::fopen(f.pagePath.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(bytes.get(), 1, size, in));
    std::fclose(in);
  }
  bench.SetBytesProcessed(bench.iterations() * pageBytes());
}

void BM_binarizePage(benchmark::State& bench) {
  glyphcut::RunState state = fixture().runState();
  QuietStdout quiet;
  for (auto _ : bench) {
    glyphcut::binarizePage(state);
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(bench.iterations() * pageBytes());
}

// Binarisation as the run meets it: both images fresh copies of the page made
// just before (as the two reads leave them), the ink map allocated anew.
void BM_binarizeFreshPage(benchmark::State& bench) {
  const PageFixture& f = fixture();
  QuietStdout quiet;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto state = std::make_unique<glyphcut::RunState>();
    f.loadPage(*state);
    bench.ResumeTiming();
    glyphcut::allocateInkMap(*state);
    glyphcut::binarizePage(*state);
    benchmark::ClobberMemory();
    bench.PauseTiming();
    state.reset();
    bench.ResumeTiming();
  }
  bench.SetBytesProcessed(bench.iterations() * pageBytes());
}

// Each iteration starts again from the binarised map with symbol number 0 and
// an empty sample folder.
void restartSeparation(glyphcut::RunState& state) {
  emptyFolder(fixture().folder / "Teste");
  std::memcpy(state.inkMap.data(), fixture().binarizedMap.data(), state.inkMap.size());
  state.symbolCount = 0;
}

void reportSymbols(benchmark::State& bench, int symbols) {
  bench.counters["symbols"] = symbols;
  bench.counters["per_symbol"] =
      benchmark::Counter(static_cast<double>(symbols) * static_cast<double>(bench.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Separation as glyphcut runs it, on a fresh ink map every iteration.
void timeSeparation(benchmark::State& bench, glyphcut::RunState& state) {
  QuietStdout quiet;
  for (auto _ : bench) {
    bench.PauseTiming();
    restartSeparation(state);
    bench.ResumeTiming();
    glyphcut::separateSymbols(state);
  }
  reportSymbols(bench, state.symbolCount);
}

// Without a network: growth, boxes, grids and the sample files.
void BM_separateSymbols(benchmark::State& bench) {
  glyphcut::RunState state = fixture().runState();
  timeSeparation(bench, state);
}

// The same with recognition: one forward pass and one printed answer per symbol.
void BM_separateSymbolsRecognized(benchmark::State& bench) {
  glyphcut::RunState state = fixture().runState();
  state.network = randomNetwork();
  timeSeparation(bench, state);
}

// The scan and the window growth alone: every candidate is grown and dropped.
void BM_growSymbols(benchmark::State& bench) {
  glyphcut::RunState state = fixture().runState();
  const glyphcut::CandidateHandler ignore = [](glyphcut::RunState&, const glyphcut::Candidate&) {
    return true;
  };
  QuietStdout quiet;
  for (auto _ : bench) {
    bench.PauseTiming();
    restartSeparation(state);
    bench.ResumeTiming();
    glyphcut::scanSymbols(state, ignore);
  }
  reportSymbols(bench, static_cast<int>(fixture().boxes.size()));
}

void BM_symbolGrids(benchmark::State& bench) {
  const PageFixture& f = fixture();
  const glyphcut::RunState state = f.runState();
  for (auto _ : bench) {
    for (const glyphcut::SymbolBox& b : f.boxes)
      benchmark::DoNotOptimize(glyphcut::symbolGrid(state, b.minX, b.minY, b.maxX, b.maxY));
  }
  reportSymbols(bench, static_cast<int>(f.boxes.size()));
}

// The red boxes of all accepted symbols on the result image.
void BM_drawSymbolBoxes(benchmark::State& bench) {
  const PageFixture& f = fixture();
  glyphcut::RunState state = f.runState();
  for (auto _ : bench) {
    for (const glyphcut::SymbolBox& b : f.boxes) {
      state.box = b;
      glyphcut::drawSymbolBox(state);
    }
    benchmark::ClobberMemory();
  }
  reportSymbols(bench, static_cast<int>(f.boxes.size()));
}

// The same with the result image out of the caches, as the run meets it after
// the sample files of the symbols before: every line of a box is a miss.
void BM_drawSymbolBoxesCold(benchmark::State& bench) {
  const PageFixture& f = fixture();
  glyphcut::RunState state = f.runState();
  std::vector<std::uint8_t> flush(std::size_t{64} << 20, 1);
  for (auto _ : bench) {
    bench.PauseTiming();
    for (std::size_t k = 0; k < flush.size(); k += 64)
      flush[k] = static_cast<std::uint8_t>(flush[k] + 1);
    benchmark::ClobberMemory();
    bench.ResumeTiming();
    for (const glyphcut::SymbolBox& b : f.boxes) {
      state.box = b;
      glyphcut::drawSymbolBox(state);
    }
    benchmark::ClobberMemory();
  }
  reportSymbols(bench, static_cast<int>(f.boxes.size()));
}

void BM_writeSampleFiles(benchmark::State& bench) {
  const PageFixture& f = fixture();
  glyphcut::RunState state = f.runState();
  for (auto _ : bench) {
    bench.PauseTiming();
    emptyFolder(f.folder / "Teste");
    state.symbolCount = 0;
    bench.ResumeTiming();
    for (const glyphcut::SymbolGrid& grid : f.grids) {
      ++state.symbolCount;
      benchmark::DoNotOptimize(glyphcut::writeSampleFile(state, grid));
    }
  }
  reportSymbols(bench, static_cast<int>(f.grids.size()));
}

// The file work alone of the same sample files: 1218 bytes each with one
// block write, as the file-work floor writes them.
void BM_writeRawSampleFiles(benchmark::State& bench) {
  const PageFixture& f = fixture();
  const glyphcut::RunState state = f.runState();
  std::vector<std::uint8_t> bytes(kTgaHeaderBytes + 20 * 20 * 3);
  for (auto _ : bench) {
    bench.PauseTiming();
    emptyFolder(f.folder / "Teste");
    bench.ResumeTiming();
    for (std::size_t n = 1; n <= f.grids.size(); ++n) {
      const std::string path =
          state.sampleDir + state.symbolName + "_" + std::to_string(n) + ".tga";
      std::FILE* out = std::fopen(path.c_str(), "wb");
      benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), out));
      std::fclose(out);
    }
  }
  reportSymbols(bench, static_cast<int>(f.grids.size()));
}

// Forward pass and printed answer for every symbol, held and evaluated in
// groups as the program does.
void BM_recognizeSymbols(benchmark::State& bench) {
  const PageFixture& f = fixture();
  glyphcut::RunState state = f.runState();
  state.network = randomNetwork();
  QuietStdout quiet;
  for (auto _ : bench) {
    for (const glyphcut::SymbolGrid& grid : f.grids) glyphcut::holdRecognition(state, grid);
    glyphcut::printHeldRecognitions(state);
  }
  reportSymbols(bench, static_cast<int>(f.grids.size()));
}

}  // namespace

BENCHMARK(BM_tgaRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tgaWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tgaSwapRedBlue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pageFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_binarizePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_binarizeFreshPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_separateSymbols)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_separateSymbolsRecognized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_growSymbols)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_symbolGrids)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_drawSymbolBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_drawSymbolBoxesCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_writeSampleFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_writeRawSampleFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_recognizeSymbols)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!simdChooseFromEnvironment()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
