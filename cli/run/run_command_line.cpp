#include "cli/run/run_command_line.h"

#include <charconv>

namespace quelvar::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: quelvar-run [OPTION...] FILE...\n"
    "  or:  quelvar-run [OPTION...] --call 'G65 P9010 A1 B2' [FILE...]\n";
constexpr std::string_view kHelp =
    "Runs Fanuc custom-macro programs with the Quelvar calculator's arithmetic and writes\n"
    "the NC blocks the control would execute, one per line, to standard output.\n"
    "\n"
    "The main program is the first program of the first FILE. Every expression and\n"
    "assignment is evaluated exactly as the calculator evaluates it.\n"
    "\n"
    "Options:\n"
    "  --call BLOCK      run one program as if called by BLOCK (G65 P.. with arguments,\n"
    "                    or M98 P..) instead of the main program\n"
    "  --lib DIR         look up a called program that no FILE holds in DIR, in a file\n"
    "                    named O9010, O9010.nc, O9010.txt or 9010.nc (repeatable)\n"
    "  --vars FILE       start from the variables in FILE (none if it is missing) and\n"
    "                    write them back to FILE at the end\n"
    "  --load FILE       start from the variables in FILE, which is only read\n"
    "  --set '#i=EXPR'   assign before the run, as the calculator would (repeatable)\n"
    "  --block-delete    skip the blocks that begin with \"/\"\n"
    "  --max-blocks N    stop with an alarm after N blocks (default 10000000)\n"
    "  --atan=fanuc      ATAN[a]/[b] is the full-circle angle from 0 to 360 (default)\n"
    "  --atan=plain      ATAN[a] is the one-argument arctangent; /[b] divides it\n"
    "  --trace           write every executed block to standard error as\n"
    "                    FILE:LINE: block  ->  what it did\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "  --                end of options: every later argument is a FILE\n"
    "\n"
    "An alarm is written to standard error as FILE:LINE: alarm: TEXT.\n"
    "Exit status: 0 when the program ended, 3 on an alarm (the blocks executed until\n"
    "then are written), 1 when a file cannot be read or written or the output fails,\n"
    "2 for a usage error.\n";

// The options that take a value, as "--name VALUE" or "--name=VALUE".
constexpr std::string_view kValueOptions[] = {"--vars", "--load", "--set",
                                              "--call", "--lib",  "--max-blocks"};

std::string ApplyValue(std::string_view name, std::string_view value, RunCommandLine& options) {
  if (name == "--vars" || name == "--load") {
    if (options.varsFile) {
      return "--vars and --load name one variables file between them";
    }
    options.varsFile = value;
    options.saveVars = name == "--vars";
  } else if (name == "--set") {
    options.sets.emplace_back(value);
  } else if (name == "--call") {
    options.call = value;
  } else if (name == "--lib") {
    options.libraries.emplace_back(value);
  } else {
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count == 0) {
      return "--max-blocks needs a whole number of at least 1";
    }
    options.maxBlocks = count;
  }
  return {};
}

// Applies one option; "" or the usage error.
std::string ApplyOption(std::string_view arg, std::span<char* const>& rest,
                        RunCommandLine& options) {
  for (const std::string_view name : kValueOptions) {
    if (arg == name && !rest.empty()) {
      const std::string_view value = rest.front();
      rest = rest.subspan(1);
      return ApplyValue(name, value, options);
    }
    if (arg.starts_with(name) && arg.size() > name.size() + 1 && arg[name.size()] == '=') {
      return ApplyValue(name, arg.substr(name.size() + 1), options);
    }
    if (arg == name || (arg.starts_with(name) && arg.substr(name.size()) == "=")) {
      return std::string(name) + " needs a value";
    }
  }
  if (arg == "--help") {
    options.action = RunAction::kHelp;
  } else if (arg == "--version") {
    options.action = RunAction::kVersion;
  } else if (arg == "--atan=fanuc" || arg == "--atan=plain") {
    options.fanucAtan = arg == "--atan=fanuc";
  } else if (arg == "--atan" || arg.starts_with("--atan=")) {
    return "--atan needs the value fanuc or plain, as in --atan=plain";
  } else if (arg == "--block-delete") {
    options.blockDelete = true;
  } else if (arg == "--trace") {
    options.trace = true;
  } else {
    return "unknown option " + std::string(arg);
  }
  return {};
}

}  // namespace

ParsedRunCommandLine ParseRunCommandLine(std::span<char* const> args) {
  ParsedRunCommandLine parsed;
  bool optionsEnded = false;
  while (!args.empty() && parsed.error.empty()) {
    const std::string_view arg = args.front();
    args = args.subspan(1);
    if (optionsEnded || !arg.starts_with('-') || arg == "-") {
      parsed.commandLine.files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h") {
      parsed.commandLine.action = RunAction::kHelp;
    } else {
      parsed.error = ApplyOption(arg, args, parsed.commandLine);
    }
  }
  const RunCommandLine& options = parsed.commandLine;
  if (parsed.error.empty() && options.action == RunAction::kRun && options.files.empty() &&
      !options.call) {
    parsed.error = "no program file given";
  }
  return parsed;
}

std::string_view RunUsage() {
  return kUsage;
}

std::string_view RunHelp() {
  return kHelp;
}

}  // namespace quelvar::cli
