// quelvar-eval: evaluates macro expressions from the command line or standard input,
// one result line per input line, with the calculator's engine and variables file.

#include <csignal>
#include <iostream>
#include <span>

#include "cli/eval_options.h"
#include "cli/eval_run.h"
#include "quelvar/version.h"

int main(int argc, char** argv) {
  using namespace quelvar::cli;
  // Buffered both ways: no stdio sync, and reading does not flush the output.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  // A reader that goes away (| head -1) makes a write fail with EPIPE, which the run
  // reports, saving the variables, rather than ending the program on the spot.
  std::signal(SIGPIPE, SIG_IGN);
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc > 0 ? argc : 0));
  const ParsedArguments parsed = ParseArguments(args.subspan(args.empty() ? 0 : 1));
  if (!parsed.error.empty()) {
    ReportUsageError(std::cerr, kEvalProgram, parsed.error, UsageText());
    return kExitUsage;
  }
  switch (parsed.options.action) {
    case Action::kHelp:
      std::cout << UsageText() << HelpText();
      return kExitOk;
    case Action::kVersion:
      std::cout << quelvar::VersionNotice(kEvalProgram);
      return kExitOk;
    case Action::kRun:
      return Run(parsed.options, std::cout, std::cerr);
  }
  return kExitUsage;
}
