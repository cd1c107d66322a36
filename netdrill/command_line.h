// netdrill's arguments and its usage text.
#pragma once

#include <string>

namespace netdrill {

enum class DrillCommand {
  train,   // no argument
  help,    // -h or --help
  refuse,  // any other argument
};

struct CommandLine {
  DrillCommand command = DrillCommand::train;
  std::string refused;  // the first argument that is not -h or --help
};

// Any argument other than -h and --help makes the command `refuse`; otherwise
// one of them makes it `help`.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The one line of usage: "Uso: netdrill [-h | --help]\n".
std::string usageLine();

// The whole help: the usage line, what the program does, the folders and
// files it reads and writes, and its settings.
std::string usageText();

// The message for a refused argument and the usage line, for standard error.
std::string refusalText(const std::string& argument);

}  // namespace netdrill
