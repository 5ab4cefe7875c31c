// Small programs run through the library: what they write, where they stop and why.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cli/run/run_trace.h"
#include "engine/var_values.h"
#include "program/program.h"
#include "program/runner.h"

namespace quelvar::program {
namespace {

struct Outcome {
  std::string output;  // the lines written, each ended by "\n"
  std::string alarm;   // "LINE: TEXT", or "" when the program ended
  std::string load;    // "LINE: TEXT" when the load failed
};

Outcome RunText(const std::string& text, const RunOptions& options = {},
                std::uint64_t maxBlocks = 10000) {
  ProgramSet programs;
  Outcome outcome;
  if (const auto error = programs.AddText("test.nc", text)) {
    outcome.load = std::to_string(error->line) + ": " + error->text;
    return outcome;
  }
  VarValues varValues;
  Runner runner(programs, varValues, options, programs.MainProgram());
  const StepResult last = runner.Run(maxBlocks, [&](const StepResult& step) {
    if (!step.output.empty()) {
      outcome.output += std::string(step.output) + "\n";
    }
  });
  if (last.state == RunState::kAlarm) {
    outcome.alarm =
        std::to_string(programs.BlockAt(last.block).line) + ": " + std::string(last.alarm);
  }
  return outcome;
}

struct RunCase {
  const char* name;
  const char* program;
  const char* output;
};

class Runs : public testing::TestWithParam<RunCase> {};
class ExactRuns : public testing::TestWithParam<RunCase> {};

TEST_P(ExactRuns, WriteTheCalculatorsTexts) {
  RunOptions options;
  options.exactWords = true;
  const Outcome outcome = RunText(GetParam().program, options);
  EXPECT_EQ(outcome.alarm, "");
  EXPECT_EQ(outcome.output, GetParam().output);
}

// clang-format off
const RunCase kExactRuns[] = {
    {"WordsTakeTheCalculatorsText", "#1=10/3\nX#1 Y-#1 Z[#1*2] A-[#1] B[SIN[30]]\n",
     "X3.33333333333333 Y-3.33333333333333 Z6.66666666666666 A-3.33333333333333 B0.499999999999997\n"},
    {"ExponentFormOfLargeValues", "X[10^15] Y[1/100000]\n", "X1E+15 Y1E-05\n"},
    {"LiteralsBetweenComputedWords", "#1=1/3\nG00 X#1 Y2 Z#1\n", "G00 X0.333333333333333 Y2 Z0.333333333333333\n"},
    {"G65ArgumentStoredAsAnAssignment", "G65 P2 A[10/3] B1.50\nO2\nX#1 Y#2\nM99\n",
     "X3.33333333333333 Y1.5\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, ExactRuns, testing::ValuesIn(kExactRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Runs, WriteTheBlocksTheControlWouldExecute) {
  const Outcome outcome = RunText(GetParam().program);
  EXPECT_EQ(outcome.load, "");
  EXPECT_EQ(outcome.alarm, "");
  EXPECT_EQ(outcome.output, GetParam().output);
}

// clang-format off
const RunCase kRuns[] = {
    {"LiteralWordsAsWrittenUpperCased", "g01 x1.50 y-.5 f100\n", "G01 X1.50 Y-.5 F100\n"},
    {"SequenceNumberAsWritten", "N0010 G00 X1\nN20\n", "N0010 G00 X1\nN20\n"},
    {"CommentsEndSignAndPercentDropped", "%\nG00 (MOVE (FAST) X1;\n(ONLY A COMMENT)\n\n%\n", "G00 X1\n"},
    {"CrLfAndCrLineEnds", "#1=2\r\nX#1\rY#1\r\n", "X2.\nY2.\n"},

    {"ComputedWordsRoundedToTheIncrement", "#1=10/3\nX#1 Y-#1 Z[#1*2] A-[#1] B[SIN[30]]\n",
     "X3.333 Y-3.333 Z6.667 A-3.333 B0.5\n"},
    {"ComputedWordsInTheControlsForm", "#1=-0.0001\nG[#1+54.1] X#1 S[1000/3] T[12.4] F[100/3] Y-[1/3]\n",
     "G54.1 X0. S333 T12 F33.333 Y-0.333\n"},
    {"InchWordsToATenThousandth", "G20 X[1/3]\nX[2/3]\nG21 X[1/3]\n", "G20 X0.3333\nX0.6667\nG21 X0.333\n"},
    {"EmptyVariableWordsLeftOut", "G01 X#5 Y-#5 Z[#5] A-[#0] F100\nX#5\nN10 X#5\n", "G01 F100\nN10\n"},
    {"NoExponentForm", "X[10^4] Y[1/100000]\n", "X10000. Y0.\n"},

    {"GotoForwardAndBack",
     "#1=0\nN10 #1=#1+1\nIF [#1 LT 3] GOTO 10\nGOTO 30\nX999\nN30 X#1\n", "N30 X3.\n"},
    {"GotoVariableAndExpression", "#5=20\nGOTO #5\nX1\nN20 X2\nGOTO [#5+10]\nX3\nN30 X4\n",
     "N20 X2\nN30 X4\n"},
    {"GotoRoundsHalfToEven", "#5=20.5\nGOTO #5\nN21 X21\nN20 X20\n", "N20 X20\n"},
    {"GotoLiteralRoundsHalfToEven", "GOTO 20.5\nN21 X21\nN20 X20\nGOTO 21.5\nN21 X21\nN22 X22\n",
     "N20 X20\nN22 X22\n"},
    {"GotoSearchesForwardThenFromStart",
     "N1 X1\n#1=#1+1\nIF [#1 GT 2] GOTO 9\nGOTO 1\nN1 X2\nGOTO 1\nN9 X9\n",
     "N1 X1\nN1 X2\nN1 X1\nN1 X2\nN1 X1\nN9 X9\n"},
    {"GotoTheLargestSequenceNumber",
     "#1=1\nGOTO 99999\nX1\nN99999 X#1\n#1=#1+1\nIF [#1 LT 3] GOTO [99999]\n", "N99999 X1.\nN99999 X2.\n"},
    {"GotoSearchStartsAfterItsBlock", "N1 GOTO 1\nN1 X2\n", "N1 X2\n"},
    {"IfGotoSearchStartsAfterItsBlock", "N5 IF [#1 LT 1] GOTO 5\nN5 X5\n", "N5 X5\n"},
    {"GotoLeavesALoop", "WHILE [1] DO1\nGOTO 5\nEND1\nN5 X5\n", "N5 X5\n"},
    {"GotoTheLabelOfAWhileBlock", "GOTO 5\nN5 WHILE [#1 LT 2] DO1\n#1=#1+1\nX#1\nEND1\n", "X1.\nX2.\n"},
    {"GotoTheLabelOfAnInnerWhileBlock",
     "WHILE [#1 LT 1] DO1\n#1=1\nGOTO 5\nX9\nN5 WHILE [#2 LT 2] DO2\n#2=#2+1\nX#2\nEND2\nEND1\n", "X1.\nX2.\n"},

    {"IfThenAssignsOnlyWhenTrue", "#1=5\nIF [#1 EQ 5] THEN #2=1\nIF [#1 NE 5] THEN #3=1\nX#2 Y#3\n", "X1.\n"},
    {"IfEmptyConditionIsFalse", "IF [#9] GOTO 5\nX1\nN5 X2\n", "X1\nN5 X2\n"},
    {"IfThenAlarmNotRaisedWhenFalse", "#1=1\nIF [#1 EQ #0] THEN #3000=1 (A MISSING)\nX#1\n", "X1.\n"},

    {"NestedWhileLoops",
     "#1=0\nWHILE [#1 LT 2] DO1\n#2=0\nWHILE [#2 LT 2] DO2\nX#1 Y#2\n#2=#2+1\nEND2\n#1=#1+1\nEND1\n", "X0. Y0.\nX0. Y1.\nX1. Y0.\nX1. Y1.\n"},
    {"WhileFalseAtOnceSkipsTheRange", "WHILE [0] DO1\nX1\nEND1\nX2\n", "X2\n"},
    {"DoWithoutWhileLeftByGoto", "DO1\n#1=#1+1\nIF [#1 GE 3] GOTO 9\nEND1\nN9 X#1\n", "N9 X3.\n"},
    {"SameLoopNumberOneAfterTheOther", "WHILE [#1 LT 1] DO1\n#1=1\nEND1\nWHILE [#2 LT 1] DO1\n#2=1\nEND1\nX#1 Y#2\n", "X1. Y1.\n"},
    {"BlockDeleteOffRunsTheBlock", "/X1\nX2\n", "X1\nX2\n"},
    {"BlockDeleteOffRunsAMacroStatement", "#1=1\n/#1=5\nX#1\n", "X5.\n"},

    {"M98WithLSharesTheLocals", "O1\n#1=0\nM98 P2 L3\nX#1\nM30\nO2\n#1=#1+1\nM99\n", "X3.\nM30\n"},
    {"M99WithPReturnsToTheLabel", "O1\nM98 P2\nX1\nN5 X5\nM30\nO2\nM99 P5\n", "N5 X5\nM30\n"},
    {"LargestProgramNumbersAndLabel", "O9999\nM98 P9998\nN99999 X1\nM30\nO9998\nM99 P99999\n",
     "N99999 X1\nM30\n"},
    {"M99WithPSearchesFromAfterTheCall", "N1 M98 P2\nN1 X2\nM30\nO2\nM99 P1\n", "N1 X2\nM30\n"},
    {"M99InTheMainProgramEndsTheRun", "X1\nM99\nX2\n", "X1\nM99\n"},
    // The move and the rest of the block run first, then the end, the return or the call;
    // the end block is written whole, a return's or a call's NC words alone.
    {"MoveThenTheEnd", "G00 Z100. M30\nX2\n", "G00 Z100. M30\n"},
    {"LabelledEndBlockKeepsItsNumber", "N90 G91 G28 Z0 M02\n", "N90 G91 G28 Z0 M02\n"},
    {"CycleCancelThenTheReturn", "M98 P2\nX1\nM30\nO2\nG81 Z-1. R1.\nN7 G80 M99\n", "G81 Z-1. R1.\nG80\nX1\nM30\n"},
    {"MoveThenTheReturnToALabel", "M98 P2\nX1\nN5 X5\nM30\nO2\nG00 X9 M99 P5\n", "G00 X9\nN5 X5\nM30\n"},
    {"MoveThenTheCall", "G01 X10. F100. M98 P2\nM30\nO2\nY1\nM99\n", "G01 X10. F100.\nY1\nM30\n"},
    {"MoveThenTheEndOfTheMainByM99", "G00 Z50. M99\n", "G00 Z50. M99\n"},
    {"M30InASubprogramEndsTheRun", "O1\nM98 P2\nX1\nO2\nX2\nM30\n", "X2\nM30\n"},
    {"M02EndsTheRun", "X1\nM02\nX2\n", "X1\nM02\n"},
    {"EndOfTheMainProgramEndsTheRun", "X1\nO2\nX2\nM99\n", "X1\n"},
    {"OtherMCodesAreWritten", "M03 S1000\nM98 P2\nM05\nO2\nM08\nM99\n", "M03 S1000\nM08\nM05\n"},

    {"G65ArgumentsAndLocalsRestored",
     "O1\n#1=7\n#100=0\nG65 P2 A1 B[2+3] C-#1 X#33 M13 Z-[2]\nX#1 Y#100\nM30\n"
     "O2\nG00 A#1 B#2 C#3 X#24 I#4 M#13 Z#26\n#100=#1+#2\n#1=99\nM99\n", "G00 A1. B5. C-7. M13 Z-2.\nX7. Y6.\nM30\n"},

    {"G65WithLStartsEachRepetitionFromTheArguments", "G65 P2 L2 A1\nO2\n#1=#1+1\nX#1\nM99\n", "X2.\nX2.\n"},
    {"G65TakesMAsAnArgument", "G65 P2 M30\nX#13\nO2\nX#13\nM99\n", "X30.\n"},
    {"G65TakesM98AsAnArgument", "G65 P2 M98 L2\nO2\nX#13\nM99\n", "X98.\nX98.\n"},
    {"M98InsideAMacroSharesItsLocals", "G65 P2 A1\nX#1\nO2\nM98 P3\nX#1\nM99\nO3\n#1=5\nM99\n", "X5.\n"},

    {"Message3006GoesOn", "#3006=1 (CHECK TOOL)\nX1\n", "(CHECK TOOL)\nX1\n"},
    {"Message3006TakesTheFirstComment", "#3006=999 (CHECK TOOL) (T5)\nX1\n", "(CHECK TOOL)\nX1\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, Runs, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

struct AlarmCase {
  const char* name;
  const char* program;
  const char* output;
  const char* alarm;
};

class Alarms : public testing::TestWithParam<AlarmCase> {};

TEST_P(Alarms, StopTheRunAtTheBlockThatRaisedThem) {
  const Outcome outcome = RunText(GetParam().program, {}, 100);
  EXPECT_EQ(outcome.load, "");
  EXPECT_EQ(outcome.output, GetParam().output);
  EXPECT_EQ(outcome.alarm, GetParam().alarm);
}

// clang-format off
const AlarmCase kAlarms[] = {
    {"CodedErrorInAWord", "X1\nY[1/0]\nZ1\n", "X1\n", "2: Division by Zero"},
    {"FailureInAnAssignment", "#1=[10^200]*[10^200]\n", "", "1: Overflow"},
    {"AssignmentMessage", "#1=0\n#[#1]=5\n", "", "2: Invalid variable number"},
    {"WordBeyondEightDigits", "X[10^15]\n", "", "1: the value of X, 1E+15, is beyond the eight digits a word can hold"},
    {"FailureInACondition", "IF [5 MOD 0.4] GOTO 1\n", "", "1: Division by zero"},
    {"NotAnAssignment", "#1\n", "", "1: a macro statement here must be an assignment #i=expression"},

    {"Alarm3000WithItsText", "X1\n#3000=1 (TOOL MISSING)\nX2\n", "X1\n", "2: 3001 TOOL MISSING"},
    {"Alarm3000TakesTheFirstComment", "#3000=1 (TOOL MISSING) (T5)\n", "", "1: 3001 TOOL MISSING"},
    {"Alarm3000Largest", "#3000=999 (LAST)\n", "", "1: 3999 LAST"},
    {"Alarm3000Zero", "#3000=0 (ZERO)\n", "", "1: 3000 ZERO"},
    {"Alarm3000FromAnEmptyValue", "#3000=#1 (NO NUMBER)\n", "", "1: 3000 NO NUMBER"},
    {"Alarm3000RoundsHalfToEven", "#3000=2.5 (HALF)\n", "", "1: 3002 HALF"},
    {"Alarm3000RoundsUp", "#3000=0.6 (ROUNDED)\n", "", "1: 3001 ROUNDED"},
    {"Alarm3000AfterIfThen", "IF [#1 EQ #0] THEN #3000=2 (A NOT GIVEN)\n", "", "1: 3002 A NOT GIVEN"},
    {"Alarm3000OutOfRange", "#3000=1000 (TOO BIG)\n", "", "1: #3000 and #3006 take a number from 0 to 999"},

    {"SequenceNumberNotFound", "GOTO 99\n", "", "1: sequence number N99 not found"},
    {"GotoIntoALoop", "GOTO 5\nWHILE [1] DO1\nN5 X1\nEND1\n", "",
     "1: N5 lies inside the range of DO1 (line 2), which cannot be entered from outside"},
    {"GotoEmptyVariable", "GOTO #1\n", "", "1: GOTO #1 is <empty>, not a sequence number from 1 to 99999"},
    {"GotoOutOfRange", "GOTO [100000]\n", "", "1: GOTO [100000] is 100000, not a sequence number from 1 to 99999"},
    {"GotoLiteralOutOfRange", "GOTO 0\n", "", "1: GOTO needs a sequence number from 1 to 99999"},
    {"GotoLiteralRoundsDownToZero", "GOTO 0.5\n", "", "1: GOTO needs a sequence number from 1 to 99999"},
    {"GotoLiteralRoundsUpOutOfRange", "GOTO 99999.5\n", "", "1: GOTO needs a sequence number from 1 to 99999"},
    {"M99PNotFound", "M98 P2\nO2\nM99 P7\n", "", "3: sequence number N7 not found"},

    {"ProgramNotFound", "M98 P9999\n", "", "1: program O9999 not found"},
    {"CalleeEndsWithoutM99", "O1\nM98 P2\nO2\nX1\n", "X1\n", "4: program O0002 ends without M99"},
    {"MacroCallsSixDeep", "O1\n#100=#100+1\nX#100\nG65 P1\n", "X1.\nX2.\nX3.\nX4.\nX5.\nX6.\n",
     "4: macro calls (G65) nested more than 5 deep"},
    {"ModalCallsSixDeep", "O1\nG66 P2\nX0\nO2\n#100=#100+1\nG66 P2\nX#100\nM99\n", "X0\nX1.\nX2.\nX3.\nX4.\nX5.\n",
     "7: macro calls (G66) nested more than 5 deep"},
    {"CallsElevenDeep", "O1\n#100=#100+1\nX#100\nM98 P1\n", "X1.\nX2.\nX3.\nX4.\nX5.\nX6.\nX7.\nX8.\nX9.\nX10.\nX11.\n",
     "4: calls nested more than 10 deep"},
    {"M98AndG65CountTogether",
     "O1\nM98 P2\nO2\n#100=#100+1\nX#100\nIF [#100 GE 5] GOTO 9\nG65 P2\nN9 M98 P2\n", "X1.\nX2.\nX3.\nX4.\nX5.\nX6.\nX7.\nX8.\nX9.\nX10.\n", "8: calls nested more than 10 deep"},

    {"LineNumbersAfterCrLfAndCr", "X1\rX2\r\nY[1/0]\r\n", "X1\nX2\n", "3: Division by Zero"},

    {"UnclosedComment", "X1\nX2 (OOPS\n", "X1\n", "2: unclosed comment: \"(\" without \")\""},
    {"WordWithoutValue", "G01 X\n", "", "1: address X has no value"},
    {"UnknownCharacter", "G01 X1 = 2\n", "", "1: unexpected \"=\" in the block"},
    {"NonAsciiCharacter", "X1 \xC3\xA9\n", "", "1: unexpected byte 0xC3 in the block"},
    {"UnclosedBracket", "X[1+2\n", "", "1: \"[\" without \"]\""},
    {"LetterAfterGoto", "GOTO 10 X5\n", "", "1: unexpected \"X\" after the GOTO target"},
    {"IfWithoutGotoOrThen", "IF [1] X1\n", "", "1: IF [..] must be followed by GOTO n or THEN #i=.."},
    {"IfWithoutBrackets", "IF #1 GOTO 5\n", "", "1: IF needs a condition in brackets: IF [..] GOTO n or IF [..] THEN #i=.."},
    {"SequenceNumberTooLong", "N123456 X1\n", "", "1: a sequence number is N and 1 to 5 digits"},
    {"NInsideABlock", "X1 N10\n", "", "1: \"N\" may only start a block"},
    {"OInsideABlock", "X1 O5\n", "", "1: \"O\" may only stand alone: O and a number"},
    {"Alarm3000WithoutValue", "#3000= (NO NUMBER)\n", "", "1: #3000= needs a value"},
    {"M99PNotASequenceNumber", "M99 P0\n", "", "1: P of M99 needs a sequence number of 1 to 5 digits"},
    {"RepeatCountZero", "M98 P2 L0\n", "", "1: L needs a repeat count from 1 to 9999"},
    {"RepeatCountTooLarge", "M98 P2 L10000\n", "", "1: L needs a repeat count from 1 to 9999"},
    {"MacroRepeatCountTooLarge", "G65 P2 L10000 A1\n", "", "1: L needs a repeat count from 1 to 9999"},
    {"CallWithoutP", "M98\n", "", "1: a call needs the program number: P and 1 to 4 digits"},
    {"CallProgramNumberTooLong", "G65 P30010\n", "", "1: P needs a program number of 1 to 4 digits"},
    {"TwoFlowCodes", "M98 P2 M99\n", "", "1: one block can hold only one of M98, M99, M30 and M02"},
    {"RepeatedArgument", "G65 P2 A1 A2\n", "", "1: address A does not belong in this block"},
    {"BlockLimitEndsAnEndlessLoop", "X1\nN1 GOTO 1\n", "X1\n", "2: block limit of 100 blocks reached"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, Alarms, testing::ValuesIn(kAlarms),
                         [](const auto& info) { return std::string(info.param.name); });

struct LoadCase {
  const char* name;
  const char* program;
  const char* error;
};

class LoadErrors : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadErrors, StopTheLoadBeforeAnythingRuns) {
  EXPECT_EQ(RunText(GetParam().program).load, GetParam().error);
}

// clang-format off
const LoadCase kLoadErrors[] = {
    {"EndWithoutDo", "X1\nEND1\n", "2: END1 without DO1"},
    {"LineNumbersAfterCrLf", "X1\r\n\r\nX2\r\nEND1\r\n", "4: END1 without DO1"},
    {"DoWithoutEnd", "WHILE [1] DO1\nX1\n", "1: DO1 without END1"},
    {"OverlappingRanges", "DO1\nDO2\nEND1\nEND2\n", "3: END1 closes a range that overlaps the range of DO2"},
    {"SameNumberNested", "DO1\nDO1\nEND1\nEND1\n",
     "2: DO1 inside another DO1 range: nested loops take DO1, DO2 and DO3, three deep"},
    {"LoopNumberOutOfRange", "DO4\nEND4\n", "1: DO4: loops are numbered 1, 2 and 3"},
    {"EndNumberMissing", "DO1\nEND\n", "2: END without a loop number: loops are numbered 1, 2 and 3"},
    {"WhileWithoutDo", "WHILE [1]\n", "1: a loop starts WHILE [condition] DOm"},
    {"LoopAcrossPrograms", "O1\nDO1\nO2\nEND1\n", "2: DO1 without END1"},
    {"ErrorInALaterProgramStopsTheLoad", "O1\nX1\nM30\nO2\nEND2\n", "5: END2 without DO2"},
    {"ProgramDefinedTwice", "O1\nM30\nO0001\n", "3: program O0001 is defined twice"},
    {"ProgramNumberTooLong", "O12345\n", "1: a program number is O and 1 to 4 digits, alone in its block"},
    {"ProgramNumberWithWords", "O1 G00\n", "1: a program number is O and 1 to 4 digits, alone in its block"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Program, LoadErrors, testing::ValuesIn(kLoadErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest repeat count, far beyond the block limit of the tables above.
TEST(Calls, RepeatCountsGoUpTo9999) {
  const char* const programs[] = {"M98 P2 L9999\nX#100\nM30\nO2\n#100=#100+1\nM99\n",
                                  "G65 P2 L9999\nX#100\nM30\nO2\n#100=#100+1\nM99\n"};
  for (const char* program : programs) {
    const Outcome outcome = RunText(program, {}, 30000);
    EXPECT_EQ(outcome.alarm, "") << program;
    EXPECT_EQ(outcome.output, "X9999.\nM30\n") << program;
  }
}

TEST(Options, BlockDeleteSkipsSlashBlocks) {
  EXPECT_EQ(RunText("/X1\nX2\n/N5 X3\n", {.blockDelete = true}).output, "X2\n");
  EXPECT_EQ(RunText("#1=1\n/#1=5\nX#1\n", {.blockDelete = true}).output, "X1.\n");
}

TEST(Options, AtanFollowsTheCalculatorsOption) {
  EXPECT_EQ(RunText("X[ATAN[1]/[2]]\n", {.fanucAtan = true, .exactWords = true}).output,
            "X26.565051177078\n");
  EXPECT_EQ(RunText("X[ATAN[1]/[2]]\n", {.fanucAtan = false}).output, "X22.5\n");
  EXPECT_EQ(RunText("X[ATAN[1]/[2]]\n", {.fanucAtan = true}).output, "X26.565\n");
}

TEST(Options, ControlArithmeticRoundsGotoTargetsCallWordsAndAlarmNumbersAwayFromZero) {
  const std::string jump = "#1=2.5\nGOTO#1\nN2 X2\nM30\nN3 X3\nM30\n";
  EXPECT_EQ(RunText(jump).output, "N2 X2\nM30\n");
  EXPECT_EQ(RunText(jump, {.controlArithmetic = true}).output, "N3 X3\nM30\n");
  const std::string program = "#1=2.5\nM98 P#1\nM30\nO2\nX2\nM99\nO3\nX3\nM99\n";
  EXPECT_EQ(RunText(program).output, "X2\nM30\n");
  EXPECT_EQ(RunText(program, {.controlArithmetic = true}).output, "X3\nM30\n");
  const std::string count = "#1=2.5\nM98 P2 L#1\nM30\nO2\n#100=#100+1\nX#100\nM99\n";
  EXPECT_EQ(RunText(count).output, "X1.\nX2.\nM30\n");
  EXPECT_EQ(RunText(count, {.controlArithmetic = true}).output, "X1.\nX2.\nX3.\nM30\n");
  const std::string alarm = "#3000=2.5 (STOP)\n";
  EXPECT_EQ(RunText(alarm).alarm, "1: 3002 STOP");
  EXPECT_EQ(RunText(alarm, {.controlArithmetic = true}).alarm, "1: 3003 STOP");
  EXPECT_EQ(RunText("X[ASIN[1]]\n", {.controlArithmetic = true}).output, "X90.\n");
}

TEST(Options, TheBlockLimitCountsEveryBlock) {
  const std::string program = "X1\nX2\nX3\n";
  EXPECT_EQ(RunText(program, {}, 3).alarm, "");
  EXPECT_EQ(RunText(program, {}, 2).alarm, "3: block limit of 2 blocks reached");
}

// A window steps through a program and shows what each block did.
TEST(Stepping, EachStepReportsWhatItsBlockDid) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("step.nc", "#1=5#2=6\nN7 X#1\nIF [#1 GT 2] GOTO 7\n"));
  VarValues varValues;
  Runner runner(programs, varValues, {}, programs.MainProgram());

  StepResult step = runner.Step();
  ASSERT_EQ(step.changes.size(), 2u);
  EXPECT_EQ(step.changes[0].number, 1);
  EXPECT_EQ(step.changes[1].text, "6");
  EXPECT_EQ(cli::TraceText(programs, step), "#1=5 #2=6");

  step = runner.Step();
  EXPECT_EQ(step.output, "N7 X5.");
  EXPECT_EQ(step.jumpTo, kNone);

  step = runner.Step();
  EXPECT_EQ(step.condition, 1);
  EXPECT_EQ(step.jumpTo, 1);
  EXPECT_EQ(cli::TraceText(programs, step), "GOTO N7 taken");
  EXPECT_EQ(runner.BlocksExecuted(), 3u);
}

TEST(Stepping, LeavingCallsPutsBackTheMainProgramsLocals) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("calls.nc", "#1=1\nG65 P2 A9\nO2\n#3000=1 (STOP)\n"));
  VarValues varValues;
  Runner runner(programs, varValues, {}, programs.MainProgram());
  const StepResult last = runner.Run(100, [](const StepResult&) {});
  ASSERT_EQ(last.state, RunState::kAlarm);
  EXPECT_EQ(varValues.Text(1), "9");
  runner.LeaveCalls();
  EXPECT_EQ(varValues.Text(1), "1");
}

// A G65 call saves the caller's locals and puts them back: every value, up to the
// largest double, comes back with the same text.
TEST(Stepping, MacroCallsPutBackLocalsUpToTheLargestDouble) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("largest.nc", "G65 P2 A1\nO2\nM99\n"));
  VarValues varValues;
  varValues.Set(1, std::numeric_limits<double>::max());
  varValues.Set(2, -std::numeric_limits<double>::max());
  const VarValues before = varValues;
  Runner runner(programs, varValues, {}, programs.MainProgram());
  EXPECT_EQ(runner.Run(100, [](const StepResult&) {}).state, RunState::kEnded);
  EXPECT_EQ(varValues, before);
}

}  // namespace
}  // namespace quelvar::program
