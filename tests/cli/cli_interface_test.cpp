#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace quelvar::test_support {
namespace {

namespace fs = std::filesystem;

ProcessResult Eval(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProcess(QUELVAR_EVAL_PATH, args, input);
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // part of the message on standard error
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitWithStatus2AndMessageOnStderrOnly) {
  const ProcessResult result = Eval(GetParam().args, "1+1\n");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Usage: quelvar-eval"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(UsageCase{"UnknownOption", {"--bogus"}, "unknown option --bogus"},
                      UsageCase{"UnknownOptionAfterExpression",
                                {"1+1", "--atn=plain"},
                                "unknown option --atn=plain"},
                      UsageCase{"AtanWithoutValue", {"--atan"}, "--atan needs the value"},
                      UsageCase{"AtanBadValue", {"--atan=degrees"}, "--atan needs the value"},
                      UsageCase{"VarsWithoutFile", {"--vars"}, "--vars needs a file name"},
                      UsageCase{"VarsEmptyFile", {"--vars="}, "--vars needs a file name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, HelpShowsUsageAndOptions) {
  for (const char* option : {"--help", "-h"}) {
    const ProcessResult result = Eval({option});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.out.starts_with("Usage: quelvar-eval [--atan=fanuc|plain] [--vars FILE]"))
        << result.out;
    EXPECT_NE(result.out.find("--atan=plain"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
}

TEST(Cli, VersionIs4Point0) {
  const ProcessResult result = Eval({"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "quelvar-eval 4.0\n");
}

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class Runs : public ::testing::TestWithParam<RunCase> {};

TEST_P(Runs, PrintOneLinePerInputLine) {
  const ProcessResult result = Eval(GetParam().args, GetParam().input);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Runs,
    ::testing::Values(
        RunCase{"ArgumentsShareVariablesAndIgnoreStdin", {"#1=5", "#1*2"}, "7\n", "5\n10\n"},
        RunCase{"DashArgumentIsAnExpression", {"-5+1"}, "", "-4\n"},
        RunCase{
            "DoubleDashEndsOptions", {"--", "--version"}, "", "Invalid character in expression\n"},
        RunCase{"EmptyArgumentGivesEmptyLine", {"", "1"}, "", "\n1\n"},
        RunCase{"CrLfInputAndEmptyLines", {}, "1+2\r\n\r\n\n#1\r\n", "3\n\n\n<empty>\n"},
        RunCase{"LastLineWithoutLineFeed", {}, "1+2\n2*3", "3\n6\n"},
        RunCase{"NoInputNoOutput", {}, "", ""},
        RunCase{"FailingLineIsAResultNotAnError", {}, "1/0\n2\n", "Division by Zero\n2\n"},
        RunCase{"FanucAtanIsTheDefault", {}, "ATAN[1]/[-1]\n", "135\n"},
        RunCase{"LastAtanOptionWins", {"--atan=fanuc", "--atan=plain"}, "ATAN[1]/[-1]\n", "-45\n"},
        RunCase{"OptionAfterExpression", {"ATAN[1]/[-1]", "--atan=plain"}, "", "-45\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh folder for a variables file, removed afterwards.
class VarsFile : public ::testing::Test {
 protected:
  const TempFolder temp_;
  const fs::path folder_ = temp_.Path();
};

TEST_F(VarsFile, VariablesStartFromFileAndAreWrittenBack) {
  const fs::path file = folder_ / "vars.txt";
  WriteFile(file, "[Variable Values]\r\n#1=5\r\n#3=1\r\n");
  const ProcessResult result = Eval({"--vars", file.string()}, "#1+1\n#2=7\n#3=#4\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "6\n7\n<empty>\n");
  EXPECT_EQ(ReadFile(file), "[Variable Values]\r\n#1=5\r\n#2=7\r\n");

  const ProcessResult again = Eval({"--vars=" + file.string(), "#1+#2"});
  EXPECT_EQ(again.out, "12\n");
}

TEST_F(VarsFile, MissingFileStartsEmptyAndIsCreated) {
  const fs::path file = folder_ / "new.txt";
  const ProcessResult result = Eval({"--vars", file.string(), "#1", "#999=2.50"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "<empty>\n2.5\n");
  EXPECT_EQ(ReadFile(file), "[Variable Values]\r\n#999=2.5\r\n");
}

TEST_F(VarsFile, UnwritableFileIsExit1NamingFileAndReason) {
  WriteFile(folder_ / "plain", "x");
  const fs::path file = folder_ / "plain" / "vars.txt";
  const ProcessResult result = Eval({"--vars", file.string(), "#1=5"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "5\n");
  EXPECT_NE(result.err.find(file.string() + ": Not a directory"), std::string::npos) << result.err;
}

// Saving would overwrite values that could not be read, so nothing is evaluated.
TEST_F(VarsFile, UnreadableFileIsExit1WithoutEvaluating) {
  const fs::path file = folder_ / "folder.txt";
  fs::create_directory(file);
  const ProcessResult result = Eval({"--vars", file.string(), "#1=5"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(file.string() + ": Is a directory"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_directory(file));
}

TEST(Cli, TerminalInputIsAnInteractiveSession) {
  const ProcessResult result =
      RunProcess(QUELVAR_EVAL_PATH, {}, "#1=2*3\n\n#1+1\n", /*terminalInput=*/true);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "> =6\n> =\n> =7\n> \n");
}

TEST(Cli, TerminalInputWithExpressionsIsNotInteractive) {
  const ProcessResult result = RunProcess(QUELVAR_EVAL_PATH, {"1+1"}, "", true);
  EXPECT_EQ(result.out, "2\n");
}

}  // namespace
}  // namespace quelvar::test_support
