// A bundled page cut in the test's own process as the program cuts it, for
// the tests of what a run reports about its symbols.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "glyphcut.h"
#include "image_file.h"
#include "test_support.h"

namespace cutpage {

// The page cut as the program cuts it (the page read twice, binarised,
// separated), its samples in `folder`, nothing printed.
inline glyphcut::RunState cutPage(const std::filesystem::path& page,
                                  const std::filesystem::path& folder, NetPtr network = nullptr) {
  glyphcut::RunState state;
  glyphcut::setPaths(state, page.string());
  state.sampleDir = (folder / "").string();
  state.quiet = true;
  state.network = std::move(network);
  state.pageImage = imageFileRead(page.string()).image;
  state.resultImage = imageFileRead(page.string()).image;
  EXPECT_TRUE(state.pageImage && state.resultImage);
  if (!state.pageImage || !state.resultImage) return state;
  state.pageWidth = state.pageImage->width;
  state.pageHeight = state.pageImage->height;
  EXPECT_TRUE(glyphcut::allocateInkMap(state));
  const std::string out = testsupport::captureStdout([&] {
    glyphcut::binarizePage(state);
    EXPECT_TRUE(glyphcut::separateSymbols(state));
  });
  EXPECT_EQ(out, "") << "a quiet run prints neither marks nor recognition lines";
  return state;
}

}  // namespace cutpage
