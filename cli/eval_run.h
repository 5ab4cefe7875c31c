// One run of quelvar-eval: load the variables, evaluate every input line, save the variables.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/eval_input.h"
#include "cli/eval_options.h"
#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "vars/var_file.h"

namespace quelvar::cli {

// The exit statuses, as --help lists them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a file, the input or the output failed; no memory
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStrict = 3;  // --strict and a line gave a message or a failure

// The state of a run between its steps. Every failure is reported on `err` as it
// happens, naming what failed; the values computed until then are still saved.
class EvalRun {
 public:
  EvalRun(const EvalOptions& options, std::ostream& out, std::ostream& err);

  // Reads the variables file, if any. False when it cannot be used: nothing may be
  // evaluated then, because saving would overwrite values that were never read.
  bool LoadVariables();

  // Evaluates one line, one output line; with `interactive` the result follows "=".
  void EvalLine(std::string_view line, bool interactive = false);

  // Evaluates every line of `source`, named `name` in messages. False when reading failed
  // or memory ran out: the run must stop there.
  bool EvalLines(LineSource& source, std::string_view name, bool interactive = false);

  // Flushes the output and saves the variables; the run's exit status.
  int Finish();

 private:
  void SaveVariables();

  // A batch's results go out in blocks of this size: one write for hundreds of lines.
  static constexpr std::size_t kOutputBlock = 64 * 1024;
  void WritePending();
  void Append(std::string_view text);

  // Reports a failure, from parts that it writes one after another; false. The results
  // before it go out first, so that output and messages sharing a file keep their order.
  template <typename... Parts>
  bool Fail(const Parts&... parts) {
    WritePending();
    ((err_ << kProgram << ": ") << ... << parts) << '\n';
    failed_ = true;
    return false;
  }

  const EvalOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  VarFileSession varFile_;
  VarValues varValues_;
  EvalExpression engine_{varValues_};
  std::vector<char> pending_ = std::vector<char>(kOutputBlock);  // results not yet written
  std::size_t pendingSize_ = 0;
  bool failed_ = false;      // the run itself failed
  bool lineFailed_ = false;  // a line gave a message or a run-time failure
};

// The whole run on standard input and output; its exit status.
int Run(const EvalOptions& options);

}  // namespace quelvar::cli
