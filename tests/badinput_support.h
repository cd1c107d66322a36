// Shared by the bad-input tables: hostile TGA bytes, the built programs run
// under a hang guard, and snapshots of a folder tree to prove that a run wrote
// nothing but its intended outputs and damaged no file it was given.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace badinput {

namespace fs = std::filesystem;

// A run that has not ended after this long hangs: it is killed and fails.
inline constexpr const char* kHangLimitSeconds = "120";

// The program under coreutils' timeout, which passes on the exit status or the
// ending signal and answers 124 (or SIGKILL) for a run that had to be stopped.
inline testsupport::RunResult runGuarded(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::string& input, const fs::path& workDir,
                                         const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> guarded = {"-s", "KILL", kHangLimitSeconds, program};
  guarded.insert(guarded.end(), args.begin(), args.end());
  return testsupport::runProgram("/usr/bin/timeout", guarded, input, workDir, env);
}

// The 18 header bytes of a TGA file.
struct TgaFields {
  int width = 0;
  int height = 0;
  int imageType = 2;
  int bitCount = 24;
  int idLength = 0;
  int colorMapType = 0;
};

inline std::vector<std::uint8_t> tgaHeader(const TgaFields& f) {
  const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
  return {lo(f.idLength),
          lo(f.colorMapType),
          lo(f.imageType),
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          lo(f.width),
          hi(f.width),
          lo(f.height),
          hi(f.height),
          lo(f.bitCount),
          0};
}

// Header, then `pixelBytes` bytes of `fill`.
inline std::vector<std::uint8_t> tgaFile(const TgaFields& f, std::size_t pixelBytes,
                                         std::uint8_t fill = 0xEE) {
  std::vector<std::uint8_t> bytes = tgaHeader(f);
  bytes.insert(bytes.end(), pixelBytes, fill);
  return bytes;
}

// The complete file of a width x height 24-bit image with every byte `fill`.
inline std::vector<std::uint8_t> tgaWhole(int width, int height, std::uint8_t fill = 0xEE) {
  return tgaFile({width, height}, static_cast<std::size_t>(width) * height * 3, fill);
}

// The largest resident size a run may reach. Reading a hostile header must
// never allocate and clear what it claims; a run that does reaches gigabytes.
inline constexpr long kPeakLimitMegabytes = 1024;

// How a run must end.
struct Ending {
  int exitCode = 0;  // it ends normally with this status
};

inline Ending exits(int code) {
  return {code};
}

// No run may end by a signal or grow past kPeakLimitMegabytes. (What it
// prints on standard error is each test's to check.)
inline void expectEnding(const testsupport::RunResult& run, const Ending& ending) {
  EXPECT_LT(run.peakKilobytes / 1024, kPeakLimitMegabytes) << "the run grew too large";
  EXPECT_EQ(run.signal, 0) << "ended by a signal; stderr: " << run.err;
  EXPECT_EQ(run.exitCode, ending.exitCode) << "stderr: " << run.err;
}

// Every file below a folder (relative path -> bytes); folders as "name/", pipes
// as "name|", symbolic links as "name@" holding their target (never followed).
using Tree = std::map<std::string, std::vector<std::uint8_t>>;

inline Tree snapshot(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      const std::string target = fs::read_symlink(entry.path()).string();
      tree[rel + "@"] = {target.begin(), target.end()};
    } else if (entry.is_directory()) {
      tree[rel + "/"] = {};
    } else if (entry.is_fifo()) {
      tree[rel + "|"] = {};  // a pipe: reading it here would wait for a writer
    } else {
      tree[rel] = testsupport::readBytes(entry.path());
    }
  }
  return tree;
}

// Everything that was there is still there byte for byte, and the only new
// entries are `written` (relative paths).
inline void expectOnlyWritten(const Tree& before, const Tree& after,
                              const std::set<std::string>& written) {
  for (const auto& [path, bytes] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << path << " disappeared";
    } else if (found->second != bytes) {
      ADD_FAILURE() << path << " was changed";
    }
  }
  std::set<std::string> added;
  for (const auto& [path, bytes] : after)
    if (!before.count(path)) added.insert(path);
  EXPECT_EQ(added, written);
}

// The "*" marks of one progress bar over a page with no symbol output, after
// the first `columns` columns (all of them by default).
inline std::string progressMarks(int width, int height, int columns = -1) {
  const long long step = static_cast<long long>(width) * height / 30;
  long long counter = 0;
  std::string bar;
  for (int x = 0; x < (columns < 0 ? width : columns); ++x) {
    counter += height;
    if (counter >= step) {
      bar += "*";
      counter = 0;
    }
  }
  return bar;
}

}  // namespace badinput
