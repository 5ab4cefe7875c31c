// One run of quelvar-eval: load the variables, evaluate every line, save the variables.
#pragma once

#include "cli/eval_options.h"

namespace quelvar::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The exit status of the run.
int Run(const EvalOptions& options);

}  // namespace quelvar::cli
