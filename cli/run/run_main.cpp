// quelvar-run: runs custom-macro programs and writes the NC blocks the control would
// execute, with the calculator's engine for every expression.

#include <csignal>
#include <iostream>
#include <span>

#include "cli/run/run_programs.h"

int main(int argc, char** argv) {
  // A reader that goes away (| head -1) is a failed write with its reason, so the run
  // stops and still saves the variables, rather than a signal that ends the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc > 0 ? argc : 0));
  return quelvar::cli::RunMain(args.subspan(args.empty() ? 0 : 1), std::cin, std::cout, std::cerr);
}
