// glyphcut's command line: GNU-style options and the pages, parsed into one
// record, and the texts for help, version and a refused command line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "glyphcut.h"

namespace glyphcut {

// What the command line asks for.
enum class GlyphcutCommand {
  run,         // read `pages`
  help,        // -h, --help: the usage on standard output, exit 0
  version,     // -V, --version: versionLine() on standard output, exit 0
  wrongCount,  // no option and not exactly one page: the message of a wrong
               // argument count on standard output, the usage line on standard
               // error, exit 1
  refuse,      // a wrong option or value: refusalText() on standard error, exit 2
};

// The most pages read side by side that --jobs accepts.
inline constexpr int kMaxJobs = 1024;

// The command line. A command line without any option and without "--" is
// plain: one page, the symbol name asked at a prompt, a key waited for at the
// end (`wrongCount` for zero pages or more than one). Any option, or "--",
// makes it an options command line, which takes one page or more (none is
// refused). Without -n it still asks for the name (once, for every page) and
// waits for a key at the end; -n does neither.
// An option given twice keeps its last value; an optional field is empty
// when its option was not given, so that a setting from the environment can
// apply then (the option wins over GLYPHCUT_NETWORK and GLYPHCUT_THRESHOLD).
struct GlyphcutOptions {
  GlyphcutCommand command = GlyphcutCommand::run;
  bool plain = true;                               // no option and no "--"
  std::vector<std::string> pages = {};             // in the order given
  std::optional<std::string> name = {};            // -n, --name: a plain file-name word
  std::optional<std::string> network = {};         // -N, --network: a base path, not empty
  std::optional<ThresholdSetting> threshold = {};  // -t, --threshold: valid, as GLYPHCUT_THRESHOLD
  std::optional<std::string> outDir = {};          // -o, --out: the sample folder, not empty
  int jobs = 1;                                    // -j, --jobs: 0 one per core, up to kMaxJobs
  bool quiet = false;                              // -q, --quiet
  std::optional<std::string> table = {};           // --table FILE, not empty ("-": standard output)
  std::optional<std::string> review = {};          // --review FILE, not empty
  std::optional<ScaleSetting> scale = {};          // --scale auto | F: valid
  bool split = false;                              // --split
  std::string problem = {};  // for `refuse`: one line "glyphcut: ...\n" naming what is wrong
};

// Parses argv (argv[0] the program) with getopt_long: short and long forms,
// "--opt=value" and "--opt value", clustered short options, a long option
// abbreviated to a prefix that no other one shares, options and pages in any
// order, and "--" before pages that start with '-' ("-" alone is a page).
// The first -h or -V decides the command (help, version) and ends the parse;
// so does the first wrong option (refuse): an unknown or ambiguous one, a
// missing value, a value given to an option without one, or a malformed
// value. getopt's own messages are off and its state is reset on every call,
// so the result depends on argv alone; argv is left as it was.
GlyphcutOptions parseGlyphcutOptions(int argc, const char* const* argv);

// "glyphcut <the project's version>\n".
std::string versionLine();

// Answers a command other than `run` and returns its exit status: help (the
// usage on `out`, 0), version (versionLine() on `out`, 0), wrongCount
// (printWrongCount, 1), refuse (refusalText() on `err`, 2). `run` prints
// nothing and gives 0.
int answerCommand(const GlyphcutOptions& options, std::FILE* out, std::FILE* err);

// The problem and then the usage, for standard error.
std::string refusalText(const GlyphcutOptions& options);

}  // namespace glyphcut
