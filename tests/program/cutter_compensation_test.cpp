// Cutter radius compensation: the tool centre's path for contours with answers worked out
// by hand, in each plane, and the blocks the control refuses.

#include "program/cutter_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/var_values.h"
#include "program/program.h"
#include "program/runner.h"
#include "tests/program/nc_words.h"

namespace quelvar::program {
namespace {

using test::Words;

// Programs are written with a and b for the plane's first and second axis and i, j for
// their centre words, so that one contour serves G17, G18 and G19.
std::string InPlane(std::string_view block, int plane) {
  const std::string_view letters = plane == 18 ? "ZXKI" : plane == 19 ? "YZJK" : "XYIJ";
  std::string text(block);
  for (char& c : text) {
    const std::size_t at = std::string_view("abij").find(c);
    c = at == std::string_view::npos ? c : letters[at];
  }
  return "G" + std::to_string(plane) + " " + text;
}

struct Point {
  double a;
  double b;
};

// A tool move in the plane: its kind and ends.
struct Cut {
  MoveKind kind;
  Point from;
  Point to;
};

// A machine with D1 = 5 (4.6 of geometry, 0.4 of wear), D2 = 3.
struct Machine {
  NcState state;
  std::string alarm;
  std::vector<Move> tool;  // every tool move, the last let go at the end
  std::vector<Move> programmed;

  explicit Machine(const CompensationSettings& settings = {}) {
    state.SetCompensationSettings(settings);
    Run({"G10 L12 P1 R4.6", "G10 L13 P1 R0.4", "G10 L12 P2 R3"}, 17);
  }
  void Run(const std::vector<const char*>& blocks, int plane) {
    for (const char* block : blocks) {
      const std::string text = InPlane(block, plane);
      const NcBlockResult result = state.Execute(Words(text));
      if (!result.alarm.empty()) {
        alarm = result.alarm;
        return;
      }
      tool.insert(tool.end(), state.Moves().begin(), state.Moves().end());
      programmed.insert(programmed.end(), state.ProgrammedMoves().begin(),
                        state.ProgrammedMoves().end());
    }
  }
  void Finish() {
    state.FinishMoves();
    tool.insert(tool.end(), state.Moves().begin(), state.Moves().end());
  }
};

// Where a point of the plane lies among X Y Z.
Point InPlaneOf(const AxisValues& values, int plane) {
  const std::array<int, 3> axes = PlaneAxes(plane);
  return {values[static_cast<std::size_t>(axes[0])], values[static_cast<std::size_t>(axes[1])]};
}

void ExpectCuts(const std::vector<Move>& tool, const std::vector<Cut>& cuts, int plane) {
  ASSERT_EQ(tool.size(), cuts.size());
  for (std::size_t n = 0; n < cuts.size(); ++n) {
    const Point from = InPlaneOf(tool[n].start, plane);
    const Point to = InPlaneOf(tool[n].end, plane);
    EXPECT_EQ(tool[n].kind, cuts[n].kind) << "move " << n;
    EXPECT_NEAR(from.a, cuts[n].from.a, 1e-9) << "move " << n;
    EXPECT_NEAR(from.b, cuts[n].from.b, 1e-9) << "move " << n;
    EXPECT_NEAR(to.a, cuts[n].to.a, 1e-9) << "move " << n;
    EXPECT_NEAR(to.b, cuts[n].to.b, 1e-9) << "move " << n;
  }
}

constexpr MoveKind kRapid = MoveKind::kRapid;
constexpr MoveKind kLine = MoveKind::kLinear;
constexpr MoveKind kCw = MoveKind::kClockwise;
constexpr MoveKind kCcw = MoveKind::kCounterClockwise;
constexpr MoveKind kDwell = MoveKind::kDwell;

const double kRoot600 = std::sqrt(600.0);  // where a circle of 25 meets a line 5 off its centre
const double kK = 1 / std::sqrt(101.0);    // the sine of a line 10 over 100

struct ContourCase {
  const char* name;
  int plane;
  CompensationSettings settings;
  std::vector<const char*> blocks;
  std::vector<Cut> cuts;
};

class Contours : public testing::TestWithParam<ContourCase> {};

TEST_P(Contours, PutTheToolCentreAtTheRadius) {
  Machine machine(GetParam().settings);
  machine.Run(GetParam().blocks, GetParam().plane);
  ASSERT_EQ(machine.alarm, "");
  machine.Finish();
  ExpectCuts(machine.tool, GetParam().cuts, GetParam().plane);
}

const CompensationSettings kTypeB{StartUpType::kB, true, OutsideCorner::kLines};
const CompensationSettings kCornerArcs{StartUpType::kA, true, OutsideCorner::kArc};
const CompensationSettings kNoCheck{StartUpType::kA, false, OutsideCorner::kLines};

// The outside of a 100 x 50 rectangle: climbing with G41 clockwise, with G42 the other way
// round (the same rectangle mirrored). Corners at the offset lines' intersections; on
// along the first wall, off along the last.
const std::vector<const char*> kOutsideG41 = {
    "G00 b-20", "G41 D1 G01 b0 F100", "b50", "a100", "b0", "a0", "G40 a-20"};
const std::vector<Cut> kOutsideG41Cuts = {
    {kRapid, {0, 0}, {0, -20}},   {kLine, {0, -20}, {-5, 0}},    {kLine, {-5, 0}, {-5, 55}},
    {kLine, {-5, 55}, {105, 55}}, {kLine, {105, 55}, {105, -5}}, {kLine, {105, -5}, {0, -5}},
    {kLine, {0, -5}, {-20, 0}},
};
// The pocket of the same rectangle from its middle: the inside corners 5 in from each wall.
const std::vector<const char*> kPocketG41 = {
    "G00 a50 b25", "G41 D1 G01 b0 F100", "a100", "b50", "a0", "b0", "a50", "G40 b25"};
const std::vector<Cut> kPocketG41Cuts = {
    {kRapid, {0, 0}, {50, 25}}, {kLine, {50, 25}, {55, 5}}, {kLine, {55, 5}, {95, 5}},
    {kLine, {95, 5}, {95, 45}}, {kLine, {95, 45}, {5, 45}}, {kLine, {5, 45}, {5, 5}},
    {kLine, {5, 5}, {45, 5}},   {kLine, {45, 5}, {50, 25}},
};

// clang-format off
const ContourCase kContours[] = {
    {"RectangleOutsideG41", 17, {}, kOutsideG41, kOutsideG41Cuts},
    {"RectangleOutsideG41InG18", 18, {}, kOutsideG41, kOutsideG41Cuts},
    {"RectangleOutsideG41InG19", 19, {}, kOutsideG41, kOutsideG41Cuts},
    {"RectangleOutsideG42", 17, {},
     {"G00 b-20", "G42 D1 G01 b0 F100", "b50", "a-100", "b0", "a0", "G40 a20"},
     {{kRapid, {0, 0}, {0, -20}}, {kLine, {0, -20}, {5, 0}}, {kLine, {5, 0}, {5, 55}},
      {kLine, {5, 55}, {-105, 55}}, {kLine, {-105, 55}, {-105, -5}}, {kLine, {-105, -5}, {0, -5}},
      {kLine, {0, -5}, {20, 0}}}},
    {"PocketG41", 17, {}, kPocketG41, kPocketG41Cuts},
    {"PocketG41InG18", 18, {}, kPocketG41, kPocketG41Cuts},
    {"PocketG42", 17, {},
     {"G00 a50 b25", "G42 D1 G01 b0 F100", "a0", "b50", "a100", "b0", "a50", "G40 b25"},
     {{kRapid, {0, 0}, {50, 25}}, {kLine, {50, 25}, {45, 5}}, {kLine, {45, 5}, {5, 5}},
      {kLine, {5, 5}, {5, 45}}, {kLine, {5, 45}, {95, 45}}, {kLine, {95, 45}, {95, 5}},
      {kLine, {95, 5}, {55, 5}}, {kLine, {55, 5}, {50, 25}}}},

    // A circle of 30 milled outside (G41, G02) on at a tangent: the tool circle is 35.
    {"CircleOutsideG41", 17, {},
     {"G00 a-30 b-20", "G41 D1 G01 b0 F100", "G02 a-30 b0 i30", "G01 b20", "G40 a-50"},
     {{kRapid, {0, 0}, {-30, -20}}, {kLine, {-30, -20}, {-35, 0}}, {kCw, {-35, 0}, {-35, 0}},
      {kLine, {-35, 0}, {-35, 15}}, {kLine, {-35, 15}, {-50, 20}}}},
    {"CircleOutsideG42", 17, {},
     {"G00 a30 b-20", "G42 D1 G01 b0 F100", "G03 a30 b0 i-30", "G01 b20", "G40 a50"},
     {{kRapid, {0, 0}, {30, -20}}, {kLine, {30, -20}, {35, 0}}, {kCcw, {35, 0}, {35, 0}},
      {kLine, {35, 0}, {35, 15}}, {kLine, {35, 15}, {50, 20}}}},
    // The same circle as a bore from its centre: the tool circle is 30 - 5, on and off at
    // the inside corners with the lines from the centre.
    {"CircleInsideG41", 17, {},
     {"G41 D1 G01 a30 F100", "G03 a30 b0 i-30", "G40 G01 a0"},
     {{kLine, {0, 0}, {kRoot600, 5}}, {kCcw, {kRoot600, 5}, {kRoot600, -5}},
      {kLine, {kRoot600, -5}, {0, 0}}}},
    {"CircleInsideG42", 19, {},
     {"G42 D1 G01 a30 F100", "G02 a30 b0 i-30", "G40 G01 a0"},
     {{kLine, {0, 0}, {kRoot600, -5}}, {kCw, {kRoot600, -5}, {kRoot600, 5}},
      {kLine, {kRoot600, 5}, {0, 0}}}},

    // Starting at an outside corner: type A straight beside the next move, type B to
    // where the offset lines meet.
    {"StartUpTypeA", 17, {},
     {"G00 a-20", "G42 D1 G01 a0 F100", "b50"},
     {{kRapid, {0, 0}, {-20, 0}}, {kLine, {-20, 0}, {5, 0}}, {kLine, {5, 0}, {5, 50}}}},
    {"StartUpTypeB", 17, kTypeB,
     {"G00 a-20", "G42 D1 G01 a0 F100", "b50"},
     {{kRapid, {0, 0}, {-20, 0}}, {kLine, {-20, 0}, {5, -5}}, {kLine, {5, -5}, {5, 50}}}},
    // Leaving at an outside corner: type A from beside the last move's end point.
    {"CancelTypeA", 17, {},
     {"G41 D1 G01 a10 F100", "a50", "G40 b-20"},
     {{kLine, {0, 0}, {10, 5}}, {kLine, {10, 5}, {50, 5}}, {kLine, {50, 5}, {50, -20}}}},
    {"CancelTypeB", 17, kTypeB,
     {"G41 D1 G01 a10 F100", "a50", "G40 b-20"},
     {{kLine, {0, 0}, {10, 5}}, {kLine, {10, 5}, {55, 5}}, {kLine, {55, 5}, {50, -20}}}},
    {"CancelWithoutAMoveGoesBackOntoThePoint", 17, {},
     {"G41 D1 G01 a10 F100", "a50", "G40"},
     {{kLine, {0, 0}, {10, 5}}, {kLine, {10, 5}, {50, 5}}, {kLine, {50, 5}, {50, 0}}}},

    // An acute outside corner (100 along, then back 100 and down 10): round it by lines
    // the radius beyond each wall, or by an arc about the corner.
    {"AcuteCornerByLines", 17, {},
     {"G41 D1 G01 a10 F100", "a100", "a0 b-10"},
     {{kLine, {0, 0}, {10, 5}}, {kLine, {10, 5}, {100, 5}}, {kLine, {100, 5}, {105, 5}},
      {kLine, {105, 5}, {100 + 55 * kK, -45 * kK}}, {kLine, {100 + 55 * kK, -45 * kK}, {100 + 5 * kK, -50 * kK}},
      {kLine, {100 + 5 * kK, -50 * kK}, {5 * kK, -10 - 50 * kK}}}},
    {"AcuteCornerByAnArc", 17, kCornerArcs,
     {"G41 D1 G01 a10 F100", "a100", "a0 b-10"},
     {{kLine, {0, 0}, {10, 5}}, {kLine, {10, 5}, {100, 5}}, {kCw, {100, 5}, {100 + 5 * kK, -50 * kK}},
      {kLine, {100 + 5 * kK, -50 * kK}, {5 * kK, -10 - 50 * kK}}}},

    // A change of side and a new D while on: each move at its own offset, joined by a line
    // where parallel offsets never meet.
    {"ChangeOfSide", 17, {},
     {"G41 D1 G01 a50 F100", "G42 a100"},
     {{kLine, {0, 0}, {50, 5}}, {kLine, {50, 5}, {50, -5}}, {kLine, {50, -5}, {100, -5}}}},
    {"NewDWhileOn", 17, {},
     {"G41 D1 G01 a50 F100", "D2 a100"},
     {{kLine, {0, 0}, {50, 5}}, {kLine, {50, 5}, {50, 3}}, {kLine, {50, 3}, {100, 3}}}},
    {"NewDInABlockWithoutMotion", 17, {},
     {"G41 D1 G01 a50 F100", "D2", "b50"},
     {{kLine, {0, 0}, {47, 5}}, {kLine, {47, 5}, {47, 50}}}},

    // One block without motion in the plane is read past: the corner is still found and
    // the plunge made there. At two in a row the tool stops beside the end point and the
    // next wall is cut from there (the corner is undercut).
    {"OnePlungeIsReadPast", 17, {},
     {"G41 D1 G01 a50 F100", "Z-5", "b50"},
     {{kLine, {0, 0}, {45, 5}}, {kLine, {45, 5}, {45, 5}}, {kLine, {45, 5}, {45, 50}}}},
    {"DwellIsReadPastAndMadeAtTheCorner", 17, {},
     {"G41 D1 G01 a50 F100", "G04 P500", "b50"},
     {{kLine, {0, 0}, {45, 5}}, {kDwell, {45, 5}, {45, 5}}, {kLine, {45, 5}, {45, 50}}}},
    {"TwoBlocksWithoutMotionStopTheReadAhead", 17, {},
     {"G41 D1 G01 a50 F100", "Z-5", "M08", "b50"},
     {{kLine, {0, 0}, {50, 5}}, {kLine, {50, 5}, {50, 5}}, {kLine, {50, 5}, {45, 50}}}},

    // Without the interference check the tool runs back along the wall of a step narrower
    // than the cutter.
    {"InterferenceCheckOff", 17, kNoCheck,
     {"G41 D1 G01 a10 F100", "a20", "b2", "a0"},
     {{kLine, {0, 0}, {10, 5}}, {kLine, {10, 5}, {15, 5}}, {kLine, {15, 5}, {15, -3}},
      {kLine, {15, -3}, {0, -3}}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CutterCompensation, Contours, testing::ValuesIn(kContours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CutterCompensation, ToolMovesKeepTheirArcAndFeed) {
  Machine machine;
  machine.Run({"G00 a-30 b-20", "G41 D1 G01 b0 F100", "G02 a-30 b0 i30 F80", "G01 b20"}, 17);
  ASSERT_EQ(machine.alarm, "");
  EXPECT_EQ(machine.tool.at(1).feed.rate, 100);
  EXPECT_EQ(machine.tool.at(2).feed.rate, 80);
  const Move& circle = machine.tool.at(2);
  EXPECT_TRUE(circle.fullCircle);
  EXPECT_EQ(circle.centre[0], 0);
  EXPECT_EQ(circle.centre[1], 0);
  // the programmed path beside it, the tool lagging a move behind
  ASSERT_EQ(machine.programmed.size(), 3U);
  EXPECT_EQ(machine.programmed[1].start[0], -30);
  EXPECT_TRUE(machine.programmed[1].fullCircle);
}

struct RefusalCase {
  const char* name;
  std::vector<const char*> before;
  const char* block;
  const char* alarm;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, AreAlarmsThatChangeNothing) {
  Machine machine;
  machine.Run(GetParam().before, 17);
  ASSERT_EQ(machine.alarm, "");
  const GCode side = machine.state.Modal(7);
  const double x = machine.state.WorkPosition(0);
  const double toolX = machine.state.ToolPosition(0);
  machine.Run({GetParam().block}, 17);
  EXPECT_EQ(machine.alarm, GetParam().alarm);
  EXPECT_TRUE(machine.state.Moves().empty());
  EXPECT_EQ(machine.state.Modal(7), side);
  EXPECT_EQ(machine.state.WorkPosition(0), x);
  EXPECT_EQ(machine.state.ToolPosition(0), toolX);
}

// clang-format off
const RefusalCase kRefusals[] = {
    {"InsideArcSmallerThanTheCutter", {"G41 D1 G01 b-10 F100"}, "G03 a4 b-6 R4",
     "the arc's radius 4 is smaller than the cutter radius 5 on its inside: the tool cannot follow it"},
    {"PathReversed", {"G41 D1 G01 a10 F100", "a20", "b2"}, "a0",
     "cutter radius compensation reverses the tool's path here (interference check): the tool would cut into the contour"},
    {"StartOnAnArc", {}, "G41 D1 G02 a10 R5 F100",
     "cutter radius compensation cannot start on an arc: start it with a G00 or G01 move"},
    {"EndOnAnArc", {"G41 D1 G01 a10 F100"}, "G40 G02 a20 R5",
     "cutter radius compensation cannot end on an arc: end it with a G00 or G01 move"},
    {"G41WithoutD", {}, "G41 G01 a10 F100", "G41 needs D, the number of the cutter radius offset"},
    {"G42WithoutD", {"G00 a1"}, "G42 a10", "G42 needs D, the number of the cutter radius offset"},
    {"ReferenceReturnWhileOn", {"G41 D1 G01 a10 F100"}, "G91 G28 Z0",
     "G28 cannot run while cutter radius compensation is on: cancel it with G40 first"},
    {"CycleWhileOn", {"G41 D1 G01 a10 F100"}, "G81 a20 Z-5 R2",
     "a canned cycle cannot run while cutter radius compensation is on: cancel it with G40 first"},
    {"PlaneChangeWhileOn", {"G41 D1 G01 a10 F100"}, "G18 Z5",
     "the plane cannot change while cutter radius compensation is on: cancel it with G40 first"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CutterCompensation, Refusals, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CutterCompensation, D0CutsOnTheProgrammedPath) {
  Machine machine;
  machine.Run({"G41 D0 G01 a10 F100", "b10", "G40 a0"}, 17);
  ASSERT_EQ(machine.alarm, "");
  ExpectCuts(machine.tool,
             {{kLine, {0, 0}, {10, 0}}, {kLine, {10, 0}, {10, 10}}, {kLine, {10, 10}, {0, 10}}},
             17);
}

// #5001 up read the programmed end point; #5021 and #5041 up the tool centre, which while
// a move is held stands beside that move's end point.
TEST(CutterCompensation, PositionsReadTheProgrammedPointAndTheToolCentre) {
  Machine machine;
  machine.Run({"G10 L2 P1 X100", "G00 a0 b-20", "G41 D1 G01 b0 F100", "b50"}, 17);
  ASSERT_EQ(machine.alarm, "");
  EXPECT_EQ(machine.state.WorkPosition(0), 0);
  EXPECT_EQ(machine.state.WorkPosition(1), 50);
  EXPECT_EQ(machine.state.ToolPosition(0), -5);
  EXPECT_EQ(machine.state.ToolPosition(1), 50);
  EXPECT_EQ(machine.state.MachinePosition(0), 95);
  machine.Run({"G40 a-20"}, 17);
  EXPECT_EQ(machine.state.ToolPosition(0), -20);
}

// A run that ends without G40 still draws its last move, and each step hands over the
// programmed moves beside the tool's.
TEST(CutterCompensation, TheRunsLastStepLetsTheHeldMoveGo) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("o.nc", "G10 L12 P1 R5\nG41 D1 G01 X10 F100\nY10\nM30\n"));
  VarValues varValues;
  Runner runner(programs, varValues, {}, programs.MainProgram());
  std::vector<Move> tool;
  std::size_t programmed = 0;
  runner.Run(100, [&](const StepResult& step) {
    tool.insert(tool.end(), step.moves.begin(), step.moves.end());
    programmed += step.programmedMoves.size();
  });
  EXPECT_EQ(programmed, 2U);
  ExpectCuts(tool, {{kLine, {0, 0}, {5, 5}}, {kLine, {5, 5}, {5, 10}}}, 17);
}

// Without M30 the held move goes out at the end of the program, named after the last block.
TEST(CutterCompensation, TheEndOfTheProgramLetsTheHeldMoveGo) {
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("o.nc", "G10 L12 P1 R5\nG41 D1 G01 X10 F100\nY10\n"));
  VarValues varValues;
  Runner runner(programs, varValues, {}, programs.MainProgram());
  std::vector<Move> tool;
  const StepResult last = runner.Run(100, [&](const StepResult& step) {
    tool.insert(tool.end(), step.moves.begin(), step.moves.end());
  });
  EXPECT_EQ(last.state, RunState::kEnded);
  EXPECT_EQ(last.block, 2);
  ExpectCuts(tool, {{kLine, {0, 0}, {5, 5}}, {kLine, {5, 5}, {5, 10}}}, 17);
}

// A block that moves and ends the run draws its own move and then lets the held one go,
// whichever code ends it.
TEST(CutterCompensation, AnEndBlockThatMovesDrawsItsMoveAndTheHeldOne) {
  for (const char* end : {"M30", "M02", "M99"}) {
    SCOPED_TRACE(end);
    ProgramSet programs;
    ASSERT_FALSE(programs.AddText(
        "o.nc", std::string("G10 L12 P1 R5\nG41 D1 G01 X10 F100\nY10\nY20 ") + end + "\n"));
    VarValues varValues;
    Runner runner(programs, varValues, {}, programs.MainProgram());
    std::vector<Move> tool;
    const StepResult last = runner.Run(100, [&](const StepResult& step) {
      tool.insert(tool.end(), step.moves.begin(), step.moves.end());
    });
    EXPECT_EQ(last.state, RunState::kEnded);
    ExpectCuts(tool, {{kLine, {0, 0}, {5, 5}}, {kLine, {5, 5}, {5, 10}}, {kLine, {5, 10}, {5, 20}}},
               17);
  }
}

}  // namespace
}  // namespace quelvar::program
