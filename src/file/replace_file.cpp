// Replacing a file's contents through a temporary file and a rename.
#include "replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

WriteResult failed(WriteOutcome outcome, int error, const std::string& temporary) {
  ::unlink(temporary.c_str());
  return {outcome, error};
}

}  // namespace

WriteResult replaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {WriteOutcome::notCreated, errno};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return failed(WriteOutcome::incomplete, error, temporary);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(WriteOutcome::incomplete, error, temporary);
  }
  if (::close(fd) != 0) return failed(WriteOutcome::incomplete, errno, temporary);
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    return failed(WriteOutcome::notCreated, errno, temporary);
  return {};
}
