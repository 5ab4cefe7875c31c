// The simulated machine: where each block ends, in the workpiece and machine systems, the
// modal codes it leaves and the blocks it refuses.

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "program/nc_state.h"
#include "tests/program/nc_words.h"

namespace quelvar::program {
namespace {

using test::Words;

struct Machine {
  NcState state;
  std::string alarm;  // the first block refused

  // With a feed in force, as a program gives one before its first cut, unless `feed` is 0.
  Machine(std::string_view axes, std::string_view skip, double feed = 1000) {
    EXPECT_EQ(state.SetAxes(axes), std::nullopt);
    const NcWord f{'F', feed, false, {}};
    EXPECT_EQ(state.Execute({&f, 1}).alarm, "");
    if (!skip.empty()) {
      EXPECT_EQ(state.AddSkipPositions(skip), std::nullopt);
    }
  }
  NcBlockResult Run(const std::vector<const char*>& blocks) {
    NcBlockResult last;
    for (const char* block : blocks) {
      last = state.Execute(Words(block));
      if (!last.alarm.empty()) {
        alarm = last.alarm;
        break;
      }
    }
    return last;
  }
};

struct PositionCase {
  const char* name;
  const char* skip;
  std::vector<const char*> blocks;
  std::array<double, 3> work;  // X Y Z
  double machineX;
};

class EndPoints : public testing::TestWithParam<PositionCase> {};

TEST_P(EndPoints, FollowTheProgrammedMoves) {
  Machine machine("XYZ", GetParam().skip);
  machine.Run(GetParam().blocks);
  EXPECT_EQ(machine.alarm, "");
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_DOUBLE_EQ(machine.state.WorkPosition(slot),
                     GetParam().work[static_cast<std::size_t>(slot)])
        << "axis " << machine.state.AxisLetter(slot);
  }
  EXPECT_DOUBLE_EQ(machine.state.MachinePosition(0), GetParam().machineX);
}

// clang-format off
const PositionCase kEndPoints[] = {
    {"AbsoluteThenIncremental",          "", {"G90 X10 Y20", "G91 X5 Y-5"},                        {15, 15, 0}, 15},
    {"ArcEndsAtItsEndPointNotItsCentre", "", {"G02 X10 Y0 I5 J0"},                                 {10, 0, 0},  10},
    {"WorkOffsetSeparatesTheSystems",    "", {"G10 L2 P1 X100 Y50", "G00 X10"},                    {10, -50, 0}, 110},
    {"OffsetOfAnotherSystemIsUnused",    "", {"G10 L2 P2 X100", "X10"},                            {10, 0, 0},  10},
    {"ExternalOffsetAddsToEverySystem",  "", {"G10 L2 P0 X1", "G10 L2 P1 X10", "X0"},              {0, 0, 0},   11},
    {"IncrementalG10AddsToTheOffset",    "", {"G10 L2 P1 X10", "G91 G10 L2 P1 X5", "G90 X0"},      {0, 0, 0},   15},
    {"AdditionalSystemByItsP",           "", {"G10 L20 P2 X7", "G54.1 P2 X0"},                     {0, 0, 0},   7},
    {"ChangingSystemsMovesNothing",      "", {"G10 L2 P2 X3", "X10", "G55"},                       {7, 0, 0},   10},
    {"G92MakesTheCurrentPositionRead",   "", {"X10", "G92 X0", "X5"},                              {5, 0, 0},   15},
    {"ReferenceReturnEndsAtMachineZero", "", {"G10 L2 P1 Z-200", "Z50", "G91 G28 Z0"},             {0, 0, 200}, 0},
    {"ReferenceReturnSendsOnlyItsAxes",  "", {"X10 Y20 Z30", "G91 G28 Z0"},                     {10, 20, 0}, 10},
    {"SecondG92ShiftsFromTheFirst",      "", {"G00 X10", "G92 X0", "G92 X5"},                      {5, 0, 0},   10},
    {"ToolLengthH0IsNoOffset",           "", {"G43 H0 Z10"},                                       {0, 0, 10},  0},
    {"ReferenceReturnIsOneShot",         "", {"G91 G28 X0", "X-5"},                                {-5, 0, 0},  -5},
    {"MachineSystemForItsBlockOnly",     "", {"G10 L2 P1 X100", "G91 G53 X10", "X1"},              {-89, 0, 0}, 11},
    {"DwellTimeIsNoMove",                "", {"X1", "G04 X2."},                                    {1, 0, 0},   1},
    {"CycleReturnsToTheRLevel",          "", {"Z50", "G99 G81 X10 Y10 Z-5 R2"},                    {10, 10, 2}, 10},
    {"CycleDrillsAgainAtANewHole",       "", {"Z50", "G99 G81 X10 Z-5 R2", "Y7"},                  {10, 7, 2},  10},
    {"CycleReturnsToTheInitialLevel",    "", {"Z50", "G99 G81 X10 Z-5 R2", "G98 X30"},             {30, 0, 50}, 30},
    {"IncrementalRIsFromInitialLevel",   "", {"Z50", "G91 G99 G81 X10 Z-10 R-45"},                 {10, 0, 5},  10},
    {"RepeatCountStepsIncrementally",    "", {"G91 G81 X10 Z-5 R-2 K3"},                           {30, 0, 0},  30},
    {"RepeatCountZeroStaysPut",          "", {"X4", "G81 X10 Z-5 R2 K0"},                          {4, 0, 0},   4},
    {"CycleEndsAtG80",                   "", {"Z50", "G99 G81 X10 Z-5 R2", "G80 X20"},             {20, 0, 2},  20},
    {"MotionCodeEndsTheCycle",           "", {"Z50", "G99 G81 X10 Z-5 R2", "G01 Z40"},             {10, 0, 40}, 10},
    {"CycleBlockWithOnlyADepthDrillsInPlace", "", {"Z50", "G81 Z-5 R2 F100"},                      {0, 0, 50},  0},
    {"SkipStopsAtTheSignal",             "Z-12.345", {"G31 Z-50 F100"},                            {0, 0, -12.345}, 0},
    {"SkipStopsOtherAxesOnTheWay",       "Z-10",  {"G31 X10 Z-20"},                                {5, 0, -10}, 5},
    {"SkipBeyondTheEndIsNotReached",     "Z-60",  {"G31 Z-50"},                                    {0, 0, -50}, 0},
    {"SkipSignalBehindTheMoveNeverComes", "Z-5",  {"G31 Z10"},                                     {0, 0, 10},  0},
    {"SkipTouchesComeInOrder",           "X26.01, X-25.99", {"G31 X30", "G00 X0", "G31 X-30"},     {-25.99, 0, 0}, -25.99},
    {"UnreachedTouchWaitsForItsG31",     "X26,X-26", {"G31 X10", "G31 X30", "G31 X-30"},           {-26, 0, 0}, -26},
    {"TouchTakenSignalsNoMore",          "Z-5",   {"G31 Z-10", "G31 Z-20"},                        {0, 0, -20}, 0},
    {"EachAxisKeepsItsOwnOrder",         "X5,Y7,X-5", {"G31 Y10", "G31 X10", "G31 X-10"},          {-5, 7, 0},  -5},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcState, EndPoints, testing::ValuesIn(kEndPoints),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* block;
  const char* alarm;
};

class RefusedBlocks : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedBlocks, AreAnAlarmAndChangeNothing) {
  Machine machine("XYZ", "");
  machine.Run({"G01 X1 Y2 Z3 F100", GetParam().block});
  EXPECT_EQ(machine.alarm, GetParam().alarm);
  EXPECT_TRUE(machine.state.Moves().empty());
  EXPECT_EQ(machine.state.Modal(1), 10);
  EXPECT_EQ(machine.state.Modal(2), 170);
  EXPECT_EQ(machine.state.Modal(3), 900);
  EXPECT_EQ(machine.state.Modal(6), 210);
  EXPECT_EQ(machine.state.Modal(14), 540);
  EXPECT_EQ(machine.state.LastValue('F'), 100);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(machine.state.WorkPosition(slot), slot + 1) << slot;
  }
  EXPECT_EQ(machine.state.WorkOffset(1, 0), 0);
}

// clang-format off
const RefusalCase kRefusals[] = {
    {"UnknownGCode",            "G91 G13 X5",          "G13 is not a G code of this control"},
    {"UnknownGCodeWithDecimal", "G12.5 X5",            "G12.5 is not a G code of this control"},
    {"HugeGCodeIsNoShortCode",  "G6553.6 X5",          "G6553.6 is not a G code of this control"},
    {"AxisTheMachineLacks",     "G91 X5 A90",          "the machine has no A axis"},
    {"AxisGivenTwice",          "X5 X6",               "X is given twice in one block"},
    {"OneShotCodesTogether",    "G28 G92 X0",          "G28 and G92 cannot share a block"},
    {"WorkOffsetBeyondG59",     "G10 L2 P7 X5",        "G10 L2 needs P0 to P6"},
    {"G10WithoutL",             "G10 P1 X5",           "G10 needs L2, L20 or L10 to L13"},
    {"ToolOffsetWithoutValue",  "G10 L10 P1",          "G10 L10 needs R, the offset value"},
    {"AdditionalSystemBeyond48", "G54.1 P49 X5",       "G54.1 needs P1 to P48"},
    {"ToolOffsetNumberBeyond",  "G43 H1000 X5",        "H needs a tool offset number from 0 to 999"},
    {"DwellPInFractionsOfAMs",  "G04 P2.5",            "G04 P is a whole number of milliseconds (X gives seconds)"},
    {"NegativeDwell",           "G04 X-1.",            "G04 needs a dwell time of 0 or more"},
    // an arc is checked before the codes of its block take effect
    {"ArcRShorterThanHalfTheChord", "G91 G02 X9 Y0 R2 F50", "the arc's radius R2 is less than half the distance to its end point (4.5)"},
    {"ArcOffItsCircleInInches", "G20 G18 G03 X3.0005 Z3 I1 K0", "the arc's end point is off its circle: radius 1 at the start, 1.0005 at the end"},
    {"ArcInAnotherSystem",      "G55 G03 X10 Y2 I1",   "the arc's end point is off its circle: radius 1 at the start, 8 at the end"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcState, RefusedBlocks, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

struct ArcCheckCase {
  const char* name;
  const char* block;
  const char* alarm;  // a part of the text, "" when the arc is taken
};

void PrintTo(const ArcCheckCase& row, std::ostream* out) {
  *out << row.name;
}

class ArcCheck : public testing::TestWithParam<ArcCheckCase> {};

// From X0 Y0: the end point may lie off the circle by one least increment (0.001 mm,
// 0.0001 inch); a refused arc leaves the machine where it stood.
TEST_P(ArcCheck, EndPointOffTheCircleIsAnAlarm) {
  Machine machine("XYZ", "");
  machine.Run({GetParam().block});
  if (std::string_view(GetParam().alarm).empty()) {
    EXPECT_EQ(machine.alarm, "");
    EXPECT_EQ(machine.state.Moves().size(), 1U);
  } else {
    EXPECT_NE(machine.alarm.find(GetParam().alarm), std::string::npos) << machine.alarm;
    EXPECT_TRUE(machine.state.Moves().empty());
    EXPECT_EQ(machine.state.WorkPosition(0), 0);
    EXPECT_EQ(machine.state.Modal(1), 0);
  }
}

// clang-format off
const ArcCheckCase kArcChecks[] = {
    {"RadiiDiffer", "G02 X10. I4.", "off its circle: radius 4 at the start, 6 at the end"},
    {"OneIncrementApartIsTaken", "G03 X10.001 I5.", ""},
    {"TwoIncrementsApartAreNot", "G03 X10.002 I5.", "off its circle"},
    {"NoCentreAtAll", "G02 X10.", "off its circle"},
    {"RShorterThanHalfTheChord", "G02 X10. R4.", "radius R4 is less than half the distance"},
    {"RShortByOneIncrementIsASemicircle", "G02 X10. R4.999", ""},
    {"RShortByTwoIncrements", "G02 X10. R4.998", "radius R4.998 is less than half"},

    {"InchOneIncrementApartIsTaken", "G20 G02 X2.0001 Y0. I1. J0.", ""},
    {"InchTwoIncrementsApartAreNot", "G20 G02 X2.0002 Y0. I1. J0.", "off its circle"},
    {"InchFiveTenthsApartAreNot", "G20 G02 X2.0005 Y0. I1. J0.", "off its circle"},
    {"InchRShortByOneIncrementIsASemicircle", "G20 G02 X10. R4.9999", ""},
    {"InchRShortByTwoIncrements", "G20 G02 X10. R4.9998", "radius R4.9998 is less than half"},
    {"MetricWouldTakeWhatInchRefuses", "G21 G02 X2.0005 Y0. I1. J0.", ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcState, ArcCheck, testing::ValuesIn(kArcChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused arc leaves every position and code as they were, whatever the window shows.
TEST(NcState, RefusedArcHasNotMoved) {
  Machine machine("XYZ", "");
  machine.Run({"G90 G00 X0 Y0", "G02 X10 Y0 R2"});
  EXPECT_NE(machine.alarm.find("radius R2 is less than half"), std::string::npos);
  EXPECT_EQ(machine.state.WorkPosition(0), 0);
  EXPECT_EQ(machine.state.MachinePosition(0), 0);
  EXPECT_EQ(machine.state.Modal(1), 0);
  EXPECT_TRUE(machine.state.Moves().empty());
}

// What the cycle time reads off each move: the feed, spindle and unit in force when the
// move was made, and a dwell or tool change as a move that stands where the tool is.
struct TimedMoveCase {
  const char* name;
  std::vector<const char*> blocks;
  MoveKind kind;  // of the last block's last move
  double dwell;
  MoveFeed feed;
};

void PrintTo(const TimedMoveCase& row, std::ostream* out) {
  *out << row.name;
}

class TimedMoves : public testing::TestWithParam<TimedMoveCase> {};

TEST_P(TimedMoves, CarryWhatTheirTimeNeeds) {
  Machine machine("XYZ", "", 0);
  machine.Run(GetParam().blocks);
  ASSERT_EQ(machine.alarm, "");
  ASSERT_FALSE(machine.state.Moves().empty());
  const Move& move = machine.state.Moves().back();
  const MoveFeed& want = GetParam().feed;
  EXPECT_EQ(move.kind, GetParam().kind);
  EXPECT_DOUBLE_EQ(move.dwell, GetParam().dwell);
  EXPECT_EQ(move.feed.rate, want.rate);
  EXPECT_EQ(move.feed.perRevolution, want.perRevolution);
  EXPECT_EQ(move.feed.spindle, want.spindle);
  EXPECT_EQ(move.feed.constantSurfaceSpeed, want.constantSurfaceSpeed);
  EXPECT_EQ(move.feed.spindleLimit, want.spindleLimit);
  EXPECT_EQ(move.feed.inch, want.inch);
  if (move.kind == MoveKind::kDwell || move.kind == MoveKind::kToolChange) {
    EXPECT_EQ(move.start, move.end);
    EXPECT_DOUBLE_EQ(move.end[0], machine.state.WorkPosition(0));
  }
}

// clang-format off
const TimedMoveCase kTimedMoves[] = {
    {"FeedPerMinute",          {"G01 X10 F250"},                           MoveKind::kLinear, 0,   {250, false, 0, false, 0, false}},
    {"FeedGivenBeforeStays",   {"G01 X10 F250", "S800 M03", "X20"},        MoveKind::kLinear, 0,   {250, false, 800, false, 0, false}},
    {"FeedPerRevolution",      {"G95 S1000 G01 X10 F0.2"},                 MoveKind::kLinear, 0,   {0.2, true, 1000, false, 0, false}},
    {"SurfaceSpeedAndClamp",   {"G50 S2000", "G96 S180", "G95 G01 X10 F0.1"}, MoveKind::kLinear, 0, {0.1, true, 180, true, 2000, false}},
    {"MillClampIsG92S",        {"G92 S3000", "G96 S200 G00 X5"},           MoveKind::kRapid,  0,   {0, false, 200, true, 3000, false}},
    {"InchMove",               {"G20 G01 X1. F10."},                       MoveKind::kLinear, 0,   {10, false, 0, false, 0, true}},
    {"DwellXInSeconds",        {"X3", "G04 X2.5"},                         MoveKind::kDwell,  2.5, {}},
    {"DwellUInSeconds",        {"G04 U0.5"},                               MoveKind::kDwell,  0.5, {}},
    {"DwellPInMilliseconds",   {"G04 P1500"},                              MoveKind::kDwell,  1.5, {}},
    {"DwellWithoutTime",       {"G04"},                                    MoveKind::kDwell,  0,   {}},
    {"ToolChangeAfterTheMove", {"G91 G28 Z0 M06"},                         MoveKind::kToolChange, 0, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcState, TimedMoves, testing::ValuesIn(kTimedMoves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NcState, PowerOnCodesAreChangeable) {
  NcState state;
  EXPECT_EQ(state.ModalValue(1), 0);
  EXPECT_EQ(state.ModalValue(14), 54);
  EXPECT_EQ(state.ModalValue(4), std::nullopt);  // a group this machine does not simulate
  EXPECT_EQ(state.SetPowerOnCodes("G01 G91 G20"), std::nullopt);
  EXPECT_EQ(state.ModalValue(1), 1);
  EXPECT_EQ(state.ModalValue(3), 91);
  EXPECT_TRUE(state.Inch());
  EXPECT_EQ(state.SetPowerOnCodes("G28").value_or(""),
            "G28 acts in its block only and has no power-on state");
  EXPECT_EQ(state.SetPowerOnCodes("G00 G13").value_or(""), "G13 is not a G code of this control");
  EXPECT_EQ(state.ModalValue(1), 1);  // a refused list changes nothing
  EXPECT_FALSE(state.InchFor(Words("G21 X1")));
  EXPECT_TRUE(state.InchFor(Words("X1")));
}

TEST(NcState, ReportsWhatEachBlockChanged) {
  Machine machine("XYZ", "");
  const NcBlockResult result = machine.Run({"G90 G01 X10 F100 M03"});
  EXPECT_EQ(result.groups, 1U << 1);  // G90 was already in force
  EXPECT_EQ(result.letters, (1U << NcState::kRecordedLetters.find('F')) |
                                (1U << NcState::kRecordedLetters.find('M')));
  EXPECT_EQ(result.axes, 1U << 0);
  EXPECT_FALSE(result.offsets);
  EXPECT_TRUE(result.motion);
  const NcBlockResult samePlace = machine.Run({"X10"});
  EXPECT_EQ(samePlace.axes, 0);
  EXPECT_TRUE(samePlace.motion);
  EXPECT_FALSE(machine.Run({"G10 L2 P1 X5"}).motion);
  EXPECT_EQ(machine.state.ModalValue(14), 54);
  machine.Run({"G54.1 P3"});
  EXPECT_EQ(machine.state.ModalValue(14), 54.1);
  EXPECT_EQ(machine.state.AdditionalSystem(), 3);
}

TEST(NcState, KeepsTheLastCodesGiven) {
  Machine machine("XYZ", "");
  const NcBlockResult end = machine.Run({"S1200 M03 T5 B90", "M98", "D7 M30"});
  EXPECT_EQ(machine.state.LastValue('S'), 1200);
  EXPECT_EQ(machine.state.LastValue('T'), 5);
  EXPECT_EQ(machine.state.LastValue('B'), 90);  // no B axis: the second auxiliary code
  EXPECT_EQ(machine.state.LastValue('D'), 7);
  EXPECT_EQ(machine.state.LastValue('M'), 30);
  EXPECT_TRUE(end.programEnd);
  EXPECT_EQ(machine.state.LastValue('E'), 0);
}

TEST(NcState, AxisListGivesTheAxisNumbers) {
  Machine machine("XYZB", "");
  machine.Run({"B90 X1"});
  EXPECT_EQ(machine.alarm, "");
  EXPECT_EQ(machine.state.AxisCount(), 4);
  EXPECT_EQ(machine.state.WorkPosition(3), 90);
  EXPECT_EQ(machine.state.LastValue('B'), 0);
  EXPECT_EQ(machine.state.SetAxes("XYX").value_or(""), "axis X is named twice");
  EXPECT_EQ(machine.state.SetAxes("XQ").value_or(""),
            "Q is no axis: the axes are X Y Z A B C U V W");
}

TEST(NcState, CallBlockWordsAreArguments) {
  Machine machine("XYZ", "");
  const NcBlockResult result = machine.Run({"G65 P9000 X5 A1 M3", "G66 P9100 Z-5"});
  EXPECT_EQ(machine.alarm, "");
  EXPECT_EQ(machine.state.WorkPosition(0), 0);
  EXPECT_EQ(machine.state.LastValue('M'), 0);
  EXPECT_EQ(machine.state.ModalValue(12), 66);
  EXPECT_EQ(result.axes, 0);
}

struct LengthCase {
  const char* name;
  std::vector<const char*> blocks;
  double workZ;     // #5003: the programmed tip
  double toolZ;     // #5043: the tool's reference point, offset included
  double machineZ;  // #5023
  double offset;    // #5083
  GCode group8;
};

class ToolLength : public testing::TestWithParam<LengthCase> {};

// H1 is 100 less 0.5 of wear, H2 is 50; G54 puts the workpiece zero 200 below machine zero.
TEST_P(ToolLength, OffsetsTheToolButNotTheProgrammedTip) {
  Machine machine("XYZ", "");
  machine.Run({"G10 L10 P1 R100", "G10 L11 P1 R-0.5", "G10 L10 P2 R50", "G10 L2 P1 Z-200"});
  machine.Run(GetParam().blocks);
  EXPECT_EQ(machine.alarm, "");
  EXPECT_DOUBLE_EQ(machine.state.WorkPosition(2), GetParam().workZ);
  EXPECT_DOUBLE_EQ(machine.state.ToolPosition(2), GetParam().toolZ);
  EXPECT_DOUBLE_EQ(machine.state.MachinePosition(2), GetParam().machineZ);
  EXPECT_DOUBLE_EQ(machine.state.ToolLengthOffset(2), GetParam().offset);
  EXPECT_EQ(machine.state.ToolLengthOffset(0), 0);
  EXPECT_EQ(machine.state.Modal(8), GetParam().group8);
  for (const Move& move : machine.state.Moves()) {  // the plot draws the tip
    EXPECT_DOUBLE_EQ(move.end[2], GetParam().workZ);
  }
}

// clang-format off
const LengthCase kLengths[] = {
    {"G43InAbsolute",                  {"G43 H1 Z10"},                   10, 109.5, -90.5,  99.5,  430},
    {"G43InIncremental",               {"Z50", "G91 G43 H1 Z-10"},       40, 139.5, -60.5,  99.5,  430},
    {"G43AloneMovesOnlyTheMachine",    {"Z50", "G43 H1"},                50, 149.5, -50.5,  99.5,  430},
    {"G44SubtractsTheOffset",          {"G44 H1 Z10"},                   10, -89.5, -289.5, -99.5, 440},
    {"G49Cancels",                     {"G43 H1 Z10", "G49 Z20"},        20, 20,    -180,   0,     490},
    {"H0IsNoOffset",                   {"G43 H0 Z10"},                   10, 10,    -190,   0,     430},
    {"NewHWhileOnTakesItsOffset",      {"G43 H1 Z10", "H2 Z10"},         10, 60,    -140,   50,    430},
    {"TableChangeWaitsForTheNextH",    {"G43 H1 Z10", "G10 L10 P1 R1", "Z10"}, 10, 109.5, -90.5, 99.5, 430},
    {"G28InZCancelsAtMachineZero",     {"G43 H1 Z10", "G91 G28 Z0"},     200, 200,  0,      0,     490},
    {"G28WithoutZKeepsTheOffset",      {"G43 H1 Z10", "G91 G28 X0"},     10, 109.5, -90.5,  99.5,  430},
    {"M30Cancels",                     {"G43 H1 Z10", "M30"},            10, 10,    -190,   0,     490},
    {"G53PutsTheSpindleThere",         {"G43 H1 Z10", "G53 Z-50"},       50.5, 150,   -50,   99.5,  430},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcState, ToolLength, testing::ValuesIn(kLengths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NcState, SkipPositionIsRecorded) {
  Machine machine("XYZ", "Z-12.345");
  machine.Run({"X3", "G31 Z-50"});
  EXPECT_EQ(machine.state.SkipPosition(2), -12.345);
  EXPECT_EQ(machine.state.SkipPosition(0), 3);
  ASSERT_EQ(machine.state.Moves().size(), 1U);
  EXPECT_EQ(machine.state.Moves()[0].kind, MoveKind::kSkip);
  EXPECT_EQ(machine.state.AddSkipPositions("A5").value_or(""),
            "a skip position needs an axis of the machine and a value (Z-12.345), not \"A5\"");
}

// A touch of --skip that the move reaches decides the G31; the part only where none does;
// a G31 that meets neither ends at its end point, and says so, with the skip positions
// reading it.
TEST(NcState, SkipTouchesComeBeforeThePart) {
  Machine machine("XYZ", "X20");
  EXPECT_EQ(machine.state.AddPartFeature("bore X0 Y0 D52"), std::nullopt);
  EXPECT_EQ(machine.state.SetProbeRadius(3), std::nullopt);
  EXPECT_FALSE(machine.Run({"G31 X30"}).skipUnsignalled);
  EXPECT_EQ(machine.state.SkipPosition(0), 20);
  EXPECT_FALSE(machine.Run({"G31 X-30"}).skipUnsignalled);
  EXPECT_EQ(machine.state.SkipPosition(0), -23);
  EXPECT_TRUE(machine.Run({"G00 X0", "G31 X10 Y5"}).skipUnsignalled);
  EXPECT_EQ(machine.state.SkipPosition(0), 10);
  EXPECT_EQ(machine.state.SkipPosition(1), 5);
  EXPECT_FALSE(machine.Run({"G00 Z10"}).skipUnsignalled);
}

TEST(NcState, RefusedSettingsChangeNothing) {
  Machine machine("XYZ", "");
  EXPECT_EQ(machine.state.AddSkipPositions("X5,Q1").value_or(""),
            "a skip position needs an axis of the machine and a value (Z-12.345), not \"Q1\"");
  EXPECT_EQ(machine.state.AddSkipPositions("X5,").value_or(""),
            "a skip position needs an axis of the machine and a value (Z-12.345), not \"\"");
  EXPECT_EQ(machine.state.AddPartFeature("bore X0").value_or("").substr(0, 13), "a bore takes ");
  EXPECT_EQ(machine.state.SetProbeRadius(-1).value_or(""),
            "the probe's ball radius is a number of 0 or more");
  EXPECT_TRUE(machine.Run({"G31 X10"}).skipUnsignalled);
  EXPECT_EQ(machine.state.SkipPosition(0), 10);
}

}  // namespace
}  // namespace quelvar::program
