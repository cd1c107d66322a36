// The memory budget settings: byte counts with their multiples, the default,
// and the sizes that messages show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory_budget.h"

namespace {

// The largest accepted count is 2^62, and the rows pin that limit with and without a multiple:
// 4294967296G is 2^32 * 2^30 = 2^62 and passes, while one more unit in either spelling gives no
// value. Zero is refused too, and so is any text that is not wholly digits plus one known letter.
TEST(MemoryBudget, ByteCounts) {
  struct Row {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  const std::vector<Row> rows = {
      {.text = "1", .bytes = 1},
      {.text = "4096", .bytes = 4096},
      {.text = "2K", .bytes = 2048},
      {.text = "3m", .bytes = 3ull << 20},
      {.text = "4G", .bytes = 4ull << 30},
      {.text = "4294967296", .bytes = 4ull << 30},
      {.text = "4611686018427387904", .bytes = 1ull << 62},
      {.text = "4611686018427387905", .bytes = std::nullopt},
      {.text = "4294967296G", .bytes = 1ull << 62},
      {.text = "4294967297G", .bytes = std::nullopt},
      {.text = "0", .bytes = std::nullopt},
      {.text = "0G", .bytes = std::nullopt},
      {.text = "", .bytes = std::nullopt},
      {.text = "G", .bytes = std::nullopt},
      {.text = "1.5G", .bytes = std::nullopt},
      {.text = "-1", .bytes = std::nullopt},
      {.text = " 4G", .bytes = std::nullopt},
      {.text = "4GB", .bytes = std::nullopt},
      {.text = "4T", .bytes = std::nullopt},
      {.text = "99999999999999999999", .bytes = std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parseByteCount(row.text), row.bytes) << row.text;
}

TEST(MemoryBudget, DefaultIsFourGibibytesOrWhatIsAvailable) {
  const std::uint64_t budget = defaultMemoryBudget();
  EXPECT_LE(budget, 4ull << 30);
  const std::optional<std::uint64_t> available = availableMemoryBytes();
  // Has to stop the test on failure, because the optional is dereferenced below.
  ASSERT_TRUE(available.has_value()) << "Linux tells MemAvailable";
  EXPECT_EQ(budget, std::min<std::uint64_t>(4ull << 30, *available));
}

// The unit is chosen before rounding: 1048575 is one byte short of a MiB, so it stays in KiB, and
// 1023.999 rounds to 1024.0. The last row rounds as well: 6300000000 / 2^30 is about 5.87, shown
// as 5.9.
TEST(MemoryBudget, SizesForMessages) {
  EXPECT_EQ(byteCountText(0), "0 bytes");
  EXPECT_EQ(byteCountText(1023), "1023 bytes");
  EXPECT_EQ(byteCountText(1024), "1.0 KiB");
  EXPECT_EQ(byteCountText(196608), "192.0 KiB");
  EXPECT_EQ(byteCountText(1048575), "1024.0 KiB");
  EXPECT_EQ(byteCountText(4ull << 30), "4.0 GiB");
  EXPECT_EQ(byteCountText(6300000000ull), "5.9 GiB");
}

}  // namespace
