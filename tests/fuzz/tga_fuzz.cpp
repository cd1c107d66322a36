// Fuzz target: a TGA file from arbitrary bytes. The decoder must classify
// every input (type, depths, truncation, corrupt packets or indices) without
// reading past the bytes it was given or allocating more than they can fill;
// the header check must agree with the decoder; a file it accepts must read
// the same through the file reader (streamed or decoded in memory), and write
// back and read again as the same pixels. The 24-bit uncompressed bottom-left
// variant must hold exactly the stored pixels with blue and red exchanged.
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
  header.colorMapFirst = u16At(3);
  header.colorMapLength = u16At(5);
  header.colorMapDepth = byteAt(7);
  header.imageWidth = u16At(12);
  header.imageHeight = u16At(14);
  header.bitCount = byteAt(16);
  header.descriptor = byteAt(17);
  return header;
}

void requireSameHeader(const TgaHeader& a, const TgaHeader& b) {
  FUZZ_REQUIRE(a.idLength == b.idLength);
  FUZZ_REQUIRE(a.colorMapType == b.colorMapType);
  FUZZ_REQUIRE(a.imageType == b.imageType);
  FUZZ_REQUIRE(a.colorMapFirst == b.colorMapFirst);
  FUZZ_REQUIRE(a.colorMapLength == b.colorMapLength);
  FUZZ_REQUIRE(a.colorMapDepth == b.colorMapDepth);
  FUZZ_REQUIRE(a.imageWidth == b.imageWidth);
  FUZZ_REQUIRE(a.imageHeight == b.imageHeight);
  FUZZ_REQUIRE(a.bitCount == b.bitCount);
  FUZZ_REQUIRE(a.descriptor == b.descriptor);
}

// Problems that only the pixel data can show; every other one the header check finds.
bool isBodyProblem(TgaProblem problem) {
  return problem == TgaProblem::truncated || problem == TgaProblem::corrupt ||
         problem == TgaProblem::tooLarge;
}

// A 24-bit uncompressed file stored bottom row first, left to right: pixel i
// of the image is the file's pixel i with blue and red exchanged.
FUZZ_CHECKER void requireStoredPixels(const Image& image, const TgaHeader& header,
                                      std::span<const std::uint8_t> file) {
  if (header.imageType != 2 || header.bitCount != 24 || (header.descriptor & 0x30) != 0) return;
  const std::size_t mapBytes = header.colorMapType == 1 ? std::size_t{header.colorMapLength} *
                                                              ((header.colorMapDepth + 7) / 8)
                                                        : 0;
  const std::uint8_t* stored = file.data() + kTgaHeaderBytes + header.idLength + mapBytes;
  for (std::size_t p = 0; p < image.buf.size(); p += 3) {
    FUZZ_REQUIRE(image.buf[p] == stored[p + 2]);
    FUZZ_REQUIRE(image.buf[p + 1] == stored[p + 1]);
    FUZZ_REQUIRE(image.buf[p + 2] == stored[p]);
  }
}

// The accepted file through the file reader, then written and read again.
void requireFileRoundTrip(const Image& decoded, std::span<const std::uint8_t> file) {
  const std::string in = scratch / "in.tga";
  const std::string out = scratch / "out.tga";
  FUZZ_REQUIRE(fuzzsupport::writeFile(in, file.data(), file.size()));
  const TgaFileRead read = tgaReadFile(in);
  FUZZ_REQUIRE(read.opened && read.decoded.status.problem == TgaProblem::none);
  FUZZ_REQUIRE(read.decoded.image->width == decoded.width);
  FUZZ_REQUIRE(read.decoded.image->height == decoded.height);
  FUZZ_REQUIRE(read.decoded.image->buf == decoded.buf);

  FUZZ_REQUIRE(tgaWrite(out, decoded) == 1);
  const std::vector<std::uint8_t> written = fuzzsupport::readFile(out);
  FUZZ_REQUIRE(written.size() == kTgaHeaderBytes + decoded.buf.size());
  const TgaDecoded again = tgaDecode(written);
  FUZZ_REQUIRE(again.status.problem == TgaProblem::none);
  FUZZ_REQUIRE(again.image->buf == decoded.buf);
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
  const TgaStatus checked = tgaCheck(expected, size);
  FUZZ_REQUIRE((checked.problem == TgaProblem::none) == (checked.why.cause == ImageCause::none));

  const TgaDecoded decoded = tgaDecode(file);
  requireSameHeader(decoded.header, expected);
  const TgaStatus& status = decoded.status;
  FUZZ_REQUIRE((status.problem == TgaProblem::none) == (status.why.cause == ImageCause::none));
  if (checked.problem != TgaProblem::none) {
    FUZZ_REQUIRE(status.problem == checked.problem && status.why == checked.why);
  } else {
    FUZZ_REQUIRE(status.problem == TgaProblem::none || isBodyProblem(status.problem));
  }
  FUZZ_REQUIRE(static_cast<bool>(decoded.image) == (status.problem == TgaProblem::none));
  if (!decoded.image) return 0;
  FUZZ_REQUIRE(decoded.image->width == expected.imageWidth);
  FUZZ_REQUIRE(decoded.image->height == expected.imageHeight);
  FUZZ_REQUIRE(decoded.image->buf.size() ==
               std::size_t{expected.imageWidth} * expected.imageHeight * 3);
  requireStoredPixels(*decoded.image, expected, file);
  requireFileRoundTrip(*decoded.image, file);
  return 0;
}
