// quelvar-eval (and quelvar-run) and the variables file among other programs: two runs on one file
// keep each other's values; a file that is not a variables file, or not a file at all, is refused
// before anything is evaluated, and stays as it was.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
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
  // New variables are added at the end in the order the runs saved them.
  std::vector<std::string> expected;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int run = 1; run <= kRunsEach; ++run) {
      expected.push_back(WriterStatement(writer, run));
    }
  }
  std::sort(expected.begin(), expected.end());
  const std::string header = "[Variable Values]\r\n";
  const std::string text = ReadFile(file);
  ASSERT_TRUE(text.starts_with(header)) << text;
  std::vector<std::string> records;
  std::istringstream lines(text.substr(header.size()));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.ends_with('\r')) << line;
    line.pop_back();
    records.push_back(line);
  }
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, expected);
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

// Two writers each add 1 to #500 again and again, at the same time. Each run holds the
// file from its load to its save, so every increment of both is kept: merging at the
// save alone would lose those where one run loaded before the other saved.
void ExpectEveryIncrementKept(const fs::path& file,
                              const std::function<ProcessResult(int writer)>& increment) {
  constexpr int kWriters = 2;
  constexpr int kRunsEach = 30;
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int run = 1; run <= kRunsEach; ++run) {
        const ProcessResult result = increment(writer);
        // A run that waited says so; anything else on standard error is a failure.
        const bool quiet =
            result.err.empty() || result.err.find("waiting for") != std::string::npos;
        failures += result.exitStatus != 0 || !quiet ? 1 : 0;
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
  EXPECT_EQ(ReadFile(file),
            "[Variable Values]\r\n#500=" + std::to_string(kWriters * kRunsEach) + "\r\n");
}

TEST_F(SharedFile, ConcurrentIncrementsAreAllKept) {
  ExpectEveryIncrementKept(file_, [&](int) {
    return Eval({"--vars", file_.string(), "#500=#500+1"});
  });
}

TEST_F(SharedFile, ConcurrentIncrementsOfProgramRunAndEvaluatorAreAllKept) {
  const fs::path program = temp_.Path() / "increment.nc";
  WriteFile(program, "%\nO1000\n#500=#500+1\nM30\n%\n");
  ExpectEveryIncrementKept(file_, [&](int writer) {
    return writer == 0 ? Eval({"--vars", file_.string(), "#500=#500+1"})
                       : RunProgram(program, file_);
  });
}

const std::string kNotVariablesFile =
    "holds lines other than #n=value and no line [Variable Values], so it is not a variables "
    "file";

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
        RefusedCase{"PartProgramWithAssignment", "", [](const fs::path& f) { WriteFile(f, "O1000\n#100=5\nG00 X#100\nM30\n"); },
                    kNotVariablesFile},
        RefusedCase{"ReadOnly", "", [](const fs::path& f) { WriteFile(f, "[Variable Values]\r\n#1=1\r\n"); ::chmod(f.c_str(), 0444); },
                    "is read-only, so it is not replaced"},
        RefusedCase{"TextNote", "", [](const fs::path& f) { WriteFile(f, "values for job 7: #1 is 5\n"); },
                    kNotVariablesFile},
        RefusedCase{"Fifo", "", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); },
                    "is a FIFO, not a regular file"},
        RefusedCase{"EndlessDevice", "/dev/zero", nullptr, "is a device, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// An editor's byte-order mark before the first line does not cost the first variable,
// and stays where it was.
TEST_F(SharedFile, ByteOrderMarkBeforeFirstLineIsSkipped) {
  WriteFile(file_, "\xEF\xBB\xBF#1=5\r\n#2=6\r\n");
  const ProcessResult result = Eval({"--vars", file_.string(), "#3=#1+#2"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "11\n");
  EXPECT_EQ(ReadFile(file_), "\xEF\xBB\xBF#1=5\r\n#2=6\r\n#3=11\r\n");
}

}  // namespace
}  // namespace quelvar
