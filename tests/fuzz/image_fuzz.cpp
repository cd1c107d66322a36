// Fuzz target: arbitrary bytes as an image file of any format, through
// imageFileProbe and imageFileRead (PNG through libpng, JPEG through libjpeg,
// TGA through the store's reader, a JPEG's or PNG's Exif orientation through
// libexif), and the same bytes as an Exif block alone. Every input must be classified without
// reading out of bounds, leaking, aborting inside a library or allocating
// more than the bytes can fill; what the probe refuses the read refuses with
// the same cause, and what the probe passes can only turn out truncated,
// corrupt or too large for memory; an image read has the probe's size (the
// upright one) and an orientation from 1 to 8, 1 for TGA; a TGA reads as
// decoding the same bytes in memory does.
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "image.h"
#include "image_file.h"
#include "orientation.h"

namespace {

const fuzzsupport::Scratch scratch("image");

// Decoding stays within this many pixels, so that a run stays fast: larger
// images take the same paths.
constexpr std::int64_t kMostPixels = std::int64_t{1} << 22;

bool isBodyProblem(ImageProblem problem) {
  return problem == ImageProblem::truncated || problem == ImageProblem::corrupt ||
         problem == ImageProblem::tooLarge;
}

void requireConsistentInfo(const ImageFileInfo& info) {
  FUZZ_REQUIRE((info.problem == ImageProblem::none) == (info.why.cause == ImageCause::none));
  FUZZ_REQUIRE(info.orientation >= 1 && info.orientation <= 8);
  FUZZ_REQUIRE(info.format != ImageFormat::tga || info.orientation == 1);
}

void requireSameAsDecodedInMemory(const ImageFileRead& read, std::span<const std::uint8_t> file) {
  const TgaDecoded decoded = tgaDecode(file);
  FUZZ_REQUIRE(decoded.status.why == read.info.why);
  FUZZ_REQUIRE(static_cast<bool>(decoded.image) == static_cast<bool>(read.image));
  if (read.image) FUZZ_REQUIRE(decoded.image->buf == read.image->buf);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int orientation = exifOrientation({data, size});
  FUZZ_REQUIRE(orientation >= 1 && orientation <= 8);
  const std::string path = scratch / "in";
  FUZZ_REQUIRE(fuzzsupport::writeFile(path, data, size));
  const ImageFileInfo probe = imageFileProbe(path);
  requireConsistentInfo(probe);
  if (probe.problem == ImageProblem::none && std::int64_t{probe.width} * probe.height > kMostPixels)
    return 0;

  const ImageFileRead read = imageFileRead(path);
  requireConsistentInfo(read.info);
  FUZZ_REQUIRE(read.info.format == probe.format && read.info.orientation == probe.orientation);
  FUZZ_REQUIRE(read.info.width == probe.width && read.info.height == probe.height);
  if (probe.problem != ImageProblem::none) {
    FUZZ_REQUIRE(read.info.problem == probe.problem && read.info.why == probe.why);
  } else {
    FUZZ_REQUIRE(read.info.problem == ImageProblem::none || isBodyProblem(read.info.problem));
  }
  FUZZ_REQUIRE(static_cast<bool>(read.image) == (read.info.problem == ImageProblem::none));
  if (read.image) {
    FUZZ_REQUIRE(read.image->width == probe.width && read.image->height == probe.height);
    FUZZ_REQUIRE(read.image->buf.size() == std::size_t{read.image->width} * read.image->height * 3);
  }
  if (probe.format == ImageFormat::tga) requireSameAsDecodedInMemory(read, {data, size});
  return 0;
}
