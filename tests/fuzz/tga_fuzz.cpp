// Fuzz target: a TGA file from arbitrary bytes. The decoder must classify
// every input (type, depth, truncation) without reading past the bytes it was
// given or allocating more than they can fill; a file it accepts must read the
// same through the file reader and write back as the same pixel bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "image.h"

namespace {

const fuzzsupport::Scratch scratch("tga");

// The header as the reader must see it, worked out from the bytes alone: a
// single byte past the end is 255, a 16-bit field cut short stays 0.
TgaHeader expectedHeader(std::span<const std::uint8_t> bytes) {
  const auto byteAt = [&](std::size_t i) -> std::uint8_t {
    return i < bytes.size() ? bytes[i] : 255;
  };
  const auto u16At = [&](std::size_t i) -> std::uint16_t {
    return i + 2 <= bytes.size() ? static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8) : 0;
  };
  TgaHeader header;
  header.idLength = byteAt(0);
  header.colorMapType = byteAt(1);
  header.imageType = byteAt(2);
  header.imageWidth = u16At(12);
  header.imageHeight = u16At(14);
  header.bitCount = byteAt(16);
  return header;
}

void requireSameHeader(const TgaHeader& a, const TgaHeader& b) {
  FUZZ_REQUIRE(a.idLength == b.idLength);
  FUZZ_REQUIRE(a.colorMapType == b.colorMapType);
  FUZZ_REQUIRE(a.imageType == b.imageType);
  FUZZ_REQUIRE(a.imageWidth == b.imageWidth);
  FUZZ_REQUIRE(a.imageHeight == b.imageHeight);
  FUZZ_REQUIRE(a.bitCount == b.bitCount);
}

TgaProblem expectedProblem(const TgaHeader& header, std::size_t fileBytes) {
  if (header.imageType != 2) return TgaProblem::imageType;
  if (header.bitCount != 24) return TgaProblem::bitCount;
  const std::uint64_t announced = std::uint64_t{header.imageWidth} * header.imageHeight * 3;
  const std::uint64_t present = fileBytes > 18 ? fileBytes - 18 : 0;
  return present < announced ? TgaProblem::truncated : TgaProblem::none;
}

// Pixel i of the image holds the file's pixel i with blue and red exchanged.
void requirePixelsFromFile(const Image& image, std::span<const std::uint8_t> file) {
  FUZZ_REQUIRE(image.buf.size() == std::size_t{image.width} * image.height * 3);
  const std::uint8_t* stored = file.data() + kTgaHeaderBytes;
  for (std::size_t p = 0; p < image.buf.size(); p += 3) {
    FUZZ_REQUIRE(image.buf[p] == stored[p + 2]);
    FUZZ_REQUIRE(image.buf[p + 1] == stored[p + 1]);
    FUZZ_REQUIRE(image.buf[p + 2] == stored[p]);
  }
}

// The accepted file goes through tgaRead and tgaWrite on disk.
void requireFileRoundTrip(const Image& decoded, std::span<const std::uint8_t> file) {
  const std::string in = scratch / "in.tga";
  const std::string out = scratch / "out.tga";
  FUZZ_REQUIRE(fuzzsupport::writeFile(in, file.data(), file.size()));
  ImagePtr read = tgaRead(in);
  FUZZ_REQUIRE(read && read->width == decoded.width && read->height == decoded.height);
  FUZZ_REQUIRE(read->buf == decoded.buf);

  const ByteBuffer before = read->buf;
  FUZZ_REQUIRE(tgaWrite(out, *read) == 1);
  FUZZ_REQUIRE(read->buf == before);
  const std::vector<std::uint8_t> bytes = fuzzsupport::readFile(out);
  FUZZ_REQUIRE(bytes.size() == kTgaHeaderBytes + before.size());
  const std::uint8_t header[kTgaHeaderBytes] = {0,
                                                0,
                                                2,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                static_cast<std::uint8_t>(decoded.width & 0xFF),
                                                static_cast<std::uint8_t>(decoded.width >> 8),
                                                static_cast<std::uint8_t>(decoded.height & 0xFF),
                                                static_cast<std::uint8_t>(decoded.height >> 8),
                                                24,
                                                0};
  FUZZ_REQUIRE(std::memcmp(bytes.data(), header, kTgaHeaderBytes) == 0);
  FUZZ_REQUIRE(before.empty() || std::memcmp(bytes.data() + kTgaHeaderBytes,
                                             file.data() + kTgaHeaderBytes, before.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const TgaHeader expected = expectedHeader(file);
  requireSameHeader(tgaParseHeader(file), expected);
  FUZZ_REQUIRE(tgaCheck(expected, size) == expectedProblem(expected, size));

  TgaDecoded decoded = tgaDecode(file);
  requireSameHeader(decoded.header, expected);
  FUZZ_REQUIRE(decoded.problem == expectedProblem(expected, size));
  if (decoded.problem != TgaProblem::none) {
    FUZZ_REQUIRE(!decoded.image);
    return 0;
  }
  FUZZ_REQUIRE(decoded.image);
  FUZZ_REQUIRE(decoded.image->width == expected.imageWidth);
  FUZZ_REQUIRE(decoded.image->height == expected.imageHeight);
  requirePixelsFromFile(*decoded.image, file);
  requireFileRoundTrip(*decoded.image, file);
  return 0;
}
