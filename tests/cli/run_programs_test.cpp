#include "cli/run/run_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "quelvar/version.h"
#include "tests/support/temp_folder.h"

namespace quelvar::cli {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

// quelvar-run driven in-process: the arguments after the program's name, and what the
// run wrote. `shared` sends the blocks and the messages to one stream, as a shell does
// with 2>&1.
struct RunResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

class RunProgramsTest : public ::testing::Test {
 protected:
  fs::path File(const std::string& name, const std::string& text) {
    const fs::path path = temp_.Path() / name;
    WriteFile(path, text);
    return path;
  }

  static RunResult RunQuelvarRun(std::vector<std::string> args, bool shared = false) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.exitStatus = RunMain(argv, out, shared ? out : err);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  test_support::TempFolder temp_;
};

// --load reads the file only; one that is a part program is never taken for variables.
TEST_F(RunProgramsTest, LoadRefusesAPartProgram) {
  const std::string partProgram = "%\nO1000\nG00 X0\nM30\n%\n";
  const fs::path vars = File("vars.nc", partProgram);
  const fs::path main = File("main.nc", "G01 X#1\n");
  const RunResult result = RunQuelvarRun({"--load", vars.string(), main.string()});
  EXPECT_EQ(result.exitStatus, kExitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quelvar-run: cannot read variables: " + vars.string() +
                            ": holds neither the line [Variable Values] nor a line #n=value, "
                            "so it is not a variables file\n");
  EXPECT_EQ(ReadFile(vars), partProgram);
}

// --arith=control reaches the runner (the GOTO target), the --set assignments and the
// variables file, which keeps the stored third whole.
TEST_F(RunProgramsTest, ControlArithmeticReachesTheRunnerAndTheVariablesFile) {
  const fs::path main = File("main.nc", "GOTO[#1+2]\nN2 X2\nM30\nN3 X3\nM30\n");
  const fs::path vars = temp_.Path() / "vars.txt";
  const RunResult control =
      RunQuelvarRun({"--arith=control", "--vars", vars.string(), "--set", "#1=0.5", main.string()});
  EXPECT_EQ(control.exitStatus, kExitOk) << control.err;
  EXPECT_EQ(control.out, "N3 X3\n");
  const RunResult calculator = RunQuelvarRun({"--set", "#1=0.5", main.string()});
  EXPECT_EQ(calculator.out, "N2 X2\n");
  const fs::path third = File("third.nc", "#500=1/3\nM30\n");
  ASSERT_EQ(RunQuelvarRun({"--arith=control", "--vars", vars.string(), third.string()}).exitStatus,
            kExitOk);
  EXPECT_NE(ReadFile(vars).find("#500=0.3333333333333333\r\n"), std::string::npos)
      << ReadFile(vars);
}

// Each trace line follows the NC block of its own step, even on one shared output.
TEST_F(RunProgramsTest, TraceAndBlocksInterleaveInOrderOnASharedOutput) {
  const fs::path main = File("main.nc", "G01 X1\n#1 = 2\nG01 X#1\nM30\n");
  const RunResult result = RunQuelvarRun({"--trace", main.string()}, /*shared=*/true);
  EXPECT_EQ(result.exitStatus, kExitOk);
  const std::string at = main.string() + ":";
  EXPECT_EQ(result.out, "G01 X1\n" + at + "1: G01 X1  ->  G01 X1\n" +  //
                            at + "2: #1 = 2  ->  #1=2\n" +             //
                            "G01 X2\n" + at + "3: G01 X#1  ->  G01 X2\n" + at +
                            "4: M30  ->  end of the run\n");
}

// The alarm is reported, but the values that could not be saved make it a failure.
TEST_F(RunProgramsTest, FailedSaveOutranksAnAlarm) {
  const fs::path vars = temp_.Path() / "missing folder" / "vars.txt";
  const fs::path main = File("main.nc", "#1 = 5\n#2 = 1 / 0\n");
  const RunResult result = RunQuelvarRun({"--vars", vars.string(), main.string()});
  EXPECT_EQ(result.exitStatus, kExitFailure);
  EXPECT_NE(result.err.find(main.string() + ":2: alarm: Division by Zero\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("quelvar-run: cannot save variables: " + vars.string()),
            std::string::npos)
      << result.err;
}

// quelvar-run reads its command line with the shared parser: -V, shortened long options,
// and usage errors that name the option in full and point to the help.
TEST_F(RunProgramsTest, CommandLineTakesLettersAndShortenedOptions) {
  const RunResult version = RunQuelvarRun({"-V"});
  EXPECT_EQ(version.exitStatus, kExitOk);
  EXPECT_EQ(version.out, std::string("quelvar-run ") + kVersionText + "\n");

  const fs::path main = File("main.nc", "G01 X1\n");
  const RunResult shortened = RunQuelvarRun({"--tr", "--max-bl=5", main.string()});
  EXPECT_EQ(shortened.exitStatus, kExitOk) << shortened.err;
  EXPECT_EQ(shortened.out, "G01 X1\n");
  EXPECT_EQ(shortened.err, main.string() + ":1: G01 X1  ->  G01 X1\n");

  const RunResult usage = RunQuelvarRun({"--max-bl", "0", main.string()});
  EXPECT_EQ(usage.exitStatus, kExitUsage);
  EXPECT_TRUE(usage.err.starts_with(
      "quelvar-run: --max-blocks needs a whole number of at least 1\nUsage: quelvar-run "))
      << usage.err;
  EXPECT_TRUE(usage.err.ends_with("Try 'quelvar-run --help' for more information.\n"));
}

}  // namespace
}  // namespace quelvar::cli
