// Page-sized byte buffers: every size keeps what is written to it, large
// blocks start on a 2 MiB boundary, and growing across the large-block size
// keeps the contents (the sanitizer build checks that each block is released
// the way it was allocated).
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
      {"one byte", 1, false},
      {"just below a large block", kLargeBlockBytes - 1, false},
      {"exactly a large block", kLargeBlockBytes, true},
      {"a 3000 x 3000 page", 27000000, true},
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

}  // namespace
