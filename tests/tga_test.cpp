// TGA files: bytes on disk, reading back, header fields, the failed checks of
// tgaRead and the two decoding paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "badinput_support.h"
#include "image.h"
#include "image_fixtures.h"
#include "test_support.h"

using badinput::tgaHeader;
using testsupport::FileSizeLimit;
using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;

namespace {

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 4 x 3 pixels, every channel byte distinct: pixel (x, y) = (x + 4y) * 3 + c + 1.
ImagePtr distinctImage() {
  ImagePtr image = imageNew(4, 3);
  // The 36 bytes run from 1 to 36 without wrapping, so a swapped channel, pixel or row shows up as
  // a wrong number: pixel (1, 2) starts at byte 27 and holds 28, 29, 30.
  for (std::size_t i = 0; i < image->buf.size(); ++i)
    image->buf[i] = static_cast<std::uint8_t>(i + 1);
  return image;
}

TEST(TgaWrite, TwentyByTwentyFileHasTheExactHeader) {
  TempDir dir("tga");
  ImagePtr image = imageNew(20, 20);
  EXPECT_EQ(tgaWrite(dir / "s.tga", *image), 1);
  const auto bytes = readBytes(dir / "s.tga");
  ASSERT_EQ(bytes.size(), 1218u);
  // Byte 2 is the image type, 2 for uncompressed true colour; width and height stand at bytes 12
  // and 14, low byte first, and byte 16 is the depth of 24 bits.
  const std::vector<std::uint8_t> expected = {0, 0, 2, 0,  0, 0,  0, 0,  0,
                                              0, 0, 0, 20, 0, 20, 0, 24, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 18), expected);
}

TEST(TgaWrite, StoresRowsInOrderAndPixelsBlueGreenRed) {
  TempDir dir("tga");
  ImagePtr image = distinctImage();
  image->buf[0] = 255;  // pixel (0, 0) pure red
  image->buf[1] = 0;
  image->buf[2] = 0;
  // Taken before the write, the copy serves twice: it shows that the image is unchanged
  // afterwards, and it gives the expected file bytes without relying on that.
  const ByteBuffer before = image->buf;
  tgaWrite(dir / "d.tga", *image);
  EXPECT_EQ(image->buf, before) << "the caller's image must be as it was";
  const auto bytes = readBytes(dir / "d.tga");
  ASSERT_EQ(bytes.size(), 18u + 36u);
  EXPECT_EQ(bytes[12], 4);
  EXPECT_EQ(bytes[14], 3);
  EXPECT_EQ(bytes[18], 0);
  EXPECT_EQ(bytes[19], 0);
  EXPECT_EQ(bytes[20], 255);
  for (std::size_t p = 1; p < 12; ++p) {
    EXPECT_EQ(bytes[18 + p * 3 + 0], before[p * 3 + 2]) << "pixel " << p << " blue first";
    EXPECT_EQ(bytes[18 + p * 3 + 1], before[p * 3 + 1]) << "pixel " << p;
    EXPECT_EQ(bytes[18 + p * 3 + 2], before[p * 3 + 0]) << "pixel " << p << " red last";
  }
}

TEST(TgaWrite, ReplacesAnExistingFile) {
  TempDir dir("tga");
  // The old file is longer than the new one of 18 + 2 * 2 * 3 = 30 bytes, so leftover old content
  // would show in the size.
  writeBytes(dir / "r.tga", std::vector<std::uint8_t>(5000, 7));
  ImagePtr image = imageNew(2, 2);
  tgaWrite(dir / "r.tga", *image);
  EXPECT_EQ(readBytes(dir / "r.tga").size(), 30u);
}

TEST(TgaRead, ReadsBackWhatWasWritten) {
  TempDir dir("tga");
  ImagePtr image = distinctImage();
  tgaWrite(dir / "w.tga", *image);
  ImagePtr back = tgaRead(dir / "w.tga");
  EXPECT_EQ(back->width, 4);
  EXPECT_EQ(back->height, 3);
  // This comparison alone would also pass if writer and reader both left out the exchange; the
  // test of the stored bytes above rules that out.
  EXPECT_EQ(back->buf, image->buf);
}

// The ID field is skipped, a colour map that the type does not use is
// skipped, and the origin bits put the rows and columns in place; none of
// them is reported.
TEST(TgaRead, HeaderFieldsThatMoveOrOrderThePixels) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> file;
    ByteBuffer image;  // red, green, blue, bottom row first
  };
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
  // Each stored triple turned from blue, green, red into red, green, blue: 1, 2, 3 becomes 3, 2,
  // 1. The rows below only rearrange these four pixels.
  const ByteBuffer stored = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
  // Byte 17 is the descriptor. Bit 0x20 puts the first stored row at the top, so the image, kept
  // bottom row first, starts with 9, 8, 7; bit 0x10 reverses the pixels of each row; both together
  // reverse the whole order of pixels.
  const auto withDescriptor = [&](std::uint8_t descriptor) {
    std::vector<std::uint8_t> file = concat(tgaHeader({2, 2}), pixels);
    file[17] = descriptor;
    return file;
  };
  // Two entries of 3 bytes put 6 bytes of map between header and pixels. The row fills them with
  // 77, a value in no expected image, so a reader that does not skip them is caught.
  std::vector<std::uint8_t> unusedMap =
      tgaHeader({.width = 2, .height = 2, .imageType = 2, .colorMapType = 1});
  unusedMap[5] = 2;  // two entries of 24 bits
  unusedMap[7] = 24;
  const std::vector<Row> rows = {
      {.name = "plain", .file = concat(tgaHeader({2, 2}), pixels), .image = stored},
      {.name = "top-left origin: the first stored row is the top one",
       .file = withDescriptor(0x20),
       .image = {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
      {.name = "bottom-right origin: each row stored right to left",
       .file = withDescriptor(0x10),
       .image = {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}},
      {.name = "top-right origin",
       .file = withDescriptor(0x30),
       .image = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {.name = "ID field",
       .file = concat(tgaHeader({.width = 2, .height = 2, .imageType = 2, .idLength = 3}),
                      concat({90, 91, 92}, pixels)),
       .image = stored},
      {.name = "colour-map type set, no entries",
       .file =
           concat(tgaHeader({.width = 2, .height = 2, .imageType = 2, .colorMapType = 1}), pixels),
       .image = stored},
      {.name = "an unused colour map",
       .file = concat(unusedMap, concat(std::vector<std::uint8_t>(6, 77), pixels)),
       .image = stored},
  };
  TempDir dir("tga");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / "v.tga";
    writeBytes(path, row.file);
    ImagePtr image;
    const std::string out = testsupport::captureStdout([&] { image = tgaRead(path); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(image->buf, row.image);
  }
}

TEST(TgaRead, AnEmptyImageIsValid) {
  TempDir dir("tga");
  writeBytes(dir / "e.tga", tgaHeader({0, 7}));
  ImagePtr image = tgaRead(dir / "e.tga");
  EXPECT_EQ(image->width, 0);
  EXPECT_EQ(image->height, 7);
  EXPECT_TRUE(image->buf.empty());
}

// Each bad file ends the program with the failed-check report of its
// problem and prints nothing else; standard output is folded into standard
// error here so the whole transcript is matched.
TEST(TgaReadDeathTest, BadFilesEndInAFailedCheck) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> file{};
    const char* transcript;  // regular expression
  };
  std::vector<std::uint8_t> noDepth = tgaHeader({2, 2});
  // Cuts off bytes 16 and 17, the depth and the descriptor. The report expected is the one for
  // missing pixel bytes, not the one for a wrong bit count.
  noDepth.resize(16);
  // The caret ties each pattern to the start of the transcript, so output before the report fails
  // the row. In the run-length row 0x82 means 0x82 - 0x80 + 1 = 3 pixels, one more than the 2 x 1
  // image holds; in the huge claim 82 bytes follow a header that announces about 12.9 billion.
  const std::vector<Row> rows = {
      {.name = "empty file",
       .transcript =
           "^Assertion failed: pixelBytesRead == pixelBytes, file src/image, line [0-9]+"},
      {.name = "Huffman-coded (type 32)",
       .file = concat(tgaHeader({.width = 2, .height = 2, .imageType = 32}),
                      std::vector<std::uint8_t>(12)),
       .transcript = "^Assertion failed: imageType == 2, file src/image, line [0-9]+"},
      {.name = "colour-map type 2",
       .file = concat(tgaHeader({.width = 2, .height = 2, .imageType = 2, .colorMapType = 2}),
                      std::vector<std::uint8_t>(12)),
       .transcript = "^Assertion failed: imageType == 2"},
      {.name = "colour-mapped with a map of 0-bit entries",
       .file = concat(
           tgaHeader({.width = 2, .height = 2, .imageType = 1, .bitCount = 8, .colorMapType = 1}),
           std::vector<std::uint8_t>(4)),
       .transcript = "^Assertion failed: bitCount == 24, file src/image"},
      {.name = "8-bit true colour",
       .file = concat(tgaHeader({.width = 2, .height = 2, .imageType = 2, .bitCount = 8}),
                      std::vector<std::uint8_t>(4)),
       .transcript = "^Assertion failed: bitCount == 24, file src/image, line [0-9]+"},
      {.name = "ends before the pixel depth",
       .file = noDepth,
       .transcript = "^Assertion failed: pixelBytesRead == pixelBytes"},
      {.name = "pixel data one byte short",
       .file = concat(tgaHeader({2, 2}), std::vector<std::uint8_t>(11)),
       .transcript =
           "^Assertion failed: pixelBytesRead == pixelBytes, file src/image, line [0-9]+"},
      {.name = "header only",
       .file = tgaHeader({3, 3}),
       .transcript = "^Assertion failed: pixelBytesRead == pixelBytes"},
      {.name = "100 bytes claiming 65535 x 65535",
       .file = concat(tgaHeader({65535, 65535}), std::vector<std::uint8_t>(82)),
       .transcript = "^Assertion failed: pixelBytesRead == "
                     "pixelBytes"},
      {.name = "run-length packet past the image",
       .file = concat(tgaHeader({.width = 2, .height = 1, .imageType = 10}), {0x82, 1, 2, 3}),
       .transcript = "^Assertion failed: pixelDataValid, file src/image, line [0-9]+"},
      {.name = "colour index off the map",
       .file =  // 1 x 1, a map of two 24-bit entries, the pixel's index 5
       {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 1, 2, 3, 4, 5, 6, 5},
       .transcript = "^Assertion failed: pixelDataValid"},
  };
  TempDir dir("tga");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / "bad.tga";
    writeBytes(path, row.file);
    // The statement runs in a child process, so folding standard output into standard error leaves
    // this program's output alone. The flush comes first so that text buffered earlier stays out
    // of the transcript. In the threadsafe style the child repeats the test from its start,
    // writing the files into a folder of its own.
    EXPECT_DEATH(
        {
          std::fflush(stdout);
          ::dup2(2, 1);
          tgaRead(path);
        },
        row.transcript);
  }
}

// A stream that cannot tell its size is read into memory first: a whole file
// comes through, and a huge claim is refused from what the stream delivered,
// not by first allocating what the header announces.
TEST(TgaReadDeathTest, ThroughAPipe) {
  TempDir dir("tga");
  const std::string fifo = dir / "p.tga";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO blocks until its other end is opened too, so the writer needs a thread of its
  // own while tgaRead runs here. The thread holds copies of path and bytes, as it outlasts the
  // caller's temporaries; closing the stream gives the reader its end of file.
  const auto feed = [&](const std::vector<std::uint8_t>& bytes) {
    return std::thread([fifo, bytes] {
      std::FILE* out = std::fopen(fifo.c_str(), "wb");
      if (!out) return;
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    });
  };
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::thread feeder = feed(concat(tgaHeader({2, 2}), pixels));
  ImagePtr image = tgaRead(fifo);
  // Joining has to wait until after tgaRead: the writer cannot finish before there is a reader.
  feeder.join();
  EXPECT_EQ(image->buf, (ByteBuffer{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

  // Pixel data longer than one piece of the streamed read, and not a whole
  // number of pieces, is exchanged the same across every piece boundary.
  ImagePtr large = imageNew(1100, 1000);
  // These are 3,300,000 bytes of pixels. With i * 37 alone the values would repeat every 256
  // bytes; the second term makes bytes 256 apart differ by 96 modulo 256, so data taken from there
  // is noticed.
  for (std::size_t i = 0; i < large->buf.size(); ++i)
    large->buf[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3) * 11 + 5);
  ASSERT_EQ(tgaWrite(dir / "large.tga", *large), 1);
  std::thread largeFeeder = feed(readBytes(dir / "large.tga"));
  ImagePtr largeBack = tgaRead(fifo);
  largeFeeder.join();
  EXPECT_EQ(largeBack->width, 1100);
  EXPECT_EQ(largeBack->height, 1000);
  EXPECT_TRUE(largeBack->buf == large->buf) << "pixels read through the pipe differ";

  // The feeder starts inside the statement because the child has a FIFO of its own, made when it
  // repeats the test. It is detached since tgaRead is expected to end the process, which leaves no
  // point at which to join.
  EXPECT_DEATH(
      {
        std::thread huge = feed(concat(tgaHeader({65535, 65535}), std::vector<std::uint8_t>(82)));
        huge.detach();
        std::fflush(stdout);
        ::dup2(2, 1);
        tgaRead(fifo);
      },
      "^Assertion failed: pixelBytesRead == "
      "pixelBytes");
}

TEST(TgaDeathTest, FilesThatCannotBeOpened) {
  TempDir dir("tga");
  EXPECT_DEATH(tgaRead(dir / "missing.tga"),
               "^Assertion failed: filePtr, file src/image, line [0-9]+");
  // Linux lets fopen open a folder for reading and fails at the first read, yet the report must be
  // the one for a file that cannot be opened.
  EXPECT_DEATH(tgaRead(dir.path.string()), "^Assertion failed: filePtr, file src/image");
  ImagePtr image = imageNew(1, 1);
  EXPECT_DEATH(tgaWrite(dir / "no-such-folder/x.tga", *image),
               "^Assertion failed: filePtr, file src/image, line [0-9]+");
}

// The writer never ends the program; the file is there exactly when it says
// written, and a failed write leaves no file of its own behind.
TEST(TgaWriteFile, ReportsHowTheWriteEnded) {
  enum class Fault { none, folderMissing, folderInTheWay, fullDevice };
  struct Row {
    const char* name;
    Fault fault;
    WriteOutcome outcome;
  };
  const std::vector<Row> rows = {
      {.name = "written", .fault = Fault::none, .outcome = WriteOutcome::written},
      {.name = "folder missing", .fault = Fault::folderMissing, .outcome = WriteOutcome::notCreated},
      {.name = "a folder at the file's name",
       .fault = Fault::folderInTheWay,
       .outcome = WriteOutcome::notCreated},
      {.name = "full device", .fault = Fault::fullDevice, .outcome = WriteOutcome::incomplete},
  };
  ImagePtr image = imageNew(30, 20);
  image->buf[0] = 200;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("tga");
    std::string path = dir / "w.tga";
    if (row.fault == Fault::folderMissing) path = dir / "no-such-folder/x.tga";
    if (row.fault == Fault::folderInTheWay) std::filesystem::create_directory(path);
    WriteResult result;
    {
      // The file needs 18 + 30 * 20 * 3 = 1818 bytes, so a limit of 1000 stops it partway. With
      // false, SIGXFSZ is ignored and the write returns an error. The limit holds for every file
      // the process writes, so the scope ends it right after the call.
      const FileSizeLimit limit(row.fault == Fault::fullDevice ? 1000 : RLIM_INFINITY, false);
      result = tgaWriteFile(path, *image);
    }
    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(result.error != 0, row.outcome != WriteOutcome::written);
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
      entries.insert(entry.path().filename().string());
    // For the row with a folder in the way, w.tga is that folder. It is empty, so a cleanup that
    // removed whatever has the name would delete it, and the listing would show that.
    const bool kept = row.fault == Fault::none || row.fault == Fault::folderInTheWay;
    EXPECT_EQ(entries, kept ? std::set<std::string>{"w.tga"} : std::set<std::string>{});
  }
}

TEST(TgaDecode, ReportsTheFirstProblemWithoutEndingTheProgram) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> file{};
    TgaProblem problem;
  };
  // The two valid rows stay first, since the checks after the loop address them by index. The
  // packet 0x81 repeats one pixel twice, which fills the 1 x 2 image and overruns the 1 x 1 image.
  const std::vector<Row> rows = {
      {.name = "valid",
       .file = concat(tgaHeader({1, 2}), {1, 2, 3, 4, 5, 6}),
       .problem = TgaProblem::none},
      {.name = "run-length",
       .file = concat(tgaHeader({.width = 1, .height = 2, .imageType = 10}), {0x81, 1, 2, 3}),
       .problem = TgaProblem::none},
      {.name = "empty", .problem = TgaProblem::truncated},
      {.name = "type 32",
       .file = concat(tgaHeader({.width = 1, .height = 1, .imageType = 32}), {1, 2, 3}),
       .problem = TgaProblem::imageType},
      {.name = "8 bits",
       .file = concat(tgaHeader({.width = 1, .height = 1, .imageType = 2, .bitCount = 8}), {1}),
       .problem = TgaProblem::bitCount},
      {.name = "short",
       .file = concat(tgaHeader({1, 2}), {1, 2, 3, 4, 5}),
       .problem = TgaProblem::truncated},
      {.name = "huge claim",
       .file = concat(tgaHeader({65535, 65535}), {1, 2, 3}),
       .problem = TgaProblem::truncated},
      {.name = "run past the image",
       .file = concat(tgaHeader({.width = 1, .height = 1, .imageType = 10}), {0x81, 1, 2, 3}),
       .problem = TgaProblem::corrupt},
  };
  for (const Row& row : rows) {
    const TgaDecoded decoded = tgaDecode(row.file);
    EXPECT_EQ(decoded.status.problem, row.problem) << row.name;
    // Problem, cause and image must agree: a cause is given exactly when there is a problem, and
    // an image exactly when there is none.
    EXPECT_EQ(decoded.status.why.cause == ImageCause::none, row.problem == TgaProblem::none)
        << row.name;
    EXPECT_EQ(static_cast<bool>(decoded.image), row.problem == TgaProblem::none) << row.name;
  }
  const TgaDecoded valid = tgaDecode(rows[0].file);
  EXPECT_EQ(valid.image->buf, (ByteBuffer{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(tgaDecode(rows[1].file).image->buf, (ByteBuffer{3, 2, 1, 3, 2, 1}));
  // Past the end, single header bytes read as 255.
  const TgaHeader empty = tgaParseHeader({});
  EXPECT_EQ(empty.idLength, 255);
  EXPECT_EQ(empty.colorMapType, 255);
  // An empty file thus shows image type 255, yet the row for it above expects truncated and not
  // imageType: missing bytes count before a wrong type.
  EXPECT_EQ(empty.imageType, 255);
  EXPECT_EQ(empty.bitCount, 255);
  EXPECT_EQ(empty.descriptor, 255);
  EXPECT_EQ(empty.imageWidth, 0);
}

// The file reader streams the 24-bit bottom-left variant and decodes every
// other one in memory; both give what decoding the same bytes in memory gives.
TEST(TgaDecode, FileReaderAgreesWithTheDecoderOnEveryPath) {
  using fixtures::tgaEncoding;
  struct Row {
    fixtures::Picture picture;
    fixtures::TgaEncoding encoding;
  };
  const fixtures::Picture color = fixtures::colorPicture();
  const fixtures::Picture alpha = fixtures::withAlpha(color, true, false);
  // The first row takes the streamed path; the second asks for the same type and depth with bit
  // 0x20, a top origin, which sends it to the decoder in memory.
  const std::vector<Row> rows = {
      {color, tgaEncoding(2, 24)},
      {color, tgaEncoding(2, 24, 0x20)},
      {alpha, tgaEncoding(10, 32, 0x08)},
      {alpha, tgaEncoding(1, 16, 0x18, 32, 9)},
      {fixtures::withAlpha(color, false, false), tgaEncoding(2, 16, 0x01)},
  };
  TempDir dir("tga");
  for (const Row& row : rows) {
    const fixtures::TgaEncoding& e = row.encoding;
    SCOPED_TRACE("type " + std::to_string(e.imageType) + ", " + std::to_string(e.depth) +
                 " bits, descriptor " + std::to_string(e.descriptor));
    const std::vector<std::uint8_t> file = fixtures::encodeTga(row.picture, e);
    writeBytes(dir / "f.tga", file);
    const TgaFileRead read = tgaReadFile(dir / "f.tga");
    const TgaDecoded decoded = tgaDecode(file);
    ASSERT_TRUE(read.decoded.image && decoded.image);
    EXPECT_TRUE(read.decoded.image->buf == decoded.image->buf);
    // The two paths could agree on a wrong result, so the decoder is also held against the image
    // expected from the picture.
    EXPECT_TRUE(decoded.image->buf == fixtures::expectedImage(row.picture)->buf);
  }
}

TEST(U16Fields, LittleEndianOnBothSides) {
  TempDir dir("tga");
  const std::string path = dir / "u16";
  // The first value is 44 + 1 * 256 = 300; the 9 is left over so that the second read finds half a
  // field, returns 0 and must not store it.
  writeBytes(path, {44, 1, 9});
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(file);
  std::uint16_t value = 7;
  EXPECT_EQ(readU16(value, file), 1);
  EXPECT_EQ(value, 300);
  EXPECT_EQ(readU16(value, file), 0) << "only one byte left";
  EXPECT_EQ(value, 300) << "destination unchanged";
  std::fclose(file);

  file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  EXPECT_EQ(writeU16(300, file), 1);
  EXPECT_EQ(writeU16(0xABCD, file), 1);
  std::fclose(file);
  EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{44, 1, 0xCD, 0xAB}));
  file = std::fopen("/dev/full", "wb");
  ASSERT_TRUE(file);
  // Every write to /dev/full fails for lack of space. Without a buffer the failure reaches
  // writeU16 itself; with one it would show no earlier than fclose.
  std::setvbuf(file, nullptr, _IONBF, 0);
  EXPECT_EQ(writeU16(1, file), 0) << "a write that fails";
  std::fclose(file);
}

}  // namespace
