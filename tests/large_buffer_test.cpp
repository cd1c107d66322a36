// Page-sized byte buffers: every size keeps what is written to it, large
// blocks start on a 2 MiB boundary, and growing across the large-block size
// keeps the contents; zeroed buffers read 0 everywhere on either side of the
// mapped size and after growing (the sanitizer build checks that each block is
// released the way it was allocated).
#include "large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(LargeBuffer, KeepsWhatIsWrittenAndAlignsLargeBlocks) {
  struct Row {
    std::string name;
    std::size_t bytes;
    bool large;
  };
  const std::vector<Row> rows = {
      {.name = "one byte", .bytes = 1, .large = false},
      {.name = "just below a large block", .bytes = kLargeBlockBytes - 1, .large = false},
      {.name = "exactly a large block", .bytes = kLargeBlockBytes, .large = true},
      {.name = "a 3000 x 3000 page", .bytes = 27000000, .large = true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ByteBuffer buffer;
    buffer.assign(row.bytes, 0xAB);
    ASSERT_EQ(buffer.size(), row.bytes);
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xAB; }));
    if (row.large) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (std::uintptr_t{2} << 20), 0u);
    }
  }
}

TEST(LargeBuffer, GrowingAcrossTheLargeBlockSizeKeepsTheContents) {
  ByteBuffer buffer;
  buffer.assign(1000, 0);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
  buffer.resize(kLargeBlockBytes + 1000);  // reallocates from an ordinary to a large block
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i * 7)) << "byte " << i;
  }
  buffer.resize(10);
  buffer.shrink_to_fit();  // and back to an ordinary block
  for (std::size_t i = 0; i < 10; ++i) {
    ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i * 7)) << "byte " << i;
  }
}

// A map that is made, written sparsely, grown and copied, at sizes on both
// sides of the mapped size: every byte not written reads 0.
TEST(ZeroedBuffer, ReadsZeroWhereverNothingWasWritten) {
  struct Row {
    std::string name;
    std::size_t bytes;
    bool mapped;
  };
  const std::vector<Row> rows = {
      {.name = "one byte", .bytes = 1, .mapped = false},
      {.name = "just below the mapped size", .bytes = kZeroedMapBytes - 1, .mapped = false},
      {.name = "exactly the mapped size", .bytes = kZeroedMapBytes, .mapped = true},
      {.name = "a 3000 x 3000 map", .bytes = 9000000, .mapped = true},
  };
  const auto allZeroExceptEvery4099th = [](const ZeroedByteBuffer& buffer, std::size_t written) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const bool expectSet = i < written && i % 4099 == 0;
      if (buffer[i] != (expectSet ? 0xFF : 0)) return false;
    }
    return true;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZeroedByteBuffer buffer(row.bytes);
    ASSERT_EQ(buffer.size(), row.bytes);
    EXPECT_TRUE(allZeroExceptEvery4099th(buffer, 0));
    for (std::size_t i = 0; i < row.bytes; i += 4099) buffer[i] = 0xFF;
    EXPECT_TRUE(allZeroExceptEvery4099th(buffer, row.bytes));
    if (row.mapped) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (std::uintptr_t{2} << 20), 0u);
    }
    const ZeroedByteBuffer copy = buffer;
    EXPECT_TRUE(allZeroExceptEvery4099th(copy, row.bytes));
    // Growing moves the contents into a new block, whose new part is 0.
    buffer.resize(2 * row.bytes + kZeroedMapBytes);
    EXPECT_TRUE(allZeroExceptEvery4099th(buffer, row.bytes));
  }
  ZeroedByteBuffer grown;
  grown.resize(kZeroedMapBytes + 1);
  EXPECT_TRUE(std::all_of(grown.begin(), grown.end(), [](std::uint8_t b) { return b == 0; }))
      << "resized from empty";
}

}  // namespace
