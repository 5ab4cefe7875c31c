// The command line of a Quelvar program: its options are rows of a table, read by one
// parser. Long options take a value as "--name VALUE" or "--name=VALUE", and may be
// shortened to any prefix that names one option alone; "--" ends the options; -h and
// --help ask for the help, -V and --version for the version.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quelvar::cli {

enum class Action { kRun, kHelp, kVersion };

// One option of a program's table.
struct OptionSpec {
  int id;                     // the program's own number for it
  std::string_view longName;  // without its "--"
  char shortName = 0;         // 0: none
  // What a value option needs, as in "--vars needs a file name"; empty for a flag.
  std::string_view needs = {};
};

// What a program does with the options and the other arguments, in command-line order.
class CommandLineHandler {
 public:
  virtual ~CommandLineHandler() = default;
  // Applies one option of the table; "" or the usage error.
  virtual std::string Option(int id, std::string_view value) = 0;
  // An argument that is not an option; `afterOptions` when it came after "--".
  virtual void Operand(std::string_view arg, bool afterOptions) = 0;
};

struct CommandLineRules {
  std::span<const OptionSpec> options;  // help and version are known to every program
  // Whether an argument that begins with a single "-" is an option; otherwise it is an
  // operand, as quelvar-eval's "-5+1" is an expression.
  bool (*isShortOption)(std::string_view arg);
  // Whether an empty next argument ("--vars ''") counts as a missing value.
  bool emptyValueIsMissing;
};

struct ParsedCommandLine {
  Action action = Action::kRun;
  std::string error;  // a usage error when not empty
};

// `args` without the program's name; the views given to `handler` point into `args`.
ParsedCommandLine ParseCommandLine(std::span<char* const> args, const CommandLineRules& rules,
                                   CommandLineHandler& handler);

// A usage error on `err`: the message, the usage text and the way to the help.
void ReportUsageError(std::ostream& err, std::string_view program, std::string_view error,
                      std::string_view usage);

}  // namespace quelvar::cli
