// quelvar-eval's command line: what the user asked for, and the usage and help texts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace quelvar::cli {

// Where the lines to evaluate come from, in the order the command line names them.
struct Input {
  enum class Kind { kExpression, kFile, kStandardInput };
  Kind kind = Kind::kExpression;
  std::string_view text;  // the expression, or the file's name
};

// Which variables file the run starts from, and whether it writes the values back.
enum class VarsMode { kNone, kReadWrite, kReadOnly, kWindow };

// A range of variables written as a punched program after the run's lines.
struct Export {
  std::string_view range;  // "1-33, 500-999"
  std::string_view file;
};

struct EvalOptions {
  Action action = Action::kRun;
  bool fanucAtan = true;
  bool controlArithmetic = false;
  bool strict = false;
  bool warn = false;  // the reads that gave 0, on standard error
  VarsMode varsMode = VarsMode::kNone;
  std::string_view varsFile;
  std::vector<Input> inputs;              // none: standard input
  std::vector<std::string_view> imports;  // read, in this order, before the first line
  std::vector<Export> exports;            // written, in this order, after the last line
};

struct ParsedArguments {
  EvalOptions options;
  std::string error;  // a usage error when not empty
};

inline constexpr std::string_view kEvalProgram = "quelvar-eval";

// `args` without the program name; the views point into `args`.
ParsedArguments ParseArguments(std::span<char* const> args);

std::string_view UsageText();
std::string_view HelpText();

}  // namespace quelvar::cli
