// quelvar-eval: evaluates macro expressions from the command line or standard input,
// one result line per input line, with the calculator's engine and variables file.

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/eval_expression.h"
#include "quelvar/version.h"
#include "vars/var_file.h"

namespace {

using quelvar::EvalExpression;
using quelvar::FileResult;
using quelvar::VarValues;

// The statuses match the help text: 0 when every line was evaluated, 1 for a variables-file or
// output failure, 2 for a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prefixes every message on standard error, as in "quelvar-eval: unknown option --x".
constexpr std::string_view kProgram = "quelvar-eval";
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
// Written to standard output before each interactive line; because std::cin is untied in main, the
// loop must flush it itself.
constexpr std::string_view kPrompt = "> ";

enum class Action { kRun, kHelp, kVersion };

// fanucAtan starts true, matching --atan=fanuc as the default; expressions are views into argv,
// which lives for the whole program.
struct Options {
  Action action = Action::kRun;
  bool fanucAtan = true;
  std::optional<std::filesystem::path> varsFile;
  std::vector<std::string_view> expressions;
};

// Parsing stops at the first error, so options then holds only what came before it.
struct ParsedArguments {
  Options options;
  std::string error;  // a usage error when not empty
};

// Applies one "--name" or "--name=value" option; "" or the usage error.
std::string ApplyOption(std::string_view arg, std::span<char* const>& rest, Options& options) {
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

ParsedArguments ParseArguments(std::span<char* const> args) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  // Only the first error is kept: in "--bogus --help" the error is reported and help is never
  // shown.
  while (!args.empty() && parsed.error.empty()) {
    const std::string_view arg = args.front();
    args = args.subspan(1);
    // The optionsEnded check comes first, so after "--" even "--help" is an expression.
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

// Every expression uses the same engine and variables, so later ones see values set by earlier
// ones; write failures are only noticed by the flush in Run.
void EvalArguments(EvalExpression& engine, const std::vector<std::string_view>& expressions) {
  for (const std::string_view expression : expressions) {
    std::cout << engine.EvalStatement(expression) << '\n';
  }
}

// A line ended by CR LF is the same input as one ended by LF.
std::string_view WithoutCr(std::string_view line) {
  // Only one CR is removed: "12\r" becomes "12".
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// std::getline drops the LF and still yields a last line that has no newline.
void EvalLines(EvalExpression& engine) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << engine.EvalStatement(WithoutCr(line)) << '\n';
  }
}

// Shows each result after "=", as the calculator's results pane does.
void EvalInteractive(EvalExpression& engine) {
  std::string line;
  // The loop ends when reading fails (Ctrl+D or end of input) or when writing the prompt fails.
  while (std::cout << kPrompt << std::flush && std::getline(std::cin, line)) {
    std::cout << '=' << engine.EvalStatement(WithoutCr(line)) << '\n';
  }
  // Puts the shell's next prompt on its own line instead of after "> ".
  std::cout << '\n';
}

// Prints only on failure and returns result.ok, so a caller can test it in the same expression.
bool Report(std::string_view what, const FileResult& result) {
  if (!result.ok) {
    std::cerr << kProgram << ": " << what << ": " << result.error << '\n';
  }
  return result.ok;
}

int Run(const Options& options) {
  VarValues varValues;
  // A load failure returns before anything is evaluated, so the file is never saved over with
  // values that were not read.
  if (options.varsFile &&
      !Report("cannot read variables", quelvar::LoadVarFile(varValues, *options.varsFile))) {
    return kExitFailure;
  }
  EvalExpression engine(varValues);
  engine.FanucAtan = options.fanucAtan;
  // Command-line expressions take priority: standard input is not read at all then, even from a
  // pipe.
  if (!options.expressions.empty()) {
    EvalArguments(engine, options.expressions);
  } else if (::isatty(STDIN_FILENO) != 0) {
    EvalInteractive(engine);
  } else {
    EvalLines(engine);
  }
  // The per-line writes are never checked; this flush brings any earlier failure to light.
  bool ok = static_cast<bool>(std::cout.flush());
  if (!ok) {
    std::cerr << kProgram << ": cannot write standard output\n";
  }
  if (options.varsFile) {
    // Report comes before "&& ok", so the variables are saved even when the output has failed.
    ok = Report("cannot save variables", quelvar::SaveVarFile(varValues, *options.varsFile)) && ok;
  }
  return ok ? kExitOk : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Buffered both ways: no stdio sync, and reading does not flush the output.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  // A negative or zero argc gives an empty span instead of a huge size, and subspan skips the
  // program name only when it is there.
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc > 0 ? argc : 0));
  const ParsedArguments parsed = ParseArguments(args.subspan(args.empty() ? 0 : 1));
  if (!parsed.error.empty()) {
    std::cerr << kProgram << ": " << parsed.error << '\n'
              << kUsage << "Try 'quelvar-eval --help' for more information.\n";
    return kExitUsage;
  }
  switch (parsed.options.action) {
    case Action::kHelp:
      std::cout << kUsage << kHelp;
      return kExitOk;
    case Action::kVersion:
      std::cout << kProgram << ' ' << quelvar::kVersionText << '\n';
      return kExitOk;
    case Action::kRun:
      return Run(parsed.options);
  }
  // Reached only for a value outside the enum; it keeps the function from ending without a return.
  return kExitUsage;
}
