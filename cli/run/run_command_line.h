// quelvar-run's command line: what the user asked for, and the usage and help texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "program/cycle_time.h"
#include "program/program.h"
#include "program/run_request.h"
#include "program/runner.h"
#include "program/toolpath.h"

namespace quelvar::cli {

// The file name that stands for standard input.
inline constexpr std::string_view kStandardInputName = "-";

struct RunCommandLine {
  Action action = Action::kRun;
  bool trace = false;
  std::uint64_t maxBlocks = program::kDefaultMaxBlocks;
  // Block delete, ATAN, the word format, warnings and the machine; the presets of the
  // machine come from --setup and --set when the run starts. A run proves a program for
  // the control, so the control's arithmetic is the default.
  program::RunOptions run = {.controlArithmetic = true};
  std::vector<program::CodeCall> codeCalls;       // --gcall, --mcall, --msub, --tsub
  std::optional<std::filesystem::path> varsFile;  // --vars or --load
  bool saveVars = false;                          // --vars writes the commons back
  std::optional<std::filesystem::path> setupFile;
  std::optional<std::filesystem::path> setupOut;
  std::optional<std::filesystem::path> dprntFile;  // DPRNT lines; standard error without it
  std::optional<std::filesystem::path> plotFile;
  program::PlotView plotView = program::PlotView::kTop;  // --plot-view, --plot-plane
  bool time = false;                                     // --time: the cycle time at the end
  program::CycleTimeSettings cycleTime;                  // --rapid, --tool-change
  std::vector<std::string> sets;                         // --set '#i=expression', in order
  std::optional<std::string> call;                       // --call 'G65 P9010 A1'
  std::vector<std::filesystem::path> libraries;          // --lib DIR
  std::vector<std::filesystem::path> files;              // "-" is standard input
};

struct ParsedRunCommandLine {
  RunCommandLine commandLine;
  std::string error;  // a usage error when not empty
};

ParsedRunCommandLine ParseRunCommandLine(std::span<char* const> args);

std::string_view RunUsage();
std::string_view RunHelp();

}  // namespace quelvar::cli
