#include "cli/eval_options.h"

#include "cli/arith_option.h"
#include "cli/atan_option.h"

namespace quelvar::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: quelvar-eval [OPTION]... [EXPRESSION]...\n"
    "  or:  quelvar-eval [OPTION]... -f FILE [-f FILE]...\n";
constexpr std::string_view kHelp =
    "Evaluate Fanuc custom-macro expressions as the Quelvar calculator does.\n"
    "\n"
    "Each EXPRESSION, each line of each FILE, or else each line of standard input is one\n"
    "input line as typed into the calculator, read in the order the command line gives\n"
    "them; all lines share the macro variables #1 to #999. Each input line gives exactly\n"
    "one output line: its result (a number, <empty>, or a message), or an empty line for\n"
    "an empty input line. A line of more than 32767 characters gives \"Overflow\".\n"
    "\n"
    "When standard input is a terminal the session is interactive: a prompt before each\n"
    "line and \"=\" before each result; when the output is a terminal too, lines can be\n"
    "edited, Up and Down recall earlier lines, Ctrl+R searches them, Ctrl+C drops the\n"
    "line being typed, and the lines are kept for the next session. Ctrl+D ends the\n"
    "session.\n"
    "\n"
    "Options:\n"
    "  -f, --file=FILE   evaluate each line of FILE (\"-\" is standard input); may be\n"
    "                    given more than once, and mixed with expressions\n"
    "  --vars=FILE       start with the variables stored in FILE (none if it is\n"
    "                    missing); at the end write the ones this run set or\n"
    "                    emptied back to it, over what it holds then\n"
    "  --load=FILE       start with the variables stored in FILE; never write it\n"
    "  --window-vars     use the calculator window's variables file (see Files),\n"
    "                    read and written back as with --vars\n"
    "  --atan=fanuc      ATAN[a]/[b] is the full-circle angle from 0 to 360 (default)\n"
    "  --atan=plain      ATAN[a] is the one-argument arctangent; /[b] divides it\n"
    "  --arith=calculator  the calculator's arithmetic (default)\n"
    "  --arith=control   the control's arithmetic: halves rounded away from zero\n"
    "                    (ROUND, MOD/AND/OR/XOR, #[x], BCD, BIN), ASIN and ACOS of\n"
    "                    1 and -1 defined, stored values keep the full double\n"
    "  --strict          exit with status 3 when a line gave a message or a run-time\n"
    "                    failure (the output stays the same)\n"
    "  --warn            on standard error, \"LINE: warning: TEXT\" for each line\n"
    "                    that read a vacant variable as 0 or a number above 999\n"
    "                    (LINE counts the run's input lines from 1)\n"
    "  -h, --help        display this help and exit\n"
    "  -V, --version     output version information and exit\n"
    "  --                end of options: every later argument is an expression\n"
    "\n"
    "An argument that begins with a single \"-\", such as -5+1, is an expression, except\n"
    "-h, -f, -V and a lone \"-\", which stands for standard input. Options that take a\n"
    "value accept it as the next argument too (--vars FILE), and a long option may be\n"
    "shortened to any part of its start that no other option shares (--str). At most one\n"
    "of --vars, --load and --window-vars may be given.\n"
    "\n"
    "Exit status:\n"
    "  0  every line was evaluated; an expression's error is a result, not a failure\n"
    "  1  a file could not be read or written, reading standard input or writing\n"
    "     standard output failed, or memory ran out; the variables computed until\n"
    "     then are still saved\n"
    "  2  the command line is wrong\n"
    "  3  with --strict: every line was evaluated, and at least one gave a message\n"
    "     or a run-time failure\n"
    "\n"
    "Files:\n"
    "  ~/.local/share/Quelvar/eval-history.txt\n"
    "                    the lines typed in interactive sessions, newest last (the\n"
    "                    folder is $XDG_DATA_HOME/Quelvar when that is set)\n"
    "  ~/.local/share/Quelvar/variables.txt\n"
    "                    the window's variables file, for --window-vars; a\n"
    "                    variables.txt beside the program is used instead when one\n"
    "                    stands there (a portable copy)\n"
    "\n"
    "Examples:\n"
    "  quelvar-eval '#1=3' '#1*2+1'       prints 3 and 7\n"
    "  quelvar-eval --load=table.txt -f checks.txt\n"
    "                                    evaluates a file of checks against a stored\n"
    "                                    table without changing the table\n";

enum OptionId : int { kFile, kVars, kLoad, kWindowVars, kAtan, kArith, kWarn, kStrict };

constexpr OptionSpec kOptions[] = {
    {kFile, "file", 'f', "a file name"},
    {kVars, "vars", 0, "a file name"},
    {kLoad, "load", 0, "a file name"},
    {kWindowVars, "window-vars"},
    {kAtan, "atan", 0, kAtanNeeds},
    {kArith, "arith", 0, kArithNeeds},
    {kWarn, "warn"},
    {kStrict, "strict"},
};

// A lone "-" is standard input and "-5+1" an expression; -f, -h and -V are options.
bool IsShortOption(std::string_view arg) {
  return arg == "-f" || arg == "-h" || arg == "-V";
}

class EvalHandler final : public CommandLineHandler {
 public:
  explicit EvalHandler(EvalOptions& options) : options_(options) {}

  std::string Option(int id, std::string_view value) override {
    switch (id) {
      case kFile:
        options_.inputs.push_back(
            {value == "-" ? Input::Kind::kStandardInput : Input::Kind::kFile, value});
        return {};
      case kVars:
        return SetVarsFile(VarsMode::kReadWrite, value);
      case kLoad:
        return SetVarsFile(VarsMode::kReadOnly, value);
      case kWindowVars:
        return SetVarsFile(VarsMode::kWindow, {});
      case kAtan:
        return ApplyAtan(value, options_.fanucAtan);
      case kArith:
        return ApplyArith(value, options_.controlArithmetic);
      case kWarn:
        options_.warn = true;
        return {};
      default:
        options_.strict = true;
        return {};
    }
  }

  void Operand(std::string_view arg, bool afterOptions) override {
    const bool standardInput = !afterOptions && arg == "-";
    options_.inputs.push_back(
        {standardInput ? Input::Kind::kStandardInput : Input::Kind::kExpression, arg});
  }

 private:
  std::string SetVarsFile(VarsMode mode, std::string_view file) {
    if (options_.varsMode != VarsMode::kNone) {
      return "give only one of --vars, --load and --window-vars";
    }
    options_.varsMode = mode;
    options_.varsFile = file;
    return {};
  }

  EvalOptions& options_;
};

}  // namespace

ParsedArguments ParseArguments(std::span<char* const> args) {
  ParsedArguments parsed;
  EvalHandler handler(parsed.options);
  const CommandLineRules rules{kOptions, IsShortOption, /*emptyValueIsMissing=*/true};
  const ParsedCommandLine commandLine = ParseCommandLine(args, rules, handler);
  parsed.options.action = commandLine.action;
  parsed.error = commandLine.error;
  return parsed;
}

std::string_view UsageText() {
  return kUsage;
}

std::string_view HelpText() {
  return kHelp;
}

}  // namespace quelvar::cli
