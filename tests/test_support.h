// Small helpers shared by the test programs: temporary folders, file bytes,
// captured console output and running the built programs.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty folder below the system's temporary folder; removed with the object.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);

// Runs `body` and returns what it wrote to standard output (C stdio and std::cout).
std::string captureStdout(const std::function<void()>& body);

// Runs `body` and returns what it wrote to standard error.
std::string captureStderr(const std::function<void()>& body);

// Outcome of a program started by runProgram.
struct RunResult {
  int exitCode = -1;  // exit status when the program ended normally, else -1
  int signal = 0;     // the signal that ended it, else 0
  std::string out;    // everything it wrote to standard output
  std::string err;    // everything it wrote to standard error
  long peakKilobytes = 0;  // the largest resident size it reached
};

// Where a started program's standard output goes.
enum class Output {
  captured,    // into RunResult::out
  closedPipe,  // a pipe whose reading end is closed: every write fails (EPIPE, SIGPIPE)
};

// Starts `program` with `args` in folder `workDir`, feeds it `input` on standard
// input (then end of input), adds `env` to its environment, waits for it.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::filesystem::path& workDir,
                     const std::map<std::string, std::string>& env = {},
                     Output output = Output::captured);

// Writes beyond `bytes` of any file fail (EFBIG) while the object lives, as on
// a device that is full; with `killed`, the process is ended by SIGXFSZ instead.
struct FileSizeLimit {
  rlimit before{};
  void (*signalBefore)(int) = nullptr;
  FileSizeLimit(rlim_t bytes, bool killed) {
    ::getrlimit(RLIMIT_FSIZE, &before);
    signalBefore = std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

}  // namespace testsupport
