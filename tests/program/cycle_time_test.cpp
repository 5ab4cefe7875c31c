// The cycle time: programs with times known by hand, run through the machine so each move
// carries the feed, spindle and unit in force.

#include "program/cycle_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/program/nc_words.h"

namespace quelvar::program {
namespace {

constexpr double kPi = std::numbers::pi;

struct TimeCase {
  const char* name;
  std::vector<const char*> blocks;
  CycleTimeParts seconds;
  std::uint64_t untimed = 0;
};

void PrintTo(const TimeCase& row, std::ostream* out) {
  *out << row.name;
}

// G96 from X100 to X0 at F0.1 per revolution, 100 m/min, clamped at 1000 rpm: the clamp
// holds below the diameter 100 / pi, above it a revolution takes pi d / 100000 minutes.
const double kKnee = 100 / kPi;
const double kSurfaceSeconds = 60 / 0.1 * (kPi / 1e5 * (1e4 - kKnee * kKnee) / 2 + kKnee / 1000);

// clang-format off
const TimeCase kTimes[] = {
    {"FeedOf100mmAtF1000",     {"G01 X100 F1000"},                         {6, 0, 0, 0}},
    {"FeedAlongTheDiagonal",   {"G01 X30 Y40 F500"},                       {6, 0, 0, 0}},
    {"RapidAtTheSlowestAxis",  {"G00 X150 Y50 Z-30"},                      {0, 0.9, 0, 0}},
    {"RapidInInches",          {"G20 G00 X10."},                           {0, 60 * 254.0 / 10000, 0, 0}},
    {"RotaryRapidInDegrees",   {"G20 G00 A150."},                          {0, 0.9, 0, 0}},
    {"ReferenceThroughItsPoint", {"G00 Z-150", "G91 G28 Z75"},             {0, 0.9 + 0.45 + 0.45, 0, 0}},
    {"FeedPerRevolution",      {"G95 S500 G01 X100 F0.2"},                 {60, 0, 0, 0}},
    {"FeedInInchesPerMinute",  {"G20 G01 X2. F4."},                        {30, 0, 0, 0}},
    {"SurfaceSpeedWithClamp",  {"G00 X100", "G50 S1000", "G96 S100 G95 G01 X0 F0.1"}, {kSurfaceSeconds, 0.6, 0, 0}},
    {"DwellsPAndX",            {"G04 P1500", "G04 X2."},                   {0, 0, 3.5, 0}},
    {"FullCircle",             {"G02 X0 Y0 I50 F1000"},                    {6 * kPi, 0, 0, 0}},
    {"HelixClimbs",            {"G03 X0 Y0 Z10 I10 F100"},                 {60 * std::hypot(20 * kPi, 10) / 100, 0, 0, 0}},
    {"HalfCircleInG18",        {"G18 G02 X20 Z0 I10 K0 F600"},             {kPi, 0, 0, 0}},
    {"NoFeedRateIsUntimed",    {"G31 X10", "G95 G01 X20 F0.2"},            {0, 0, 0, 0}, 2},
};
// clang-format on

class CycleTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(CycleTimes, SumEachKindOfMove) {
  NcState machine;
  CycleTime time(CycleTimeSettings{10000, 0});
  for (const char* block : GetParam().blocks) {
    ASSERT_EQ(machine.Execute(test::Words(block)).alarm, "") << block;
    for (const Move& move : machine.Moves()) {
      time.Add(move);
    }
  }
  const CycleTimeParts& want = GetParam().seconds;
  EXPECT_NEAR(time.Parts().feed, want.feed, 1e-9);
  EXPECT_NEAR(time.Parts().rapid, want.rapid, 1e-9);
  EXPECT_NEAR(time.Parts().dwell, want.dwell, 1e-9);
  EXPECT_EQ(time.Parts().toolChange, 0);
  EXPECT_EQ(time.UntimedFeeds(), GetParam().untimed);
}

INSTANTIATE_TEST_SUITE_P(CycleTime, CycleTimes, testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CycleTime, ToolChangesTakeTheGivenTimeEach) {
  NcState machine;
  CycleTime time(CycleTimeSettings{10000, 8});
  for (const char* block : {"T1 M06", "G00 X10", "T2 M06"}) {
    ASSERT_EQ(machine.Execute(test::Words(block)).alarm, "");
    for (const Move& move : machine.Moves()) {
      time.Add(move);
    }
  }
  EXPECT_EQ(time.Parts().toolChange, 16);
  EXPECT_DOUBLE_EQ(time.Parts().Total(), 16.06);
}

// The tool centre's moves under cutter compensation go at the feed of their blocks, the
// start-up and cancel moves included.
TEST(CycleTime, CompensatedMovesKeepTheirFeed) {
  NcState machine;
  CycleTime time(CycleTimeSettings{10000, 0});
  for (const char* block : {"G10 L12 P1 R5.", "G00 X-20. Y-20.", "G41 D1 G01 X0 Y0 F600", "X50.",
                            "Y30. F300", "X0", "Y0", "G40 G01 X-20. Y-20."}) {
    ASSERT_EQ(machine.Execute(test::Words(block)).alarm, "") << block;
    for (const Move& move : machine.Moves()) {
      EXPECT_TRUE(move.kind == MoveKind::kRapid || move.feed.rate == 600 || move.feed.rate == 300)
          << block;
      time.Add(move);
    }
  }
  EXPECT_EQ(time.UntimedFeeds(), 0U);
  EXPECT_GT(time.Parts().feed, 0);
}

TEST(CycleTime, LineGivesHoursMinutesAndTenths) {
  EXPECT_EQ(DurationText(0), "0:00:00.0");
  EXPECT_EQ(DurationText(59.96), "0:01:00.0");
  EXPECT_EQ(DurationText(3723.45), "1:02:03.5");
  EXPECT_EQ(DurationText(36000 * 12.5), "125:00:00.0");
  EXPECT_EQ(CycleTimeLine({6, 0.6, 3.5, 0}),
            "cycle time 0:00:10.1 (feed 0:00:06.0, rapid 0:00:00.6, dwell 0:00:03.5)");
  EXPECT_EQ(CycleTimeLine({6, 0, 0, 20}),
            "cycle time 0:00:26.0 (feed 0:00:06.0, rapid 0:00:00.0, dwell 0:00:00.0, "
            "tool change 0:00:20.0)");
}

}  // namespace
}  // namespace quelvar::program
