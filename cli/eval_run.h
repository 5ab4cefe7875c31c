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

// How the results of a run's lines are shown: gathered and written a block at a time,
// or each at once, for a session typed at a terminal, and then after "=" when the results
// go to a terminal too.
enum class ResultStyle { kBatch, kAtOnce, kAtOnceMarked };

// The state of a run between its steps. Every failure is reported on `err` as it
// happens, naming what failed; the values computed until then are still saved.
class EvalRun {
 public:
  EvalRun(const EvalOptions& options, std::ostream& out, std::ostream& err);

  // Reads the variables file, if any, then the files to import. False when one cannot be
  // used: nothing may be evaluated then, because saving would overwrite values that were
  // never read, and an import that is refused changes nothing.
  bool LoadVariables();

  // Evaluates one line, one output line. False once the output has failed: the run must
  // stop there.
  bool EvalLine(std::string_view line, ResultStyle style = ResultStyle::kBatch);

  // Evaluates every line of `source`, named `name` in messages. False when reading or
  // writing failed or memory ran out: the run must stop there.
  bool EvalLines(LineSource& source, std::string_view name,
                 ResultStyle style = ResultStyle::kBatch);

  // Flushes the output, writes the exports and saves the variables; the run's exit status.
  int Finish();

 private:
  bool ImportVariables(std::string_view file);
  void ExportVariables(const Export& request);
  void SaveVariables();
  // Whether the output still works; the first failure is reported with its reason.
  bool OutputWorks();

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
  bool outputFailed_ = false;       // reported once
  bool lineFailed_ = false;         // a line gave a message or a run-time failure
  std::size_t linesEvaluated_ = 0;  // the run's input lines so far, for warnings
};

// The whole run: results to `out`, prompts and failures to `err`; its exit status.
int Run(const EvalOptions& options, std::ostream& out, std::ostream& err);

}  // namespace quelvar::cli
