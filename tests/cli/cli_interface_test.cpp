#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quelvar/version.h"
#include "tests/cli/terminal_session.h"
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
                      UsageCase{"ArithBadValue", {"--arith=fanuc"}, "--arith needs the value"},
                      UsageCase{"VarsWithoutFile", {"--vars"}, "--vars needs a file name"},
                      UsageCase{"VarsEmptyFile", {"--vars="}, "--vars needs a file name"},
                      UsageCase{"LoadWithoutFile", {"--load"}, "--load needs a file name"},
                      UsageCase{"ShortFileWithoutName", {"-f"}, "-f needs a file name"},
                      UsageCase{"FileEmptyName", {"--file="}, "--file needs a file name"},
                      UsageCase{"LongerNameIsNotFile", {"--filex"}, "unknown option --filex"},
                      UsageCase{"VarsAndLoad",
                                {"--vars", "a", "--load=b"},
                                "give only one of --vars, --load and --window-vars"},
                      UsageCase{"WindowVarsAndVars",
                                {"--window-vars", "--vars=a"},
                                "give only one of --vars, --load and --window-vars"},
                      // A dash and a letter that the calculator cannot read is an option.
                      UsageCase{"UnknownLetter", {"-q"}, "unknown option -q"},
                      UsageCase{"UnknownLetterAfterExpression", {"1", "-l"}, "unknown option -l"},
                      UsageCase{"UnknownWord", {"-reverse"}, "unknown option -reverse"},
                      UsageCase{"FileNamedAsExpression",
                                {QUELVAR_EVAL_PATH},
                                "is a file, not an expression: read it with -f "},
                      UsageCase{"ExportWithoutFile",
                                {"--export", "1-5"},
                                "--export needs a range of variables and a file name"},
                      UsageCase{"ExportFileIsAnOption",
                                {"--export", "1-5", "--strict", "out.nc"},
                                "--export needs a range of variables and a file name"},
                      UsageCase{"ExportBadRange", {"--export=5-1", "out.nc"}, "--export: "},
                      UsageCase{"ImportWithoutFile", {"--import"}, "--import needs a file name"}),
    [](const auto& info) { return std::string(info.param.name); });

// The manual page is made from this text, so it names every option and exit status.
TEST(Cli, HelpShowsUsageEveryOptionAndTheExitStatuses) {
  for (const char* option : {"--help", "-h"}) {
    const ProcessResult result = Eval({option});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.out.starts_with("Usage: quelvar-eval [OPTION]... [EXPRESSION]...\n"))
        << result.out;
    for (const char* text : {"-f, --file=FILE",
                             "--vars=FILE",
                             "--load=FILE",
                             "--window-vars",
                             "--atan=fanuc",
                             "--atan=plain",
                             "--arith=calculator",
                             "--arith=control",
                             "--warn",
                             "--strict",
                             "--import=FILE",
                             "--export RANGE FILE",
                             "-h, --help",
                             "--version",
                             "\n  --  ",
                             "such as -5+1",
                             "Exit status:\n  0  ",
                             "\n  1  ",
                             "\n  2  ",
                             "\n  3  "}) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(result.err, "");
  }
}

TEST(Cli, VersionIsTheProjectVersionWithCopyrightAndLicence) {
  for (const char* option : {"--version", "-V"}) {
    const ProcessResult result = Eval({option});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.out.starts_with(std::string("quelvar-eval ") + quelvar::kVersionText +
                                       "\nCopyright (C) 2026 the Quelvar developers\n"
                                       "License MIT: <https://opensource.org/licenses/MIT>\n"))
        << result.out;
    EXPECT_TRUE(result.out.ends_with("There is NO WARRANTY, to the extent permitted by law.\n"));
  }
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
        RunCase{"LoneCrEndsALine", {}, "1+1\r2+2\r3+3", "2\n4\n6\n"},
        RunCase{"DashWordsTheCalculatorReads",
                {"-SIN[30]", "-#1", "-SIN["},
                "",
                "-0.499999999999997\n0\nGrouping Mismatch\n"},
        RunCase{"FileNameAttachedToShortOption", {"-f-", "#1"}, "#1=3\n", "3\n3\n"},
        RunCase{"NoInputNoOutput", {}, "", ""},
        RunCase{"FailingLineIsAResultNotAnError", {}, "1/0\n2\n", "Division by Zero\n2\n"},
        RunCase{"FanucAtanIsTheDefault", {}, "ATAN[1]/[-1]\n", "135\n"},
        RunCase{"LastAtanOptionWins", {"--atan=fanuc", "--atan=plain"}, "ATAN[1]/[-1]\n", "-45\n"},
        RunCase{"OptionAfterExpression", {"ATAN[1]/[-1]", "--atan=plain"}, "", "-45\n"},

        RunCase{"DashIsStandardInputInItsPlace", {"#1=1", "-", "#1"}, "#1=#1+1\n", "1\n2\n2\n"},
        RunCase{"ShortFileOptionDashIsStandardInput", {"-f", "-", "#1"}, "#1=3\n", "3\n3\n"},
        RunCase{
            "DashAfterDoubleDashIsAnExpression", {"--", "-"}, "1\n", "Expression Syntax Error\n"},
        RunCase{"ByteOrderMarkBeforeFirstLineSkipped",
                {},
                "\xEF\xBB\xBF"
                "1+2\r\n3\n",
                "3\n3\n"},
        RunCase{"ByteOrderMarkAloneIsNoLine", {}, "\xEF\xBB\xBF", ""},
        RunCase{"ByteOrderMarkLaterIsACharacter",
                {},
                "1\n\xEF\xBB\xBF"
                "2\n",
                "1\nInvalid character in expression\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StrictCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int exitStatus;
  friend void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }
};

class Strict : public ::testing::TestWithParam<StrictCase> {};

// --strict changes the exit status only: the output is that of the same run without it.
TEST_P(Strict, ExitStatus3WhenALineGaveAMessageOrAFailure) {
  std::vector<std::string> args = GetParam().args;
  const ProcessResult plain = Eval(args, GetParam().input);
  args.insert(args.begin(), "--strict");
  const ProcessResult strict = Eval(args, GetParam().input);
  EXPECT_EQ(strict.exitStatus, GetParam().exitStatus);
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(strict.out, plain.out);
  EXPECT_EQ(strict.err, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cli, Strict,
    ::testing::Values(
        StrictCase{"NumbersEmptyAndBlankLines", {}, "1+1\n#1\n\n#2=#1\n", 0},
        StrictCase{"CodedError", {"1/0", "2"}, "", 3},
        StrictCase{"AssignmentMessage", {}, "#0=1\n", 3},
        StrictCase{"RunTimeFailure", {}, "SQRT[-1]\n", 3},
        StrictCase{"OverlongLine", {}, std::string(40000, ' ') + "1\n", 3},
        StrictCase{"ErrorInAnyFileOrArgument", {"1", "-", "2"}, "1+\n", 3}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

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
  EXPECT_NE(
      result.err.find(file.string() + ": " + file.parent_path().string() + " is not a folder"),
      std::string::npos)
      << result.err;
}

// Saving would overwrite values that could not be read, so nothing is evaluated.
TEST_F(VarsFile, UnreadableFileIsExit1WithoutEvaluating) {
  const fs::path file = folder_ / "folder.txt";
  fs::create_directory(file);
  const ProcessResult result = Eval({"--vars", file.string(), "#1=5"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(file.string() + ": is a folder, not a regular file"), std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(VarsFile, LoadReadsTheFileAndNeverWritesIt) {
  const fs::path file = folder_ / "table.txt";
  const std::string table = "[Variable Values]\r\n#1=5\r\n";
  WriteFile(file, table);
  const ProcessResult result = Eval({"--load", file.string(), "#1=#1+1", "#2=7"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "6\n7\n");
  EXPECT_EQ(ReadFile(file), table);
}

// A file only read must be there; one that is written back may be new.
TEST_F(VarsFile, MissingLoadFileIsExit1NamingIt) {
  const fs::path missing = folder_ / "missing.txt";
  const ProcessResult result = Eval({"--load=" + missing.string(), "#1"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "quelvar-eval: cannot read " + missing.string() + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(missing));
}

// The imports come after the variables file and before the lines, the exports after the
// lines and before the save, so an export holds what the run computed.
TEST_F(VarsFile, ImportBeforeTheLinesExportAfterThem) {
  const fs::path vars = folder_ / "vars.txt";
  const fs::path program = folder_ / "in.nc";
  const fs::path exported = folder_ / "out.nc";
  WriteFile(vars, "[Variable Values]\r\n#1=1\r\n#2=7\r\n#9=9\r\n");
  WriteFile(program, "%\nN10 #1 = 5; (SET COUNT)\n#2=#0\n%\n");
  WriteFile(exported, "an older export\n");
  const ProcessResult result = Eval({"--export", "1-3", exported.string(), "--vars", vars.string(),
                                     "--import", program.string(), "#1*2", "#3=#1+1", "#2"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "10\n6\n<empty>\n");
  EXPECT_EQ(ReadFile(exported), "%\n#1=5;\n#3=6;\n%\n");
  EXPECT_EQ(ReadFile(vars), "[Variable Values]\r\n#1=5\r\n#3=6\r\n#9=9\r\n");
}

// A file with one line that is no assignment changes nothing: no line is evaluated, the
// variables file and the export stay as they are.
TEST_F(VarsFile, RefusedImportIsExit1NamingTheLineAndChangesNothing) {
  const fs::path vars = folder_ / "vars.txt";
  const fs::path program = folder_ / "in.nc";
  const std::string table = "[Variable Values]\r\n#1=1\r\n";
  WriteFile(vars, table);
  WriteFile(program, "%\n#1=5\nG00 X1\n%\n");
  const ProcessResult result = Eval({"--vars", vars.string(), "--import", program.string(),
                                     "--export", "1-5", (folder_ / "out.nc").string(), "#2=3"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("cannot import " + program.string() + ", line 3"), std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(vars), table);
  EXPECT_FALSE(fs::exists(folder_ / "out.nc"));

  const ProcessResult missing = Eval({"--import", (folder_ / "none.nc").string(), "1"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find("none.nc: No such file or directory"), std::string::npos);
}

TEST_F(VarsFile, ExportThatCannotBeWrittenIsExit1AndTheVariablesAreSaved) {
  const fs::path vars = folder_ / "vars.txt";
  const fs::path exported = folder_ / "missing" / "out.nc";
  const ProcessResult result =
      Eval({"--vars", vars.string(), "--export", "1-999", exported.string(), "#1=5"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "5\n");
  EXPECT_EQ(result.err, "quelvar-eval: cannot export to " + exported.string() + ": the folder " +
                            exported.parent_path().string() + " does not exist\n");
  EXPECT_EQ(ReadFile(vars), "[Variable Values]\r\n#1=5\r\n");
}

// Standard output that fails ends the run with the reason; the variables are saved. A
// reader that goes away early breaks the pipe, which must not kill the program.
TEST_F(VarsFile, FailedOutputIsExit1WithTheReasonAndTheVariablesSaved) {
  const fs::path vars = folder_ / "vars.txt";
  const ProcessResult full = RunProcess(
      "/bin/sh",
      {"-c", "exec \"$0\" \"$@\" > /dev/full", QUELVAR_EVAL_PATH, "--vars", vars.string(), "#1=5"},
      "");
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.err, "quelvar-eval: cannot write standard output: No space left on device\n");
  EXPECT_EQ(ReadFile(vars), "[Variable Values]\r\n#1=5\r\n");

  std::string lines;
  for (int i = 0; i < 200000; ++i) {
    lines += "#2=#2+1\n";
  }
  const ProcessResult closed =
      RunProcess("/bin/bash",
                 {"-c", "\"$0\" \"$@\" | head -1; exit \"${PIPESTATUS[0]}\"", QUELVAR_EVAL_PATH,
                  "--vars", vars.string(), "-"},
                 lines);
  EXPECT_EQ(closed.exitStatus, 1);
  EXPECT_EQ(closed.out, "1\n");
  EXPECT_EQ(closed.err, "quelvar-eval: cannot write standard output: Broken pipe\n");
  const std::string saved = ReadFile(vars);
  EXPECT_TRUE(saved.starts_with("[Variable Values]\r\n#1=5\r\n#2=")) << saved;
}

// Sets an environment variable for the programs this test starts, and restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The window's file in the per-user data folder, merged as the window saves it.
TEST_F(VarsFile, WindowVarsUsesTheWindowsFile) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", folder_.string());
  const fs::path file = folder_ / "Quelvar" / "variables.txt";
  const ProcessResult first = Eval({"--window-vars", "#1=5", "#2=6"});
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(ReadFile(file), "[Variable Values]\r\n#1=5\r\n#2=6\r\n");
  const ProcessResult second = Eval({"--window-vars", "#1+#2", "#2=#0"});
  EXPECT_EQ(second.out, "11\n<empty>\n");
  EXPECT_EQ(ReadFile(file), "[Variable Values]\r\n#1=5\r\n");
}

// A variables.txt beside the program is a portable copy, used instead of the per-user file.
TEST_F(VarsFile, WindowVarsUsesAPortableCopyBesideTheProgram) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", (folder_ / "data").string());
  const fs::path program = folder_ / "quelvar-eval";
  fs::copy_file(QUELVAR_EVAL_PATH, program);
  WriteFile(folder_ / "variables.txt", "[Variable Values]\r\n#7=1\r\n");
  const ProcessResult result = RunProcess(program.string(), {"--window-vars", "#7=#7+1"}, "");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "2\n");
  EXPECT_EQ(ReadFile(folder_ / "variables.txt"), "[Variable Values]\r\n#7=2\r\n");
  EXPECT_FALSE(fs::exists(folder_ / "data" / "Quelvar" / "variables.txt"));
}

// Files and expressions are read in the order given, sharing the variables; each file's
// byte-order mark and CR LF line ends are dropped, and its last line needs no line feed.
TEST_F(VarsFile, FilesAndExpressionsInCommandLineOrder) {
  WriteFile(folder_ / "a.txt", "\xEF\xBB\xBF#1=2\r\n#1*3");
  WriteFile(folder_ / "b.txt", "\n#1+#2\n");
  const ProcessResult result = Eval({"-f", (folder_ / "a.txt").string(), "#2=#1*10",
                                     "--file=" + (folder_ / "b.txt").string(), "-", "-5+1"},
                                    "#1\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "2\n6\n20\n\n22\n2\n-4\n");
  EXPECT_EQ(result.err, "");
}

// Every file is opened first: a wrong name stops the run before anything is evaluated
// or saved.
TEST_F(VarsFile, UnreadableInputFileIsExit1BeforeEvaluating) {
  const fs::path vars = folder_ / "vars.txt";
  fs::create_directory(folder_ / "folder");
  for (const char* name : {"missing.txt", "folder"}) {
    const fs::path input = folder_ / name;
    const ProcessResult result =
        Eval({"--vars", vars.string(), "#1=5", "-f", input.string(), "#1"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("cannot read " + input.string() + ": "), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(vars));
  }
}

// What was computed before the input failed is printed and saved.
TEST_F(VarsFile, StandardInputReadErrorIsExit1AndSavesWhatWasComputed) {
  const fs::path vars = folder_ / "vars.txt";
  const ProcessResult result = RunProcessOnFile(
      QUELVAR_EVAL_PATH, {"--vars", vars.string(), "#1=5", "-", "#2=6"}, folder_.string());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "5\n");
  EXPECT_EQ(result.err, "quelvar-eval: cannot read standard input: Is a directory\n");
  EXPECT_EQ(ReadFile(vars), "[Variable Values]\r\n#1=5\r\n");
}

// A failure of the run outranks the lines' messages.
TEST_F(VarsFile, ReadErrorUnderStrictIsStatus1) {
  const ProcessResult result =
      RunProcessOnFile(QUELVAR_EVAL_PATH, {"--strict", "1/0", "-"}, folder_.string());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "Division by Zero\n");
}

// Only the first 32,767 characters of a line are ever evaluated: a longer line is
// "Overflow" whatever it holds, and it is read in memory that does not grow with it.
TEST_F(VarsFile, HugeLineIsOverflowInBoundedMemory) {
  constexpr std::size_t kLineBytes = 96 << 20;
  const fs::path input = folder_ / "huge.txt";
  {
    std::string block(1 << 20, ' ');
    std::ofstream file(input, std::ios::binary);
    file << "1+1\n";
    for (std::size_t written = 0; written < kLineBytes; written += block.size()) {
      file << block;
    }
    file << "1\n2+2\n";
  }
  const ProcessResult result = RunProcessOnFile(QUELVAR_EVAL_PATH, {}, input.string());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "2\nOverflow\n4\n");
  EXPECT_LT(result.peakKb, 32 * 1024) << "KiB";
}

// The prompts go to standard error, so that redirected output holds the results alone.
TEST(Cli, TerminalInputIsAnInteractiveSession) {
  const ProcessResult result =
      RunProcess(QUELVAR_EVAL_PATH, {}, "#1=2*3\n\n#1+1\n", /*terminalInput=*/true);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "6\n\n7\n");
  EXPECT_EQ(result.err, "> > > > \n");
}

TEST(Cli, TerminalInputWithExpressionsIsNotInteractive) {
  const ProcessResult result = RunProcess(QUELVAR_EVAL_PATH, {"1+1"}, "", true);
  EXPECT_EQ(result.out, "2\n");
}

// Input and output on a terminal: line editing, with the history in a fresh data folder.
class LineEditing : public ::testing::Test {
 protected:
  std::unique_ptr<cli::TerminalSession> Start(const std::vector<std::string>& args = {}) {
    return StartThrough(QUELVAR_EVAL_PATH, args);
  }
  // Starts `program` with `args`, for a program that in turn starts quelvar-eval, with
  // `environment` added.
  std::unique_ptr<cli::TerminalSession> StartThrough(
      const std::string& program, const std::vector<std::string>& args,
      cli::TerminalSession::Environment environment = {}) {
    environment.emplace_back("XDG_DATA_HOME", temp_.Path().string());
    environment.emplace_back("TERM", "xterm");
    return std::make_unique<cli::TerminalSession>(program, args, environment);
  }
  fs::path HistoryFile() const { return temp_.Path() / "Quelvar" / "eval-history.txt"; }

  const TempFolder temp_;
};

constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kCtrlD = "\x04";
constexpr std::string_view kCtrlR = "\x12";
constexpr std::string_view kCtrlC = "\x03";

// Types a line, drops it with Ctrl+C, calculates the next one and ends the session.
void DropTypedLineAndGoOn(cli::TerminalSession& session) {
  session.Type("#2=12");
  ASSERT_TRUE(session.WaitFor("#2=12")) << session.Screen();
  session.Type(kCtrlC);
  ASSERT_TRUE(session.WaitForKeys("\r\n> ")) << session.Screen();
  session.Type("7\r");
  ASSERT_TRUE(session.WaitForKeys("=7\r\n> ")) << session.Screen();
  session.Type(kCtrlD);
  EXPECT_EQ(session.Finish(), 0) << session.Screen();
}

TEST_F(LineEditing, UpRecallsTheLastStatementAndEnterEvaluatesItAgain) {
  auto session = Start();
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  session->Type("#1=#1+1\r");
  ASSERT_TRUE(session->WaitForKeys("=1\r\n> ")) << session->Screen();
  session->Type(std::string(kUp) + "\r");
  ASSERT_TRUE(session->WaitForKeys("=2\r\n> ")) << session->Screen();
  session->Type(kCtrlD);
  EXPECT_EQ(session->Finish(), 0) << session->Screen();
  EXPECT_EQ(ReadFile(HistoryFile()), "#1=#1+1\n");  // a repeated line is kept once
}

// The history of earlier sessions is recalled and searched; a Tab is typed as a blank,
// not used to complete file names.
TEST_F(LineEditing, EarlierSessionsEditingAndSearch) {
  fs::create_directories(HistoryFile().parent_path());
  WriteFile(HistoryFile(), "#7=5\n2*3\n");
  auto session = Start();
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  session->Type(std::string(kUp) + std::string(kUp) + "\r");
  ASSERT_TRUE(session->WaitForKeys("=5\r\n> ")) << session->Screen();
  session->Type("12" + std::string(kLeft) + "+\t\r");
  ASSERT_TRUE(session->WaitForKeys("=3\r\n> ")) << session->Screen();
  session->Type(std::string(kCtrlR) + "#7\r");
  ASSERT_TRUE(session->WaitForKeys("=5\r\n> ")) << session->Screen();
  session->Type(kCtrlD);
  EXPECT_EQ(session->Finish(), 0) << session->Screen();
  EXPECT_EQ(ReadFile(HistoryFile()), "#7=5\n2*3\n#7=5\n1+\t2\n#7=5\n");
}

TEST_F(LineEditing, HistoryFileKeepsTheNewest1000Lines) {
  fs::create_directories(HistoryFile().parent_path());
  std::string lines;
  for (int i = 1; i <= 1000; ++i) {
    lines += "#1=" + std::to_string(i) + "\n";
  }
  WriteFile(HistoryFile(), lines);
  auto session = Start();
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  session->Type("99\r");
  ASSERT_TRUE(session->WaitForKeys("=99\r\n> ")) << session->Screen();
  session->Type(kCtrlD);
  EXPECT_EQ(session->Finish(), 0) << session->Screen();
  EXPECT_EQ(ReadFile(HistoryFile()), lines.substr(lines.find('\n') + 1) + "99\n");
}

// The terminal's UTF-8 text reaches the engine as typed, a stray byte as U+FFFD.
TEST_F(LineEditing, TypedCharactersOutsideAsciiReachTheEngine) {
  auto session = Start();
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  session->Type("\xC3\xA9\r");
  ASSERT_TRUE(session->WaitForKeys("=Invalid character in expression\r\n> ")) << session->Screen();
  session->Type("\xE9\r");
  ASSERT_TRUE(session->WaitForKeys("=Invalid character in expression\r\n> ")) << session->Screen();
  session->Type(kCtrlD);
  EXPECT_EQ(session->Finish(), 0) << session->Screen();
  EXPECT_EQ(ReadFile(HistoryFile()), "\xC3\xA9\n\xEF\xBF\xBD\n");
}

// Ctrl+C drops the line being typed, not the session and its variables.
TEST_F(LineEditing, CtrlCDropsTheLineAndTheSessionGoesOn) {
  const fs::path vars = temp_.Path() / "vars.txt";
  auto session = Start({"--vars", vars.string()});
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  session->Type("#1=5\r");
  ASSERT_TRUE(session->WaitForKeys("=5\r\n> ")) << session->Screen();
  ASSERT_NO_FATAL_FAILURE(DropTypedLineAndGoOn(*session));
  EXPECT_EQ(ReadFile(vars), "[Variable Values]\r\n#1=5\r\n");
  EXPECT_EQ(ReadFile(HistoryFile()), "#1=5\n7\n");
}

// A Ctrl+C that comes while the program is busy between two key reads, not waiting in one,
// still drops the line. strace holds the program after each of its writes, so the key
// lands just after the echo, before the next read begins.
TEST_F(LineEditing, CtrlCBetweenTwoKeyReadsIsNotMissed) {
  const std::string strace = "/usr/bin/strace";
  if (!fs::exists(strace)) {
    GTEST_SKIP() << "needs " << strace;
  }
  // The sanitizers' leak check cannot run under ptrace.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  auto session = StartThrough(
      strace,
      {"-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:delay_exit=300000",
       QUELVAR_EVAL_PATH},
      {{"ASAN_OPTIONS",
        std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0"}});
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  DropTypedLineAndGoOn(*session);
}

// Line editing needs only the input and the prompt's standard error on the terminal: with
// the output redirected, the file gets the results alone.
TEST_F(LineEditing, OutputToAFileKeepsLineEditing) {
  const fs::path results = temp_.Path() / "results.txt";
  auto session =
      StartThrough("/bin/sh", {"-c", "exec \"$0\" > \"$1\"", QUELVAR_EVAL_PATH, results.string()});
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  session->Type("#1=#1+1\r");
  ASSERT_TRUE(session->WaitForKeys("\r\n> ")) << session->Screen();
  session->Type(std::string(kUp) + "\r");
  ASSERT_TRUE(session->WaitForKeys("\r\n> ")) << session->Screen();
  session->Type(kCtrlD);
  EXPECT_EQ(session->Finish(), 0) << session->Screen();
  EXPECT_EQ(ReadFile(results), "1\n2\n");
}

// A history that cannot be kept is said once; the session goes on.
TEST_F(LineEditing, UnwritableHistoryIsReportedAndTheSessionGoesOn) {
  WriteFile(temp_.Path() / "Quelvar", "a file where the folder should be");
  auto session = Start();
  ASSERT_TRUE(session->WaitForKeys("> ")) << session->Screen();
  session->Type("1+1\r");
  ASSERT_TRUE(
      session->WaitFor("eval-history.txt: Not a directory; the lines typed now are "
                       "not kept"))
      << session->Screen();
  ASSERT_TRUE(session->WaitForKeys("=2\r\n> ")) << session->Screen();
  session->Type(std::string(kUp) + "\r");
  ASSERT_TRUE(session->WaitForKeys("=2\r\n> ")) << session->Screen();
  session->Type(kCtrlD);
  EXPECT_EQ(session->Finish(), 0) << session->Screen();
}

}  // namespace
}  // namespace quelvar::test_support
