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

namespace quelvar::cli {

struct RunCommandLine {
  Action action = Action::kRun;
  bool fanucAtan = true;
  bool controlArithmetic = false;
  bool blockDelete = false;
  bool trace = false;
  std::uint64_t maxBlocks = 10'000'000;
  std::optional<std::filesystem::path> varsFile;  // --vars or --load
  bool saveVars = false;                          // --vars writes the table back
  std::vector<std::string> sets;                  // --set '#i=expression', in order
  std::optional<std::string> call;                // --call 'G65 P9010 A1'
  std::vector<std::filesystem::path> libraries;   // --lib DIR
  std::vector<std::filesystem::path> files;
};

struct ParsedRunCommandLine {
  RunCommandLine commandLine;
  std::string error;  // a usage error when not empty
};

ParsedRunCommandLine ParseRunCommandLine(std::span<char* const> args);

std::string_view RunUsage();
std::string_view RunHelp();

}  // namespace quelvar::cli
