// One run of quelvar-run: the programs loaded, the variables and the machine prepared,
// the blocks run and written, the variables, the setup and the plot saved.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "cli/run/run_command_line.h"
#include "program/toolpath.h"

namespace quelvar::cli {

// Runs what `commandLine` names: the program from `in` for a FILE of "-", NC blocks to
// `out`, the trace, warnings, alarms and failures (and DPRNT lines without --dprnt) to
// `err`; the exit status.
int RunPrograms(const RunCommandLine& commandLine, std::istream& in, std::ostream& out,
                std::ostream& err);

// The whole program on the arguments after its name: help, version, usage errors or a
// run; the exit status.
int RunMain(std::span<char* const> args, std::istream& in, std::ostream& out, std::ostream& err);

// Replaces `path` by the toolpath's SVG page seen in `projection`, written in pieces into a
// file beside it that takes its name only once complete on disk; "" or the reason it failed.
std::string WritePlot(const std::filesystem::path& path, const program::Toolpath& toolpath,
                      std::span<const std::string> fileNames,
                      const program::PlotProjection& projection = {});

}  // namespace quelvar::cli
