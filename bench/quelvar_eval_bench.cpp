// Lines per second through quelvar-eval on a generated batch file, process start included.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kLines = 100000;

// A mix of what batch checks hold: assignments, reads, functions, the two-argument
// ATAN, a coded error and a run-time failure.
constexpr std::array<const char*, 10> kStatements = {
    "#1=5#2=6",    "#1+#2",         "ATAN[1]/[-1]", "SIN[30]", "2+3*[4-1]",
    "#100=#1*2.5", "ROUND[#100/3]", "#[#1]*2",      "1/0",     "5 MOD 0.4",
};

std::string WriteBatchFile() {
  std::string path = "/tmp/quelvar_eval_bench.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    return {};
  }
  ::close(fd);
  std::ofstream file(path);
  for (int i = 0; i < kLines; ++i) {
    file << kStatements[static_cast<std::size_t>(i) % kStatements.size()] << '\n';
  }
  return path;
}

// Runs quelvar-eval with the file on stdin and stdout thrown away; false on failure.
bool RunOnce(const std::string& inputPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = QUELVAR_EVAL_PATH;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BM_QuelvarEvalBatch(benchmark::State& state) {
  const std::string path = WriteBatchFile();
  if (path.empty()) {
    state.SkipWithError("cannot write the batch file");
    return;
  }
  for (auto _ : state) {
    if (!RunOnce(path)) {
      state.SkipWithError("quelvar-eval failed");
      break;
    }
  }
  state.counters["lines/s"] =
      benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
  std::remove(path.c_str());
}

BENCHMARK(BM_QuelvarEvalBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
