// Inside the engine: one line from the text as typed to the result shown. EvalExpression
// is its public face; the fuzzer runs a second one by the cycles alone beside it.
#pragma once

#include <string>
#include <string_view>

#include "engine/eval_expression.h"
#include "engine/evaluator.h"
#include "engine/number_text.h"

namespace quelvar {

class LineEvaluator {
 public:
  explicit LineEvaluator(VarValues& varValues) : evaluator_(varValues) {}

  // Normalises the line, evaluates it and gives the result's text, kind and position in
  // the line as typed. The options come by reference: as a value, their three flags were
  // stored in two parts and loaded back as one word.
  EvalExpression::StatementResult Evaluate(std::string_view line, const LineOptions& options);

  // Reduces every statement by the cycles alone: the reference for the sweep.
  void UseCyclesOnly() { evaluator_.cyclesOnly = true; }

 private:
  Evaluator evaluator_;
  std::string normalized_;  // reused from line to line
  NumberText number_;       // the text of the last number given
};

}  // namespace quelvar
