// The table of the symbols: the format a name asks for, CSV as RFC 4180
// writes it (quoting included), JSON that a JSON parser reads back, several
// pages in one table, and the file written whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "glyphcut.h"
#include "result_table.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using glyphcut::PageResults;
using glyphcut::ResultSymbol;
using glyphcut::SymbolReading;
using glyphcut::TableFormat;
using testsupport::TempDir;

// Turns hand-made page results into CSV and JSON text and compares them with exact rows or with
// what a JSON parser reads back. The format is chosen from the table's name, the text is built
// from a span of pages, and writeTable sends that text to a file or to standard output. Most tests
// start from the same three symbols, which cover a full reading, one without a runner-up and one
// without any reading. CSV lines end in CRLF, the header included.
const std::string kHeader =
    "page,n,line,position,x,y,width,height,digit,confidence,second,second_confidence,doubtful,"
    "sample\r\n";

// A page of three symbols: one read surely, one doubtfully with no
// runner-up (a one-output network), one without a reading.
PageResults threeSymbols(const std::string& pagePath, const std::string& sampleDir) {
  // The sample directory is joined to the file name as it is, so callers pass it with its trailing
  // slash.
  PageResults page;
  page.page = pagePath;
  page.width = 300;
  page.height = 120;
  // The symbols stand in reading order, by line and position, and not by number: symbol 2 comes
  // before symbol 1. A table that sorted by number would fail the row checks.
  page.symbols = {
      {.number = 2,
       .line = 1,
       .position = 1,
       .x = 10,
       .y = 5,
       .width = 30,
       .height = 41,
       .reading =
           SymbolReading{.digit = 9, .output = 0.98766f, .second = 4, .secondOutput = 0.00004f},
       .doubtful = false,
       .sample = sampleDir + "x_2.tga"},
      {.number = 1,
       .line = 1,
       .position = 2,
       .x = 60,
       .y = 7,
       .width = 28,
       .height = 40,
       .reading = SymbolReading{.digit = 0, .output = 0.25f, .second = -1, .secondOutput = 0.0f},
       .doubtful = true,
       .sample = sampleDir + "x_1.tga"},
      {.number = 3,
       .line = 2,
       .position = 1,
       .x = 11,
       .y = 70,
       .width = 25,
       .height = 38,
       .reading = std::nullopt,
       .doubtful = true,
       .sample = sampleDir + "x_3.tga"},
  };
  // One string per line, kept in step with the symbols above: 9 and 0 make "90", and the unread
  // symbol becomes "?". The doubtful count likewise matches the two symbols flagged as doubtful.
  page.lines = {"90", "?"};
  page.doubtfulCount = 2;
  return page;
}

TEST(GlyphcutResultTable, FormatFromTheName) {
  struct Case {
    std::string name;
    std::optional<TableFormat> format;
  };
  // Only the ending after the last dot counts, in either case: "a.b/Out.Json" is JSON, while
  // "out.csv.bak" and "outcsv" have no format. A lone "-" means standard output and gets CSV, but
  // "--" is an ordinary name without an ending.
  const std::vector<Case> cases = {
      {.name = "-", .format = TableFormat::csv},
      {.name = "out.csv", .format = TableFormat::csv},
      {.name = "dir/OUT.CSV", .format = TableFormat::csv},
      {.name = "out.json", .format = TableFormat::json},
      {.name = "a.b/Out.Json", .format = TableFormat::json},
      {.name = ".csv", .format = TableFormat::csv},
      {.name = "out.txt", .format = std::nullopt},
      {.name = "out.csv.bak", .format = std::nullopt},
      {.name = "outcsv", .format = std::nullopt},
      {.name = "--", .format = std::nullopt},
      {.name = "json", .format = std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphcut::tableFormatOf(c.name), c.format) << c.name;
}

TEST(GlyphcutResultTable, CsvRowsWithEmptyFieldsWhereNothingWasRead) {
  const PageResults page = threeSymbols("p.tga", "Teste/");
  const std::string text = glyphcut::tableText(std::span(&page, 1), TableFormat::csv);
  // Confidences are rounded to four decimals: 0.98766 becomes 0.9877 and 0.00004 becomes 0.0000. A
  // missing value leaves its field empty but keeps the comma, so each row has 14 fields. The
  // second row lacks the two runner-up fields, the third all four fields of the reading.
  EXPECT_EQ(text, kHeader +
                      "p.tga,2,1,1,10,5,30,41,9,0.9877,4,0.0000,false,Teste/x_2.tga\r\n"
                      "p.tga,1,1,2,60,7,28,40,0,0.2500,,,true,Teste/x_1.tga\r\n"
                      "p.tga,3,2,1,11,70,25,38,,,,,true,Teste/x_3.tga\r\n");
}

// Paths with the characters that RFC 4180 quotes: the field in quotes, each
// quote doubled; other fields as they are.
TEST(GlyphcutResultTable, CsvQuotesPathsWithCommasQuotesAndLineBreaks) {
  struct Case {
    std::string name, path, field;
  };
  const std::vector<Case> cases = {
      {.name = "comma", .path = "a,b.tga", .field = "\"a,b.tga\""},
      {.name = "quote", .path = "say \"9\".tga", .field = "\"say \"\"9\"\".tga\""},
      {.name = "quote first", .path = "\"q.tga", .field = "\"\"\"q.tga\""},
      {.name = "line feed", .path = "a\nb.tga", .field = "\"a\nb.tga\""},
      {.name = "carriage return", .path = "a\rb.tga", .field = "\"a\rb.tga\""},
      {.name = "space and semicolon stay bare", .path = "my scan;1.tga", .field = "my scan;1.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path goes into the sample directory, so both the first and the last field of the
    // row need the quoting.
    PageResults page = threeSymbols(c.path, c.path + "/");
    page.symbols.resize(1);
    const std::string text = glyphcut::tableText(std::span(&page, 1), TableFormat::csv);
    // Builds the expected sample field from the page field. When that is quoted, the file name has
    // to go inside the closing quote: "a,b.tga" becomes "a,b.tga/x_2.tga", still in one pair of
    // quotes.
    const std::string sample = c.field.front() == '"'
                                   ? c.field.substr(0, c.field.size() - 1) + "/x_2.tga\""
                                   : c.field + "/x_2.tga";
    EXPECT_EQ(text,
              kHeader + c.field + ",2,1,1,10,5,30,41,9,0.9877,4,0.0000,false," + sample + "\r\n");
  }
}

TEST(GlyphcutResultTable, JsonIsReadBackByAJsonParser) {
  const PageResults page = threeSymbols("scans/p.tga", "scans/Teste/");
  const std::string text = glyphcut::tableText(std::span(&page, 1), TableFormat::json);
  const nlohmann::json json = nlohmann::json::parse(text);
  ASSERT_TRUE(json.is_array());
  // The sizes are asserted before indexing, since the checks that follow would otherwise reach for
  // elements that aren't there.
  ASSERT_EQ(json.size(), 1u);
  const nlohmann::json& p = json[0];
  EXPECT_EQ(p["page"], "scans/p.tga");
  EXPECT_EQ(p["width"], 300);
  EXPECT_EQ(p["height"], 120);
  EXPECT_EQ(p["lines"], nlohmann::json::array({"90", "?"}));
  ASSERT_EQ(p["symbols"].size(), 3u);
  const nlohmann::json& sure = p["symbols"][0];
  const std::vector<std::string> keys = {
      "page",  "n",          "line",   "position",          "x",        "y",     "width", "height",
      "digit", "confidence", "second", "second_confidence", "doubtful", "sample"};
  for (const std::string& key : keys) EXPECT_TRUE(sure.contains(key)) << key;
  // Together with the loop above, the equal count rules out extra keys as well as missing ones.
  EXPECT_EQ(sure.size(), keys.size());
  EXPECT_EQ(sure["page"], "scans/p.tga");
  EXPECT_EQ(sure["n"], 2);
  EXPECT_EQ(sure["x"], 10);
  EXPECT_EQ(sure["y"], 5);
  EXPECT_EQ(sure["digit"], 9);
  // The JSON number carries the same four decimals as the CSV, so it is compared with 0.9877 and
  // not with the stored 0.98766.
  EXPECT_DOUBLE_EQ(sure["confidence"].get<double>(), 0.9877);
  EXPECT_EQ(sure["second"], 4);
  EXPECT_EQ(sure["doubtful"], false);
  EXPECT_EQ(sure["sample"], "scans/Teste/x_2.tga");
  const nlohmann::json& alone = p["symbols"][1];
  // The -1 and 0 that mark a missing runner-up inside the program must not reach the table; a
  // reader of the JSON sees null.
  EXPECT_TRUE(alone["second"].is_null());
  EXPECT_TRUE(alone["second_confidence"].is_null());
  const nlohmann::json& unread = p["symbols"][2];
  for (const char* key : {"digit", "confidence", "second", "second_confidence"})
    EXPECT_TRUE(unread[key].is_null()) << key;
  EXPECT_EQ(unread["doubtful"], true);
}

// Every character a path may hold comes back from the parser as it was;
// bytes that are no UTF-8 come back as U+FFFD, so the document stays valid.
TEST(GlyphcutResultTable, JsonStringsEscapedAndUtf8) {
  struct Case {
    std::string name, path, parsed;
  };
  // Valid UTF-8 passes unchanged, up to the four-byte form. Otherwise each bad byte gives one
  // U+FFFD, which is EF BF BD in UTF-8: the cut sequence E2 82 gives two and the surrogate ED A0
  // 80 gives three. After the lone E1, the "gina" that follows must survive.
  const std::vector<Case> cases = {
      {.name = "quote and backslash", .path = "a\"b\\c", .parsed = "a\"b\\c"},
      {.name = "control characters",
       .path = "t\tn\nr\rb\x01\x1f\x7f",
       .parsed = "t\tn\nr\rb\x01\x1f\x7f"},
      {.name = "UTF-8",
       .path = "p\xc3\xa1gina \xe2\x82\xac \xf0\x9f\x93\x84",
       .parsed = "p\xc3\xa1gina \xe2\x82\xac \xf0\x9f\x93\x84"},
      {.name = "Latin-1 byte", .path = "p\xe1gina", .parsed = "p\xef\xbf\xbdgina"},
      {.name = "cut sequence at the end",
       .path = "x\xe2\x82",
       .parsed = "x\xef\xbf\xbd\xef\xbf\xbd"},
      {.name = "overlong form", .path = "\xc0\xaf", .parsed = "\xef\xbf\xbd\xef\xbf\xbd"},
      {.name = "surrogate",
       .path = "\xed\xa0\x80",
       .parsed = "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageResults page = threeSymbols(c.path, c.path + "/");
    const std::string text = glyphcut::tableText(std::span(&page, 1), TableFormat::json);
    nlohmann::json json;
    // The parser rejects raw control characters and malformed UTF-8 inside strings, so a missed
    // escape or replacement already fails here.
    ASSERT_NO_THROW(json = nlohmann::json::parse(text));
    EXPECT_EQ(json[0]["page"], c.parsed);
    // In the sample the path is followed by a slash, so a cut sequence is also tried in the middle
    // of a string, not only at its end.
    EXPECT_EQ(json[0]["symbols"][2]["sample"], c.parsed + "/x_3.tga");
  }
}

TEST(GlyphcutResultTable, SeveralPagesInOneTable) {
  // The last page is empty: in JSON it still gets its own entry, with empty symbols and lines.
  const std::vector<PageResults> pages = {threeSymbols("a.tga", "Teste/"),
                                          threeSymbols("b.png", "b/Teste/"), PageResults{}};
  const std::string csv = glyphcut::tableText(pages, TableFormat::csv);
  EXPECT_EQ(csv.find(kHeader), 0u);
  // Searching from position 1 skips the header at the start, so any hit would be a second one.
  EXPECT_EQ(csv.find(kHeader, 1), std::string::npos) << "one header";
  // The leading line break ties each match to the start of a row; without it the text could match
  // inside another field.
  EXPECT_NE(csv.find("\r\na.tga,3,2,1,"), std::string::npos);
  EXPECT_NE(csv.find("\r\nb.png,2,1,1,"), std::string::npos);
  EXPECT_LT(csv.find("\r\na.tga,3,"), csv.find("\r\nb.png,2,"));

  const nlohmann::json json = nlohmann::json::parse(glyphcut::tableText(pages, TableFormat::json));
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0]["page"], "a.tga");
  EXPECT_EQ(json[1]["page"], "b.png");
  EXPECT_EQ(json[1]["symbols"][0]["page"], "b.png");
  EXPECT_TRUE(json[2]["symbols"].empty());
  EXPECT_TRUE(json[2]["lines"].empty());

  // Without pages the output is still a complete document: the header alone in CSV, an empty array
  // in JSON.
  EXPECT_EQ(glyphcut::tableText({}, TableFormat::csv), kHeader);
  EXPECT_EQ(nlohmann::json::parse(glyphcut::tableText({}, TableFormat::json)),
            nlohmann::json::array());
}

TEST(GlyphcutResultTable, WrittenWholeToAFileOrToStandardOutput) {
  TempDir dir("table");
  const PageResults page = threeSymbols("p.tga", "Teste/");
  const std::string file = dir / "out.json";
  // The file already has content, so the comparison below fails if the table is appended or if old
  // text is left over.
  testsupport::writeText(file, "old");
  ASSERT_TRUE(glyphcut::writeTable(file, std::span(&page, 1), stdout, stderr));
  EXPECT_EQ(testsupport::readText(file),
            glyphcut::tableText(std::span(&page, 1), TableFormat::json));

  bool written = false;
  // The name "-" selects both the stream and the format: the same page that went to the file as
  // JSON comes out here as CSV.
  const std::string out = testsupport::captureStdout(
      [&] { written = glyphcut::writeTable("-", std::span(&page, 1), stdout, stderr); });
  EXPECT_TRUE(written);
  EXPECT_EQ(out, glyphcut::tableText(std::span(&page, 1), TableFormat::csv));
}

TEST(GlyphcutResultTable, FileThatCannotBeWrittenIsReported) {
  TempDir dir("table");
  const PageResults page = threeSymbols("p.tga", "Teste/");
  const std::string file = dir / "missing folder/out.csv";
  // The capture has to be ended by GetCapturedStderr before another can begin, so nothing may
  // return between the two calls.
  testing::internal::CaptureStderr();
  const bool written = glyphcut::writeTable(file, std::span(&page, 1), stdout, stderr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(err,
            "glyphcut: a tabela " + file + " nao pode ser gravada (No such file or directory)\n");
  // A failed write must not leave a file behind under the table's name.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
