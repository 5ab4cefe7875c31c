// One run of quelvar-run: the programs loaded, the variables prepared, the blocks run and
// written, the variables saved.
#pragma once

#include <ostream>
#include <span>

#include "cli/run/run_command_line.h"

namespace quelvar::cli {

// Runs what `commandLine` names: NC blocks to `out`, the trace, alarms and failures to
// `err`; the exit status.
int RunPrograms(const RunCommandLine& commandLine, std::ostream& out, std::ostream& err);

// The whole program on the arguments after its name: help, version, usage errors or a
// run; the exit status.
int RunMain(std::span<char* const> args, std::ostream& out, std::ostream& err);

}  // namespace quelvar::cli
