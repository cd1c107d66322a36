// The reports that the options ask for besides the transcript: the table,
// the review picture and the quiet summary of each page, and the files they
// go to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

// Whether the files that the options name can be written as asked for a run
// of `pageCount` pages: a table name that tableFormatOf accepts, a review
// name that reviewPathProblem accepts. False, after a message on the error
// stream, when one cannot.
bool reportPathsUsable(const RunSettings& state, std::size_t pageCount);

// The reports of a page under way.
struct PageReports {
  std::unique_ptr<PageResults> results;           // empty when nothing asks for them
  std::future<std::vector<std::uint8_t>> review;  // the review picture's PNG, when asked for
};

// Starts the reports of the page once it is separated: its results, when the
// table, the review or the quiet summary wants them, and the review picture,
// encoded on a thread of its own while the result image is written (the
// result image stays as it is until finishPageReports). When it makes them,
// it releases the page image and the ink map, which nothing reads any more.
PageReports startPageReports(RunState& state);

// Waits for the review picture (which reads the result image); then, when
// the result image was written, writes the picture (to reviewPath), prints
// the quiet summary and keeps the results for the table. True when the result
// image was written and so was the picture; a picture that could not be made
// or written is reported on the error stream.
bool finishPageReports(RunState& state, PageReports& reports, bool resultWritten);

// Writes the table of the pages finished (results), when one was asked for:
// "-" on the output stream. False when it could not be written (reported on
// the error stream).
bool writeRunTable(const RunState& state);

// Writes a file that an option asked for (the table, the review picture) in
// place of the one at `path`, which a failure leaves as it was. False, after
// "glyphcut: <what> <path> nao pode ser gravada (<reason>)" on `err`, when it
// could not be written.
bool writeReportFile(std::FILE* err, const char* what, const std::string& path,
                     std::span<const std::uint8_t> bytes);

// True when the text ends in `ending` (lower case), letters compared in any case.
bool endsWithIgnoringCase(const std::string& text, std::string_view ending);

}  // namespace glyphcut
