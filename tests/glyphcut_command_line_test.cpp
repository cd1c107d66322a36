// glyphcut's command line: a table of command lines and what each asks for,
// with the options' values, the pages, the no-option rule, and the answers
// (streams and exit statuses) of help, version, a wrong count and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "command_line.h"
#include "glyphcut.h"

namespace {

using glyphcut::GlyphcutCommand;
using glyphcut::GlyphcutOptions;
using glyphcut::ScaleMode;
using glyphcut::ScaleSetting;

// One row drives the whole chain: args go through parse, the outcome is compared with expected by
// expectSame, and the parsed options then go to expectAnswer together with exit. The default exit
// of 0 serves the run, help and version rows; wrongCount rows set 1 and refusals set 2.
struct LineRow {
  const char* name;
  // The row does not own these texts. They must be string literals or live in storage that
  // outlasts the table, such as keep in lineRows.
  std::vector<const char*> args;  // after the program name
  GlyphcutOptions expected;       // every field for run and wrongCount; the command and the
                                  // problem for the others
  int exit = 0;                   // answerCommand's status
};

// Sets only the command and its message and leaves the other fields at their defaults, which is
// enough because expectSame stops after these two for a refusal. The problem is compared whole, so
// it must carry its final newline.
GlyphcutOptions refusal(const std::string& problem) {
  return {.command = GlyphcutCommand::refuse, .problem = problem};
}

// A wrong argument count: the message on standard output, the usage line on standard error.
const std::string kWrongCount = "Voce deve informar uma imagem de entrada!\n";
const std::string kUsageLine = "Uso: glyphcut PAGINA   (glyphcut --help para mais)\n";

// Builds the table afresh on each call. Designated initialisers must follow the declaration order
// of GlyphcutOptions, and a field left out keeps its default, so a row also asserts that options
// it does not mention stay unset.
std::vector<LineRow> lineRows() {
  // The expected threshold comes from the program's own parseThreshold. These rows therefore prove
  // that the option's text reaches that parser and its outcome is kept, not that the numbers it
  // computes are right.
  const auto threshold = [](const char* text) { return glyphcut::parseThreshold(text); };
  const GlyphcutCommand help = GlyphcutCommand::help, version = GlyphcutCommand::version;
  // One byte over the limit, to be refused; longestName below sits exactly on the limit and must
  // be accepted. Together they pin both sides of the bound, whatever the constant is.
  const std::string longName(glyphcut::kMaxSymbolNameBytes + 1, 'a');
  const std::string longestName(glyphcut::kMaxSymbolNameBytes, 'a');
  // Static because two rows hold c_str() pointers into these strings and are returned to the
  // caller; with a local vector the pointers would dangle once the function returns.
  static std::vector<std::string> keep;  // the texts the rows point to
  // Must come before the rows are built, since they take their pointers from keep[0], the name too
  // long, and keep[1], the longest allowed. A second call assigns the strings again, so do not
  // hold on to a table from an earlier call.
  keep = {longName, longestName};
  // The 240 is written out here, while the test names get their length from kMaxSymbolNameBytes.
  // If that constant changes, look at this text as well.
  const std::string nameHint =
      " (uma palavra de ate 240 caracteres, sem '/', que nao seja \".\" nem \"..\")\n";
  const std::string thresholdHint = " (use um numero entre 0 e 1, como 0.87, auto ou local)\n";
  const std::string jobsHint = " (use um numero inteiro de 0 a 1024; 0: um por nucleo)\n";
  const std::string scaleHint = " (use auto ou um numero de 0.05 a 8)\n";
  // Values are taken greedily. In "-qn7" the q is a flag and n takes the rest of the cluster,
  // giving quiet and the name "7". In "-N", "-q" the second word is the value of -N, so network is
  // "-q" and quiet stays false. In the same way "-o", "--" makes "--" the folder, and the "-q"
  // after it is still read as an option.
  return {
      // No option: the form that always was.
      {.name = "one page, no option",
       .args = {"page.tga"},
       .expected = {.plain = true, .pages = {"page.tga"}}},
      {.name = "a page named -", .args = {"-"}, .expected = {.plain = true, .pages = {"-"}}},
      {.name = "no argument",
       .args = {},
       .expected = {.command = GlyphcutCommand::wrongCount, .plain = true},
       .exit = 1},
      {.name = "two pages, no option",
       .args = {"a.png", "b.png"},
       .expected = {.command = GlyphcutCommand::wrongCount,
                    .plain = true,
                    .pages = {"a.png", "b.png"}},
       .exit = 1},
      // Options.
      {.name = "-n and one page",
       .args = {"-n", "7", "page.tga"},
       .expected = {.plain = false, .pages = {"page.tga"}, .name = "7"}},
      {.name = "every short option, values apart, several pages",
       .args = {"-n", "7", "-N", "nets/r", "-t", "0.5", "-o", "out", "-j", "4", "-q", "a.png",
                "b.jpg", "c.tga"},
       .expected = {.plain = false,
                    .pages = {"a.png", "b.jpg", "c.tga"},
                    .name = "7",
                    .network = "nets/r",
                    .threshold = threshold("0.5"),
                    .outDir = "out",
                    .jobs = 4,
                    .quiet = true}},
      {.name = "every long option with =value",
       .args = {"--name=7", "--network=nets/r", "--threshold=auto", "--out=out", "--jobs=0",
                "--quiet", "--table=t.csv", "--review=r.png", "--scale=auto", "--split", "a.png"},
       .expected = {.plain = false,
                    .pages = {"a.png"},
                    .name = "7",
                    .network = "nets/r",
                    .threshold = threshold("auto"),
                    .outDir = "out",
                    .jobs = 0,
                    .quiet = true,
                    .table = "t.csv",
                    .review = "r.png",
                    .scale = ScaleSetting{.valid = true, .mode = ScaleMode::automatic},
                    .split = true}},
      {.name = "long options with their values apart; - as a value",
       .args = {"--table", "-", "--review", "rev", "--scale", "1.5", "--jobs", "12", "p.png"},
       .expected = {.plain = false,
                    .pages = {"p.png"},
                    .jobs = 12,
                    .table = "-",
                    .review = "rev",
                    .scale = ScaleSetting{.valid = true, .mode = ScaleMode::fixed, .factor = 1.5}}},
      {.name = "short options clustered, the last one with its value",
       .args = {"-qn7", "-j8", "p.png"},
       .expected = {.plain = false, .pages = {"p.png"}, .name = "7", .jobs = 8, .quiet = true}},
      {.name = "a long option abbreviated",
       .args = {"--thr=0.9", "--net", "r", "p.png"},
       .expected =
           {.plain = false, .pages = {"p.png"}, .network = "r", .threshold = threshold("0.9")}},
      {.name = "options after and between pages",
       .args = {"a.png", "-n", "x", "b.png", "-q"},
       .expected = {.plain = false, .pages = {"a.png", "b.png"}, .name = "x", .quiet = true}},
      {.name = "the last of two values",
       .args = {"-j", "2", "--jobs=3", "-n", "a", "-n", "b", "p.png"},
       .expected = {.plain = false, .pages = {"p.png"}, .name = "b", .jobs = 3}},
      {.name = "a value that starts with -",
       .args = {"-N", "-q", "p.png"},
       .expected = {.plain = false, .pages = {"p.png"}, .network = "-q"}},
      {.name = "the longest name",
       .args = {"-n", keep[1].c_str(), "p.png"},
       .expected = {.plain = false, .pages = {"p.png"}, .name = keep[1]}},
      {.name = "the local threshold",
       .args = {"-t", "local", "p.png"},
       .expected = {.plain = false, .pages = {"p.png"}, .threshold = threshold("local")}},
      {.name = "a scale in exponent form",
       .args = {"--scale=2e-1", "p.png"},
       .expected = {.plain = false,
                    .pages = {"p.png"},
                    .scale = ScaleSetting{.valid = true, .mode = ScaleMode::fixed, .factor = 0.2}}},
      // "--" ends the options.
      {.name = "-- before pages that look like options",
       .args = {"-n", "x", "--", "-weird.png", "--name", "--"},
       .expected = {.plain = false, .pages = {"-weird.png", "--name", "--"}, .name = "x"}},
      {.name = "-- alone makes an options command line",
       .args = {"--", "page.tga"},
       .expected = {.plain = false, .pages = {"page.tga"}}},
      {.name = "-- as an option's value is no end of options",
       .args = {"-o", "--", "-q", "p.png"},
       .expected = {.plain = false, .pages = {"p.png"}, .outDir = "--", .quiet = true}},
      // Help and version: the first of them decides, whatever follows.
      {.name = "-h", .args = {"-h"}, .expected = {.command = help}},
      {.name = "--help and a page", .args = {"--help", "page.tga"}, .expected = {.command = help}},
      {.name = "help before a wrong option",
       .args = {"p.png", "-h", "--bogus"},
       .expected = {.command = help}},
      {.name = "help in a cluster", .args = {"-qh"}, .expected = {.command = help}},
      {.name = "-V", .args = {"-V"}, .expected = {.command = version}},
      {.name = "--version before help",
       .args = {"--version", "--help"},
       .expected = {.command = version}},
      {.name = "--vers", .args = {"--vers"}, .expected = {.command = version}},
      // Wrong options: the first one is named.
      {.name = "an unknown long option",
       .args = {"--bogus", "p.png"},
       .expected = refusal("glyphcut: opcao desconhecida: \"--bogus\"\n"),
       .exit = 2},
      {.name = "an unknown long option with a value",
       .args = {"--bogus=1", "p.png"},
       .expected = refusal("glyphcut: opcao desconhecida: \"--bogus\"\n"),
       .exit = 2},
      {.name = "an unknown short option",
       .args = {"-x", "p.png"},
       .expected = refusal("glyphcut: opcao desconhecida: \"-x\"\n"),
       .exit = 2},
      {.name = "an unknown short option in a cluster",
       .args = {"-qx", "p.png"},
       .expected = refusal("glyphcut: opcao desconhecida: \"-x\"\n"),
       .exit = 2},
      {.name = "help after a wrong option",
       .args = {"--bogus", "-h"},
       .expected = refusal("glyphcut: opcao desconhecida: \"--bogus\"\n"),
       .exit = 2},
      {.name = "an ambiguous abbreviation",
       .args = {"--s", "p.png"},
       .expected = refusal("glyphcut: opcao ambigua: \"--s\" (--scale, --split)\n"),
       .exit = 2},
      {.name = "a missing value at the end",
       .args = {"p.png", "-n"},
       .expected = refusal("glyphcut: a opcao -n/--name precisa de um valor\n"),
       .exit = 2},
      {.name = "a missing value of a long option",
       .args = {"p.png", "--table"},
       .expected = refusal("glyphcut: a opcao --table precisa de um valor\n"),
       .exit = 2},
      {.name = "a value to an option without one",
       .args = {"--quiet=yes", "p.png"},
       .expected = refusal("glyphcut: a opcao -q/--quiet nao aceita valor\n"),
       .exit = 2},
      {.name = "a value to --split",
       .args = {"--split=2", "p.png"},
       .expected = refusal("glyphcut: a opcao --split nao aceita valor\n"),
       .exit = 2},
      {.name = "options and no page",
       .args = {"-n", "x"},
       .expected = refusal("glyphcut: nenhuma pagina informada\n"),
       .exit = 2},
      {.name = "-- and no page",
       .args = {"--"},
       .expected = refusal("glyphcut: nenhuma pagina informada\n"),
       .exit = 2},
      // Malformed values.
      {.name = "an empty name",
       .args = {"--name=", "p.png"},
       .expected = refusal("glyphcut: valor vazio para -n/--name\n"),
       .exit = 2},
      {.name = "an empty network",
       .args = {"-N", "", "p.png"},
       .expected = refusal("glyphcut: valor vazio para -N/--network\n"),
       .exit = 2},
      {.name = "an empty sample folder",
       .args = {"--out=", "p.png"},
       .expected = refusal("glyphcut: valor vazio para -o/--out\n"),
       .exit = 2},
      {.name = "a name with a slash",
       .args = {"-n", "a/b", "p.png"},
       .expected = refusal("glyphcut: valor invalido para -n/--name: \"a/b\"" + nameHint),
       .exit = 2},
      {.name = "the name ..",
       .args = {"-n", "..", "p.png"},
       .expected = refusal("glyphcut: valor invalido para -n/--name: \"..\"" + nameHint),
       .exit = 2},
      {.name = "a name too long for the sample files",
       .args = {"-n", keep[0].c_str(), "p.png"},
       .expected =
           refusal("glyphcut: valor invalido para -n/--name: \"" + keep[0] + "\"" + nameHint),
       .exit = 2},
  };
}

// The malformed numbers, each refused with its option's hint.
struct NumberRow {
  // Used twice: as the argument handed to the parser and as the key into the message table of the
  // test. That lookup uses at(), which throws for an option without an entry.
  const char* option;
  // Passed as an argument of its own after the option, then expected back unchanged between the
  // quotes of the message, leading spaces included.
  const char* value;
};

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, so
// the later fields go unchecked but the calling test carries on with its next step.
void expectSame(const GlyphcutOptions& actual, const GlyphcutOptions& expected) {
  EXPECT_EQ(actual.command, expected.command);
  EXPECT_EQ(actual.problem, expected.problem);
  // Help, version and refusals are decided partway through a command line, so what was collected
  // before that point is not part of the contract. For "p.png", "-h", "--bogus" the row states
  // only help, and the pages are not compared.
  if (expected.command != GlyphcutCommand::run && expected.command != GlyphcutCommand::wrongCount)
    return;
  EXPECT_EQ(actual.plain, expected.plain);
  EXPECT_EQ(actual.pages, expected.pages);
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.network, expected.network);
  // Fatal on purpose: if only one side had a threshold, the lines below would read through an
  // empty optional. When both are empty there is nothing more to compare.
  ASSERT_EQ(actual.threshold.has_value(), expected.threshold.has_value());
  if (expected.threshold) {
    // Checked against true rather than against the expected value, so two equally invalid settings
    // cannot pass as a match.
    EXPECT_TRUE(actual.threshold->valid);
    EXPECT_EQ(actual.threshold->mode, expected.threshold->mode);
    EXPECT_EQ(actual.threshold->maxInkSum, expected.threshold->maxInkSum);
  }
  EXPECT_EQ(actual.outDir, expected.outDir);
  EXPECT_EQ(actual.jobs, expected.jobs);
  EXPECT_EQ(actual.quiet, expected.quiet);
  EXPECT_EQ(actual.table, expected.table);
  EXPECT_EQ(actual.review, expected.review);
  // The same guard as for the threshold: both sides must agree on having a scale before either is
  // read.
  ASSERT_EQ(actual.scale.has_value(), expected.scale.has_value());
  if (expected.scale) {
    EXPECT_TRUE(actual.scale->valid);
    EXPECT_EQ(actual.scale->mode, expected.scale->mode);
    // Allows a few units in the last place, so "2e-1" read from text need not match the literal
    // 0.2 bit for bit. For automatic scales the row gives no factor, so the parser must leave it
    // at its default.
    EXPECT_DOUBLE_EQ(actual.scale->factor, expected.scale->factor);
  }
  EXPECT_EQ(actual.split, expected.split);
}

// Puts a program name in front, as main would receive it, so that the row's arguments start at
// index 1. A changed argv is reported without stopping, and the options are returned either way.
GlyphcutOptions parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"glyphcut"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Copies the pointers, not the texts. The later comparison is by address and order, which is
  // what shows a parser that moves pages behind the options, as GNU getopt_long does by default.
  const std::vector<const char*> before = argv;
  GlyphcutOptions options =
      glyphcut::parseGlyphcutOptions(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(argv, before) << "argv was reordered";
  return options;
}

// What answerCommand printed on each stream, and its status.
struct Answer {
  // No test expects -1, so a status that was never filled in cannot look like a real answer.
  int status = -1;
  std::string out;
  std::string err;
};

// Needs a stream open for both writing and reading, and returns an empty string if nothing was
// written.
std::string contents(std::FILE* file) {
  // The position stands after the last byte written, so reading without this would find nothing. C
  // also requires a repositioning or flush between writing to a stream and reading from it.
  std::rewind(file);
  std::string text;
  // The character stays an int until it has been compared with EOF; narrowed to char first, a byte
  // of 0xFF could be taken for the end.
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) text.push_back(static_cast<char>(c));
  return text;
}

// Gives each stream a temporary file of its own, so text sent to the wrong one is noticed. The
// pointers own the files: both are closed on return, which also removes them, so the contents are
// read out before that.
Answer answer(const GlyphcutOptions& options) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
  Answer a;
  a.status = glyphcut::answerCommand(options, out.get(), err.get());
  a.out = contents(out.get());
  a.err = contents(err.get());
  return a;
}

// Compares with texts chosen by the parsed command, not by the table row. A wrong parse therefore
// shows up in expectSame, and here mainly through the status.
void expectAnswer(const GlyphcutOptions& options, int status) {
  const Answer a = answer(options);
  EXPECT_EQ(a.status, status);
  // There is no default case: a command added to the enum would have only its status checked here
  // until it gets a case of its own.
  switch (options.command) {
    case GlyphcutCommand::help:
      EXPECT_EQ(a.out, glyphcut::usageText());
      EXPECT_EQ(a.err, "");
      break;
    case GlyphcutCommand::version:
      EXPECT_EQ(a.out, glyphcut::versionLine());
      EXPECT_EQ(a.err, "");
      break;
    case GlyphcutCommand::wrongCount:
      EXPECT_EQ(a.out, kWrongCount);
      EXPECT_EQ(a.err, kUsageLine);
      break;
    case GlyphcutCommand::refuse:
      EXPECT_EQ(a.out, "");
      // The problem already ends with a newline, so the usage text follows directly on its own
      // line.
      EXPECT_EQ(a.err, options.problem + glyphcut::usageText());
      break;
    case GlyphcutCommand::run:
      // Joined, the two are empty only if both are: answering a run prints nothing.
      EXPECT_EQ(a.out + a.err, "");
      break;
  }
}

// The answer is asked for with the options the parser produced, not with row.expected, so parsing
// and answering are tested as one path.
TEST(GlyphcutCommandLine, EachLineAsksForItsCommandWithItsValues) {
  for (const LineRow& row : lineRows()) {
    // The helpers fail at the same source lines for each row; the trace adds the row's name to
    // tell them apart.
    SCOPED_TRACE(row.name);
    const GlyphcutOptions options = parse(row.args);
    expectSame(options, row.expected);
    expectAnswer(options, row.exit);
  }
}

TEST(GlyphcutCommandLine, MalformedNumbersAreRefusedWithTheirRange) {
  // The values sit just outside a range or are forms that a lenient conversion would accept: 1025
  // is one above the largest job count, 0.04 and 8.5 lie on either side of 0.05 to 8, strtol skips
  // the space in " 4" and stops quietly at the x of "4x", and strtod reads "inf", "nan" and
  // "0x10". "-1" also shows that a leading dash does not stop a word from being a value.
  const std::vector<NumberRow> rows = {
      {.option = "-t", .value = "1"},           {.option = "-t", .value = "0,5"},
      {.option = "-t", .value = "AUTO"},        {.option = "-t", .value = " 0.5"},
      {.option = "-j", .value = "-1"},          {.option = "-j", .value = "+3"},
      {.option = "-j", .value = "1025"},        {.option = "-j", .value = "4x"},
      {.option = "-j", .value = "99999999999"}, {.option = "-j", .value = " 4"},
      {.option = "--scale", .value = "0"},      {.option = "--scale", .value = "-1"},
      {.option = "--scale", .value = "inf"},    {.option = "--scale", .value = "nan"},
      {.option = "--scale", .value = "1e999"},  {.option = "--scale", .value = "2x"},
      {.option = "--scale", .value = "Auto"},   {.option = "--scale", .value = "0x10"},
      {.option = "--scale", .value = "0.04"},   {.option = "--scale", .value = "8.5"},
  };
  // One template per option, with % marking the place of the refused value. Each needs exactly one
  // %, since only the first is replaced and a missing one would make replace throw.
  const std::map<std::string, std::string> named = {
      {"-t", "-t/--threshold: \"%\" (use um numero entre 0 e 1, como 0.87, auto ou local)\n"},
      {"-j", "-j/--jobs: \"%\" (use um numero inteiro de 0 a 1024; 0: um por nucleo)\n"},
      {"--scale", "--scale: \"%\" (use auto ou um numero de 0.05 a 8)\n"},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(std::string(row.option) + " " + row.value);
    // A copy, because several rows share a template and the next line changes it. For "-j" and
    // "4x" it becomes -j/--jobs: "4x" followed by the hint.
    std::string problem = named.at(row.option);
    problem.replace(problem.find('%'), 1, row.value);
    // The page is there so that the value is the only thing wrong; without it, a value accepted by
    // mistake would still be refused for the missing page.
    const GlyphcutOptions options = parse({row.option, row.value, "p.png"});
    EXPECT_EQ(options.command, GlyphcutCommand::refuse);
    EXPECT_EQ(options.problem, "glyphcut: valor invalido para " + problem);
    expectAnswer(options, 2);
  }
}

// getopt keeps its place in globals: a parse that stopped inside a cluster
// of short options must not leak into the next one.
TEST(GlyphcutCommandLine, EveryParseStartsAfresh) {
  // V decides at once and leaves the q of the cluster unread, which is the leftover state the next
  // parse must not pick up.
  EXPECT_EQ(parse({"-Vq"}).command, GlyphcutCommand::version);
  const GlyphcutOptions next = parse({"-j2", "p.png"});
  EXPECT_EQ(next.command, GlyphcutCommand::run);
  // If the place inside "-Vq" were kept, the pending q would turn up here as quiet.
  EXPECT_FALSE(next.quiet);
  EXPECT_EQ(next.jobs, 2);
  // A refusal also ends a parse early, so it is followed by a plain page that must run normally.
  EXPECT_EQ(parse({"-x"}).command, GlyphcutCommand::refuse);
  EXPECT_EQ(parse({"page.tga"}).command, GlyphcutCommand::run);
}

// The order of options and pages does not depend on the environment.
TEST(GlyphcutCommandLine, PosixlyCorrectChangesNothing) {
  // With this variable set, getopt stops at the first word that is not an option, which would make
  // "-n", "x" and "b.png" pages after "a.png". The assertion is fatal because without the variable
  // the test would prove nothing.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  const GlyphcutOptions options = parse({"a.png", "-n", "x", "b.png"});
  // The environment belongs to the whole process, so the variable is removed right after the
  // parse, before later tests can see it.
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(options.command, GlyphcutCommand::run);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(options.pages, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(options.name, "x");
}

TEST(GlyphcutCommandLine, UsageListsEveryOption) {
  const std::string usage = glyphcut::usageText();
  // The last entry has spaces on both sides so that it finds the bare "--" and not the start of a
  // long option.
  for (const char* option :
       {"-n, --name NOME", "-N, --network BASE", "-t, --threshold VALOR", "-o, --out PASTA",
        "-j, --jobs N", "-q, --quiet", "--table ARQUIVO", "--review ARQUIVO", "--scale VALOR",
        "--split", "-V, --version", "-h, --help", "  --  "}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // regex_match must cover the whole string: the name, three numbers separated by dots and one
  // newline, with nothing before or after.
  EXPECT_TRUE(
      std::regex_match(glyphcut::versionLine(), std::regex("glyphcut [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << glyphcut::versionLine();
}

}  // namespace
