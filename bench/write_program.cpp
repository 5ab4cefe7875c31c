// Writes a benchmark program to standard output, so a whole-process run of quelvar-run can
// be timed on the program the benchmarks use:
//   write_program loop [PASSES]   the WHILE loop, a million passes unless given
//   write_program comp-loop [PASSES]  the same loop with cutter compensation on
//   write_program load            the program of a million blocks the load is timed on

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/loop_program.h"

namespace {

constexpr std::string_view kPasses = "1000000";

// The loop with its pass count replaced; nothing when `passes` is not a whole number.
bool WriteLoop(std::string text, std::string_view passes) {
  unsigned long count = 0;
  const auto [end, error] = std::from_chars(passes.data(), passes.data() + passes.size(), count);
  if (passes.empty() || error != std::errc() || end != passes.data() + passes.size()) {
    return false;
  }
  text.replace(text.find(kPasses), kPasses.size(), passes);
  std::fputs(text.c_str(), stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  bool written = false;
  if ((what == "loop" || what == "comp-loop") && argc <= 3) {
    written = WriteLoop(what == "loop" ? std::string(quelvar::bench::kLoopProgram)
                                       : quelvar::bench::CompensatedLoopProgram(),
                        argc == 3 ? argv[2] : kPasses);
  } else if (what == "load" && argc == 2) {
    written = std::fputs(quelvar::bench::LoadProgram().c_str(), stdout) >= 0;
  }
  if (!written) {
    std::fputs("usage: write_program loop|comp-loop [PASSES] | write_program load\n", stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
