// quelvar-eval (and quelvar-run) and the variables file among other programs: two runs on one file
// keep each other's values; a file that is not a variables file, or not a file at all, is refused
// before anything is evaluated, and stays as it was.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace quelvar {
namespace {

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::ReadFile;
using test_support::WriteFile;

// A run that hangs or spins is ended after this long, and fails.
const std::string kTimeLimitSeconds = "20";
constexpr int kTimedOut = 124;

ProcessResult Eval(std::vector<std::string> args, const std::string& input = {}) {
  args.insert(args.begin(), {kTimeLimitSeconds, QUELVAR_EVAL_PATH});
  return test_support::RunProcess("/usr/bin/timeout", args, input);
}

class SharedFile : public ::testing::Test {
 protected:
  const test_support::TempFolder temp_;
  const fs::path file_ = temp_.Path() / "variables.txt";
};

ProcessResult RunProgram(const fs::path& program, const fs::path& varsFile) {
  return test_support::RunProcess(
      "/usr/bin/timeout",
      {kTimeLimitSeconds, QUELVAR_RUN_PATH, "--vars", varsFile.string(), program.string()}, "");
}

// The statement by which `writer` stores its value of run `run`: #(writer*100+run)=run.
std::string WriterStatement(int writer, int run) {
  return "#" + std::to_string(writer * 100 + run) + "=" + std::to_string(run);
}

// Two writers at once, each setting variables of its own run after run: every value of
// both is in the file at the end. Without a lock and a merge the runs erase each other's
// values whenever one loads between the other's load and save. `store` makes one run
// and gives its exit status.
void ExpectConcurrentWritersKeepEachOthersValues(
    const fs::path& file, const std::function<int(int writer, int run)>& store) {
  constexpr int kWriters = 2;
  constexpr int kRunsEach = 40;
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int run = 1; run <= kRunsEach; ++run) {
        failures += store(writer, run) != 0 ? 1 : 0;
      }
      ::_exit(failures);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run failed";
  }
  std::string expected = "[Variable Values]\r\n";
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int run = 1; run <= kRunsEach; ++run) {
      expected += WriterStatement(writer, run) + "\r\n";
    }
  }
  EXPECT_EQ(ReadFile(file), expected);
}

TEST_F(SharedFile, ConcurrentRunsKeepEachOthersValues) {
  ExpectConcurrentWritersKeepEachOthersValues(file_, [&](int writer, int run) {
    return Eval({"--vars", file_.string(), WriterStatement(writer, run)}).exitStatus;
  });
}

// A macro program run beside the calculator's evaluator on one file: the same merge.
TEST_F(SharedFile, ProgramRunAndEvaluatorKeepEachOthersValues) {
  ExpectConcurrentWritersKeepEachOthersValues(file_, [&](int writer, int run) {
    const std::string statement = WriterStatement(writer, run);
    if (writer == 0) {
      return Eval({"--vars", file_.string(), statement}).exitStatus;
    }
    const fs::path program = temp_.Path() / ("program" + std::to_string(run) + ".nc");
    WriteFile(program, "%\nO1000\n" + statement + "\nM30\n%\n");
    return RunProgram(program, file_).exitStatus;
  });
}

const std::string kNotVariablesFile =
    "holds neither the line [Variable Values] nor a line #n=value, so it is not a variables file";

struct RefusedCase {
  const char* name;
  std::string path;  // "" for the test's own variables.txt, made by `make`
  void (*make)(const fs::path& file);
  std::string reason;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedFile : public SharedFile, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing is evaluated, so nothing is printed, and the file is never replaced.
TEST_P(RefusedFile, IsExit1BeforeEvaluatingAndStaysAsItWas) {
  const fs::path path = GetParam().path.empty() ? file_ : fs::path(GetParam().path);
  if (GetParam().make != nullptr) {
    GetParam().make(path);
  }
  const fs::file_status before = fs::symlink_status(path);
  const std::string content = fs::is_regular_file(before) ? ReadFile(path) : "";
  const ProcessResult result = Eval({"--vars", path.string(), "#1=5"}, "#2=6\n");
  EXPECT_EQ(result.exitStatus, 1) << (result.exitStatus == kTimedOut ? "timed out" : result.err);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(path.string() + ": " + GetParam().reason), std::string::npos)
      << result.err;
  EXPECT_EQ(fs::symlink_status(path).type(), before.type());
  if (fs::is_regular_file(before)) {
    EXPECT_EQ(ReadFile(path), content);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Vars, RefusedFile,
    ::testing::Values(
        RefusedCase{"PartProgram", "", [](const fs::path& f) { WriteFile(f, "%\r\nO1000\r\nG00 X0\r\nM30\r\n%\r\n"); },
                    kNotVariablesFile},
        RefusedCase{"TextNote", "", [](const fs::path& f) { WriteFile(f, "values for job 7: #1 is 5\n"); },
                    kNotVariablesFile},
        RefusedCase{"Fifo", "", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); },
                    "is a FIFO, not a regular file"},
        RefusedCase{"EndlessDevice", "/dev/zero", nullptr, "is a device, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// An editor's byte-order mark before the first line does not cost the first variable.
TEST_F(SharedFile, ByteOrderMarkBeforeFirstLineIsSkipped) {
  WriteFile(file_, "\xEF\xBB\xBF#1=5\r\n#2=6\r\n");
  const ProcessResult result = Eval({"--vars", file_.string(), "#1+#2"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "11\n");
  EXPECT_EQ(ReadFile(file_), "[Variable Values]\r\n#1=5\r\n#2=6\r\n");
}

}  // namespace
}  // namespace quelvar
