// The reports of a run as the run makes them: the names checked before any
// work, the review picture and the table written after the result image, the
// quiet summary, and nothing written when the result image failed.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cut_page_support.h"
#include "glyphcut.h"
#include "page_results.h"
#include "reports.h"
#include "result_table.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using glyphcut::RunState;
using testsupport::captureStderr;
using testsupport::captureStdout;
using testsupport::TempDir;

// Drives the report steps on a page cut from a sample image and checks files, messages and the
// state left behind. The names in tablePath and reviewPath are checked first; startPageReports
// then prepares the page, finishPageReports writes the review and prints the summary once the fate
// of the result image is known, and writeRunTable comes last. These steps share one RunState, so
// their order matters.
const fs::path kMixed = fs::path(SOURCE_DIR) / "data" / "pages" / "mixed.tga";

TEST(GlyphcutReports, NamesThatCannotTakeAReportAreRefusedBeforeAnyWork) {
  struct Case {
    // An empty message stands for names that are accepted. The page count matters only to the
    // review: one file can't take the pictures of several pages.
    std::string name, table, review, message;
    std::size_t pages = 1;
  };
  // Created before the cases because a review of several pages is accepted only for a folder that
  // exists.
  TempDir folder("reviews");
  const std::vector<Case> cases = {
      {.name = "nothing asked", .table = "", .review = "", .message = ""},
      {.name = "table and review", .table = "t.json", .review = "r.png", .message = ""},
      {.name = "table on standard output", .table = "-", .review = "", .message = ""},
      {.name = "table of another kind",
       .table = "t.txt",
       .review = "",
       .message = "glyphcut: tabela t.txt: o nome deve terminar em .csv ou .json (ou ser - para a "
                  "saida padrao)\n"},
      {.name = "review of another kind",
       .table = "t.csv",
       .review = "r.jpg",
       .message = "glyphcut: revisao r.jpg: o nome da revisao deve terminar em .png\n"},
      {.name = "reviews of several pages into a folder",
       .table = "",
       .review = folder.path.string(),
       .message = "",
       .pages = 3},
      {.name = "reviews of several pages into one file",
       .table = "",
       .review = "r.png",
       .message = "glyphcut: revisao r.png: com varias paginas, a revisao deve ser uma pasta "
                  "existente\n",
       .pages = 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.tablePath = c.table;
    state.reviewPath = c.review;
    bool usable = false;
    const std::string err =
        captureStderr([&] { usable = glyphcut::reportPathsUsable(state, c.pages); });
    // The message doubles as the expected verdict, so accepted names must also leave standard
    // error empty.
    EXPECT_EQ(usable, c.message.empty());
    EXPECT_EQ(err, c.message);
  }
}

TEST(GlyphcutReports, ReviewTableAndSummaryAfterTheResultImage) {
  TempDir dir("reports");
  RunState state = cutpage::cutPage(kMixed, dir.path);
  // Worked out before startPageReports, which gives up the page image, so the reference comes from
  // the untouched state.
  const glyphcut::PageResults expected = glyphcut::pageResults(state);
  state.tablePath = dir / "table.csv";
  state.reviewPath = dir / "review.png";
  glyphcut::PageReports reports = glyphcut::startPageReports(state);
  EXPECT_FALSE(state.pageImage) << "released for the picture";
  ASSERT_TRUE(state.resultImage);
  bool written = false;
  // The final true says that the result image was written; with false the reports are dropped, as
  // the next test shows.
  const std::string out =
      captureStdout([&] { written = glyphcut::finishPageReports(state, reports, true); });
  EXPECT_TRUE(written);
  EXPECT_EQ(out, captureStdout([&] { glyphcut::printQuietSummary(expected, stdout); }));
  // Has to follow finishPageReports, which is given this page's reports; writeRunTable sees only
  // the state.
  ASSERT_TRUE(glyphcut::writeRunTable(state));
  // The span presents the single page as a list of one without copying it. CSV is expected because
  // the table's name ends in .csv.
  EXPECT_EQ(testsupport::readText(state.tablePath),
            glyphcut::tableText(std::span(&expected, 1), glyphcut::TableFormat::csv));

  // libpng's simplified reader needs a zeroed structure with its version set. Beginning the read
  // takes in the header, which is enough for the size, and png_image_free then drops the read
  // without decoding pixels.
  png_image picture;
  std::memset(&picture, 0, sizeof picture);
  picture.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&picture, state.reviewPath.c_str()));
  EXPECT_EQ(picture.width, static_cast<png_uint_32>(state.pageWidth));
  EXPECT_EQ(picture.height, static_cast<png_uint_32>(state.pageHeight));
  png_image_free(&picture);
}

TEST(GlyphcutReports, NothingWrittenWhenTheResultImageFailed) {
  TempDir dir("reports");
  RunState state = cutpage::cutPage(kMixed, dir.path);
  state.tablePath = dir / "table.json";
  state.reviewPath = dir / "review.png";
  glyphcut::PageReports reports = glyphcut::startPageReports(state);
  // Starts as true so that the false expected below can only come from the call.
  bool written = true;
  const std::string out =
      captureStdout([&] { written = glyphcut::finishPageReports(state, reports, false); });
  EXPECT_FALSE(written);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(state.reviewPath));
  // The page must not enter the run's results either, or a table written later would list a page
  // whose result image failed.
  EXPECT_TRUE(state.results.empty());
}

TEST(GlyphcutReports, ReviewThatCannotBeWrittenIsReported) {
  TempDir dir("reports");
  RunState state = cutpage::cutPage(kMixed, dir.path);
  state.quiet = false;
  // The folder in this path is never created, so opening the file fails with the system's "No such
  // file or directory", which the message has to pass on.
  state.reviewPath = dir / "no folder/review.png";
  glyphcut::PageReports reports = glyphcut::startPageReports(state);
  bool written = true;
  const std::string err =
      captureStderr([&] { written = glyphcut::finishPageReports(state, reports, true); });
  EXPECT_FALSE(written);
  EXPECT_EQ(err, "glyphcut: a revisao " + state.reviewPath +
                     " nao pode ser gravada (No such file or directory)\n");
}

TEST(GlyphcutReports, NoneAskedForNoneMade) {
  TempDir dir("reports");
  RunState state = cutpage::cutPage(kMixed, dir.path);
  // With quiet off and both paths empty, no report has a reason to exist. The page image then
  // stays in place, unlike in the review test, and both later steps still succeed without output.
  state.quiet = false;
  glyphcut::PageReports reports = glyphcut::startPageReports(state);
  EXPECT_FALSE(reports.results);
  EXPECT_TRUE(state.pageImage) << "the run's images stay as they are";
  const std::string out = captureStdout([&] {
    EXPECT_TRUE(glyphcut::finishPageReports(state, reports, true));
    EXPECT_TRUE(glyphcut::writeRunTable(state));
  });
  EXPECT_EQ(out, "");
}

}  // namespace
