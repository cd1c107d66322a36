// The run from the command line to the exit status: options and settings,
// the checks of every page before the one prompt, the pages, the table, and
// the key waited for at the end.
#include "run_pages.h"

#include <cerrno>
#include <cstdio>
#include <thread>

#include "command_line.h"
#include "error_text.h"
#include "reports.h"
#include "review_image.h"

namespace glyphcut {

namespace {

using Clock = std::chrono::steady_clock;

std::string withClosingSlash(const std::string& folder) {
  return folder.back() == '/' ? folder : folder + "/";
}

// The options that are neither settings nor pages.
void takeOptions(RunSettings& state, const GlyphcutOptions& options) {
  if (options.name) state.symbolName = *options.name;
  if (options.quiet) state.quiet = true;
  if (options.split) state.splitTouching = true;
  if (options.table) state.tablePath = *options.table;
  if (options.review) state.reviewPath = *options.review;
}

// Sets the page's paths, sample folder, tag and review file from its plan.
void setUpPage(RunState& page, const PagePlan& plan) {
  setPaths(page, plan.path);
  page.sampleDir = plan.sampleDir;
  page.pageTag = plan.tag;
  page.reviewPath = plan.review;
}

// Every page's folder, tag and review file. Pages that share a sample folder
// get their tags; a page alone in its folder keeps the plain names.
std::vector<PagePlan> planPages(const RunSettings& run, const GlyphcutOptions& options) {
  const std::vector<std::string>& pages = options.pages;
  std::vector<PagePlan> plans(pages.size());
  std::vector<std::string> folders;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    RunState page;
    setPaths(page, pages[k]);
    plans[k].path = pages[k];
    plans[k].sampleDir = options.outDir ? withClosingSlash(*options.outDir) : page.sampleDir;
    folders.push_back(plans[k].sampleDir);
  }
  const std::vector<bool> shared = sharedFolders(folders);
  const std::vector<std::string> tags = pageTags(pages);
  const std::vector<std::string> reviews =
      run.reviewPath.empty() ? std::vector<std::string>() : reviewFiles(run.reviewPath, pages);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (shared[k]) plans[k].tag = tags[k];
    if (!reviews.empty()) plans[k].review = reviews[k];
  }
  return plans;
}

// Runs the checks of every page in the order given; false when none passed.
bool checkPages(const RunSettings& run, std::vector<PagePlan>& plans) {
  bool any = false;
  for (PagePlan& plan : plans) {
    const RunState page = pageState(run, plan);
    plan.ready = pageReady(page, plan.memoryNeed);
    plan.first = plan.ready && !any;
    any = any || plan.ready;
  }
  return any;
}

// The prompt (on the error stream in a quiet run, whose output holds the
// summaries only) and the word typed; false, after a message, for a name
// that cannot name files.
bool askSymbolName(RunState& state) {
  state.symbolName = "Teste";
  std::FILE* prompt = state.quiet ? state.err : state.out;
  std::fputs("Entre com o simbolo:", prompt);
  std::fflush(prompt);
  readWord(stdin, state.symbolName);
  if (!isPlainName(state.symbolName)) {
    std::fprintf(state.err,
                 "Nome de simbolo invalido: %s (nao pode conter '/' nem ser \".\" ou \"..\")\n",
                 state.symbolName.c_str());
    return false;
  }
  // Refused now rather than after the whole page, at the first sample file.
  if (state.symbolName.size() > kMaxSymbolNameBytes) {
    std::fprintf(state.err, "Nome de simbolo longo demais: %zu caracteres (no maximo %zu)\n",
                 state.symbolName.size(), kMaxSymbolNameBytes);
    return false;
  }
  return true;
}

// Two characters, the first normally the line end after the symbol name.
void waitForKey() {
  if (std::getchar() != EOF) std::getchar();
}

int jobsFor(int asked) {
  if (asked > 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

std::size_t readyCount(std::span<const PagePlan> plans) {
  std::size_t count = 0;
  for (const PagePlan& plan : plans) count += plan.ready ? 1 : 0;
  return count;
}

// Reads the page of `plan` in a state of its own, its output on the run's streams.
PageOutcome readPlannedPage(const RunSettings& run, const PagePlan& plan, Clock::time_point start) {
  RunState page = pageState(run, plan);
  PageOutcome outcome;
  outcome.read = runPage(page, start);
  outcome.results = std::move(page.results);
  return outcome;
}

// The pages one after another, each printing straight to the run's streams.
// A run of one page reads it in `state` itself.
std::vector<PageOutcome> readInTurn(RunState& state, std::span<const PagePlan> plans,
                                    Clock::time_point start) {
  std::vector<PageOutcome> outcomes(plans.size());
  for (std::size_t k = 0; k < plans.size(); ++k) {
    const PagePlan& plan = plans[k];
    if (!plan.ready) continue;
    const Clock::time_point pageStart = plan.first ? start : Clock::now();
    if (plans.size() > 1) {
      outcomes[k] = readPlannedPage(state, plan, pageStart);
      continue;
    }
    setUpPage(state, plan);
    outcomes[k].read = runPage(state, pageStart);
    outcomes[k].results = std::move(state.results);
  }
  return outcomes;
}

// Names the pages that failed, when the run had several.
void reportFailedPages(const RunState& state, std::span<const PagePlan> plans,
                       std::span<const PageOutcome> outcomes) {
  std::string names;
  std::size_t failed = 0;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    if (outcomes[k].read) continue;
    names += (failed++ == 0 ? "" : ", ") + plans[k].path;
  }
  if (failed == 0 || plans.size() < 2) return;
  std::fprintf(state.err, "glyphcut: %zu de %zu paginas falharam: %s\n", failed, plans.size(),
               names.c_str());
}

// The run of the pages once the command line is taken; returns the exit status.
int runPages(RunState& state, const GlyphcutOptions& options, Clock::time_point start) {
  takeOptions(state, options);
  if (!reportPathsUsable(state, options.pages.size()) || !applySettings(state, options) ||
      !askedNetworkUsable(state)) {
    return 1;
  }
  std::vector<PagePlan> plans = planPages(state, options);
  // Checked before the user types anything: those pages could not end well.
  if (!checkPages(state, plans)) {
    reportFailedPages(state, plans, std::vector<PageOutcome>(plans.size()));
    return 1;
  }
  if (!options.name && !askSymbolName(state)) return 1;

  const int jobs = jobsFor(options.jobs);
  std::vector<PageOutcome> outcomes = jobs > 1 && readyCount(plans) > 1
                                          ? readSideBySide(state, plans, jobs, start)
                                          : readInTurn(state, plans, start);
  bool allRead = true;
  bool anyRead = false;
  state.results.clear();
  for (PageOutcome& outcome : outcomes) {
    allRead = allRead && outcome.read;
    anyRead = anyRead || outcome.read;
    for (PageResults& page : outcome.results) state.results.push_back(std::move(page));
  }
  // The table holds the pages that were read, when any was.
  if (anyRead && !writeRunTable(state)) allRead = false;
  reportFailedPages(state, plans, outcomes);
  if (!allRead) return 1;
  // The end of a run with a name given, or of a quiet one, waits for nobody.
  if (options.name || state.quiet) return 0;
  std::fputs("Presione alguma telca\n", state.out);
  std::fflush(state.out);
  waitForKey();
  return 0;
}

// The status to end with once everything is printed: when standard output did
// not take it all (a full disk, a closed pipe), that is said on standard error
// and the run fails with status 1 if it had not failed already. The reason is
// the failed flush's, else `writeError` (an errno the caller saw), else none.
int withOutputChecked(const RunState& state, int status, int writeError = 0) {
  errno = 0;
  const bool flushed = std::fflush(state.out) == 0;
  const int error = flushed || errno == 0 ? writeError : errno;
  if (flushed && !std::ferror(state.out)) return status;
  std::fprintf(state.err,
               "glyphcut: a saida padrao nao pode ser gravada (%s); mensagens perdidas.\n",
               error == 0 ? "erro de escrita" : errorText(error).c_str());
  return status == 0 ? 1 : status;
}

}  // namespace

RunState pageState(const RunSettings& run, const PagePlan& plan) {
  RunState page;
  static_cast<RunSettings&>(page) = run;
  setUpPage(page, plan);
  return page;
}

int runGlyphcut(RunState& state, int argc, const char* const* argv) {
  const auto start = Clock::now();
  const GlyphcutOptions options = parseGlyphcutOptions(argc, argv);
  if (options.command != GlyphcutCommand::run) {
    // A text longer than the stream's buffer meets a failure while it is
    // written, whose reason the flush after it no longer gives.
    errno = 0;
    const int status = answerCommand(options, state.out, state.err);
    return withOutputChecked(state, status, std::ferror(state.out) ? errno : 0);
  }
  return withOutputChecked(state, runPages(state, options, start));
}

}  // namespace glyphcut
