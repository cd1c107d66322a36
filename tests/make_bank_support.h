// The bank tool, tools/make_bank.sh, run with the built glyphcut as a user runs
// it, and image bank folders compared file by file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace banktool {

namespace fs = std::filesystem;

inline const fs::path kMakeBank = fs::path(SOURCE_DIR) / "tools" / "make_bank.sh";

// Runs the bank tool in `workDir` with `options` (e.g. {"-n", "2"}), the built
// glyphcut, the bank folder and the pages.
inline testsupport::RunResult runMakeBank(const std::vector<std::string>& options,
                                          const fs::path& bank, const std::vector<fs::path>& pages,
                                          const fs::path& workDir) {
  std::vector<std::string> args = options;
  args.push_back(GLYPHCUT_EXE);
  args.push_back(bank.string());
  for (const auto& page : pages) args.push_back(page.string());
  return testsupport::runProgram(kMakeBank.string(), args, "", workDir);
}

// The pages folder/<prefix>d<suffix> of the digits d = 0..9.
inline std::vector<fs::path> digitPages(const fs::path& folder, const std::string& prefix,
                                        const std::string& suffix) {
  std::vector<fs::path> pages;
  for (int d = 0; d <= 9; ++d) pages.push_back(folder / (prefix + std::to_string(d) + suffix));
  return pages;
}

inline std::set<std::string> fileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// `actual` holds exactly the files of `expected`, byte for byte.
inline void expectSameFiles(const fs::path& actual, const fs::path& expected) {
  const std::set<std::string> names = fileNames(expected);
  ASSERT_EQ(fileNames(actual), names);
  int differing = 0;
  for (const auto& name : names) {
    if (testsupport::readBytes(actual / name) != testsupport::readBytes(expected / name)) {
      if (++differing <= 10) ADD_FAILURE() << name << " differs from " << (expected / name);
    }
  }
  EXPECT_EQ(differing, 0) << "of " << names.size() << " files";
}

}  // namespace banktool
