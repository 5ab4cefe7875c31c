// The toolpath: what each executed block draws in X Y Z, from programs run through the NC
// state as the runner runs them, and how the views project it.

#include "program/toolpath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "program/nc_state.h"
#include "tests/program/nc_words.h"

namespace quelvar::program {
namespace {

using test::Words;

// Runs blocks on lines 1, 2, ... of file 0, the moves of each added to the toolpath,
// until the first alarm.
struct Plot {
  NcState state;
  Toolpath path;
  std::string alarm;

  // A feed in force, as a program gives one before its first cut.
  Plot() : path("XYZ") {
    EXPECT_EQ(state.SetAxes("XYZ"), std::nullopt);
    EXPECT_EQ(state.Execute(Words("F1000")).alarm, "");
  }

  void Run(const std::vector<const char*>& blocks) {
    std::uint32_t line = 0;
    for (const char* block : blocks) {
      ++line;
      alarm = state.Execute(Words(block)).alarm;
      if (!alarm.empty()) {
        return;
      }
      for (const Move& move : state.Moves()) {
        path.Add(move, {0, line});
      }
    }
  }
};

struct Expected {
  ToolpathKind kind;
  std::uint32_t line;
  ToolpathPoint start;
  ToolpathPoint end;
  ToolpathPoint centre{};  // arcs
  bool clockwise = false;
  bool fullCircle = false;
  double bottom = 0;  // holes
};

struct GeometryCase {
  const char* name;
  std::vector<const char*> blocks;
  std::vector<Expected> moves;
};

// A failing row is named, not dumped as bytes.
void PrintTo(const GeometryCase& row, std::ostream* out) {
  *out << row.name;
}

void ExpectPoint(const ToolpathPoint& actual, const ToolpathPoint& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

class Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, FollowsTheBlocks) {
  Plot plot;
  plot.Run(GetParam().blocks);
  ASSERT_EQ(plot.alarm, "");
  const std::vector<Expected>& expected = GetParam().moves;
  ASSERT_EQ(plot.path.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "move " << i);
    const ToolpathMove move = plot.path[i];
    EXPECT_EQ(move.kind, expected[i].kind);
    EXPECT_EQ(move.line, expected[i].line);
    ExpectPoint(move.start, expected[i].start, "start");
    ExpectPoint(move.end, expected[i].end, "end");
    if (move.kind == ToolpathKind::kArc) {
      ExpectPoint(move.centre, expected[i].centre, "centre");
      EXPECT_EQ(move.clockwise, expected[i].clockwise);
      EXPECT_EQ(move.fullCircle, expected[i].fullCircle);
    }
    if (move.kind == ToolpathKind::kHole) {
      EXPECT_EQ(move.bottom, expected[i].bottom);
    }
  }
}

constexpr auto kRapid = ToolpathKind::kRapid;
constexpr auto kFeed = ToolpathKind::kFeed;
constexpr auto kArc = ToolpathKind::kArc;
constexpr auto kHole = ToolpathKind::kHole;

// clang-format off
const GeometryCase kGeometry[] = {
    {"Lines", {"G00 X10. Y5.", "G01 Z-2. F100"},
     {{kRapid, 1, {0, 0, 0}, {10, 5, 0}}, {kFeed, 2, {10, 5, 0}, {10, 5, -2}}}},
    {"SkipIsAFeed", {"G31 X10. F50"}, {{kFeed, 1, {0, 0, 0}, {10, 0, 0}}}},
    {"DwellAndToolChangeDrawNothing", {"G04 X1.", "M06"}, {}},

    {"PositiveRClockwiseIsTheShortArc", {"G02 X10. Y10. R10."},
     {{kArc, 1, {0, 0, 0}, {10, 10, 0}, {10, 0, 0}, true}}},
    {"NegativeRClockwiseIsTheLongArc", {"G02 X10. Y10. R-10."},
     {{kArc, 1, {0, 0, 0}, {10, 10, 0}, {0, 10, 0}, true}}},
    {"PositiveRCounterclockwise", {"G03 X10. Y10. R10."},
     {{kArc, 1, {0, 0, 0}, {10, 10, 0}, {0, 10, 0}}}},
    {"RHalfTheChordIsASemicircle", {"G03 X10. R5."},
     {{kArc, 1, {0, 0, 0}, {10, 0, 0}, {5, 0, 0}}}},
    {"IJFromTheStartInG17", {"G00 X10.", "G03 X0 Y10. I-10."},
     {{kRapid, 1, {0, 0, 0}, {10, 0, 0}}, {kArc, 2, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}}}},
    {"RInG18", {"G18 G02 X10. Z10. R10."},
     {{kArc, 1, {0, 0, 0}, {10, 0, 10}, {0, 0, 10}, true}}},
    {"IKInG18", {"G00 Z10.", "G18 G03 X10. Z0 K-10."},
     {{kRapid, 1, {0, 0, 0}, {0, 0, 10}}, {kArc, 2, {0, 0, 10}, {10, 0, 0}, {0, 0, 0}}}},
    {"JKInG19", {"G00 Y10.", "G19 G03 Y0 Z10. J-10."},
     {{kRapid, 1, {0, 0, 0}, {0, 10, 0}}, {kArc, 2, {0, 10, 0}, {0, 0, 10}, {0, 0, 0}}}},
    {"HelixKeepsTheCentreAtTheStartLevel", {"G00 X10.", "G03 X-10. Z-5. I-10."},
     {{kRapid, 1, {0, 0, 0}, {10, 0, 0}}, {kArc, 2, {10, 0, 0}, {-10, 0, -5}, {0, 0, 0}}}},
    {"FullCircleWhenTheEndIsTheStart", {"G00 X10.", "G02 X10. Y0 I-10."},
     {{kRapid, 1, {0, 0, 0}, {10, 0, 0}}, {kArc, 2, {10, 0, 0}, {10, 0, 0}, {0, 0, 0}, true, true}}},

    {"IncrementalMoves", {"G91 G01 X5. Y5.", "X5.", "G02 X10. I5."},
     {{kFeed, 1, {0, 0, 0}, {5, 5, 0}}, {kFeed, 2, {5, 5, 0}, {10, 5, 0}},
      {kArc, 3, {10, 5, 0}, {20, 5, 0}, {15, 5, 0}, true}}},
    {"G92ShiftsWhatFollows", {"G00 X10. Y10.", "G92 X0 Y0", "G01 X5."},
     {{kRapid, 1, {0, 0, 0}, {10, 10, 0}}, {kFeed, 3, {0, 0, 0}, {5, 0, 0}}}},
    {"WorkOffsetChangeMovesTheStart", {"G10 L2 P2 X100.", "G00 X10.", "G55 X10."},
     {{kRapid, 2, {0, 0, 0}, {10, 0, 0}}, {kRapid, 3, {-90, 0, 0}, {10, 0, 0}}}},

    {"G99HolesReturnToR", {"G00 Z10.", "G99 G81 X10. Y5. Z-5. R2.", "X20.", "G80"},
     {{kRapid, 1, {0, 0, 0}, {0, 0, 10}}, {kRapid, 2, {0, 0, 10}, {10, 5, 10}},
      {kRapid, 2, {10, 5, 10}, {10, 5, 2}}, {kFeed, 2, {10, 5, 2}, {10, 5, -5}},
      {kRapid, 2, {10, 5, -5}, {10, 5, 2}}, {kRapid, 3, {10, 5, 2}, {20, 5, 2}},
      {kFeed, 3, {20, 5, 2}, {20, 5, -5}}, {kRapid, 3, {20, 5, -5}, {20, 5, 2}}}},
    {"G98HolesReturnToTheInitialLevel", {"G00 Z10.", "G98 G81 X10. Y5. Z-5. R2.", "X20."},
     {{kRapid, 1, {0, 0, 0}, {0, 0, 10}}, {kRapid, 2, {0, 0, 10}, {10, 5, 10}},
      {kRapid, 2, {10, 5, 10}, {10, 5, 2}}, {kFeed, 2, {10, 5, 2}, {10, 5, -5}},
      {kRapid, 2, {10, 5, -5}, {10, 5, 10}}, {kRapid, 3, {10, 5, 10}, {20, 5, 10}},
      {kRapid, 3, {20, 5, 10}, {20, 5, 2}}, {kFeed, 3, {20, 5, 2}, {20, 5, -5}},
      {kRapid, 3, {20, 5, -5}, {20, 5, 10}}}},
    {"G28GoesThroughTheIntermediatePoint", {"G10 L2 P1 X50.", "G00 X10. Y10.", "G28 X20. Y0"},
     {{kRapid, 2, {-50, 0, 0}, {10, 10, 0}}, {kRapid, 3, {10, 10, 0}, {20, 0, 0}},
      {kRapid, 3, {20, 0, 0}, {-50, 0, 0}}}},
    {"G28FromWhereItStandsIsOneRapid", {"G00 Z10.", "G91 G28 Z0"},
     {{kRapid, 1, {0, 0, 0}, {0, 0, 10}}, {kRapid, 2, {0, 0, 10}, {0, 0, 0}}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Toolpath, Geometry, testing::ValuesIn(kGeometry),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Toolpath, ArcWithRAndNoTravelDrawsNothing) {
  Plot plot;
  plot.Run({"G00 X5.", "G02 X5. R10."});
  EXPECT_EQ(plot.alarm, "");
  EXPECT_EQ(plot.path.size(), 1U);
}

// Each view turns X Y Z into right, up and towards the viewer: the plane views as the
// planes' axes, the isometric view with Z up and X and Y each half to the right.
TEST(Toolpath, ViewsProjectThePoint) {
  const ToolpathPoint point{10, 5, -2};
  const double root2 = std::sqrt(2.0);
  const double root6 = std::sqrt(6.0);
  const double root3 = std::sqrt(3.0);
  const struct {
    PlotView view;
    ViewPoint seen;
    int facing;
    const char* name;
  } kViews[] = {
      {PlotView::kTop, {10, 5, -2}, 17, "G17: X right, Y up"},
      {PlotView::kFront, {-2, 10, 5}, 18, "G18: Z right, X up"},
      {PlotView::kSide, {5, -2, 10}, 19, "G19: Y right, Z up"},
      {PlotView::kIso,
       {15 / root2, (-10 + 5 - 4) / root6, (10 - 5 - 2) / root3},
       0,
       "isometric, Z up"},
  };
  for (const auto& row : kViews) {
    const PlotProjection projection = PlotProjection::Of(row.view);
    const ViewPoint seen = projection.Apply(point);
    EXPECT_NEAR(seen.h, row.seen.h, 1e-12) << row.name;
    EXPECT_NEAR(seen.v, row.seen.v, 1e-12) << row.name;
    EXPECT_NEAR(seen.depth, row.seen.depth, 1e-12) << row.name;
    EXPECT_EQ(projection.FacingPlane(), row.facing) << row.name;
    EXPECT_EQ(projection.Name(), row.name);
  }
}

// An orbit a quarter turn to the right from the top brings the view's right side towards
// the viewer: it then looks along X, at G19's circles turned on their side; a quarter turn
// up from the top looks along Y, at G18's.
TEST(Toolpath, OrbitTurnsAboutTheViewsOwnAxes) {
  const double quarter = std::numbers::pi / 2;
  const PlotProjection turned = PlotProjection::Of(PlotView::kTop).Orbited(quarter, 0);
  const ViewPoint seen = turned.Apply({1, 2, 3});
  EXPECT_NEAR(seen.h, -3, 1e-12);
  EXPECT_NEAR(seen.v, 2, 1e-12);
  EXPECT_NEAR(seen.depth, 1, 1e-12);
  EXPECT_EQ(turned.FacingPlane(), 19);
  EXPECT_EQ(turned.Name(), "orbited");
  EXPECT_EQ(PlotProjection::Of(PlotView::kTop).Orbited(0, quarter).FacingPlane(), 18);
  // Many small steps keep the rows square and unit.
  PlotProjection orbit = PlotProjection::Of(PlotView::kIso);
  for (int step = 0; step < 10000; ++step) {
    orbit = orbit.Orbited(0.013, -0.007);
  }
  const ViewPoint unit = orbit.Apply({1, 0, 0});
  EXPECT_NEAR(unit.h * unit.h + unit.v * unit.v + unit.depth * unit.depth, 1, 1e-12);
  EXPECT_EQ(orbit.Name(), "orbited");
}

TEST(Toolpath, BoundsTakeInTheArcsBulge) {
  Plot circle;
  circle.Run({"G00 X10.", "G02 X10. Y0 I-10."});
  const ToolpathBounds bounds = circle.path.Bounds(PlotProjection::Of(PlotView::kTop));
  EXPECT_FALSE(bounds.empty);
  EXPECT_NEAR(bounds.minH, -10, 1e-9);
  EXPECT_NEAR(bounds.maxH, 10, 1e-9);
  EXPECT_NEAR(bounds.minV, -10, 1e-9);
  EXPECT_NEAR(bounds.maxV, 10, 1e-9);

  // Three quarters of a circle in the ZX plane, seen from above, reach X10 on the way.
  Plot projected;
  projected.Run({"G18 G02 X-10. Z10. K10."});
  const PlotProjection top = PlotProjection::Of(PlotView::kTop);
  EXPECT_NEAR(projected.path.Bounds(top).maxH, 10, 1e-9);
  EXPECT_NEAR(projected.path.Bounds(top).minH, -10, 1e-9);
  const auto points = ArcPoints(projected.path[0], top, 5);
  EXPECT_EQ(points.size(), 55U);  // 270 degrees in 5-degree steps
  EXPECT_NEAR(std::max_element(points.begin(), points.end())->at(0), 10, 1e-9);
  EXPECT_EQ(points.back()[0], -10);
}

// A G17 helix seen in the front view climbs evenly along Z, its right-hand axis there; in
// the iso view it rises from its start to its end.
TEST(Toolpath, HelixIsDrawnInEveryView) {
  Plot plot;
  plot.Run({"G00 X10.", "G17 G03 X-10. Y0 Z10. I-10."});
  ASSERT_EQ(plot.alarm, "");
  ASSERT_EQ(plot.path.size(), 2U);
  const auto points = ArcPoints(plot.path[1], PlotProjection::Of(PlotView::kFront), 5);
  ASSERT_EQ(points.size() % 2, 1U);
  const auto& middle = points[points.size() / 2];
  EXPECT_NEAR(middle[0], 5, 1e-9);  // Z, half the height
  EXPECT_NEAR(middle[1], 0, 1e-9);  // X, at the top of the half circle seen edge on
  EXPECT_EQ(points.back()[0], 10);
  const PlotProjection iso = PlotProjection::Of(PlotView::kIso);
  const auto isoPoints = ArcPoints(plot.path[1], iso, 5);
  const ViewPoint end = iso.Apply({-10, 0, 10});
  EXPECT_NEAR(isoPoints.back()[0], end.h, 1e-12);
  EXPECT_NEAR(isoPoints.back()[1], end.v, 1e-12);
  const ToolpathBounds box = plot.path.Bounds(iso);
  for (const auto& point : isoPoints) {
    EXPECT_GE(point[1], box.minV - 1e-9);
    EXPECT_LE(point[1], box.maxV + 1e-9);
  }
}

// The programmed path is kept beside the tool's, marked so.
TEST(Toolpath, ProgrammedMovesAreMarked) {
  Toolpath path("XYZ");
  Move move;
  move.kind = MoveKind::kLinear;
  move.end = {10, 0, 0};
  path.Add(move, {0, 1});
  move.end = {10, 2, 0};
  path.AddProgrammed(move, {0, 1});
  ASSERT_EQ(path.size(), 2U);
  EXPECT_FALSE(path[0].programmed);
  EXPECT_TRUE(path[1].programmed);
  EXPECT_EQ(path[1].end, (ToolpathPoint{10, 2, 0}));
}

TEST(Toolpath, MachineWithoutAViewAxisKeepsItAtZero) {
  NcState state;
  ASSERT_EQ(state.SetAxes("XZ"), std::nullopt);
  Toolpath path("XZ");
  ASSERT_EQ(state.Execute(Words("G01 X4. Z-3. F100")).alarm, "");
  ASSERT_EQ(state.Moves().size(), 1U);
  path.Add(state.Moves()[0], {2, 7});
  ASSERT_EQ(path.size(), 1U);
  ExpectPoint(path[0].end, {4, 0, -3}, "end");
  EXPECT_EQ(path[0].file, 2U);
  EXPECT_EQ(path[0].line, 7U);
}

}  // namespace
}  // namespace quelvar::program
