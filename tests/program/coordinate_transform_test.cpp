// Rotation, scaling, mirror, polar coordinates and the local system as the control applies
// them to a programmed contour: where the tool goes, the way arcs turn, and which
// positions read the programmed point.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "program/coordinate_transform.h"
#include "program/nc_state.h"
#include "tests/program/nc_words.h"

namespace quelvar::program {
namespace {

using test::Words;

// A move as a test writes it: R rapid, F feed, W clockwise, C counterclockwise; its end and,
// for arcs, the centre's X Y.
struct Step {
  char kind;
  double x, y, z;
  double cx = 0, cy = 0;
};

struct Machine {
  NcState state;
  std::string alarm;
  std::vector<Move> moves;  // every block's

  explicit Machine(const TransformSettings& settings = {}) {
    EXPECT_EQ(state.SetAxes("XYZ"), std::nullopt);
    state.SetTransformSettings(settings);
  }
  void Run(const std::vector<const char*>& blocks) {
    for (const char* block : blocks) {
      alarm = state.Execute(Words(block)).alarm;
      if (!alarm.empty()) {
        return;
      }
      moves.insert(moves.end(), state.Moves().begin(), state.Moves().end());
    }
  }
};

char KindLetter(MoveKind kind) {
  switch (kind) {
    case MoveKind::kRapid:
      return 'R';
    case MoveKind::kLinear:
      return 'F';
    case MoveKind::kClockwise:
      return 'W';
    case MoveKind::kCounterClockwise:
      return 'C';
    default:
      return '?';
  }
}

struct ContourCase {
  const char* name;
  std::vector<const char*> blocks;
  std::vector<Step> moves;
  TransformSettings settings{};
};

class TransformedContours : public testing::TestWithParam<ContourCase> {};

TEST_P(TransformedContours, GoWhereTheControlSendsThem) {
  Machine machine(GetParam().settings);
  machine.Run(GetParam().blocks);
  ASSERT_EQ(machine.alarm, "");
  ASSERT_EQ(machine.moves.size(), GetParam().moves.size());
  for (std::size_t i = 0; i < machine.moves.size(); ++i) {
    const Move& move = machine.moves[i];
    const Step& step = GetParam().moves[i];
    EXPECT_EQ(KindLetter(move.kind), step.kind) << i;
    EXPECT_NEAR(move.end[0], step.x, 1e-9) << i;
    EXPECT_NEAR(move.end[1], step.y, 1e-9) << i;
    EXPECT_NEAR(move.end[2], step.z, 1e-9) << i;
    if (step.kind == 'W' || step.kind == 'C') {
      EXPECT_NEAR(move.centre[0], step.cx, 1e-9) << i;
      EXPECT_NEAR(move.centre[1], step.cy, 1e-9) << i;
    }
    if (i > 0) {
      EXPECT_EQ(move.start, machine.moves[i - 1].end) << i;
    }
  }
}

constexpr TransformSettings kIncrementalR{true, 0.001};
constexpr TransformSettings kFineScale{false, 0.00001};

// clang-format off
const ContourCase kContours[] = {
    // about (10, 10) by 90 degrees: (x, y) goes to (20 - y, x)
    {"SquareRotated90AboutACentre", {"G68 X10 Y10 R90", "G01 X20 Y0 F100", "Y20", "X0", "Y0"},
     {{'F', 20, 20, 0}, {'F', 0, 20, 0}, {'F', 0, 0, 0}, {'F', 20, 0, 0}}},
    {"RotationCentreDefaultsToThePosition", {"G00 X10 Y10", "G68 R90", "G01 X20 Y10"},
     {{'R', 10, 10, 0}, {'F', 10, 20, 0}}},
    {"IncrementalMovesTurnWithTheSystem", {"G68 X0 Y0 R90", "G91 G01 X10", "Y5"},
     {{'F', 0, 10, 0}, {'F', -5, 10, 0}}},
    {"RotatedArcKeepsItsTurn", {"G68 X0 Y0 R90", "G01 X10", "G03 X0 Y10 R10"},
     {{'F', 0, 10, 0}, {'C', -10, 0, 0, 0, 0}}},
    // G18's first axis is Z, its second X: a quarter turn takes X to -Z
    {"RotationInG18TurnsZX", {"G18 G68 X0 Z0 R90", "G01 X10 Z0"},
     {{'F', 0, 0, -10}}},
    {"G68RIsAbsoluteInG91ByDefault", {"G68 X0 Y0 R30", "G91 G68 R60", "G90 G01 X10 Y0"},
     {{'F', 5, 10 * std::numbers::sqrt3 / 2, 0}}},
    {"G68RAddsInG91WhereSetSo", {"G68 X0 Y0 R30", "G91 G68 R60", "G90 G01 X10 Y0"},
     {{'F', 0, 10, 0}}, kIncrementalR},
    {"G69EndsTheRotation", {"G68 X0 Y0 R90", "G69", "G01 X10"}, {{'F', 10, 0, 0}}},

    // scaling: P for every axis, I J K each; no decimal point counts in 0.001
    {"ScaledContourAndArc", {"G51 X0 Y0 P2000", "G01 X10 Y0 Z-1", "G03 X0 Y10 R10"},
     {{'F', 20, 0, -2}, {'C', 0, 20, -2, 0, 0}}},
    {"ScalingAboutACentre", {"G51 X10 Y10 P500", "G01 X30 Y10"}, {{'F', 20, 10, 0}}},
    {"FactorsWithAPointAreTheFactors", {"G51 X0 Y0 Z0 I2. J2. K1.", "G01 X5 Y5 Z-1"},
     {{'F', 10, 10, -1}}},
    {"ScaleUnitIsASetting", {"G51 X0 Y0 P200000", "G01 X5"}, {{'F', 10, 0, 0}}, kFineScale},
    {"G50EndsTheScaling", {"G51 X0 Y0 P2000", "G50", "G01 X5"}, {{'F', 5, 0, 0}}},

    // mirror: an odd number of the plane's axes mirrored turns arcs the other way
    {"MirroredContourReversesArcs", {"G51.1 X0", "G01 X10 Y0", "G03 X0 Y10 R10"},
     {{'F', -10, 0, 0}, {'W', 0, 10, 0, 0, 0}}},
    {"BothAxesMirroredKeepTheTurn", {"G51.1 X0 Y0", "G01 X10", "G03 X0 Y10 R10"},
     {{'F', -10, 0, 0}, {'C', 0, -10, 0, 0, 0}}},
    {"NegativeFactorMirrorsToo", {"G51 X0 Y0 I-1000 J1000 K1000", "G01 X10", "G03 X0 Y10 R10"},
     {{'F', -10, 0, 0}, {'W', 0, 10, 0, 0, 0}}},
    {"MirrorAboutAPoint", {"G51.1 X50", "G00 X60 Y5"}, {{'R', 40, 5, 0}}},
    {"G50Point1EndsTheAxesItNames", {"G51.1 X0 Y0", "G50.1 X0", "G00 X10 Y10"}, {{'R', 10, -10, 0}}},
    // mirror first, then rotation
    {"MirrorThenRotation", {"G51.1 X0", "G68 X0 Y0 R90", "G01 X10 Y0"}, {{'F', 0, -10, 0}}},

    // polar: X the radius, Y the angle
    {"PolarPointFromWorkpieceZero", {"G16", "G01 X10 Y90", "Y180"}, {{'F', 0, 10, 0}, {'F', -10, 0, 0}}},
    {"PolarIncrementalAngleKeepsTheRadius", {"G16", "G01 X10 Y0", "G91 Y90"}, {{'F', 10, 0, 0}, {'F', 0, 10, 0}}},
    {"PolarIncrementalRadiusIsFromThePosition", {"G00 X10 Y0", "G16 G91 G01 X5 Y90"},
     {{'R', 10, 0, 0}, {'F', 10, 5, 0}}},
    {"PolarAngleAloneKeepsTheDistanceFromZero", {"G00 X0 Y10", "G16 G01 Y0"}, {{'R', 0, 10, 0}, {'F', 10, 0, 0}}},
    {"PolarEndsAtG15", {"G16 G01 X10 Y90", "G15 X5 Y5"}, {{'F', 0, 10, 0}, {'F', 5, 5, 0}}},

    // G52: the local system's zero; the moves are drawn in the workpiece system
    {"LocalSystemMovesWhatFollows", {"G52 X100 Y50", "G00 X10 Y10", "G52 X0 Y0", "X10"},
     {{'R', 110, 60, 0}, {'R', 10, 60, 0}}},

    // drilling cycles: the holes move, the pecks stay along Z
    {"PolarBoltCircleOfHoles", {"G00 Z10", "G16", "G99 G81 X50 Y0 Z-5 R2 F100", "G91 Y90 K2"},
     {{'R', 0, 0, 10}, {'R', 50, 0, 10}, {'R', 50, 0, 2}, {'F', 50, 0, -5}, {'R', 50, 0, 2},
      {'R', 0, 50, 2}, {'F', 0, 50, -5}, {'R', 0, 50, 2}, {'R', -50, 0, 2}, {'F', -50, 0, -5},
      {'R', -50, 0, 2}}},
    {"RotatedHole", {"G00 Z10", "G68 X0 Y0 R90", "G98 G81 X20 Z-5 R2"},
     {{'R', 0, 0, 10}, {'R', 0, 20, 10}, {'R', 0, 20, 2}, {'F', 0, 20, -5}, {'R', 0, 20, 10}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CoordinateTransform, TransformedContours, testing::ValuesIn(kContours),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<const char*> blocks;
  const char* alarm;
};

class RefusedTransforms : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTransforms, AreAnAlarmAndLeaveTheToolWhereItWas) {
  Machine machine;
  machine.Run({"G00 X1 Y2"});
  machine.Run(GetParam().blocks);
  EXPECT_EQ(machine.alarm, GetParam().alarm);
  EXPECT_TRUE(machine.state.Moves().empty());
  EXPECT_EQ(machine.state.WorkPosition(0), 1);
  EXPECT_EQ(machine.state.WorkPosition(1), 2);
}

// clang-format off
const RefusedCase kRefused[] = {
    {"PlaneChangeUnderRotation", {"G68 R30", "G18 G01 X5"}, "the plane cannot change while G68 rotates another: G69 first"},
    {"ArcScaledUnequally", {"G51 X0 Y0 I2. J1.", "G02 X11 Y2 R10"},
     "an arc cannot be scaled by factors of different sizes on the two axes of its plane"},
    {"ScalingWithoutFactors", {"G51 X0 Y0"}, "G51 needs P, or I J K, the scaling factors"},
    {"ScalingByZero", {"G51 P0"}, "G51 cannot scale X by 0"},
    {"MirrorWithoutAxes", {"G51.1"}, "G51.1 needs the axes to mirror and where (G51.1 X50.)"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CoordinateTransform, RefusedTransforms, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// A bolt circle by radius and angle ends each hole where the one computed by sine and
// cosine does.
TEST(CoordinateTransform, PolarBoltCircleIsTheCartesianOne) {
  Machine polar;
  Machine cartesian;
  polar.Run({"G00 Z10", "G16", "G98 G81 X40 Y15 Z-5 R2 F100"});
  cartesian.Run({"G00 Z10"});
  for (int hole = 0; hole < 6; ++hole) {
    const double degrees = 15 + 60 * hole;
    if (hole > 0) {
      polar.Run({std::string("G91 Y60").c_str()});
    }
    const std::string block =
        "G98 G81 X" + std::to_string(40 * std::cos(degrees * std::numbers::pi / 180)) + " Y" +
        std::to_string(40 * std::sin(degrees * std::numbers::pi / 180)) + " Z-5 R2 F100";
    cartesian.Run({block.c_str()});
    EXPECT_NEAR(polar.state.WorkPosition(0), cartesian.state.WorkPosition(0), 1e-6) << hole;
    EXPECT_NEAR(polar.state.WorkPosition(1), cartesian.state.WorkPosition(1), 1e-6) << hole;
  }
  EXPECT_EQ(polar.moves.size(), cartesian.moves.size());
}

// #5001 reads the programmed point, #5041 where the tool stands.
TEST(CoordinateTransform, ProgrammedPositionIsTheOneGiven) {
  Machine machine;
  machine.Run({"G68 X0 Y0 R90", "G01 X10 Y0"});
  EXPECT_EQ(machine.state.ProgrammedPosition(0), 10);
  EXPECT_EQ(machine.state.ProgrammedPosition(1), 0);
  EXPECT_EQ(machine.state.WorkPosition(0), 0);
  EXPECT_EQ(machine.state.WorkPosition(1), 10);
  machine.Run({"G91 G28 X0 Y0", "G90 G10 L2 P1 X-20", "G00"});
  EXPECT_NEAR(machine.state.ProgrammedPosition(0), 0, 1e-12);  // found back from X20 Y0
  EXPECT_NEAR(machine.state.ProgrammedPosition(1), -20, 1e-12);
}

TEST(CoordinateTransform, MirrorOfOnePlaneAxisSwapsTheCompensationSide) {
  Machine machine;
  EXPECT_FALSE(machine.state.MirrorSwapsSides());
  machine.Run({"G51.1 X0"});
  EXPECT_TRUE(machine.state.MirrorSwapsSides());
  machine.Run({"G51.1 Y0"});
  EXPECT_FALSE(machine.state.MirrorSwapsSides());
  machine.Run({"G18"});  // Z X: only X mirrored
  EXPECT_TRUE(machine.state.MirrorSwapsSides());
  EXPECT_EQ(machine.state.ModalValue(22), 51.1);
  machine.Run({"G50.1"});
  EXPECT_EQ(machine.state.ModalValue(22), 50.1);
}

}  // namespace
}  // namespace quelvar::program
