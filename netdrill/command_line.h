// netdrill's arguments and its usage text.
#pragma once

#include <string>

namespace netdrill {

enum class DrillCommand {
  train,    // no argument
  help,     // -h or --help
  version,  // -V or --version
  refuse,   // any other argument
};

struct CommandLine {
  DrillCommand command = DrillCommand::train;
  std::string refused;  // the first argument that is none of the four
};

// Any argument other than -h, --help, -V and --version makes the command
// `refuse`; otherwise the first of them decides between `help` and `version`.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The one line of usage: "Uso: netdrill [-h | --help | -V | --version]\n".
std::string usageLine();

// The whole help: the usage line, what the program does, the folders and
// files it reads and writes, and its settings.
std::string usageText();

// The line that -V prints: "netdrill <the project's version>\n".
std::string versionLine();

// The message for a refused argument and the usage line, for standard error.
std::string refusalText(const std::string& argument);

}  // namespace netdrill
