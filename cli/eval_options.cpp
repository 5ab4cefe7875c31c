/*
 * Holds quelvar-eval's option table and texts, and turns the command line into EvalOptions.
 * ParseArguments runs the shared parser with EvalHandler, which receives each option and operand
 * in order. IsShortOption decides whether an argument beginning with "-" is an option or an
 * expression by evaluating it on a scratch variable table. --export takes two arguments: its
 * option gives the range and sets a flag, so that the next operand becomes its file. A usage error
 * the handler found is reported in place of the parser's.
 */
#include "cli/eval_options.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "cli/arith_option.h"
#include "cli/atan_option.h"
#include "engine/eval_expression.h"
#include "engine/messages.h"
#include "engine/var_values.h"
#include "vars/punched_variables.h"

namespace quelvar::cli {

namespace {

// Printed above the help, and after each usage error.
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
    "Lines may end in LF, CR LF or a lone CR.\n"
    "\n"
    "When standard input is a terminal the session is interactive: a prompt on standard\n"
    "error before each line, so that redirected output holds the results only, and \"=\"\n"
    "before each result shown on a terminal. Lines can be edited, Up and Down recall\n"
    "earlier lines, Ctrl+R searches them, Ctrl+C drops the line being typed, and the\n"
    "lines are kept for the next session. Ctrl+D ends the session.\n"
    "\n"
    "Options:\n"
    "  -f, --file=FILE   evaluate each line of FILE (\"-\" is standard input); may be\n"
    "                    given more than once, and mixed with expressions\n"
    "  --vars=FILE       start with the variables stored in FILE (none if it is\n"
    "                    missing); at the end write the ones this run set or\n"
    "                    emptied back to it, over what it holds then\n"
    "  --load=FILE       start with the variables stored in FILE, which must exist;\n"
    "                    never write it\n"
    "  --window-vars     use the calculator window's variables file (see Files),\n"
    "                    read and written back as with --vars\n"
    "  --atan=fanuc      ATAN[a]/[b] is the full-circle angle from 0 to 360 (default)\n"
    "  --atan=plain      ATAN[a] is the one-argument arctangent; /[b] divides it\n"
    "  --import=FILE     before the first line, set the variables that FILE assigns:\n"
    "                    a program of #n=value lines between % lines (N labels,\n"
    "                    comments and a final ; allowed) or a variables file; a\n"
    "                    file with any other line changes nothing; may be repeated\n"
    "  --export RANGE FILE\n"
    "                    after the last line, write the variables of RANGE (such as\n"
    "                    1-33,500-999) to FILE as such a program, which a control\n"
    "                    reads back; FILE is replaced only once complete (a FIFO\n"
    "                    or /dev/stdout is written where it stands)\n"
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
    "An argument that begins with a single \"-\" is an expression when the calculator\n"
    "reads it as one, such as -5+1 or -SIN[30], and otherwise an option (-f FILE or\n"
    "-fFILE, -h, -V); a lone \"-\" stands for standard input. An argument that names an\n"
    "existing file and is no expression is refused: read a file with -f. Options that\n"
    "take a value accept it as the next argument too (--vars FILE), and a long option\n"
    "may be shortened to any part of its start that no other option shares (--str). At\n"
    "most one of --vars, --load and --window-vars may be given. The variables file is\n"
    "read first, then each --import FILE; after the last line each --export is written,\n"
    "then the variables are saved.\n"
    "\n"
    "Exit status:\n"
    "  0  every line was evaluated; an expression's error is a result, not a failure\n"
    "  1  a file could not be read or written (a --load file that is missing, an\n"
    "     --import file with a line it cannot take), reading standard input or\n"
    "     writing standard output failed (a full disk, a pipe closed early), or\n"
    "     memory ran out; the variables computed until then are still saved\n"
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

// The ids that the parser passes to EvalHandler::Option. kStrict has no case of its own: Option's
// default branch handles it.
enum OptionId : int {
  kFile,
  kVars,
  kLoad,
  kWindowVars,
  kAtan,
  kArith,
  kWarn,
  kStrict,
  kImport,
  kExport
};

// Shared by the --export table row and the message for an --export left without its file, so that
// both say the same.
constexpr std::string_view kExportNeeds = "a range of variables and a file name";

// clang-format off
constexpr OptionSpec kOptions[] = {
    {kFile, "file", 'f', "a file name"},
    {kVars, "vars", 0, "a file name"},
    {kLoad, "load", 0, "a file name"},
    {kWindowVars, "window-vars"},
    {kAtan, "atan", 0, kAtanNeeds},
    {kArith, "arith", 0, kArithNeeds},
    {kWarn, "warn"},
    {kStrict, "strict"},
    {kImport, "import", 0, "a file name"},
    {kExport, "export", 0, kExportNeeds},
};
// clang-format on

// What the calculator makes of `arg`, on a scratch table that keeps the run's variables
// out of it.
EvalExpression::ResultKind ScratchResult(std::string_view arg, std::string_view& text) {
  // A fresh table on each call, so testing an argument such as "-#1=3" never sets or reads a
  // variable of the run.
  VarValues scratch;
  EvalExpression engine(scratch);
  const EvalExpression::StatementResult result = engine.Evaluate(arg);
  text = result.text;
  return result.kind;
}

// Whether the calculator reads `arg` as an expression: anything it evaluates, even to
// another message ("-SIN[" is a grouping mismatch), but not a word it cannot read at all.
bool ReadsAsExpression(std::string_view arg) {
  std::string_view text;
  ScratchResult(arg, text);
  // Only these two messages mark a word the calculator cannot read. Any other result, whether a
  // number or another message, counts as an expression.
  return text != MessageText(Message::errSyntax) && text != MessageText(Message::kInvalidCharacter);
}

// "-" and a letter is an option unless it reads as an expression ("-SIN[30]", "-#1" and
// "-5+1" are expressions; "-q" and "-fa.txt" are not). A lone "-" is standard input.
bool IsShortOption(std::string_view arg) {
  // The second character must be a letter, so "-5+1" and "-#1" are operands without any
  // evaluation. A lone "-" fails the size test and stays an operand.
  return arg.size() >= 2 && std::isalpha(static_cast<unsigned char>(arg[1])) != 0 &&
         !ReadsAsExpression(arg);
}

// An operand that names a file and gives no value was meant as an input file. Any message
// counts: a path such as "/tmp/a.txt" reads as a division.
bool NamesAFile(std::string_view arg) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined gives false here, and
  // the argument stays an expression.
  if (!std::filesystem::exists(std::filesystem::path(arg), error)) {
    return false;
  }
  std::string_view text;
  const EvalExpression::ResultKind kind = ScratchResult(arg, text);
  // A file whose name evaluates to a number is still taken as an expression. For example, an
  // existing file named "12" reads as 12.
  return kind == EvalExpression::ResultKind::kMessage ||
         kind == EvalExpression::ResultKind::kFailure;
}

class EvalHandler final : public CommandLineHandler {
 public:
  // Keeps a reference to the options being filled, so the handler must not outlive them.
  explicit EvalHandler(EvalOptions& options) : options_(options) {}

  std::string Option(int id, std::string_view value) override {
    // Right after "--export RANGE" the next argument must be the file, so an option there is a
    // usage error.
    if (exportAwaitsFile_) {
      return MissingExportFile();
    }
    switch (id) {
      case kFile:
        // "-" given to -f stands for standard input, like a lone "-" operand.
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
      case kImport:
        options_.imports.push_back(value);
        return {};
      case kExport:
        return StartExport(value);
      case kArith:
        return ApplyArith(value, options_.controlArithmetic);
      case kWarn:
        options_.warn = true;
        return {};
      default:
        // Reached only for kStrict, the one id without a case.
        options_.strict = true;
        return {};
    }
  }

  void Operand(std::string_view arg, bool afterOptions) override {
    if (exportAwaitsFile_) {
      // Any argument, even "-" or one after "--", becomes the file of the --export just started.
      options_.exports.back().file = arg;
      exportAwaitsFile_ = false;
      return;
    }
    // Only the first such error is kept. The operand is still added, so that parsing goes on.
    // After "--" no operand is checked against the files.
    if (!afterOptions && arg != "-" && error_.empty() && NamesAFile(arg)) {
      error_ =
          std::string(arg) + " is a file, not an expression: read it with -f " + std::string(arg);
    }
    // After "--", "-" is an expression's text, not standard input.
    const bool standardInput = !afterOptions && arg == "-";
    options_.inputs.push_back(
        {standardInput ? Input::Kind::kStandardInput : Input::Kind::kExpression, arg});
  }

  // A usage error found in an operand, or an --export left without its file.
  std::string Error() const {
    // An operand error precedes any --export still waiting at the end, so it is reported first.
    if (!error_.empty()) {
      return error_;
    }
    return exportAwaitsFile_ ? MissingExportFile() : std::string();
  }

 private:
  std::string SetVarsFile(VarsMode mode, std::string_view file) {
    // A second mode is refused even when it repeats the first, as in "--vars a --vars b".
    if (options_.varsMode != VarsMode::kNone) {
      return "give only one of --vars, --load and --window-vars";
    }
    options_.varsMode = mode;
    options_.varsFile = file;
    return {};
  }

  // The range now, the file from the next argument.
  std::string StartExport(std::string_view range) {
    // The range is checked now so that a bad one is a usage error. The run parses it again when it
    // exports.
    if (const VarNumbersResult numbers = ParseVarNumbers(range); !numbers.ok) {
      return "--export: " + numbers.error;
    }
    // The file stays empty until Operand fills it with the next argument.
    options_.exports.push_back({range, {}});
    exportAwaitsFile_ = true;
    return {};
  }

  static std::string MissingExportFile() {
    return "--export needs " + std::string(kExportNeeds) + ", as in --export 500-999 vars.nc";
  }

  EvalOptions& options_;
  std::string error_;
  bool exportAwaitsFile_ = false;
};

}  // namespace

ParsedArguments ParseArguments(std::span<char* const> args) {
  ParsedArguments parsed;
  EvalHandler handler(parsed.options);
  // Here an empty next argument, as in "--vars ''", counts as a missing value.
  const CommandLineRules rules{kOptions, IsShortOption, /*emptyValueIsMissing=*/true};
  const ParsedCommandLine commandLine = ParseCommandLine(args, rules, handler);
  parsed.options.action = commandLine.action;
  // The parser stops at its own error, so one that the handler found came before it.
  parsed.error = handler.Error().empty() ? commandLine.error : handler.Error();
  return parsed;
}

// The returned views refer to constants with static storage, so they stay valid for the whole
// program.
std::string_view UsageText() {
  return kUsage;
}

std::string_view HelpText() {
  return kHelp;
}

}  // namespace quelvar::cli
