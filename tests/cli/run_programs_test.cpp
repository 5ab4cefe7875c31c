#include "cli/run/run_programs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/run/run_command_line.h"
#include "program/toolpath.h"
#include "quelvar/version.h"
#include "tests/support/process.h"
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

  static RunResult RunQuelvarRun(std::vector<std::string> args, bool shared = false,
                                 const std::string& input = "") {
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    std::istringstream in(input);
    result.exitStatus = RunMain(argv, in, out, shared ? out : err);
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
                            ": holds lines other than #n=value and no line [Variable Values], "
                            "so it is not a variables file\n");
  EXPECT_EQ(ReadFile(vars), partProgram);
}

// The control's arithmetic, the default of a run, reaches the runner (the GOTO target),
// the --set assignments and the variables file, which keeps the stored third whole;
// --arith=calculator gives the calculator's.
TEST_F(RunProgramsTest, ControlArithmeticReachesTheRunnerAndTheVariablesFile) {
  const fs::path main = File("main.nc", "GOTO[#1+2]\nN2 X2\nM30\nN3 X3\nM30\n");
  const fs::path vars = temp_.Path() / "vars.txt";
  const RunResult control =
      RunQuelvarRun({"--vars", vars.string(), "--set", "#1=0.5", main.string()});
  EXPECT_EQ(control.exitStatus, kExitOk) << control.err;
  EXPECT_EQ(control.out, "N3 X3\nM30\n");
  const RunResult calculator =
      RunQuelvarRun({"--arith=calculator", "--set", "#1=0.5", main.string()});
  EXPECT_EQ(calculator.out, "N2 X2\nM30\n");
  const fs::path third = File("third.nc", "#500=1/3\nM30\n");
  ASSERT_EQ(RunQuelvarRun({"--vars", vars.string(), third.string()}).exitStatus, kExitOk);
  EXPECT_NE(ReadFile(vars).find("#500=0.3333333333333333\r\n"), std::string::npos)
      << ReadFile(vars);
}

// Each trace line follows the NC block of its own step, even on one shared output.
TEST_F(RunProgramsTest, TraceAndBlocksInterleaveInOrderOnASharedOutput) {
  const fs::path main = File("main.nc", "G01 X1\n#1 = 2\nG01 X#1\nM30\n");
  const RunResult result = RunQuelvarRun({"--trace", main.string()}, /*shared=*/true);
  EXPECT_EQ(result.exitStatus, kExitOk);
  const std::string at = main.string() + ":";
  EXPECT_EQ(result.out, "G01 X1\n" + at + "1: G01 X1  ->  G01 X1\n" +         //
                            at + "2: #1 = 2  ->  #1=2\n" +                    //
                            "G01 X2.\n" + at + "3: G01 X#1  ->  G01 X2.\n" +  //
                            "M30\n" + at + "4: M30  ->  end of the run\n");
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
  EXPECT_EQ(version.out, VersionNotice("quelvar-run"));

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

// Each option's value checked where it is read: the first line of standard error, exit 2.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // before the program file
  std::string error;
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class RunUsageErrors : public RunProgramsTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RunUsageErrors, NameTheOptionAndWhatItNeeds) {
  std::vector<std::string> args = GetParam().args;
  args.push_back(File("main.nc", "G01 X1\n").string());
  const RunResult result = RunQuelvarRun(args);
  EXPECT_EQ(result.exitStatus, kExitUsage);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "quelvar-run: " + GetParam().error);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Options, RunUsageErrors, ::testing::Values(
    UsageCase{"ModalCodeUnknown", {"--modal", "G01 G07"}, "--modal G01 G07: G07 is not a G code of this control"},
    UsageCase{"ModalOneShotCode", {"--modal", "G28"}, "--modal G28: G28 acts in its block only and has no power-on state"},
    UsageCase{"AxisUnknown", {"--axes", "XYQ"}, "--axes XYQ: Q is no axis: the axes are X Y Z A B C U V W"},
    UsageCase{"AxisTwice", {"--axes", "XYX"}, "--axes XYX: axis X is named twice"},
    // The skip position is checked against the axes, whichever option came first.
    UsageCase{"SkipOnAnAxisTheMachineLacks", {"--skip", "B-1", "--axes", "XYZ"}, "--skip B-1: a skip position needs an axis of the machine and a value (Z-12.345), not \"B-1\""},
    UsageCase{"SkipWithoutValue", {"--skip", "Z"}, "--skip Z: the skip position Z needs a number after Z"},
    UsageCase{"SkipListWithABadWord", {"--skip", "X26.01,X-25.99,Q1"}, "--skip X26.01,X-25.99,Q1: a skip position needs an axis of the machine and a value (Z-12.345), not \"Q1\""},
    UsageCase{"PartOfNoShape", {"--part", "hole X0 Y0 D5"}, "--part 'hole X0 Y0 D5': a part is a bore, boss, box or plane and its words, as in 'bore X0 Y0 D52'"},
    UsageCase{"PartWithABadRange", {"--part", "box X-50:50 Z0:-20"}, "--part 'box X-50:50 Z0:-20': Z0:-20 needs the lower end first, as in Z-10:0"},
    UsageCase{"ProbeRadiusNegative", {"--probe-radius", "-1"}, "--probe-radius needs a number of 0 or more, as in --probe-radius 1.5"},
    UsageCase{"IncrementNotAPowerOfTen", {"--increment", "0.002"}, "--increment needs 0.1, 0.01, 0.001, 0.0001, 0.00001 or 0.000001"},
    UsageCase{"IncrementNotANumber", {"--increment", "0.001mm"}, "--increment needs 0.1, 0.01, 0.001, 0.0001, 0.00001 or 0.000001"},
    UsageCase{"NowImpossibleDate", {"--now", "2026-02-30 08:30:00"}, "--now needs a date and time, as in --now '2026-12-17 08:30:00'"},
    UsageCase{"NowDateOnly", {"--now", "2026-12-17"}, "--now needs a date and time, as in --now '2026-12-17 08:30:00'"},
    UsageCase{"ClockUnknown", {"--clock=wall"}, "--clock needs run or real, as in --clock=real"},
    UsageCase{"PeckRetractNegative", {"--peck-retract=-1"}, "--peck-retract needs a length in mm from 0 to 1000, as in 0.5"},
    UsageCase{"BoreShiftOfAnotherPlane", {"--bore-shift=+Z"}, "--bore-shift needs +X, -X, +Y or -Y (the G17 names)"},
    UsageCase{"RotationAngleUnknown", {"--rotation-angle=incremental"}, "--rotation-angle needs absolute or g91, as in --rotation-angle=g91"},
    UsageCase{"ScaleUnitUnknown", {"--scale-unit=0.01"}, "--scale-unit needs 0.001 or 0.00001"},
    UsageCase{"CompStartUpTypeC", {"--comp-startup=C"}, "--comp-startup needs A or B, as in --comp-startup=B"},
    UsageCase{"CompCheckYes", {"--comp-check=yes"}, "--comp-check needs on or off, as in --comp-check=off"},
    UsageCase{"CompCornerRound", {"--comp-corner=round"}, "--comp-corner needs lines or arc, as in --comp-corner=arc"},
    UsageCase{"GcallOfACodeThatSteers", {"--gcall", "G65=9010"}, "--gcall G65=9010: G65 steers the run already and cannot call a program"},
    UsageCase{"CodeSetTwice", {"--mcall", "M50=9020", "--msub", "M50=9001"}, "--msub M50=9001: M50 is set to call a program twice"},
    UsageCase{"MsubWithAGCode", {"--msub", "G06=9001"}, "--msub needs an M code and a program, as in --msub M06=9001"},
    UsageCase{"GcallWithoutProgram", {"--gcall", "G100"}, "--gcall needs a G code and a program, as in --gcall G100=9010"},
    UsageCase{"ProgramOfFiveDigits", {"--gcall", "G100=90100"}, "--gcall needs a G code and a program, as in --gcall G100=9010"},
    UsageCase{"TsubNotANumber", {"--tsub", "T9000"}, "--tsub needs a program number, as in --tsub 9000"},
    UsageCase{"PlotPlaneUnknown", {"--plot-plane", "G20"}, "--plot-plane needs G17, G18 or G19"},
    UsageCase{"PlotViewUnknown", {"--plot-view", "bottom"}, "--plot-view needs top, front, side or iso"},
    UsageCase{"RapidZero", {"--rapid", "0"}, "--rapid needs a rate in mm a minute above 0, as in --rapid 24000"},
    UsageCase{"RapidInfinite", {"--rapid", "inf"}, "--rapid needs a rate in mm a minute above 0, as in --rapid 24000"},
    UsageCase{"ToolChangeNegative", {"--tool-change", "-1"}, "--tool-change needs seconds of 0 or more, as in --tool-change 6.5"},
    UsageCase{"ToolChangeWithUnit", {"--tool-change", "6s"}, "--tool-change needs seconds of 0 or more, as in --tool-change 6.5"},
    UsageCase{"MaxBlocksZero", {"--max-blocks", "0"}, "--max-blocks needs a whole number of at least 1"},
    UsageCase{"MaxBlocksBeyondItsRange", {"--max-blocks", "18446744073709551616"}, "--max-blocks 18446744073709551616 is beyond the largest count, 18446744073709551615"},
    UsageCase{"LibFolderNameEmpty", {"--lib", ""}, "--lib '': the library folder's name is empty"},
    UsageCase{"LibFolderMissing", {"--lib", "/nonexistent/quelvar-lib"}, "library folder /nonexistent/quelvar-lib does not exist"},
    UsageCase{"SetOfASystemVariableNotSimulated", {"--set", "#5101=1"}, "--set '#5101=1': #5101 is not simulated"},
    UsageCase{"SetOfASystemVariableReadOnly", {"--set", "#5001=1"}, "--set '#5001=1': #5001 is read-only"},
    UsageCase{"SetOfASystemVariableFromABadExpression", {"--set", "#5221=1/0"}, "--set '#5221=1/0': Division by Zero"},
    UsageCase{"StandardInputTwice", {"-", "-"}, "standard input (\"-\") can be read once only"}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Every option lands in the run's settings: a value put in the wrong place is caught here.
TEST(RunCommandLineTest, OptionsFillTheRunSettings) {
  std::vector<std::string> args = {"--modal",
                                   "G01 G91 G20",
                                   "--axes",
                                   "XYZB",
                                   "--skip",
                                   "Z-12.345",
                                   "--skip",
                                   "X1",
                                   "--part",
                                   "plane Z0",
                                   "--part",
                                   "bore X0 Y0 D52",
                                   "--probe-radius",
                                   "1.5",
                                   "--increment",
                                   "0.0001",
                                   "--exact",
                                   "--warn",
                                   "--now",
                                   "2026-12-17 08:30:00",
                                   "--clock",
                                   "real",
                                   "--setup",
                                   "in.txt",
                                   "--setup-out",
                                   "out.txt",
                                   "--dprnt",
                                   "log.txt",
                                   "--gcall",
                                   "G100=9010",
                                   "--mcall",
                                   "M50=O9020",
                                   "--msub",
                                   "M06=9001",
                                   "--tsub",
                                   "9000",
                                   "--plot",
                                   "path.svg",
                                   "--plot-plane=G18",
                                   "--comp-startup=B",
                                   "--comp-check=off",
                                   "--comp-corner=arc",
                                   "--time",
                                   "--rapid",
                                   "24000",
                                   "--tool-change",
                                   "6.5",
                                   "--peck-retract",
                                   "0.25",
                                   "--peck-clearance=1",
                                   "--bore-shift=-Y",
                                   "--rotation-angle=g91",
                                   "--scale-unit",
                                   "0.00001",
                                   "main.nc"};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  const ParsedRunCommandLine parsed = ParseRunCommandLine(argv);
  ASSERT_EQ(parsed.error, "");
  const RunCommandLine& c = parsed.commandLine;
  const program::MachineSettings& machine = c.run.machine;
  EXPECT_EQ(machine.powerOnCodes, "G01 G91 G20");
  EXPECT_EQ(machine.axes, "XYZB");
  EXPECT_EQ(machine.skipPositions, (std::vector<std::string>{"Z-12.345", "X1"}));
  EXPECT_EQ(machine.part, (std::vector<std::string>{"plane Z0", "bore X0 Y0 D52"}));
  EXPECT_EQ(machine.probeRadius, 1.5);
  EXPECT_EQ(machine.metricIncrement, 0.0001);
  EXPECT_EQ(machine.cycles.peckRetract, 0.25);
  EXPECT_EQ(machine.cycles.peckClearance, 1);
  EXPECT_EQ(machine.cycles.boreShift, program::BoreShift::kMinusSecond);
  EXPECT_TRUE(machine.transforms.incrementalRotation);
  EXPECT_EQ(machine.transforms.scaleUnit, 0.00001);
  EXPECT_EQ(machine.compensation.startUp, program::StartUpType::kB);
  EXPECT_FALSE(machine.compensation.interferenceCheck);
  EXPECT_EQ(machine.compensation.outsideCorner, program::OutsideCorner::kArc);
  EXPECT_TRUE(c.run.exactWords);
  EXPECT_TRUE(c.run.warn);
  ASSERT_TRUE(machine.start.has_value());
  EXPECT_EQ(machine.start->day, 17);
  EXPECT_EQ(machine.start->minute, 30);
  EXPECT_TRUE(machine.realClock);
  EXPECT_EQ(c.setupFile, fs::path("in.txt"));
  EXPECT_EQ(c.setupOut, fs::path("out.txt"));
  EXPECT_EQ(c.dprntFile, fs::path("log.txt"));
  EXPECT_EQ(c.plotFile, fs::path("path.svg"));
  EXPECT_EQ(c.plotView, program::PlotView::kFront);
  EXPECT_TRUE(c.time);
  EXPECT_EQ(c.cycleTime.rapidPerMinute, 24000);
  EXPECT_EQ(c.cycleTime.toolChangeSeconds, 6.5);
  using program::BlockKind;
  ASSERT_EQ(c.codeCalls.size(), 4U);
  const struct {
    char letter;
    std::int32_t code;
    std::int32_t program;
    BlockKind kind;
  } expected[] = {{'G', 100, 9010, BlockKind::kMacroCall},
                  {'M', 50, 9020, BlockKind::kMacroCall},
                  {'M', 6, 9001, BlockKind::kCall},
                  {'T', program::kNone, 9000, BlockKind::kCall}};
  for (std::size_t i = 0; i < c.codeCalls.size(); ++i) {
    EXPECT_EQ(c.codeCalls[i].letter, expected[i].letter) << i;
    EXPECT_EQ(c.codeCalls[i].code, expected[i].code) << i;
    EXPECT_EQ(c.codeCalls[i].program, expected[i].program) << i;
    EXPECT_EQ(c.codeCalls[i].kind, expected[i].kind) << i;
  }
}

// --time ends standard error with the run's time, after an alarm the time up to it, and
// names the feeds it could not time.
TEST_F(RunProgramsTest, TimeEndsStandardErrorWithTheCycleTime) {
  const fs::path main = File("main.nc", "G00 X100\nG01 X200 F1000\nG04 P500\nT2 M06\nM30\n");
  const RunResult timed =
      RunQuelvarRun({"--time", "--rapid", "10000", "--tool-change", "4", main.string()});
  EXPECT_EQ(timed.exitStatus, kExitOk);
  EXPECT_EQ(timed.out, "G00 X100\nG01 X200 F1000\nG04 P500\nT2 M06\nM30\n");
  EXPECT_EQ(timed.err,
            "cycle time 0:00:11.1 (feed 0:00:06.0, rapid 0:00:00.6, dwell 0:00:00.5, "
            "tool change 0:00:04.0)\n");
  const fs::path alarm = File("alarm.nc", "G01 X10\nG01 X20 F600\n#1 = 1 / 0\nG01 X500\n");
  const RunResult stopped = RunQuelvarRun({"--time", alarm.string()});
  EXPECT_EQ(stopped.exitStatus, kExitAlarm);
  EXPECT_EQ(stopped.err.substr(stopped.err.find("cycle time")),
            "cycle time 0:00:01.0 (feed 0:00:01.0, rapid 0:00:00.0, dwell 0:00:00.0)\n"
            "cycle time leaves out 1 feed move(s) with no feed rate: F0, or per revolution "
            "with the spindle at S0\n");
  EXPECT_EQ(RunQuelvarRun({main.string()}).err, "");
}

// "-" is the program on standard input, named so in alarms.
TEST_F(RunProgramsTest, DashReadsTheProgramFromStandardInput) {
  const RunResult ran = RunQuelvarRun({"-"}, false, "G01 X1\nM30\n");
  EXPECT_EQ(ran.exitStatus, kExitOk) << ran.err;
  EXPECT_EQ(ran.out, "G01 X1\nM30\n");

  const RunResult alarm = RunQuelvarRun({"-"}, false, "G01 X1\n#1=1/0\n");
  EXPECT_EQ(alarm.exitStatus, kExitAlarm);
  EXPECT_EQ(alarm.err, "standard input:2: alarm: Division by Zero\n");

  // A library program called from standard input's main program.
  const fs::path library = temp_.Path() / "lib";
  fs::create_directory(library);
  File("lib/O9010.nc", "O9010\nG00 Z5\nM99\n");
  const RunResult called =
      RunQuelvarRun({"--lib", library.string(), "-"}, false, "M98 P9010\nM30\n");
  EXPECT_EQ(called.exitStatus, kExitOk) << called.err;
  EXPECT_EQ(called.out, "G00 Z5\nM30\n");
}

// A stream that takes `room` bytes, then fails every write as a full disk does.
class FullStream final : public std::streambuf {
 public:
  explicit FullStream(std::size_t room) : room_(room) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    const auto taken = std::min<std::streamsize>(count, static_cast<std::streamsize>(room_));
    room_ -= static_cast<std::size_t>(taken);
    errno = taken < count ? ENOSPC : errno;
    return taken;
  }
  int_type overflow(int_type c) override {
    return xsputn(nullptr, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t room_;
};

// A failed write of the output stops the run at the block that met it, says why, and the
// commons the run had set are still saved.
TEST_F(RunProgramsTest, FailedOutputStopsTheRunAndTheCommonsAreSaved) {
  const fs::path vars = temp_.Path() / "vars.txt";
  const fs::path main =
      File("main.nc", "#500=0\nWHILE [#500 LT 1000000] DO1\n#500=#500+1\nG01 X1 Y2 Z3\nEND1\n");
  std::string argVars = vars.string();
  std::string argMain = main.string();
  std::string option = "--vars";
  std::vector<char*> argv = {option.data(), argVars.data(), argMain.data()};
  FullStream full(1000);
  std::ostream out(&full);
  std::ostringstream err;
  std::istringstream in;
  EXPECT_EQ(RunMain(argv, in, out, err), kExitFailure);
  EXPECT_EQ(err.str(), "quelvar-run: cannot write standard output: No space left on device\n");
  const std::string saved = ReadFile(vars);
  const std::size_t at = saved.find("#500=");
  ASSERT_NE(at, std::string::npos) << saved;
  // Stopped within one block of output of the failure, not at the loop's end.
  EXPECT_LT(std::stoi(saved.substr(at + 5)), 20000) << saved;
}

// The main program's locals start empty (or from --set) and never go to the file; the
// commons the run changed do, and the file's other lines stay.
TEST_F(RunProgramsTest, VarsKeepsTheMainProgramsLocalsOutOfTheFile) {
  const fs::path vars =
      File("vars.txt", "[Variable Values]\r\n#1=7\r\n#33=8\r\n#500=1\r\n#600=4\r\n");
  const fs::path main = File("main.nc", "G01 X#1 Y#33\n#2=5\n#33=6\n#500=#500+1\n#600=#0\nM30\n");
  const RunResult ran = RunQuelvarRun({"--exact", "--vars", vars.string(), main.string()});
  EXPECT_EQ(ran.exitStatus, kExitOk) << ran.err;
  EXPECT_EQ(ran.out, "G01\nM30\n");
  EXPECT_EQ(ReadFile(vars), "[Variable Values]\r\n#1=7\r\n#33=8\r\n#500=2\r\n");

  const RunResult set =
      RunQuelvarRun({"--exact", "--vars", vars.string(), "--set", "#1=4", main.string()});
  EXPECT_EQ(set.out, "G01 X4\nM30\n");
  EXPECT_EQ(ReadFile(vars), "[Variable Values]\r\n#1=7\r\n#33=8\r\n#500=3\r\n");
}

// A setup file's commons are in the table before --set, which may use them; a line that
// is not #n=value, or a system variable the machine does not have, stops before the run
// naming the file and line.
TEST_F(RunProgramsTest, SetupFileGivesCommonsAndItsFaultsNameTheLine) {
  const fs::path setup = File("setup.txt", "#500=3\n\n#5221=-100.\n#501=\n");
  const fs::path main = File("main.nc", "G01 X#500 Y#501 Z#502\n");
  const RunResult ran =
      RunQuelvarRun({"--exact", "--setup", setup.string(), "--set", "#502=#500*2", main.string()});
  EXPECT_EQ(ran.exitStatus, kExitOk) << ran.err;
  EXPECT_EQ(ran.out, "G01 X3 Z6\n");

  const struct {
    const char* text;
    std::string error;
  } faults[] = {
      {"#500=3\n#500=x\n", ": line 2: \"#500=x\" is not #n=value"},
      {"#500=3\n#5101=1\n", ":2: #5101 is not simulated"},
      {"#5041=1\n", ":1: #5041 is read-only"},
  };
  for (const auto& fault : faults) {
    WriteFile(setup, fault.text);
    const RunResult bad = RunQuelvarRun({"--setup", setup.string(), main.string()});
    EXPECT_EQ(bad.exitStatus, kExitFailure) << fault.text;
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "quelvar-run: " + setup.string() + fault.error + "\n") << fault.text;
  }

  const RunResult missing =
      RunQuelvarRun({"--setup", (temp_.Path() / "none.txt").string(), main.string()});
  EXPECT_EQ(missing.exitStatus, kExitFailure);
  EXPECT_EQ(missing.err, "quelvar-run: cannot read setup " + (temp_.Path() / "none.txt").string() +
                             ": No such file or directory\n");
}

// --setup F --setup-out F loses nothing: every kind of line comes back, the table's as
// the setup gave them (a program that changes #101 does not change the setup), the
// machine's as the run left them (M30 counts a part). The file read may have a
// byte-order mark and any line ends.
TEST_F(RunProgramsTest, SetupCarriedOverItselfLosesNothing) {
  const fs::path setup = File("setup.txt",
                              "\xEF\xBB\xBF#101=2.5\r\n#102=\r#1=7\n\n#1000=0\n#1001=1\n"
                              "#5221=-100.\n#10001=0.25\n#101=3\n");
  const fs::path main = File("main.nc", "#101=#101+1\n#5222=#1000+#1001+50\nG01 X#1\nM30\n");
  for (const std::string parts : {"1", "2"}) {
    const RunResult ran = RunQuelvarRun(
        {"--exact", "--setup", setup.string(), "--setup-out", setup.string(), main.string()});
    EXPECT_EQ(ran.exitStatus, kExitOk) << ran.err;
    EXPECT_EQ(ran.out, "G01 X7\nM30\n");
    EXPECT_EQ(ReadFile(setup), "#1=7\n#101=3\n#102=\n#1000=0\n#1001=1\n#3901=" + parts +
                                   "\n#5221=-100\n#5222=51\n#10001=0.25\n");
  }
}

// A program's alarm and message texts reach the terminal with their control characters
// shown, not obeyed; a tab and the UTF-8 letters stay.
TEST_F(RunProgramsTest, AlarmAndMessageTextsShowTheirControlCharacters) {
  const fs::path main = File("main.nc",
                             "#3006=1 (\x1B[2JCLEAR\tØ\xC2\x9B)\n#3000=1 (\x07"
                             "BELL\x7F)\n");
  const RunResult ran = RunQuelvarRun({main.string()});
  EXPECT_EQ(ran.exitStatus, kExitAlarm);
  EXPECT_EQ(ran.out, "(\\x1B[2JCLEAR\tØ\\xC2\\x9B)\n");
  EXPECT_EQ(ran.err, main.string() + ":2: alarm: 3001 \\x07BELL\\x7F\n");
}

// The DPRNT file is opened before the run: one that cannot be written stops it there.
TEST_F(RunProgramsTest, UnwritableDprntFileFailsBeforeTheRun) {
  const fs::path main = File("main.nc", "G01 X1\n");
  const fs::path log = temp_.Path() / "missing" / "log.txt";
  const RunResult ran = RunQuelvarRun({"--dprnt", log.string(), main.string()});
  EXPECT_EQ(ran.exitStatus, kExitFailure);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "quelvar-run: cannot write " + log.string() + ": the folder " +
                         log.parent_path().string() + " does not exist\n");
}

// The plot replaces its file only once complete; a folder that does not exist leaves
// nothing behind.
TEST_F(RunProgramsTest, PlotIsWrittenWholeOrNotAtAll) {
  program::Toolpath toolpath;
  program::Move move;
  move.kind = program::MoveKind::kLinear;
  move.end = {10, 5};
  toolpath.Add(move, {0, 3});
  const std::vector<std::string> names = {"part.nc"};
  const fs::path plot = File("path.svg", "old");
  EXPECT_EQ(WritePlot(plot, toolpath, names), "");
  const std::string page = ReadFile(plot);
  EXPECT_TRUE(page.starts_with("<?xml") || page.starts_with("<svg")) << page.substr(0, 40);
  EXPECT_NE(page.find("<path class=\"feed\" data-line=\"part.nc:3\" d=\"M 0 0 L 10 5\"/>"),
            std::string::npos);
  EXPECT_TRUE(page.ends_with("</svg>\n")) << page.substr(page.size() - 40);

  EXPECT_EQ(WritePlot(temp_.Path() / "missing" / "path.svg", toolpath, names),
            "the folder " + (temp_.Path() / "missing").string() + " does not exist");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.Path()), fs::directory_iterator()), 1);
}

// Writes that fail in a real process: a full device and a reader that went away. The
// run stops with the reason (no SIGPIPE), and --vars is still saved.
TEST_F(RunProgramsTest, FullDeviceAndClosedPipeStopTheProcessWithTheReason) {
  const fs::path vars = temp_.Path() / "vars.txt";
  const fs::path main =
      File("main.nc", "#500=0\nWHILE [#500 LT 1000000] DO1\n#500=#500+1\nG01 X1 Y2 Z3\nEND1\n");
  const std::string run = std::string("\"") + QUELVAR_RUN_PATH + "\" --vars \"" + vars.string() +
                          "\" \"" + main.string() + "\"";
  const struct {
    std::string command;
    std::string err;
  } cases[] = {
      {run + " > /dev/full; echo status $? >&2",
       "quelvar-run: cannot write standard output: No space left on device\nstatus 1\n"},
      {"{ " + run + "; echo status $? >&2; } | head -c 1 > /dev/null",
       "quelvar-run: cannot write standard output: Broken pipe\nstatus 1\n"},
  };
  for (const auto& c : cases) {
    fs::remove(vars);
    const auto result = test_support::RunProcess("/bin/sh", {"-c", c.command}, "");
    EXPECT_EQ(result.err, c.err) << c.command;
    EXPECT_NE(ReadFile(vars).find("#500="), std::string::npos) << c.command;
    EXPECT_EQ(ReadFile(vars).find("#500=1000000"), std::string::npos) << c.command;
  }
}

}  // namespace
}  // namespace quelvar::cli
