// quelvar-eval's input lines: from the arguments, from standard input, or typed at a terminal.
#pragma once

#include <string_view>

#include "engine/eval_expression.h"

namespace quelvar::cli {

// Evaluates each line of standard input, one result line each.
void EvalLines(EvalExpression& engine);

// An interactive session on a terminal: a prompt before each line, each result after "=".
void EvalInteractive(EvalExpression& engine);

}  // namespace quelvar::cli
