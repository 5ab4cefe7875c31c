// quelvar-run: runs custom-macro programs and writes the NC blocks the control would
// execute, with the calculator's engine for every expression.

#include <iostream>
#include <span>

#include "cli/run/run_programs.h"

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc > 0 ? argc : 0));
  return quelvar::cli::RunMain(args.subspan(args.empty() ? 0 : 1), std::cout, std::cerr);
}
