#include "cli/eval_options.h"

#include <array>
#include <optional>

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
    "  --strict          exit with status 3 when a line gave a message or a run-time\n"
    "                    failure (the output stays the same)\n"
    "  -h, --help        display this help and exit\n"
    "  --version         output version information and exit\n"
    "  --                end of options: every later argument is an expression\n"
    "\n"
    "An argument that begins with a single \"-\", such as -5+1, is an expression, except\n"
    "-h, -f and a lone \"-\", which stands for standard input. Options that take a FILE\n"
    "accept it as the next argument too (--vars FILE). At most one of --vars, --load\n"
    "and --window-vars may be given.\n"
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

// The options that take a value, written "--name VALUE" or "--name=VALUE".
enum class ValueOption { kFile, kVars, kLoad };
struct ValueOptionName {
  std::string_view name;
  ValueOption option;
};
constexpr std::array<ValueOptionName, 4> kValueOptions = {{
    {"-f", ValueOption::kFile},
    {"--file", ValueOption::kFile},
    {"--vars", ValueOption::kVars},
    {"--load", ValueOption::kLoad},
}};

// A lone "-" is standard input; "-5+1" is an expression; "-f", "-h" and "--..." are options.
bool IsOption(std::string_view arg) {
  return arg.starts_with("--") || arg == "-h" || arg == "-f";
}

std::string SetVarsFile(EvalOptions& options, VarsMode mode, std::string_view file) {
  if (options.varsMode != VarsMode::kNone) {
    return "give only one of --vars, --load and --window-vars";
  }
  options.varsMode = mode;
  options.varsFile = file;
  return {};
}

std::string ApplyValue(ValueOption option, std::string_view value, EvalOptions& options) {
  switch (option) {
    case ValueOption::kFile:
      options.inputs.push_back(
          {value == "-" ? Input::Kind::kStandardInput : Input::Kind::kFile, value});
      return {};
    case ValueOption::kVars:
      return SetVarsFile(options, VarsMode::kReadWrite, value);
    case ValueOption::kLoad:
      return SetVarsFile(options, VarsMode::kReadOnly, value);
  }
  return {};
}

// Applies "--name VALUE" or "--name=VALUE" when `arg` names an option with a value.
std::optional<std::string> ApplyValueOption(std::string_view arg, std::span<char* const>& rest,
                                            EvalOptions& options) {
  for (const ValueOptionName& known : kValueOptions) {
    if (!arg.starts_with(known.name)) {
      continue;
    }
    std::string_view value = arg.substr(known.name.size());
    if (value.empty() && !rest.empty()) {
      value = rest.front();
      rest = rest.subspan(1);
    } else if (value.starts_with('=') && known.name.starts_with("--")) {
      value.remove_prefix(1);
    } else if (!value.empty()) {
      continue;  // a longer name, such as --varsfile
    }
    if (value.empty()) {
      return std::string(known.name) + " needs a file name";
    }
    return ApplyValue(known.option, value, options);
  }
  return std::nullopt;
}

// Applies one option; "" or the usage error.
std::string ApplyOption(std::string_view arg, std::span<char* const>& rest, EvalOptions& options) {
  if (auto error = ApplyValueOption(arg, rest, options)) {
    return *error;
  }
  if (arg == "--help" || arg == "-h") {
    options.action = Action::kHelp;
  } else if (arg == "--version") {
    options.action = Action::kVersion;
  } else if (arg == "--strict") {
    options.strict = true;
  } else if (arg == "--window-vars") {
    return SetVarsFile(options, VarsMode::kWindow, {});
  } else if (arg == "--atan=fanuc" || arg == "--atan=plain") {
    options.fanucAtan = arg == "--atan=fanuc";
  } else if (arg == "--atan" || arg.starts_with("--atan=")) {
    return "--atan needs the value fanuc or plain, as in --atan=plain";
  } else {
    return "unknown option " + std::string(arg);
  }
  return {};
}

}  // namespace

ParsedArguments ParseArguments(std::span<char* const> args) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  while (!args.empty() && parsed.error.empty()) {
    const std::string_view arg = args.front();
    args = args.subspan(1);
    if (optionsEnded || !IsOption(arg)) {
      const bool standardInput = !optionsEnded && arg == "-";
      parsed.options.inputs.push_back(
          {standardInput ? Input::Kind::kStandardInput : Input::Kind::kExpression, arg});
    } else if (arg == "--") {
      optionsEnded = true;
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
