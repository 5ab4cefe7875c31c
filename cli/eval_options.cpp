#include "cli/eval_options.h"

namespace quelvar::cli {

namespace {

constexpr std::string_view kUsage =
    "Usage: quelvar-eval [--atan=fanuc|plain] [--vars FILE] [EXPRESSION...]\n";
constexpr std::string_view kHelp =
    "Evaluates Fanuc custom-macro expressions as the Quelvar calculator does.\n"
    "\n"
    "Each EXPRESSION, or else each line of standard input, is one input line as typed\n"
    "into the calculator; all lines share the macro variables #1 to #999. Each input\n"
    "line gives exactly one output line: its result, or an empty line for an empty input.\n"
    "When standard input is a terminal and no EXPRESSION is given, the session is\n"
    "interactive; Ctrl+D ends it.\n"
    "\n"
    "Options:\n"
    "  --atan=fanuc  ATAN[a]/[b] is the full-circle angle from 0 to 360 (default)\n"
    "  --atan=plain  ATAN[a] is the one-argument arctangent; /[b] divides it\n"
    "  --vars FILE   start with the variables stored in FILE (none if it is missing)\n"
    "                and write them back to FILE at the end\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"
    "  --            end of options: every later argument is an expression\n"
    "An argument that begins with a single \"-\", such as -5+1, is an expression\n"
    "(except -h).\n"
    "\n"
    "Exit status: 0 when every line was evaluated (an expression's error is a result),\n"
    "1 when the variables file cannot be read or written or the output fails,\n"
    "2 for a usage error.\n";

// Applies one "--name" or "--name=value" option; "" or the usage error.
std::string ApplyOption(std::string_view arg, std::span<char* const>& rest, EvalOptions& options) {
  if (arg == "--help") {
    options.action = Action::kHelp;
  } else if (arg == "--version") {
    options.action = Action::kVersion;
  } else if (arg == "--atan=fanuc" || arg == "--atan=plain") {
    options.fanucAtan = arg == "--atan=fanuc";
  } else if (arg == "--atan" || arg.starts_with("--atan=")) {
    return "--atan needs the value fanuc or plain, as in --atan=plain";
  } else if (arg == "--vars" && !rest.empty()) {
    options.varsFile = rest.front();
    rest = rest.subspan(1);
  } else if (arg.starts_with("--vars=") && arg.size() > 7) {
    options.varsFile = arg.substr(7);
  } else if (arg == "--vars" || arg == "--vars=") {
    return "--vars needs a file name";
  } else {
    return "unknown option " + std::string(arg);
  }
  return {};
}

// "-5+1" is an expression; only "--..." and "-h" are options.
bool IsOption(std::string_view arg) {
  return arg.starts_with("--") || arg == "-h";
}

}  // namespace

ParsedArguments ParseArguments(std::span<char* const> args) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  while (!args.empty() && parsed.error.empty()) {
    const std::string_view arg = args.front();
    args = args.subspan(1);
    if (optionsEnded || !IsOption(arg)) {
      parsed.options.expressions.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h") {
      parsed.options.action = Action::kHelp;
    } else {
      parsed.error = ApplyOption(arg, args, parsed.options);
    }
  }
  return parsed;
}

std::string_view UsageText() {
  return kUsage;
}

std::string_view HelpText() {
  return kHelp;
}

}  // namespace quelvar::cli
