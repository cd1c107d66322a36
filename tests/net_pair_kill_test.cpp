// A save stopped at any of its system calls (strace kills the process there)
// leaves the earlier pair, the new pair, or a pair that the loader refuses:
// never a descriptor beside the weights of another save. The next save
// removes whatever the stopped one left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "neuralnet.h"
#include "replace_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::captureStdout;
using testsupport::TempDir;

constexpr const char* kStrace = "/usr/bin/strace";
// Every system call that a save makes on files, from the start of the
// process (calls on memory alone change no file: a stop there leaves what a
// stop at the file call before it leaves).
constexpr const char* kCalls[] = {"openat", "read",       "write",     "close",  "fsync",
                                  "rename", "unlink",     "unlinkat",  "getdents64",
                                  "getrandom", "kill",    "newfstatat", "fstat", "lseek"};

NetPtr seededNet(const std::vector<int>& sizes, std::uint32_t seed) {
  NetPtr net = nettest::makeNet(sizes);
  randSeed(seed);
  netRandomize(net.get());
  return net;
}

bool sameNet(const NeuralNet& a, const NeuralNet& b) {
  if (a.layers != b.layers) return false;
  for (int i = 0; i < a.layers; ++i)
    if (a.sizes[i] != b.sizes[i] || a.outputs[i] != b.outputs[i]) return false;
  for (int i = 0; i + 1 < a.layers; ++i)
    if (a.weights[i].v != b.weights[i].v) return false;
  return true;
}

enum class PairState { earlier, saved, refused, mixed };

PairState stateOf(const std::string& base, const NeuralNet& earlier, const NeuralNet& saved) {
  NetPtr loaded;
  captureStdout([&] { netLoadPair(base, loaded); });
  if (!loaded) return PairState::refused;
  if (sameNet(*loaded, earlier)) return PairState::earlier;
  if (sameNet(*loaded, saved)) return PairState::saved;
  return PairState::mixed;
}

struct Shapes {
  const char* name;
  std::vector<int> earlier;
  std::vector<int> saved;
};

TEST(NetSaveKillPoints, EveryStopLeavesAWholePairOrNone) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
  const std::vector<Shapes> rows = {
      {.name = "another shape", .earlier = {3, 2}, .saved = {2, 5, 3}},
      {.name = "the same shape", .earlier = {2, 5, 3}, .saved = {2, 5, 3}},
  };
  for (const Shapes& row : rows) {
    SCOPED_TRACE(row.name);
    const NetPtr earlier = seededNet(row.earlier, 11);
    const NetPtr saved = seededNet(row.saved, 22);
    // strace counts the calls of each system call on its own: a stop at the
    // n-th call of every one of them is a stop at every call the save makes.
    std::set<PairState> seen;
    int stops = 0;
    for (const char* call : kCalls) {
      for (int when = 1;; ++when) {
        TempDir dir("killpoint");
        const std::string base = dir / "x";
        captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), earlier.get()), kNetOk); });
        std::vector<std::string> args = {
            "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
            std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(when),
            SAVE_PAIR_EXE, "x", "22"};
        for (const int size : row.saved) args.push_back(std::to_string(size));
        // The leak check of a sanitizer build cannot run under strace.
        const testsupport::RunResult run =
            testsupport::runProgram(kStrace, args, "", dir.path, {{"ASAN_OPTIONS", "detect_leaks=0"}});
        const PairState state = stateOf(base, *earlier, *saved);
        EXPECT_NE(state, PairState::mixed) << "stopped at " << call << " " << when;
        seen.insert(state);
        if (run.exitCode == 0) {
          EXPECT_EQ(state, PairState::saved);
          break;
        }
        ++stops;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
          const std::string name = entry.path().filename().string();
          long pid = 0;
          EXPECT_TRUE(name == "x.nnt" || name == "x.bin" || isTemporaryNameOf(name, "x.nnt", pid) ||
                      isTemporaryNameOf(name, "x.bin", pid))
              << name;
        }
        // The next save, in another process, removes what this one left.
        captureStdout([&] { ASSERT_EQ(netSave(base.c_str(), saved.get()), kNetOk); });
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir.path))
          entries.insert(entry.path().filename().string());
        EXPECT_EQ(entries, (std::set<std::string>{"x.bin", "x.nnt"}))
            << "stopped at " << call << " " << when;
        ASSERT_LT(when, 500) << "the save never completed";
      }
    }
    EXPECT_GT(stops, 50);
    EXPECT_TRUE(seen.count(PairState::earlier));
    EXPECT_TRUE(seen.count(PairState::refused));
    EXPECT_TRUE(seen.count(PairState::saved));
  }
}

}  // namespace
