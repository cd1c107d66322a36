/*
 * Gives test programs temporary folders, whole-file reads and writes, captured console output and
 * a way to run a program as a child process. The temporary folders lie in one run folder, which
 * the first of them creates and normal process exit removes. The text helpers pass through the
 * byte helpers. runProgram builds on both: it keeps the child's standard streams as files in a
 * temporary folder and reads the two outputs back once the child has ended.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// The folder that holds every temporary folder of one test program, removed
// when the program ends. A death test's child process runs the test again up
// to the statement that ends it, making temporary folders of its own that its
// abort leaves behind: it puts them into its parent's folder, which the
// parent removes.
struct RunFolder {
  std::filesystem::path path;
  bool owned = false;  // made by this process, which removes it at its end

  RunFolder() {
    // The flag is set in the child that the threadsafe style starts, and that child's parent is
    // the test program. Process 4711 and its child, through getppid, both arrive at
    // glyph_run_4711.
    owned = GTEST_FLAG_GET(internal_run_death_test).empty();
    const pid_t owner = owned ? ::getpid() : ::getppid();
    path = std::filesystem::temp_directory_path() / ("glyph_run_" + std::to_string(owner));
    std::filesystem::create_directories(path);
  }
  ~RunFolder() {
    if (!owned) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
};

const std::filesystem::path& runFolder() {
  static const RunFolder folder;
  return folder.path;
}

}  // namespace

TempDir::TempDir(const std::string& tag) {
  std::random_device rd;
  // create_directory returns false when the name is taken, so another random number is tried;
  // other failures throw at once. The process id keeps a death test's child apart from its parent
  // in the shared folder.
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = runFolder() /
           ("glyph_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    if (std::filesystem::create_directory(path)) return;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readText(const std::filesystem::path& file) {
  auto bytes = readBytes(file);
  return {bytes.begin(), bytes.end()};
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  writeBytes(file, {text.begin(), text.end()});
}

std::string captureStdout(const std::function<void()>& body) {
  // Text still buffered from before must reach the real output first, or it would land in the
  // capture; the second pair of flushes brings in the body's own text before the capture is read.
  std::fflush(stdout);
  std::cout.flush();
  testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  std::cout.flush();
  return testing::internal::GetCapturedStdout();
}

std::string captureStderr(const std::function<void()>& body) {
  // std::cerr is unbuffered by default, so unlike std::cout it needs no flush.
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  body();
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

namespace {

std::string drain(int fd) {
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::filesystem::path& workDir,
                     const std::map<std::string, std::string>& env, Output output) {
  // Files instead of pipes carry the captured streams, so a child with much output cannot block on
  // a full pipe while this process just waits.
  TempDir io("io");
  int closedPipe[2] = {-1, -1};
  if (output == Output::closedPipe) {
    if (::pipe(closedPipe) != 0) throw std::runtime_error("pipe failed");
    ::close(closedPipe[0]);
  }
  const auto inPath = io.path / "stdin", outPath = io.path / "stdout", errPath = io.path / "stderr";
  writeText(inPath, input);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves through execv or _exit. A plain exit would run the destructor of its copy of
  // the run folder and delete the parent's files. Status 127 stands for a failed setup or execv.
  if (pid == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(output == Output::closedPipe ? closedPipe[1] : out, 1);
    ::dup2(err, 2);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (output == Output::closedPipe) ::close(closedPipe[1]);
  int status = 0;
  // wait4 reports the usage of this child alone, where getrusage would give the largest of all
  // children waited for so far.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  RunResult result;
  result.peakKilobytes = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  {
    const int fd = ::open(outPath.c_str(), O_RDONLY);
    result.out = drain(fd);
    ::close(fd);
  }
  {
    const int fd = ::open(errPath.c_str(), O_RDONLY);
    result.err = drain(fd);
    ::close(fd);
  }
  return result;
}

}  // namespace testsupport
