// Uncompressed 24-bit TGA files: header parsing, checks, reading and writing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "image.h"
#include "rgb_swap.h"

namespace {

// Header bytes from memory, read the way the stream reader reads them: a single
// byte past the end is 255, a 16-bit field cut short takes the bytes left and
// keeps its old value.
struct ByteSource {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;

  std::uint8_t byte() { return position < bytes.size() ? bytes[position++] : 255; }
  void u16(std::uint16_t& destination) {
    if (position + 2 <= bytes.size()) {
      destination = static_cast<std::uint16_t>(bytes[position] + 256 * bytes[position + 1]);
      position += 2;
    } else {
      position = bytes.size();
    }
  }
};

struct FileSource {
  std::FILE* filePtr;

  std::uint8_t byte() {
    const int c = std::fgetc(filePtr);
    return c == EOF ? 255 : static_cast<std::uint8_t>(c);
  }
  void u16(std::uint16_t& destination) { readU16(destination, filePtr); }
};

template <class Source>
TgaHeader parseHeader(Source& source) {
  TgaHeader header;
  header.idLength = source.byte();
  header.colorMapType = source.byte();
  header.imageType = source.byte();
  std::uint16_t sintSkip = 0;  // colour-map fields and origin: not used
  source.u16(sintSkip);
  source.u16(sintSkip);
  source.byte();
  source.u16(sintSkip);
  source.u16(sintSkip);
  source.u16(header.imageWidth);
  source.u16(header.imageHeight);
  header.bitCount = source.byte();
  source.byte();  // descriptor: its origin and alpha bits have no effect
  return header;
}

void reportHeaderWarnings(const TgaHeader& header, const std::string& path) {
  if (header.idLength != 0)
    std::printf("erro na leitura de %s: imagem com descritor\n", path.c_str());
  if (header.colorMapType != 0)
    std::printf("erro na leitura de %s: imagem com tabela de cores\n", path.c_str());
}

[[noreturn]] void failTruncated(const std::string& path, std::uint64_t pixelBytesRead,
                                std::uint64_t pixelBytes) {
  std::printf("erro na leitura de %s: arquivo truncado (%llu de %llu bytes)\n", path.c_str(),
              static_cast<unsigned long long>(pixelBytesRead),
              static_cast<unsigned long long>(pixelBytes));
  IMAGE_CHECK(pixelBytesRead == pixelBytes);
  std::abort();  // not reached: the check above fails
}

// Size of an open, seekable file in bytes; -1 when it cannot be told.
long long fileSize(std::FILE* filePtr) {
  if (std::fseek(filePtr, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(filePtr);
  return size < 0 ? -1 : size;
}

}  // namespace

TgaHeader tgaParseHeader(std::span<const std::uint8_t> bytes) {
  ByteSource source{bytes};
  return parseHeader(source);
}

TgaProblem tgaCheck(const TgaHeader& header, std::uint64_t fileBytes) {
  if (header.imageType != 2) return TgaProblem::imageType;
  if (header.bitCount != 24) return TgaProblem::bitCount;
  if (tgaPixelBytesPresent(fileBytes) < tgaPixelBytes(header)) return TgaProblem::truncated;
  return TgaProblem::none;
}

namespace {

// Files are read and written through a buffer of this many bytes (whole
// pixels, small enough to stay in cache): the exchange of red and blue is done
// while the bytes move between it and the image, in one pass over the image.
constexpr std::size_t kPieceBytes = 3 * 64 * 1024;

// Reads `wanted` bytes into `pixels` with red and blue exchanged; returns how
// many came.
std::uint64_t readSwapped(std::FILE* filePtr, std::uint8_t* pixels, std::uint64_t wanted) {
  std::vector<std::uint8_t> piece(kPieceBytes);
  std::uint64_t got = 0;
  while (got < wanted) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, wanted - got));
    const std::size_t n = std::fread(piece.data(), 1, size, filePtr);
    swapRedBlue(piece.data(), pixels + got, n / 3);
    std::memcpy(pixels + got + n / 3 * 3, piece.data() + n / 3 * 3, n % 3);
    got += n;
    if (n < size) break;
  }
  return got;
}

// readSwapped into `pixels`, grown one step of whole pixels at a time, so that
// a stream delivering less than `wanted` costs only what it delivered.
std::uint64_t readSwappedGrowing(std::FILE* filePtr, ByteBuffer& pixels, std::uint64_t wanted) {
  constexpr std::uint64_t kGrowthBytes = 16 * kPieceBytes;
  std::uint64_t got = 0;
  while (got < wanted) {
    const std::uint64_t step = std::min(kGrowthBytes, wanted - got);
    pixels.resize(static_cast<std::size_t>(got + step));
    const std::uint64_t n = readSwapped(filePtr, pixels.data() + got, step);
    got += n;
    if (n < step) break;
  }
  pixels.resize(static_cast<std::size_t>(got));
  return got;
}

// Writes the image's pixels with red and blue exchanged; false when a write failed.
bool writeSwapped(std::FILE* filePtr, const ByteBuffer& pixels) {
  std::vector<std::uint8_t> piece(std::min(kPieceBytes, pixels.size()));
  for (std::size_t done = 0; done < pixels.size(); done += kPieceBytes) {
    const std::size_t size = std::min(kPieceBytes, pixels.size() - done);
    swapRedBlue(pixels.data() + done, piece.data(), size / 3);
    if (std::fwrite(piece.data(), 1, size, filePtr) != size) return false;
  }
  return true;
}

}  // namespace

void tgaSwapRedBlue(std::span<std::uint8_t> pixels) {
  swapRedBlue(pixels.data(), pixels.data(), pixels.size() / 3);
}

TgaDecoded tgaDecode(std::span<const std::uint8_t> file) {
  TgaDecoded decoded;
  decoded.header = tgaParseHeader(file);
  decoded.problem = tgaCheck(decoded.header, file.size());
  if (decoded.problem != TgaProblem::none) return decoded;
  decoded.image = imageNewUnfilled(decoded.header.imageWidth, decoded.header.imageHeight);
  ByteBuffer& pixels = decoded.image->buf;
  if (!pixels.empty()) swapRedBlue(file.data() + kTgaHeaderBytes, pixels.data(), pixels.size() / 3);
  return decoded;
}

TgaFileRead tgaReadFile(const std::string& path) {
  TgaFileRead result;
  std::FILE* filePtr = std::fopen(path.c_str(), "rb");
  if (!filePtr) {
    result.openError = errno;
    return result;
  }
  result.opened = true;
  FileSource source{filePtr};
  result.header = parseHeader(source);
  const TgaHeader& header = result.header;
  if (header.imageType != 2) {
    result.problem = TgaProblem::imageType;
  } else if (header.bitCount != 24) {
    result.problem = TgaProblem::bitCount;
  }
  if (result.problem != TgaProblem::none) {
    std::fclose(filePtr);
    return result;
  }

  // Refuse a file that is shorter than its header says before allocating for it.
  const std::uint64_t pixelBytes = tgaPixelBytes(header);
  result.pixelBytes = pixelBytes;
  const long long size = fileSize(filePtr);
  ImagePtr image;
  if (size >= 0) {
    const std::uint64_t present = tgaPixelBytesPresent(static_cast<std::uint64_t>(size));
    if (present < pixelBytes) {
      result.pixelBytesRead = present;
    } else {
      // The pixel data always starts right after the 18 header bytes.
      std::fseek(filePtr, static_cast<long>(kTgaHeaderBytes), SEEK_SET);
      image = imageNewUnfilled(header.imageWidth, header.imageHeight);
      result.pixelBytesRead = readSwapped(filePtr, image->buf.data(), pixelBytes);
    }
  } else {
    // A stream that cannot tell its size (a pipe) is read piece by piece, so
    // that a header claiming gigabytes costs only what the stream delivers.
    ByteBuffer pixels;
    result.pixelBytesRead = readSwappedGrowing(filePtr, pixels, pixelBytes);
    image = imageNew(0, 0);
    image->width = header.imageWidth;
    image->height = header.imageHeight;
    image->buf = std::move(pixels);
  }
  std::fclose(filePtr);
  if (result.pixelBytesRead != pixelBytes) {
    result.problem = TgaProblem::truncated;
  } else {
    result.image = std::move(image);
  }
  return result;
}

ImagePtr tgaRead(const std::string& path) {
  TgaFileRead read = tgaReadFile(path);
  const bool filePtr = read.opened;
  IMAGE_CHECK(filePtr);
  reportHeaderWarnings(read.header, path);
  const std::uint8_t imageType = read.header.imageType;
  IMAGE_CHECK(imageType == 2);
  const std::uint8_t bitCount = read.header.bitCount;
  IMAGE_CHECK(bitCount == 24);
  if (read.problem == TgaProblem::truncated)
    failTruncated(path, read.pixelBytesRead, read.pixelBytes);
  return std::move(read.image);
}

TgaWriteOutcome tgaWriteFile(const std::string& path, const Image& image) {
  std::FILE* filePtr = std::fopen(path.c_str(), "wb");
  if (!filePtr) return TgaWriteOutcome::notCreated;
  bool written = true;
  for (int byte : {0, 0, 2}) written &= std::fputc(byte, filePtr) != EOF;
  written &= writeU16(0, filePtr) == 1;
  written &= writeU16(0, filePtr) == 1;
  written &= std::fputc(0, filePtr) != EOF;
  for (std::uint16_t value : {std::uint16_t{0}, std::uint16_t{0}, image.width, image.height})
    written &= writeU16(value, filePtr) == 1;
  written &= std::fputc(24, filePtr) != EOF;
  written &= std::fputc(0, filePtr) != EOF;

  // The file stores blue, green, red.
  written &= writeSwapped(filePtr, image.buf);
  written &= std::fclose(filePtr) == 0;
  return written ? TgaWriteOutcome::written : TgaWriteOutcome::incomplete;
}

namespace {

// Forces the file's bytes to the disk; false when that fails.
bool syncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// Forces the folder's entry of a renamed file to the disk; a folder that
// cannot be opened or synced (some file systems refuse) leaves the rename as done.
void syncFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes the file without disturbing errno, which holds the reason of the failure being reported.
void removeKeepingErrno(const std::string& path) {
  const int saved = errno;
  std::remove(path.c_str());
  errno = saved;
}

}  // namespace

TgaWriteOutcome tgaWriteFileReplacing(const std::string& path, const Image& image) {
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  const TgaWriteOutcome outcome = tgaWriteFile(temporary, image);
  if (outcome == TgaWriteOutcome::notCreated) return outcome;  // nothing was made
  if (outcome == TgaWriteOutcome::incomplete || !syncToDisk(temporary)) {
    removeKeepingErrno(temporary);
    return TgaWriteOutcome::incomplete;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    removeKeepingErrno(temporary);
    return TgaWriteOutcome::notCreated;
  }
  syncFolder(path);
  return TgaWriteOutcome::written;
}

int tgaWrite(const std::string& path, const Image& image) {
  const TgaWriteOutcome outcome = tgaWriteFile(path, image);
  const bool filePtr = outcome != TgaWriteOutcome::notCreated;
  IMAGE_CHECK(filePtr);
  return outcome == TgaWriteOutcome::written ? 1 : 0;
}

int readU16(std::uint16_t& destination, std::FILE* filePtr) {
  std::uint8_t temp[2];
  if (std::fread(temp, 1, 2, filePtr) < 2) return 0;
  destination = static_cast<std::uint16_t>(temp[0] + 256 * temp[1]);
  return 1;
}

int writeU16(std::uint16_t value, std::FILE* filePtr) {
  const std::uint8_t temp[2] = {static_cast<std::uint8_t>(value & 0xFF),
                                static_cast<std::uint8_t>(value >> 8)};
  return std::fwrite(temp, 1, 2, filePtr) == 2 ? 1 : 0;
}
