// The trace of quelvar-run: what a step did, in words ("#101=3", "GOTO N20 taken"), made
// from what the step reports.
#pragma once

#include <string>

#include "program/program.h"
#include "program/runner.h"

namespace quelvar::cli {

std::string TraceText(const program::ProgramSet& programs, const program::StepResult& step);

}  // namespace quelvar::cli
