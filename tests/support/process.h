// Runs a program as a child process, as a user runs it from a shell.
#pragma once

#include <string>
#include <vector>

namespace quelvar::test_support {

struct ProcessResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
  long peakKb = 0;  // the child's largest resident set, in KiB
};

// Runs `program` with `args`, `input` on its standard input, and collects its output.
// With `terminalInput` the standard input is a pseudo-terminal fed with `input` and
// then end of input (Ctrl+D); the output still goes to files.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, bool terminalInput = false);

// In a forked child: replaces the process with `program` and `args`; exit status 127
// when it cannot be started.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& args);

// The same with the file or folder `inputPath` opened as standard input.
ProcessResult RunProcessOnFile(const std::string& program, const std::vector<std::string>& args,
                               const std::string& inputPath);

}  // namespace quelvar::test_support
