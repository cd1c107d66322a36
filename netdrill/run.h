// The whole netdrill run, from the command line to the saved network.
#pragma once

#include "command_line.h"
#include "drill.h"
#include "settings.h"

namespace netdrill {

// The command: -h prints the usage and -V the version line (exit 0); any
// other argument is refused on standard error with the usage line (exit 2),
// neither reading nor writing a file. Otherwise: refused settings (exit 1),
// then the check of every bank folder, the seed (the distorted copies draw
// from it as the bank loads) and the load (exit 1 for a bank that cannot be
// read whole, nothing written), then create, train and save "Rede01" in the
// working folder, with its record beside it (exit 0; 1 for a failed save, the
// earlier files kept). Whatever the path, standard output is then
// flushed and checked: when some of it was lost, a message on standard error
// says so (and whether the network was saved all the same) and the exit
// status is at least 1.
int runDrill(DrillRun& run, const CommandLine& commandLine, const DrillSettings& settings);

}  // namespace netdrill
