// Speed of macro programs: blocks per second through a loop-heavy program with its NC
// blocks written to a file, and the load of a program of a million blocks.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/loop_program.h"
#include "engine/var_values.h"
#include "program/program.h"
#include "program/runner.h"

namespace {

using quelvar::VarValues;
using quelvar::program::ProgramSet;
using quelvar::program::Runner;
using quelvar::program::StepResult;

using quelvar::bench::CompensatedLoopProgram;
using quelvar::bench::kLoadBlocks;
using quelvar::bench::kLoopProgram;
using quelvar::bench::LoadProgram;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Arg 0: the loop as it is; arg 1: with cutter compensation on throughout.
void BM_RunLoopToFile(benchmark::State& state) {
  const bool compensated = state.range(0) == 1;
  const std::string text = compensated ? CompensatedLoopProgram() : std::string(kLoopProgram);
  ProgramSet programs;
  if (programs.AddText("loop.nc", text)) {
    state.SkipWithError("the loop program does not load");
    return;
  }
  std::string path = "/tmp/quelvar_program_bench.XXXXXX";
  const int fd = ::mkstemp(path.data());
  const std::unique_ptr<std::FILE, FileCloser> file(fd < 0 ? nullptr : ::fdopen(fd, "w"));
  if (!file) {
    state.SkipWithError("cannot open the output file");
    return;
  }
  std::uint64_t blocks = 0;
  std::uint64_t moves = 0;
  for (auto _ : state) {
    std::rewind(file.get());
    VarValues varValues;
    Runner runner(programs, varValues, {}, programs.MainProgram());
    runner.Run(10000000, [&](const StepResult& step) {
      moves += step.moves.size();
      if (!step.output.empty()) {
        std::fwrite(step.output.data(), 1, step.output.size(), file.get());
        std::fputc('\n', file.get());
      }
    });
    std::fflush(file.get());
    blocks += runner.BlocksExecuted();
  }
  ::unlink(path.c_str());
  state.SetLabel(compensated ? "G41 on" : "no compensation");
  state.counters["blocks_per_s"] =
      benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  state.counters["moves"] =
      benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RunLoopToFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadMillionBlocks(benchmark::State& state) {
  const std::string text = LoadProgram();
  for (auto _ : state) {
    ProgramSet programs;
    if (programs.AddText("big.nc", text)) {
      state.SkipWithError("the program does not load");
      return;
    }
    benchmark::DoNotOptimize(programs.BlockCount());
  }
  state.counters["blocks"] = kLoadBlocks;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadMillionBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
