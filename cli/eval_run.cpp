#include "cli/eval_run.h"

#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "cli/eval_input.h"
#include "engine/eval_expression.h"
#include "vars/var_file.h"

namespace quelvar::cli {

namespace {

void EvalArguments(EvalExpression& engine, const std::vector<std::string_view>& expressions) {
  for (const std::string_view expression : expressions) {
    std::cout << engine.EvalStatement(expression) << '\n';
  }
}

bool Report(std::string_view what, const FileResult& result) {
  if (!result.ok) {
    std::cerr << kProgram << ": " << what << ": " << result.error << '\n';
  }
  return result.ok;
}

}  // namespace

int Run(const EvalOptions& options) {
  VarValues varValues;
  if (options.varsFile &&
      !Report("cannot read variables", LoadVarFile(varValues, *options.varsFile))) {
    return kExitFailure;
  }
  EvalExpression engine(varValues);
  engine.FanucAtan = options.fanucAtan;
  if (!options.expressions.empty()) {
    EvalArguments(engine, options.expressions);
  } else if (::isatty(STDIN_FILENO) != 0) {
    EvalInteractive(engine);
  } else {
    EvalLines(engine);
  }
  bool ok = static_cast<bool>(std::cout.flush());
  if (!ok) {
    std::cerr << kProgram << ": cannot write standard output\n";
  }
  if (options.varsFile) {
    ok = Report("cannot save variables", SaveVarFile(varValues, *options.varsFile)) && ok;
  }
  return ok ? kExitOk : kExitFailure;
}

}  // namespace quelvar::cli
