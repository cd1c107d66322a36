// glyphcut's command line through getopt_long, in the order given: pages are
// collected as they come, so the result does not depend on POSIXLY_CORRECT.
#include "command_line.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "project_version.h"

namespace glyphcut {

namespace {

// The values getopt_long returns for the long options without a short form.
enum LongOnly : int { kTable = 256, kReview, kScale, kSplit };

constexpr std::array<option, 13> kLongOptions = {{
    {"name", required_argument, nullptr, 'n'},
    {"network", required_argument, nullptr, 'N'},
    {"threshold", required_argument, nullptr, 't'},
    {"out", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"table", required_argument, nullptr, kTable},
    {"review", required_argument, nullptr, kReview},
    {"scale", required_argument, nullptr, kScale},
    {"split", no_argument, nullptr, kSplit},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
}};

// '-': every page comes back in order as option 1; ':': a missing value comes
// back as ':' rather than '?'.
constexpr const char* kShortOptions = "-:n:N:t:o:j:qVh";

const option* optionOf(int value) {
  for (const option& o : kLongOptions)
    if (o.name != nullptr && o.val == value) return &o;
  return nullptr;
}

// "-t/--threshold", or "--table" for an option without a short form.
std::string displayName(const option& o) {
  const std::string full = std::string("--") + o.name;
  return o.val < 256 ? std::string("-") + static_cast<char>(o.val) + "/" + full : full;
}

std::string quoted(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q.append(1, '"').append(text).append(1, '"');
  return q;
}

std::string badValue(const option& o, std::string_view value, const std::string& hint) {
  return "glyphcut: valor invalido para " + displayName(o) + ": " + quoted(value) + " (" + hint +
         ")\n";
}

// The long options whose names start with `prefix`, as "--a, --b".
std::string longOptionsStartingWith(std::string_view prefix, int& count) {
  std::string names;
  count = 0;
  for (const option& o : kLongOptions) {
    if (o.name == nullptr || std::string_view(o.name).substr(0, prefix.size()) != prefix) continue;
    names += (count++ ? ", --" : "--") + std::string(o.name);
  }
  return names;
}

// getopt_long's '?': an unknown short option (optopt), a value given to a
// long option that takes none (optopt its value), or an unknown or ambiguous
// long option (optopt 0, the element just passed).
std::string unknownOptionProblem(int unknown, const char* element) {
  if (unknown != 0) {
    if (const option* o = optionOf(unknown))
      return "glyphcut: a opcao " + displayName(*o) + " nao aceita valor\n";
    return "glyphcut: opcao desconhecida: " +
           quoted(std::string("-") + static_cast<char>(unknown)) + "\n";
  }
  std::string_view text = element;
  text = text.substr(0, text.find('='));
  int count = 0;
  const std::string candidates = longOptionsStartingWith(text.substr(2), count);
  if (count > 1) return "glyphcut: opcao ambigua: " + quoted(text) + " (" + candidates + ")\n";
  return "glyphcut: opcao desconhecida: " + quoted(text) + "\n";
}

std::string missingValueProblem(int value) {
  const option* o = optionOf(value);
  return "glyphcut: a opcao " + (o ? displayName(*o) : std::string("?")) + " precisa de um valor\n";
}

// Decimal digits only (no sign, no space), 0 to kMaxJobs.
bool parseJobs(std::string_view text, int& jobs) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > kMaxJobs) return false;
  jobs = value;
  return true;
}

// "auto", or a number from kLeastScale to kMostScale in any form that
// from_chars reads (an exponent too).
bool parseScale(std::string_view text, ScaleSetting& scale) {
  if (text == "auto") {
    scale = {.valid = true, .mode = ScaleMode::automatic};
    return true;
  }
  double factor = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), factor);
  if (error != std::errc{} || end != text.data() + text.size() || !(factor >= kLeastScale) ||
      !(factor <= kMostScale)) {
    return false;
  }
  scale = {.valid = true, .mode = ScaleMode::fixed, .factor = factor};
  return true;
}

bool isUsableName(const std::string& name) {
  return !name.empty() && isPlainName(name) && name.size() <= kMaxSymbolNameBytes;
}

// Takes the value of option `value` into the record: "" when it is taken,
// otherwise the problem with it.
std::string takeValue(GlyphcutOptions& options, int value, const char* text) {
  const option& o = *optionOf(value);
  const std::string given = text;
  if (given.empty()) return "glyphcut: valor vazio para " + displayName(o) + "\n";
  switch (value) {
    case 'n':
      if (!isUsableName(given)) {
        return badValue(o, given,
                        "uma palavra de ate " + std::to_string(kMaxSymbolNameBytes) +
                            " caracteres, sem '/', que nao seja \".\" nem \"..\"");
      }
      options.name = given;
      break;
    case 'N':
      options.network = given;
      break;
    case 't': {
      const ThresholdSetting setting = parseThreshold(given);
      if (!setting.valid)
        return badValue(o, given, "use um numero entre 0 e 1, como 0.87, auto ou local");
      options.threshold = setting;
      break;
    }
    case 'o':
      options.outDir = given;
      break;
    case 'j':
      if (!parseJobs(given, options.jobs)) {
        return badValue(
            o, given,
            "use um numero inteiro de 0 a " + std::to_string(kMaxJobs) + "; 0: um por nucleo");
      }
      break;
    case kTable:
      options.table = given;
      break;
    case kReview:
      options.review = given;
      break;
    case kScale: {
      ScaleSetting scale;
      if (!parseScale(given, scale)) return badValue(o, given, "use auto ou um numero de 0.05 a 8");
      options.scale = scale;
      break;
    }
  }
  return "";
}

GlyphcutOptions refused(GlyphcutOptions options, std::string problem) {
  options.command = GlyphcutCommand::refuse;
  options.problem = std::move(problem);
  return options;
}

// The command once every argument is taken.
GlyphcutOptions finished(GlyphcutOptions options) {
  if (options.plain) {
    if (options.pages.size() != 1) options.command = GlyphcutCommand::wrongCount;
    return options;
  }
  if (options.pages.empty())
    return refused(std::move(options), "glyphcut: nenhuma pagina informada\n");
  return options;
}

}  // namespace

GlyphcutOptions parseGlyphcutOptions(int argc, const char* const* argv) {
  // getopt_long takes non-const pointers (it may reorder them); the copy
  // keeps the caller's argv as it is.
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(const_cast<char*>(argv[i]));
  arguments.push_back(nullptr);

  GlyphcutOptions options;
  optind = 0;  // 0, not 1: glibc then forgets everything of an earlier parse
  opterr = 0;
  int scanned = 1;  // the element after the last one getopt_long took
  for (;;) {
    const int value =
        getopt_long(argc, arguments.data(), kShortOptions, kLongOptions.data(), nullptr);
    if (value == -1) break;
    scanned = optind;
    if (value == 1) {
      options.pages.emplace_back(optarg);
      continue;
    }
    options.plain = false;
    switch (value) {
      case 'h':
        options.command = GlyphcutCommand::help;
        return options;
      case 'V':
        options.command = GlyphcutCommand::version;
        return options;
      case 'q':
        options.quiet = true;
        break;
      case kSplit:
        options.split = true;
        break;
      case ':':
        return refused(std::move(options), missingValueProblem(optopt));
      case '?':
        return refused(std::move(options), unknownOptionProblem(optopt, argv[optind - 1]));
      default: {
        std::string problem = takeValue(options, value, optarg);
        if (!problem.empty()) return refused(std::move(options), std::move(problem));
        break;
      }
    }
  }
  // "--" ends the options: getopt_long stepped over it, and every element
  // after it is a page.
  if (optind == scanned + 1 && std::strcmp(argv[scanned], "--") == 0) options.plain = false;
  for (int i = optind; i < argc; ++i) options.pages.emplace_back(argv[i]);
  return finished(std::move(options));
}

std::string versionLine() {
  return std::string("glyphcut ") + kProjectVersion + "\n";
}

std::string refusalText(const GlyphcutOptions& options) {
  return options.problem + usageText();
}

int answerCommand(const GlyphcutOptions& options, std::FILE* out, std::FILE* err) {
  switch (options.command) {
    case GlyphcutCommand::help:
      std::fputs(usageText(), out);
      return 0;
    case GlyphcutCommand::version:
      std::fputs(versionLine().c_str(), out);
      return 0;
    case GlyphcutCommand::wrongCount:
      printWrongCount(out, err);
      return 1;
    case GlyphcutCommand::refuse:
      std::fputs(refusalText(options).c_str(), err);
      return 2;
    case GlyphcutCommand::run:
      break;
  }
  return 0;
}

}  // namespace glyphcut
