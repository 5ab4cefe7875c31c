// Messages of the command-line programs on standard error: "PROGRAM: what went wrong".
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "vars/var_file.h"

namespace quelvar::cli {

// Writes "PROGRAM: " and `parts` one after another, then a newline.
template <typename... Parts>
void ReportError(std::ostream& err, std::string_view program, const Parts&... parts) {
  ((err << program << ": ") << ... << parts) << '\n';
}

// `text` with its control characters written as \xHH (a tab stays), so that a terminal
// shows a program's message instead of obeying the escape sequences in it.
std::string EscapedControls(std::string_view text);

// Tells what a variables-file session's save did when it did not simply replace the file:
// the values set aside in a new file, or not saved at all. False when the run must fail
// for it.
bool ReportSave(std::ostream& err, std::string_view program, const SaveOutcome& saved);

}  // namespace quelvar::cli
