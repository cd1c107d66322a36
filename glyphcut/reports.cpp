// The reports that the options ask for besides the transcript: the table,
// the review picture and the quiet summary, and the files they go to, each
// written whole or not at all.
#include "reports.h"

#include <cstdio>
#include <new>
#include <system_error>

#include "error_text.h"
#include "glyphcut.h"
#include "page_results.h"
#include "replace_file.h"
#include "result_table.h"
#include "review_image.h"

namespace glyphcut {

bool endsWithIgnoringCase(const std::string& text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::size_t start = text.size() - ending.size();
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const char c = text[start + i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != ending[i]) return false;
  }
  return true;
}

bool writeReportFile(std::FILE* err, const char* what, const std::string& path,
                     std::span<const std::uint8_t> bytes) {
  const WriteResult result = replaceFileContents(path, bytes);
  if (result.outcome == WriteOutcome::written) return true;
  const std::string reason =
      result.error == 0 ? std::string("arquivo incompleto") : errorText(result.error);
  std::fprintf(err, "glyphcut: %s %s nao pode ser gravada (%s)\n", what, path.c_str(),
               reason.c_str());
  return false;
}

bool reportPathsUsable(const RunSettings& state, std::size_t pageCount) {
  if (!state.tablePath.empty() && !tableFormatOf(state.tablePath)) {
    std::fprintf(state.err,
                 "glyphcut: tabela %s: o nome deve terminar em .csv ou .json (ou ser - para a "
                 "saida padrao)\n",
                 state.tablePath.c_str());
    return false;
  }
  if (!state.reviewPath.empty()) {
    const std::string problem = reviewPathProblem(state.reviewPath, pageCount);
    if (!problem.empty()) {
      std::fprintf(state.err, "glyphcut: revisao %s: %s\n", state.reviewPath.c_str(),
                   problem.c_str());
      return false;
    }
  }
  return true;
}

PageReports startPageReports(RunState& state) {
  PageReports reports;
  if (!state.quiet && state.tablePath.empty() && state.reviewPath.empty()) return reports;
  reports.results = std::make_unique<PageResults>(pageResults(state));
  // Only the result image is read from here on; the memory of the others
  // makes room for the picture.
  imageFree(state.pageImage);
  state.inkMap = {};
  if (!state.reviewPath.empty()) {
    // The result image's own file takes mostly waiting for the disk; the
    // picture is encoded meanwhile. The results stay where they are, with
    // the record that holds them moved or not.
    const auto encode = [&result = *state.resultImage, &page = *reports.results] {
      try {
        return reviewPng(result, page);
      } catch (const std::bad_alloc&) {
        return std::vector<std::uint8_t>();
      }
    };
    try {
      reports.review = std::async(std::launch::async, encode);
    } catch (const std::system_error&) {
      reports.review = std::async(std::launch::deferred, encode);  // no thread to be had
    }
  }
  return reports;
}

bool finishPageReports(RunState& state, PageReports& reports, bool resultWritten) {
  std::vector<std::uint8_t> png;
  if (reports.review.valid()) png = reports.review.get();
  if (!resultWritten) return false;
  if (!reports.results) return true;
  bool written = true;
  if (!state.reviewPath.empty()) {
    if (png.empty()) {
      std::fprintf(state.err,
                   "glyphcut: a revisao %s nao pode ser gravada (memoria insuficiente)\n",
                   state.reviewPath.c_str());
      written = false;
    } else {
      written = writeReportFile(state.err, "a revisao", state.reviewPath, png);
    }
  }
  if (state.quiet) printQuietSummary(*reports.results, state.out);
  if (!state.tablePath.empty()) state.results.push_back(std::move(*reports.results));
  return written;
}

bool writeRunTable(const RunState& state) {
  return state.tablePath.empty() ||
         writeTable(state.tablePath, state.results, state.out, state.err);
}

}  // namespace glyphcut
