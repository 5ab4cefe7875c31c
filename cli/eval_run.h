// One run of quelvar-eval: load the variables, evaluate every input line, save the variables.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/eval_input.h"
#include "cli/eval_options.h"
#include "cli/exit_status.h"
#include "cli/output_buffer.h"
#include "cli/report.h"
#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "vars/var_file.h"

namespace quelvar::cli {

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

  // Reports a failure, from parts that it writes one after another; false. The results
  // before it go out first, so that output and messages sharing a file keep their order.
  template <typename... Parts>
  bool Fail(const Parts&... parts) {
    output_.Write();
    ReportError(err_, kEvalProgram, parts...);
    failed_ = true;
    return false;
  }

  const EvalOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  VarFileSession varFile_;
  VarValues varValues_;
  EvalExpression engine_{varValues_};
  OutputBuffer output_{out_};       // a batch's results not yet written
  bool failed_ = false;             // the run itself failed
  bool lineFailed_ = false;         // a line gave a message or a run-time failure
  std::size_t linesEvaluated_ = 0;  // the run's input lines so far, for warnings
};

// The whole run: results to `out` (a terminal's session when standard input and output
// are terminals), failures to `err`; its exit status.
int Run(const EvalOptions& options, std::ostream& out, std::ostream& err);

}  // namespace quelvar::cli
