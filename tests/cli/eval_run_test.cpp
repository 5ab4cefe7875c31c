#include "cli/eval_run.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quelvar::cli {
namespace {

// Gives its lines, then runs out of memory.
class LinesThenNoMemory final : public LineSource {
 public:
  explicit LinesThenNoMemory(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  ReadStatus Next(std::string_view& line) override {
    if (next_ == lines_.size()) {
      throw std::bad_alloc();
    }
    line = lines_[next_++];
    return ReadStatus::kLine;
  }
  std::string Error() const override { return {}; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

TEST(EvalRun, OutOfMemoryIsReportedAndWhatWasComputedIsSaved) {
  const test_support::TempFolder temp;
  const std::string vars = (temp.Path() / "vars.txt").string();
  EvalOptions options;
  options.varsMode = VarsMode::kReadWrite;
  options.varsFile = vars;
  std::ostringstream out;
  std::ostringstream err;
  EvalRun run(options, out, err);
  ASSERT_TRUE(run.LoadVariables());

  LinesThenNoMemory lines({"#1=5", "#2=#1*2"});
  EXPECT_FALSE(run.EvalLines(lines, "standard input"));
  EXPECT_EQ(run.Finish(), kExitFailure);
  EXPECT_EQ(out.str(), "5\n10\n");
  EXPECT_EQ(err.str(), "quelvar-eval: out of memory at line 3 of standard input\n");
  EXPECT_EQ(test_support::ReadFile(vars), "[Variable Values]\r\n#1=5\r\n#2=10\r\n");
}

struct Ran {
  int status;
  std::string out;
  std::string err;
};

Ran RunArguments(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  const ParsedArguments parsed = ParseArguments(argv);
  EXPECT_EQ(parsed.error, "");
  std::ostringstream out;
  std::ostringstream err;
  const int status = cli::Run(parsed.options, out, err);
  return {status, out.str(), err.str()};
}

// The results stay as they are; each line that read a 0 it may not mean gets a warning,
// numbered by the run's input lines, after its result.
TEST(EvalRun, WarnTellsOfVacantAndNonexistentVariablesOnStandardError) {
  const Ran warned = RunArguments({"--warn", "#3*2", "#3", "#3 EQ #0", "#5001", "#1=#4+#5"});
  EXPECT_EQ(warned.status, kExitOk);
  EXPECT_EQ(warned.out, "0\n<empty>\n1\n0\n0\n");
  EXPECT_EQ(warned.err,
            "1: warning: #3 vacant, read as 0\n"
            "4: warning: #5001 is no macro variable, read as 0\n"
            "5: warning: #4 vacant, read as 0; #5 vacant, read as 0\n");
  const Ran quiet = RunArguments({"#3*2", "#5001"});
  EXPECT_EQ(quiet.out, "0\n0\n");
  EXPECT_EQ(quiet.err, "");
}

// The control's arithmetic, and a stored third that the variables file keeps whole for
// the next run.
TEST(EvalRun, ControlArithmeticKeepsFullDoublesFromRunToRun) {
  const test_support::TempFolder temp;
  const std::string vars = (temp.Path() / "vars.txt").string();
  EXPECT_EQ(
      RunArguments({"--arith=control", "--vars", vars, "#1=1/3", "ROUND[2.5]", "ACOS[-1]"}).out,
      "0.333333333333333\n3\n180\n");
  EXPECT_EQ(test_support::ReadFile(vars), "[Variable Values]\r\n#1=0.3333333333333333\r\n");
  EXPECT_EQ(RunArguments({"--arith=control", "--load", vars, "FIX[#1*3]"}).out, "1\n");
  EXPECT_EQ(RunArguments({"--arith=calculator", "--load", vars, "FIX[#1*3]", "ROUND[2.5]"}).out,
            "0\n2\n");
}

// A file that fails part-way stops the run there: no later input is evaluated, and what
// was computed before it is still saved.
TEST(EvalRun, ReadErrorOfAFileEvaluatesNothingAfterIt) {
  const test_support::TempFolder temp;
  const std::string vars = (temp.Path() / "vars.txt").string();
  // Reading a process's memory at address 0 fails with EIO.
  std::vector<std::string> args = {"--vars", vars, "#1=3", "-f", "/proc/self/mem", "#2=4"};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  const ParsedArguments parsed = ParseArguments(argv);
  ASSERT_EQ(parsed.error, "");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(cli::Run(parsed.options, out, err), kExitFailure);
  EXPECT_EQ(out.str(), "3\n");
  EXPECT_EQ(err.str(), "quelvar-eval: cannot read /proc/self/mem: Input/output error\n");
  EXPECT_EQ(test_support::ReadFile(vars), "[Variable Values]\r\n#1=3\r\n");
}

}  // namespace
}  // namespace quelvar::cli
