#include "cli/run/run_command_line.h"

#include <charconv>

#include "cli/arith_option.h"
#include "cli/atan_option.h"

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
    "  --arith=calculator  the calculator's arithmetic (default)\n"
    "  --arith=control   the control's arithmetic: halves rounded away from zero\n"
    "                    (ROUND, MOD/AND/OR/XOR, #[x], BCD, BIN, GOTO targets), ASIN\n"
    "                    and ACOS of 1 and -1 defined, variables keep the full double\n"
    "  --trace           write every executed block to standard error as\n"
    "                    FILE:LINE: block  ->  what it did\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "  --                end of options: every later argument is a FILE\n"
    "\n"
    "An alarm is written to standard error as FILE:LINE: alarm: TEXT.\n"
    "Exit status: 0 when the program ended, 3 on an alarm (the blocks executed until\n"
    "then are written), 1 when a file cannot be read or written or the output fails,\n"
    "2 for a usage error.\n";

enum OptionId : int {
  kVars,
  kLoad,
  kSet,
  kCall,
  kLib,
  kMaxBlocks,
  kAtan,
  kArith,
  kBlockDelete,
  kTrace
};

constexpr OptionSpec kOptions[] = {
    {kVars, "vars", 0, "a value"},  {kLoad, "load", 0, "a value"},
    {kSet, "set", 0, "a value"},    {kCall, "call", 0, "a value"},
    {kLib, "lib", 0, "a value"},    {kMaxBlocks, "max-blocks", 0, "a value"},
    {kAtan, "atan", 0, kAtanNeeds}, {kArith, "arith", 0, kArithNeeds},
    {kBlockDelete, "block-delete"}, {kTrace, "trace"},
};

// Every argument that begins with "-" is an option, but a lone "-".
bool IsShortOption(std::string_view arg) {
  return arg != "-";
}

class RunHandler final : public CommandLineHandler {
 public:
  explicit RunHandler(RunCommandLine& commandLine) : commandLine_(commandLine) {}

  std::string Option(int id, std::string_view value) override {
    switch (id) {
      case kVars:
      case kLoad:
        return SetVarsFile(value, id == kVars);
      case kSet:
        commandLine_.sets.emplace_back(value);
        return {};
      case kCall:
        commandLine_.call = value;
        return {};
      case kLib:
        commandLine_.libraries.emplace_back(value);
        return {};
      case kMaxBlocks:
        return SetMaxBlocks(value);
      case kAtan:
        return ApplyAtan(value, commandLine_.fanucAtan);
      case kArith:
        return ApplyArith(value, commandLine_.controlArithmetic);
      case kBlockDelete:
        commandLine_.blockDelete = true;
        return {};
      default:
        commandLine_.trace = true;
        return {};
    }
  }

  void Operand(std::string_view arg, bool /*afterOptions*/) override {
    commandLine_.files.emplace_back(arg);
  }

 private:
  std::string SetVarsFile(std::string_view file, bool save) {
    if (commandLine_.varsFile) {
      return "--vars and --load name one variables file between them";
    }
    commandLine_.varsFile = file;
    commandLine_.saveVars = save;
    return {};
  }

  std::string SetMaxBlocks(std::string_view value) {
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count == 0) {
      return "--max-blocks needs a whole number of at least 1";
    }
    commandLine_.maxBlocks = count;
    return {};
  }

  RunCommandLine& commandLine_;
};

}  // namespace

ParsedRunCommandLine ParseRunCommandLine(std::span<char* const> args) {
  ParsedRunCommandLine parsed;
  RunHandler handler(parsed.commandLine);
  const CommandLineRules rules{kOptions, IsShortOption, /*emptyValueIsMissing=*/false};
  const ParsedCommandLine commandLine = ParseCommandLine(args, rules, handler);
  parsed.commandLine.action = commandLine.action;
  parsed.error = commandLine.error;
  const RunCommandLine& options = parsed.commandLine;
  if (parsed.error.empty() && options.action == Action::kRun && options.files.empty() &&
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
