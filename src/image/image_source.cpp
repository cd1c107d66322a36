// Opening image files: regular files as they are, streams read into memory.
#include "image_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

// Turns a path into a stream that can be rewound and has a known size. openImageSource keeps a
// regular file as opened and takes its size from fstat; other non-directories go through
// spoolStream into memory, capped by physicalMemoryBytes, and are reopened over those bytes.
// readFileStart then needs a source whose file is set.
constexpr std::size_t kSpoolPieceBytes = 1 << 16;

// Reads the whole stream into `bytes`; false when it is longer than `limit`
// or memory ran out first.
bool spoolStream(std::FILE* stream, std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
  try {
    for (;;) {
      const std::size_t used = bytes.size();
      // At the limit, one more read tells a stream that ends there from a longer one.
      if (used >= limit) return std::fgetc(stream) == EOF;
      bytes.resize(used + kSpoolPieceBytes);
      const std::size_t got = std::fread(bytes.data() + used, 1, kSpoolPieceBytes, stream);
      bytes.resize(used + got);
      // A short piece means end or read error, so the caller checks ferror after true. A
      // 150000-byte stream arrives as 65536, 65536 and 18928.
      if (got < kSpoolPieceBytes) return true;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

std::uint64_t physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageBytes = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes);
}

ImageSource openImageSource(const std::string& path) {
  ImageSource source;
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    source.openError = errno;
    return source;
  }
  struct stat status {};
  if (::fstat(::fileno(file.get()), &status) != 0) {
    source.openError = errno;
    return source;
  }
  // Opening a directory for reading can succeed, so it is refused here.
  if (S_ISDIR(status.st_mode)) {
    source.openError = EISDIR;
    return source;
  }
  if (S_ISREG(status.st_mode)) {
    source.size = static_cast<std::uint64_t>(status.st_size);
    source.file = std::move(file);
    return source;
  }
  if (!spoolStream(file.get(), source.spooled, physicalMemoryBytes())) {
    source.streamTooLong = true;
    return source;
  }
  if (std::ferror(file.get())) {
    source.openError = errno;
    return source;
  }
  source.size = source.spooled.size();
  // fmemopen takes a buffer of size 0, but not a null one.
  if (source.spooled.empty()) source.spooled.reserve(1);
  // The stream reads directly from the vector's storage, which must not be reallocated while it is
  // open.
  source.file.reset(::fmemopen(source.spooled.data(), source.spooled.size(), "rb"));
  if (!source.file) source.openError = errno;
  return source;
}

std::vector<std::uint8_t> readFileStart(ImageSource& source, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::rewind(source.file.get());
  bytes.resize(std::fread(bytes.data(), 1, count, source.file.get()));
  // Rewinding also clears the end-of-file mark a short read leaves.
  std::rewind(source.file.get());
  return bytes;
}
