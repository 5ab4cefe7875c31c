// Lines per second through quelvar-eval on a generated batch file, process start included.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 100000;

// The statements of a batch, one a line, from bench/batches/; bench/batches/make_batch.sh
// writes the same batches for timing whole processes by hand.
std::vector<std::string> ReadStatements(const std::string& name) {
  std::ifstream list(std::string(QUELVAR_BATCHES_DIR) + "/" + name);
  std::vector<std::string> statements;
  for (std::string line; std::getline(list, line);) {
    statements.push_back(line);
  }
  return statements;
}

// kLines lines: the list's statements over and over. "" when it cannot be written.
std::string WriteBatchFile(const std::vector<std::string>& statements) {
  std::string path = "/tmp/quelvar_eval_bench.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0 || statements.empty()) {
    return {};
  }
  ::close(fd);
  std::ofstream file(path);
  for (std::size_t i = 0; i < kLines; ++i) {
    file << statements[i % statements.size()] << '\n';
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

// statements.txt mixes what batch checks hold: assignments, reads, functions, the
// two-argument ATAN, a coded error and a run-time failure; trigonometry.txt the
// trigonometric functions, ATAN, MOD and nested brackets.
void BM_QuelvarEvalBatch(benchmark::State& state, const char* listName) {
  const std::string path = WriteBatchFile(ReadStatements(listName));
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

BENCHMARK_CAPTURE(BM_QuelvarEvalBatch, statements, "statements.txt")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_QuelvarEvalBatch, trigonometry, "trigonometry.txt")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
