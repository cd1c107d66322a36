// Helpers shared by the fuzz targets: a scratch folder for the file-based
// paths and whole files written and read there, quiet standard output, and a
// check that reports and aborts (so that libFuzzer records the input that
// broke an invariant).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// For the targets' own per-pixel checks: their branches tell the fuzzer
// nothing about the code under test and only slow every run.
#define FUZZ_CHECKER __attribute__((no_sanitize("coverage")))

#define FUZZ_REQUIRE(condition) \
  ((condition) ? (void)0 : fuzzsupport::invariantFailed(#condition, __FILE__, __LINE__))

namespace fuzzsupport {

// A folder of its own below the temporary folder, removed with the object: each
// target keeps one for the whole process, from before its first input to exit.
struct Scratch {
  std::filesystem::path path;
  explicit Scratch(const std::string& tag)
      : path(std::filesystem::temp_directory_path() /
             ("glyph_fuzz_" + tag + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// The code under test prints its messages on standard output: keep them out
// of the fuzzer's log.
inline void silenceStdout() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

[[noreturn]] inline void invariantFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

inline bool writeFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, file) == size);
  return std::fclose(file) == 0 && ok;
}

// Every byte of a file that the code under test wrote; a file that cannot be
// opened breaks the invariant.
inline std::vector<std::uint8_t> readFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  FUZZ_REQUIRE(file);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

}  // namespace fuzzsupport
