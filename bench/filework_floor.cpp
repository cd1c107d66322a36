// filework_floor: only the file work of one glyphcut run on a page, as plainly
// as it can be done. It reads the page twice (into two buffers, as glyphcut
// keeps two images), writes `count` sample files of 1218 bytes (an 18-byte
// header and 20 x 20 pixels) and the result image of the page's size, each
// put in place as glyphcut puts its files: written to a new file of an
// unpredictable name created exclusively beside it, then renamed over it, the
// result image also flushed to the disk before and after the rename.
// Its time and memory are the floor that glyphcut's are compared with.
//   filework_floor PAGE.tga SAMPLE_DIR/ NAME COUNT
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr std::size_t kSampleBytes = kHeaderBytes + 20 * 20 * 3;  // 1218

struct FileBytes {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
};

// The whole file in one block read; the buffer is not cleared first.
FileBytes readWhole(const std::string& path) {
  FileBytes file;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return file;
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  if (size > 0) {
    file.bytes = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(size));
    file.size = std::fread(file.bytes.get(), 1, static_cast<std::size_t>(size), in);
  }
  std::fclose(in);
  return file;
}

// A name beside `path` that no one can foresee: 16 random hexadecimal digits.
std::string temporaryName(const std::string& path) {
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  std::string name = path + ".";
  for (const unsigned char byte : random) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 15];
  }
  return name + ".tmp";
}

// Writes `bytes` to a new temporary file beside `path` (never through a link)
// and renames it over `path`; with `synced`, the file is flushed to the disk
// before the rename and the folder after it.
bool replaceWhole(const std::string& path, const unsigned char* bytes, std::size_t size,
                  bool synced) {
  const std::string temporary = temporaryName(path);
  if (temporary.empty()) return false;
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool flushed = done == size && (!synced || ::fsync(fd) == 0);
  if (::close(fd) != 0 || !flushed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  if (!synced) return true;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: filework_floor PAGE.tga SAMPLE_DIR/ NAME COUNT\n");
    return 2;
  }
  const std::string pagePath = argv[1], sampleDir = argv[2], name = argv[3];
  const int count = std::atoi(argv[4]);

  const FileBytes page = readWhole(pagePath);
  const FileBytes result = readWhole(pagePath);
  if (page.size < kSampleBytes || result.size != page.size) {
    std::fprintf(stderr, "filework_floor: cannot read %s\n", pagePath.c_str());
    return 1;
  }

  // A sample: a 20 x 20 header and 1200 bytes taken from the page.
  unsigned char sample[kSampleBytes] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 20, 0, 24, 0};
  for (std::size_t i = kHeaderBytes; i < kSampleBytes; ++i) sample[i] = page.bytes[i];
  for (int n = 1; n <= count; ++n) {
    const std::string path = sampleDir + name + "_" + std::to_string(n) + ".tga";
    if (!replaceWhole(path, sample, kSampleBytes, false)) {
      std::fprintf(stderr, "filework_floor: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string resultPath = sampleDir + "Saida Rastreamento.tga";
  if (!replaceWhole(resultPath, result.bytes.get(), result.size, true)) {
    std::fprintf(stderr, "filework_floor: cannot write %s\n", resultPath.c_str());
    return 1;
  }
  std::printf("%d samples and the result image written\n", count);
  return 0;
}
