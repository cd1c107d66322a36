// measure_run: runs one program and reports its wall time and peak memory.
//   measure_run IN_FILE OUT_FILE PROGRAM [ARGS...]
// The program runs in the current folder with IN_FILE as standard input and
// OUT_FILE as standard output (standard error is kept). Prints one line,
//   wall_ms=<ms> user_ms=<ms> sys_ms=<ms> peak_kb=<peak resident set in KiB> status=<exit status>
// and exits with the program's status (128 + signal when a signal ended it).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

// In the child: standard input and output onto the files, then the program.
[[noreturn]] void startProgram(const char* inPath, const char* outPath, char** argv) {
  const int in = open(inPath, O_RDONLY);
  const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
    std::perror("measure_run: redirection");
    _exit(126);
  }
  close(in);
  close(out);
  execv(argv[0], argv);
  std::perror("measure_run: exec");
  _exit(127);
}

double milliseconds(const timeval& t) {
  return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure_run IN_FILE OUT_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("measure_run: fork");
    return 2;
  }
  if (child == 0) startProgram(argv[1], argv[2], argv + 3);

  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("measure_run: wait4");
    return 2;
  }
  const auto end = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(end - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_ms=%.2f user_ms=%.2f sys_ms=%.2f peak_kb=%ld status=%d\n", ms,
              milliseconds(usage.ru_utime), milliseconds(usage.ru_stime), usage.ru_maxrss, code);
  return code;
}
