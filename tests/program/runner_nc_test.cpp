// Programs run on the simulated machine: the NC state, system variables, the calls a
// control has by G66 and by code, and DPRNT, as a run sees them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run/run_trace.h"
#include "engine/var_values.h"
#include "program/program.h"
#include "program/runner.h"
#include "program/toolpath.h"

namespace quelvar::program {
namespace {

struct Outcome {
  std::string output;  // the lines written, each ended by "\n"
  std::string print;   // the DPRNT lines
  std::string trace;   // Describe of each step
  std::string alarm;   // "LINE: TEXT", or "" when the program ended
  double parts = 0;    // #3901 as the machine reads it after the run
};

RunOptions Machine() {
  RunOptions options;
  options.machine.start = RunStart{2026, 12, 17, 8, 30, 5};
  options.machine.skipPositions = {"Z-12.345"};
  options.machine.presets = {{2001, 0.1, 1}, {500, 7, 2}};
  return options;
}

Outcome RunText(const std::string& text, const RunOptions& options = Machine(),
                LoadSettings settings = {}) {
  ProgramSet programs(std::move(settings));
  Outcome outcome;
  if (const auto error = programs.AddText("test.nc", text)) {
    outcome.alarm = "load " + std::to_string(error->line) + ": " + error->text;
    return outcome;
  }
  VarValues varValues;
  Runner runner(programs, varValues, options, programs.MainProgram());
  const StepResult last = runner.Run(10000, [&](const StepResult& step) {
    if (!step.output.empty()) {
      outcome.output += std::string(step.output) + "\n";
    }
    if (step.print) {
      outcome.print += std::string(*step.print) + "\n";
    }
    outcome.trace += cli::TraceText(programs, step) + "\n";
  });
  if (last.state == RunState::kAlarm) {
    outcome.alarm = (last.block == kNone ? std::string("-")
                                         : std::to_string(programs.BlockAt(last.block).line)) +
                    ": " + std::string(last.alarm);
  }
  outcome.parts = runner.System().Read(3901).value;
  return outcome;
}

struct Case {
  const char* name;
  const char* program;
  const char* output;
  const char* alarm;
};

class SystemVariablesInARun : public testing::TestWithParam<Case> {};

TEST_P(SystemVariablesInARun, ReadAndWriteTheMachine) {
  const Outcome outcome = RunText(GetParam().program);
  EXPECT_EQ(outcome.alarm, GetParam().alarm);
  EXPECT_EQ(outcome.output, GetParam().output);
}

// clang-format off
const Case kSystemVariables[] = {
    {"EndPosition", "G90 G01 X10. Y-5. F100\nG91 X2.\n#1=#5001\n#2=#5002\nG90 X#1 Y#2\n",
     "G90 G01 X10. Y-5. F100\nG91 X2.\nG90 X12. Y-5.\n", ""},
    {"ModalSaveAndRestore", "G91 G00\n#1=#4001\n#2=#4003\nG90 G01 X1. F100\nG#1 G#2\n#3=#4001\nX#3\n",
     "G91 G00\nG90 G01 X1. F100\nG0 G91\nX0.\n", ""},
    {"SkipPosition", "G31 Z-50. F100\n#1=#5063\nG00 Z#1\n", "G31 Z-50. F100\nG00 Z-12.345\n", ""},
    {"WorkOffsetWrittenAndRead", "#5221=-100.\nG10 L2 P2 X[#5221/2]\n#1=#5241\nX#1\n",
     "G10 L2 P2 X-50.\nX-50.\n", ""},
    {"MachinePositionWithTheOffset", "#5221=-100.\nG54 G90 G00 X10.\n#1=#5021\nX#1\n",
     "G54 G90 G00 X10.\nX-90.\n", ""},
    {"IndirectRead", "#1=5003\nG90 G00 Z4.\nZ#[#1]\n", "G90 G00 Z4.\nZ4.\n", ""},
    // a run writes its output signals; the assignment reads the target first, as any does
    {"OutputSignalWrittenWithoutAValueFirst", "#1100=1\n#1101=#1101+1\nX#1100 Y#1101\n", "X1. Y1.\n", ""},
    {"ToolOffsetStores", "#1=#2001\n#2=#10001\n#11003=2.5\nX#1 Y#2 Z#2203\n", "X0.1 Y0.1 Z2.5\n", ""},
    {"DateAndTimeOfTheStart", "S#3011 T#3012\n", "S20261217 T83005\n", ""},
    {"PartsCounters", "#3901=#3901+1\n#3902=4\nS#3901 T#3902\n", "S1 T4\n", ""},
    {"LastCodesAndTheCurrentBlock", "T5 M06\nS1200 M03\n#1=#4120\nT#1 S#4119\n", "T5 M06\nS1200 M03\nT5 S1200\n", ""},
    {"NotSimulated", "#1=#5101\n", "", "1: #5101 is not simulated"},
    {"ReadOnly", "#5021=1.\n", "", "1: #5021 is read-only"},
    {"NotSimulatedIndirect", "#1=5101\n#2=#[#1]+1\n", "", "2: #5101 is not simulated"},
    {"NcStateAlarm", "G01 X1. F100\nG123 X2.\n", "G01 X1. F100\n", "2: G123 is not a G code of this control"},
    {"ArcAlarm", "G17 G90 G02 X10. Y0. I3. J0. F100\n", "", "1: the arc's end point is off its circle: radius 3 at the start, 7 at the end"},
    {"Alarm3000WithoutText", "#3000=999\n", "", "1: 3999"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, SystemVariablesInARun, testing::ValuesIn(kSystemVariables),
                         [](const auto& info) { return std::string(info.param.name); });

struct PartsCase {
  const char* name;
  const char* program;
  double parts;
};

class PartsAfterARun : public testing::TestWithParam<PartsCase> {};

// M02 and M30 add a part machined to #3901 of the machine the run leaves behind, where the
// setup for the next run takes it from; a run that runs out of blocks adds none.
TEST_P(PartsAfterARun, CountTheProgramEnds) {
  const Outcome outcome = RunText(GetParam().program);
  EXPECT_EQ(outcome.alarm, "");
  EXPECT_EQ(outcome.parts, GetParam().parts);
}

// clang-format off
const PartsCase kParts[] = {
    {"M30AddsOne",                 "X1.\nM30\n",                     1},
    {"M02AddsOne",                 "X1.\nM02\n",                     1},
    {"AddedToTheCountSet",         "#3901=41\nM30\n",                42},
    {"M30InASubprogramAddsOne",    "M98 P2\nX1.\nM30\nO2\nM30\n", 1},
    {"RunningOutOfBlocksAddsNone", "X1.\n",                          0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, PartsAfterARun, testing::ValuesIn(kParts),
                         [](const auto& info) { return std::string(info.param.name); });

class CallsInARun : public testing::TestWithParam<Case> {};

TEST_P(CallsInARun, CallAsAControlCalls) {
  LoadSettings settings;
  settings.codeCalls = {{'G', 100, 9010, BlockKind::kMacroCall},
                        {'M', 6, 9001, BlockKind::kCall},
                        {'T', kNone, 9000, BlockKind::kCall}};
  const Outcome outcome = RunText(GetParam().program, Machine(), settings);
  EXPECT_EQ(outcome.alarm, GetParam().alarm);
  EXPECT_EQ(outcome.output, GetParam().output);
}

// clang-format off
const Case kCalls[] = {
    {"ModalCallAfterEachMove",
     "G90 G00 X0. Y0.\nG66 P9300 Z-5. R2.\nX10.\nY10.\nM05\nG67\nX20.\nM30\n"
     "O9300\nG81 Z#26 R#18\nM99\n",
     "G90 G00 X0. Y0.\nX10.\nG81 Z-5. R2.\nY10.\nG81 Z-5. R2.\nM05\nX20.\nM30\n", ""},
    // Two in force: the program's moves call the latest, its moves the earlier one, whose
    // own moves call nothing; the first G67 ends the latest only.
    {"SecondModalCallNestsInTheFirst",
     "G66 P1 A1.\nG66 P2 B2.\nX1.\nG67\nX2.\nG67\nX3.\nM30\n"
     "O1\nY#1\nM99\nO2\nZ#2\nM99\n",
     "X1.\nZ2.\nY1.\nX2.\nY1.\nX3.\nM30\n", ""},
    // A G66 inside a macro that G66 called is called for that macro's moves, not its own.
    {"ModalCallInsideAModalMacro",
     "G66 P1 A1.\nX1.\nG67\nX2.\nM30\n"
     "O1\nG66 P2 B2.\nY#1\nG67\nY0.\nM99\nO2\nZ#2\nM99\n",
     "X1.\nY1.\nZ2.\nY0.\nX2.\nM30\n", ""},
    {"ModalGroupStaysG66WhileOneIsInForce",
     "G66 P1\nG66 P1\nG67\n#1=#4012\nG67\nG65 P2 A#1 B#4012\nM30\nO1\nM99\nO2\nX#1 Y#2\nM99\n",
     "X66. Y67.\nM30\n", ""},
    // The G67 of a G66 given inside the macro that the first G66 called leaves the first.
    {"ModalGroupStaysG66AfterTheMacrosOwnG66Ends",
     "G66 P1\nX1.\n#1=#4012\nG67\nG65 P2 A#1 B#4012\nM30\nO1\nG66 P3\nG67\nM99\nO3\nM99\nO2\nX#1 Y#2\nM99\n",
     "X1.\nX66. Y67.\nM30\n", ""},
    {"ArgumentSetsII", "G65 P2 A1. I10. J20. K30. I11. J21. K31. K32.\nM30\nO2\nX#1 Y#4 Z#5 A#6 B#7 C#9 U#12\nM99\n",
     "X1. Y10. Z20. A30. B11. C31. U32.\nM30\n", ""},
    // Inside the macro G100 is an ordinary code, which this control lacks: no second call.
    {"CallByGCode", "G100 X5. Y#500\nM30\nO9010\nX#24 Y#25\nG100\nM99\n", "X5. Y7.\n",
     "5: G100 is not a G code of this control"},
    {"CallByMCodeRunsNcWordsFirst", "S100 M06\nM30\nO9001\nX#149\nM06\nM99\n", "S100\nM06\nM30\n", ""},
    // A T and an M06 that both call: the T's program first, then the M06's, each once.
    {"TAndM06CallBothTFirst", "G91 T3 M06\nX1\nM30\nO9000\nX#149\nM99\nO9001\nY#149\nM06\nM99\n",
     "G91\nX3.\nY3.\nM06\nX1\nM30\n", ""},
    {"TAndM06MissingTheSecondProgram", "T3 M06\nM30\nO9000\nX#149\nM99\n", "X3.\n",
     "5: program O9001 not found"},
    {"CallByTCode", "T12\nM30\nO9000\nT#149\nM99\n", "T12\nM30\n", ""},
    {"ProgramAndCountFromExpressions", "#1=2\n#2=3\nM98 P#1 L[#2-1]\nM30\nO2\n#100=#100+1\nX#100\nM99\n",
     "X1.\nX2.\nM30\n", ""},
    {"OldFormCountInP", "M98 P32001\nM30\nO2001\n#100=#100+1\nX#100\nM99\n", "X1.\nX2.\nX3.\nM30\n", ""},
    {"NcWordsBeforeTheCall", "G91 M98 P2 L2\nM30\nO2\nX1.\nM99\n", "G91\nX1.\nX1.\nM30\n", ""},
    {"ProgramFromAnExpressionMissing", "#1=77\nM98 P#1\n", "", "2: program O0077 not found"},
    {"ProgramAfterTheClosingPercent", "#1=9120\nM98 P#1\nM30\n%\n\nO9120\nM99\n", "",
     "2: program O9120 not found: it stands at test.nc:6, after the % that ends the file"},
    {"ProgramOutOfRange", "#1=12345\nM98 P#1\n", "", "2: P #1 is 12345, not a program number from 1 to 9999"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, CallsInARun, testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TraceInARun, ShowsCallsWithTheirStoredArguments) {
  const Outcome outcome =
      RunText("G65 P9010 X10 R50.\nG66 P9010 Z-5.\nG00 X1.\nG67\nM30\nO9010\nM99\n");
  EXPECT_EQ(outcome.alarm, "");
  EXPECT_EQ(outcome.trace,
            "call O9010: #24=10. #18=50.\nreturn to line 2\nmodal call O9010: #26=-5.\n"
            "G00 X1.; call O9010: #26=-5. (G66)\nreturn to line 4\nmodal call ended\n"
            "end of the run\n");
}

TEST(PrintInARun, DprntWritesBetweenPopenAndPclos) {
  const Outcome outcome =
      RunText("#1=12.3456\n#2=-3\nPOPEN\nDPRNT[X#1[33]*Y#2[20]*P#3901[40]]\nDPRNT[]\nPCLOS\n");
  EXPECT_EQ(outcome.alarm, "");
  EXPECT_EQ(outcome.print, "X  12.346 Y- 3 P    0\n\n");
  RunOptions compact = Machine();
  compact.dprnt = {false, false};
  EXPECT_EQ(RunText("POPEN\nDPRNT[X#1[33]]\n", compact).print, "X0.000\n");
  EXPECT_EQ(RunText("DPRNT[X]\n").alarm, "1: DPRNT before POPEN: the print output is not open");
}

TEST(WordsInARun, WarnAboutDimensionWordsWithoutAPoint) {
  ProgramSet programs;
  ASSERT_FALSE(
      programs.AddText("warn.nc", "G01 Z-5 F100\nG41 D1 X1.\nX2.\nG65 P2 X2 Y2.\nM30\nO2\nM99\n"));
  VarValues varValues;
  RunOptions options;
  options.warn = true;
  Runner runner(programs, varValues, options, programs.MainProgram());
  EXPECT_EQ(runner.Step().warning,
            "Z-5 has no decimal point: a control set for least increments reads it as Z-0.005");
  EXPECT_EQ(runner.Step().warning, "");
  EXPECT_EQ(runner.Step().warning, "");
  EXPECT_EQ(runner.Step().warning,
            "X2 has no decimal point: a control set for least increments reads it as X0.002");
}

struct WarnCase {
  const char* name;
  const char* text;
  const char* warnings;  // "LINE: TEXT" of each step that warned, one a line
};

class RunWarnings : public testing::TestWithParam<WarnCase> {};

// --warn names what runs here but crashes, or stops, a machine; a program without such
// words runs without a warning.
TEST_P(RunWarnings, NameTheBugsThatCrashMachines) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("warn.nc", GetParam().text));
  VarValues varValues;
  RunOptions options;
  options.warn = true;
  options.machine.part = {"plane Z-8"};  // the top face the clean macro probes
  Runner runner(programs, varValues, options, programs.MainProgram());
  std::string warnings;
  const StepResult last = runner.Run(1000, [&](const StepResult& step) {
    if (!step.warning.empty()) {
      warnings += std::to_string(programs.BlockAt(step.block).line) + ": ";
      warnings += std::string(step.warning) + "\n";
    }
  });
  EXPECT_EQ(last.state, RunState::kEnded) << last.alarm;
  EXPECT_EQ(warnings, GetParam().warnings);
}

// clang-format off
const WarnCase kWarnings[] = {
    {"CleanProbeMacro",
     "G00 X0 Y0 Z5.\nG65 P2 Z-5. F100.\nM30\nO2\nG01 Z#26 F#9\nG31 Z[#26 - 10.]\nG00 Z[#5063 + 1.]\nM99\n"
     "%\n", ""},
    {"ArgumentLeftOut",
     "G65 P2 F100.\nM30\nO2\nG01 Z#26 F#9\nM99\n",
     "4: Z#26 is left out: #26 is vacant (argument Z not given)\n"},
    {"VariableLeftOutOfTheMainProgram", "G00 X-#100 Y1.\n", "1: X-#100 is left out: #100 is vacant\n"},
    {"SqrOfTheCalculator",  "#1=SQR[4]\n", "1: SQR is no function of this control: write SQRT\n"},
    {"RndAtnAndPower",      "IF [RND[1.5] + ATN[1]/[1] + 2^2 GT 0] GOTO 2\nN2 M30\n",
     "1: RND is no function of this control: write ROUND; ATN is no function of this control: "
     "write ATAN; ^ is no operator of this control: write a product, or EXP[LN[a]*b]\n"},
    {"ControlWordsAreNotForeign", "#1=SQRT[4]+ROUND[1.5]+ATAN[1]/[1]\n", ""},
    {"TextAfterTheEnd",     "%\nG00 X1.\nM30\n%\nO9120\nM99\n",
     "2: the text after the % at warn.nc:4 is not read: the control stops there\n"},
    {"SkipWithoutASignal",  "G31 X10. F100.\n",
     "1: G31 reached its end point without a skip signal: #5061 up read the end point\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, RunWarnings, testing::ValuesIn(kWarnings),
                         [](const auto& info) { return std::string(info.param.name); });

// Arithmetic on a vacant variable takes it as 0, which is rarely what the programmer meant;
// a vacant word value leaves the address out and a comparison with #0 asks for vacancy, so
// neither is warned of. A variable read twice in a block is named once.
TEST(WordsInARun, WarnAboutVacantVariablesReadAsZero) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("vacant.nc",
                                "#1=#2+1\n"
                                "G01 X[#3+1.] Y[#3*2] Z#4 F100.\n"
                                "IF [#5 EQ #0] GOTO 9\n"
                                "N9 #6=#7*#8\n"
                                "M30\n"));
  VarValues varValues;
  RunOptions options;
  options.warn = true;
  Runner runner(programs, varValues, options, programs.MainProgram());
  EXPECT_EQ(runner.Step().warning, "#2 vacant, read as 0");
  const StepResult words = runner.Step();
  EXPECT_EQ(words.output, "G01 X1. Y0. F100.");
  EXPECT_EQ(words.warning, "#3 vacant, read as 0; Z#4 is left out: #4 is vacant");
  EXPECT_EQ(runner.Step().warning, "");
  EXPECT_EQ(runner.Step().warning, "#7 vacant, read as 0; #8 vacant, read as 0");

  options.warn = false;
  Runner quiet(programs, varValues, options, programs.MainProgram());
  EXPECT_EQ(quiet.Step().warning, "");
}

TEST(MachineSettings, RefusedSettingsStopTheRunAtOnce) {
  RunOptions options;
  options.machine.axes = "XYQ";
  EXPECT_EQ(RunText("X1.\n", options).alarm, "-: Q is no axis: the axes are X Y Z A B C U V W");
  options = {};
  options.machine.presets = {{5001, 1, 1}};
  EXPECT_EQ(RunText("X1.\n", options).alarm, "-: #5001 is read-only");
}

// A run whose steps' moves are drawn, as a plotting front end draws them.
Toolpath PlotOfRun(const char* text) {
  ProgramSet programs;
  EXPECT_FALSE(programs.AddText("path.nc", text));
  VarValues varValues;
  Runner runner(programs, varValues, {}, programs.MainProgram());
  Toolpath toolpath;
  const StepResult last = runner.Run(100, [&](const StepResult& step) {
    for (const Move& move : step.moves) {
      toolpath.Add(move, {programs.BlockAt(step.block).file, programs.BlockAt(step.block).line});
    }
  });
  EXPECT_EQ(last.state, RunState::kEnded) << last.alarm;
  return toolpath;
}

TEST(ToolpathInARun, EachMoveIsDrawn) {
  const Toolpath toolpath = PlotOfRun("G90 G00 X10. Y0.\nG01 X20. F100\n#1=1\nG81 X5. Z-3. R1.\n");
  ASSERT_EQ(toolpath.size(), 6u);  // the hole: to X5, to R, fed in, out to the initial level
  EXPECT_EQ(toolpath[1].kind, ToolpathKind::kFeed);
  EXPECT_EQ(toolpath[1].line, 2u);
  EXPECT_EQ(toolpath[4].kind, ToolpathKind::kFeed);
  EXPECT_EQ(toolpath[4].end.z, -3);
  EXPECT_EQ(toolpath[5].line, 4u);
}

TEST(ToolpathInARun, EveryHoleOfARepeatedCycleIsDrawn) {
  const Toolpath toolpath = PlotOfRun("G91 G99 G81 X10. Z-5. R2. K3\n");
  std::vector<double> holes;
  for (std::size_t i = 0; i < toolpath.size(); ++i) {
    if (toolpath[i].kind == ToolpathKind::kFeed) {
      holes.push_back(toolpath[i].end.x);
      EXPECT_EQ(toolpath[i].end.z, -3) << i;
    }
  }
  EXPECT_EQ(holes, (std::vector<double>{10, 20, 30}));
}

}  // namespace
}  // namespace quelvar::program
