// The workpiece a G31 touches: the shapes as written, and where a ball-ended probe first
// meets each of them along a straight move, faces, walls, rims, edges and corners alike.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "program/probe_part.h"

namespace quelvar::program {
namespace {

struct TouchCase {
  const char* name;
  std::vector<const char*> part;
  double ball;
  XyzValues start;
  XyzValues end;
  std::optional<XyzValues> touch;  // where the ball's centre stops; nothing: no touch
};

class Touches : public testing::TestWithParam<TouchCase> {};

TEST_P(Touches, StopTheBallWhereItFirstMeetsThePart) {
  const TouchCase& c = GetParam();
  std::vector<PartFeature> part;
  for (const char* text : c.part) {
    PartFeature feature;
    ASSERT_EQ(ReadPartFeature(text, feature), std::nullopt) << text;
    part.push_back(feature);
  }
  const std::optional<double> t = FirstTouch(part, c.start, c.end, c.ball);
  ASSERT_EQ(t.has_value(), c.touch.has_value());
  if (!t) {
    return;
  }
  // A grazing touch is ill-conditioned (a rounding of the squared distance moves it by
  // its square root); within the finest least increment it is still the control's point.
  for (std::size_t axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(c.start[axis] + *t * (c.end[axis] - c.start[axis]), (*c.touch)[axis], 1e-6)
        << "axis "
        << "XYZ"[axis];
  }
}

const double kRoot3 = std::sqrt(3.0);
const double kChord = 1 + std::sqrt(24.0 * 24.0 - 2.0 * 2.0);  // bore X1 Y-2 D52, ball 2, at Y0
const double kEdge = 50 + std::sqrt(2.0);                      // ball 2 diagonally at an edge
const double kCorner = 50 + 2 / kRoot3;                        // ball 2 along a diagonal

// clang-format off
const TouchCase kTouches[] = {
    {"BoreWallFromTheCentre",        {"bore X0 Y0 D52"},         2, {0, 0, -5},   {30, 0, -5},   XyzValues{24, 0, -5}},
    {"BoreWallOnAChordOffCentre",    {"bore X1 Y-2 D52"},        2, {0, 0, -5},   {30, 0, -5},   XyzValues{kChord, 0, -5}},
    {"BoreWithoutRangeHasNoBottom",  {"bore X0 Y0 D52"},         0, {0, 0, -500}, {0, -40, -500}, XyzValues{0, -26, -500}},
    {"BoreBelowItsRangeIsNoWall",    {"bore X0 Y0 D52 Z-10:0"},  2, {0, 0, -15},  {30, 0, -15},  std::nullopt},
    {"BoreTopFaceFromAbove",         {"bore X0 Y0 D52 Z-10:0"},  2, {40, 0, 10},  {40, 0, -20},  XyzValues{40, 0, 2}},
    {"BoreRimMeetsTheBallAside",     {"bore X0 Y0 D52 Z-10:0"},  2, {25, 0, 10},  {25, 0, -20},  XyzValues{25, 0, kRoot3}},
    {"BoreFloorIsNotThereBelow",     {"bore X0 Y0 D52 Z-10:0"},  2, {0, 0, 10},   {0, 0, -30},   std::nullopt},
    {"BossWallFromOutside",          {"boss X0 Y0 D30"},         2, {-40, 0, -5}, {0, 0, -5},    XyzValues{-17, 0, -5}},
    {"BossTopFromAbove",             {"boss X0 Y0 D30 Z-10:0"},  2, {0, 0, 10},   {0, 0, -20},   XyzValues{0, 0, 2}},
    {"BossBelowItsRangeIsMissed",    {"boss X0 Y0 D30 Z-10:0"},  2, {-40, 0, -15}, {0, 0, -15},  std::nullopt},
    {"BossGrazedAtItsSide",          {"boss X0 Y0 D30"},         2, {-40, 17, -5}, {40, 17, -5}, XyzValues{0, 17, -5}},
    {"BossPassedByAHair",            {"boss X0 Y0 D30"},         2, {-40, 17.001, -5}, {40, 17.001, -5}, std::nullopt},
    {"BoxFace",                      {"box X-50:50 Y-30:30 Z-20:0"}, 3, {70, 0, -10}, {0, 0, -10}, XyzValues{53, 0, -10}},
    {"BoxEdgeBeforeEitherFace",      {"box X-50:50 Y-30:30 Z-20:0"}, 2, {60, 40, -10}, {40, 20, -10}, XyzValues{kEdge, 30 + std::sqrt(2.0), -10}},
    {"BoxCornerBeforeAnyEdge",       {"box X-50:50 Y-30:30 Z-20:0"}, 2, {60, 40, 10}, {40, 20, -10}, XyzValues{kCorner, kCorner - 20, kCorner - 50}},
    {"BoxWithoutZHasNoTop",          {"box X-50:50 Y-30:30"},    0, {70, 0, 900}, {0, 0, 900},   XyzValues{50, 0, 900}},
    {"PlaneFromAbove",               {"plane Z0"},               1.5, {0, 0, 10}, {0, 0, -10},   XyzValues{0, 0, 1.5}},
    {"PlaneFromBelow",               {"plane Z0"},               1.5, {0, 0, -10}, {0, 0, 10},   XyzValues{0, 0, -1.5}},
    {"PlaneAcrossX",                 {"plane X-20"},             0, {0, 5, 5},    {-30, 5, 5},   XyzValues{-20, 5, 5}},
    {"MoveShortOfThePlane",          {"plane Z0"},               1, {0, 0, 10},   {0, 0, 2},     std::nullopt},
    {"BallTouchingAtTheStart",       {"plane Z0"},               1, {0, 0, 0.5},  {0, 0, 10},    XyzValues{0, 0, 0.5}},
    {"NearestOfSeveralFeatures",     {"plane Z-30", "boss X0 Y0 D30", "bore X0 Y0 D100"}, 0, {-45, 0, -5}, {45, 0, -5}, XyzValues{-15, 0, -5}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(ProbePart, Touches, testing::ValuesIn(kTouches),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
  const char* name;
  const char* text;
  const char* problem;  // "" when it is a shape
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, AreReadOrRefusedWithTheReason) {
  PartFeature feature;
  EXPECT_EQ(ReadPartFeature(GetParam().text, feature).value_or(""), GetParam().problem);
}

// clang-format off
const ShapeCase kShapes[] = {
    {"Bore",               "bore X0 Y0 D52",              ""},
    {"BossWithRange",      "boss  X-1.5 Y+2 D30 Z-10:0 ", ""},
    {"BoxOfOneRange",      "box Z-20:0",                  ""},
    {"Plane",              "plane Y-3.5",                 ""},
    {"UnknownShape",       "cone X0 Y0",                  "a part is a bore, boss, box or plane and its words, as in 'bore X0 Y0 D52'"},
    {"Empty",              "",                            "a part is a bore, boss, box or plane and its words, as in 'bore X0 Y0 D52'"},
    {"BoreWithoutD",       "bore X0 Y0",                  "a bore takes X, Y, D (its diameter) and may take Z low:high, as in 'bore X0 Y0 D52'"},
    {"BossWithXRange",     "boss X0:1 Y0 D3",             "a boss takes X, Y, D (its diameter) and may take Z low:high, as in 'boss X0 Y0 D30 Z-10:0'"},
    {"BoreOfNoDiameter",   "bore X0 Y0 D0",               "D of a bore is its diameter, above 0"},
    {"BoxOfNoRange",       "box X5",                      "a box takes a range low:high for any of X, Y, Z, as in 'box X-50:50 Y-30:30 Z-20:0'"},
    {"PlaneOfTwoAxes",     "plane X0 Z0",                 "a plane takes one of X, Y, Z and where it lies, as in 'plane Z0'"},
    {"UnknownWord",        "bore X0 Y0 R26",              "R26 is no word of a part: its words are X, Y, Z and D"},
    {"WordTwice",          "box X0:1 X2:3",               "X is given twice"},
    {"NoNumber",           "bore X0 Y0 Dx",               "Dx needs a number after D"},
    {"RangeBackwards",     "box Z0:-20",                  "Z0:-20 needs the lower end first, as in Z-10:0"},
    {"RangeHalfGiven",     "box Z-20:",                   "Z-20: needs two numbers, as in Z-10:0"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(ProbePart, Shapes, testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelvar::program
