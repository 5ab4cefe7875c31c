// Drilling cycles as the moves the control makes: positioning, the rapid to R, every peck
// and retract, the shift of the boring cycles, and the return to the R or initial level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/canned_cycle.h"
#include "program/nc_state.h"
#include "tests/program/nc_words.h"

namespace quelvar::program {
namespace {

using test::Words;

// One move as a test writes it: R for a rapid, F for a feed, D for a dwell, and where it
// ends.
struct Step {
  char kind;
  double x, y, z;
  friend bool operator==(const Step&, const Step&) = default;
};

void PrintTo(const Step& step, std::ostream* out) {
  *out << step.kind << "(" << step.x << ", " << step.y << ", " << step.z << ")";
}

struct CycleCase {
  const char* name;
  std::vector<const char*> blocks;  // the moves of the last one are compared
  std::vector<Step> moves;
  CycleSettings settings{};
};

// The machine after the blocks, and the alarm of the first it refused.
struct Drilled {
  NcState state;
  std::string alarm;

  Drilled(const std::vector<const char*>& blocks, const CycleSettings& settings) {
    EXPECT_EQ(state.SetAxes("XYZ"), std::nullopt);
    state.SetCycleSettings(settings);
    for (const char* block : blocks) {
      alarm = state.Execute(Words(block)).alarm;
      if (!alarm.empty()) {
        return;
      }
    }
  }
  std::vector<Step> Steps() const {
    std::vector<Step> steps;
    for (const Move& move : state.Moves()) {
      EXPECT_TRUE(move.kind == MoveKind::kRapid || move.kind == MoveKind::kLinear ||
                  (move.kind == MoveKind::kDwell && move.dwell > 0));
      EXPECT_EQ(move.start, steps.empty() ? move.start : state.Moves()[steps.size() - 1].end);
      const bool dwell = move.kind == MoveKind::kDwell;
      const char kind = move.kind == MoveKind::kRapid ? 'R' : dwell ? 'D' : 'F';
      steps.push_back({kind, move.end[0], move.end[1], move.end[2]});
    }
    return steps;
  }
};

class CycleMoves : public testing::TestWithParam<CycleCase> {};

TEST_P(CycleMoves, AreTheControlsMoves) {
  const Drilled drilled(GetParam().blocks, GetParam().settings);
  ASSERT_EQ(drilled.alarm, "");
  EXPECT_EQ(drilled.Steps(), GetParam().moves);
  const Step& last = GetParam().moves.back();
  EXPECT_EQ(drilled.state.WorkPosition(2), last.z);
}

constexpr BoreShift kMinusX = BoreShift::kMinusFirst;
constexpr BoreShift kPlusY = BoreShift::kPlusSecond;

// clang-format off
const CycleCase kCycles[] = {
    {"G81PositionsThenDrillsAndReturnsToTheInitialLevel", {"G00 Z50", "G98 G81 X10 Y5 Z-5 R2 F100"},
     {{'R', 10, 5, 50}, {'R', 10, 5, 2}, {'F', 10, 5, -5}, {'R', 10, 5, 50}}},
    {"G99ReturnsToR", {"G00 Z50", "G99 G81 X10 Y5 Z-5 R2 F100"},
     {{'R', 10, 5, 50}, {'R', 10, 5, 2}, {'F', 10, 5, -5}, {'R', 10, 5, 2}}},
    {"G98AfterG99KeepsTheLevelTheCycleBeganAt", {"G00 Z50", "G99 G81 X10 Z-5 R2", "G98 X20"},
     {{'R', 20, 0, 2}, {'F', 20, 0, -5}, {'R', 20, 0, 50}}},
    {"BlockWithOnlyTheDepthDrillsInPlace", {"G00 Z50", "G99 G82 Z-5 R2 P500"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -5}, {'D', 0, 0, -5}, {'R', 0, 0, 2}}},
    {"G89DwellsAtTheBottomAndFeedsOut", {"G00 Z50", "G99 G89 Z-5 R2 P1500 F50", "X10"},
     {{'R', 10, 0, 2}, {'F', 10, 0, -5}, {'D', 10, 0, -5}, {'F', 10, 0, 2}}},

    // G83: out to R after each peck, back in to the clearance above the depth reached
    {"G83PecksOutToR", {"G00 Z50", "G99 G83 Z-8 R2 Q3 F100"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -1}, {'R', 0, 0, 2}, {'R', 0, 0, -0.9}, {'F', 0, 0, -4},
      {'R', 0, 0, 2}, {'R', 0, 0, -3.9}, {'F', 0, 0, -7}, {'R', 0, 0, 2}, {'R', 0, 0, -6.9},
      {'F', 0, 0, -8}, {'R', 0, 0, 2}}},
    {"G83ClearanceIsASetting", {"G00 Z50", "G98 G83 Z-4 R2 Q3 F100"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -1}, {'R', 0, 0, 2}, {'R', 0, 0, 0}, {'F', 0, 0, -4}, {'R', 0, 0, 50}},
     {0.1, 1, BoreShift::kPlusFirst}},
    {"G83QIsKeptForTheNextHole", {"G00 Z50", "G99 G83 Z-2 R2 Q3 F100", "X10"},
     {{'R', 10, 0, 2}, {'F', 10, 0, -1}, {'R', 10, 0, 2}, {'R', 10, 0, -0.9}, {'F', 10, 0, -2},
      {'R', 10, 0, 2}}},
    {"G83QDeeperThanTheHoleIsOneFeed", {"G00 Z50", "G99 G83 Z-2 R2 Q10 F100"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -2}, {'R', 0, 0, 2}}},
    // G73: backs out by the retract amount only
    {"G73BacksOutByTheRetract", {"G00 Z50", "G99 G73 Z-8 R2 Q3 F100"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -1}, {'R', 0, 0, -0.9}, {'F', 0, 0, -4}, {'R', 0, 0, -3.9},
      {'F', 0, 0, -7}, {'R', 0, 0, -6.9}, {'F', 0, 0, -8}, {'R', 0, 0, 2}}},
    {"G73RetractIsASetting", {"G00 Z50", "G99 G73 Z-4 R2 Q3 F100"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -1}, {'R', 0, 0, 1}, {'F', 0, 0, -4}, {'R', 0, 0, 2}},
     {2, 0.1, BoreShift::kPlusFirst}},
    {"G73RetractStopsAtR", {"G00 Z50", "G99 G73 Z-4 R2 Q1 F100"},
     {{'R', 0, 0, 2}, {'F', 0, 0, 1}, {'R', 0, 0, 2}, {'F', 0, 0, 0}, {'R', 0, 0, 2}, {'F', 0, 0, -1},
      {'R', 0, 0, 2}, {'F', 0, 0, -2}, {'R', 0, 0, 2}, {'F', 0, 0, -3}, {'R', 0, 0, 2}, {'F', 0, 0, -4},
      {'R', 0, 0, 2}},
     {5, 0.1, BoreShift::kPlusFirst}},

    // tapping and boring: fed out where the tool must not leave the thread or the wall
    {"G84FeedsOutWithTheSpindleReversed", {"G00 Z50", "G98 G84 Z-10 R5 F125"},
     {{'R', 0, 0, 5}, {'F', 0, 0, -10}, {'F', 0, 0, 5}, {'R', 0, 0, 50}}},
    {"G80ForgetsP", {"G00 Z50", "G82 Z-5 R2 P500", "G80", "G99 G82 Z-5 R2"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -5}, {'R', 0, 0, 2}}},
    {"G74FeedsOutToRInG99", {"G00 Z50", "G99 G74 Z-10 R5 F125"},
     {{'R', 0, 0, 5}, {'F', 0, 0, -10}, {'F', 0, 0, 5}}},
    {"G85FeedsOut", {"G00 Z50", "G99 G85 Z-10 R5 F50"},
     {{'R', 0, 0, 5}, {'F', 0, 0, -10}, {'F', 0, 0, 5}}},
    {"G86RapidsOut", {"G00 Z50", "G99 G86 Z-10 R5 F50"},
     {{'R', 0, 0, 5}, {'F', 0, 0, -10}, {'R', 0, 0, 5}}},
    {"G76ShiftsOffTheWallInPlusX", {"G00 Z50", "G98 G76 Z-20 R2 Q0.5 F50"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -20}, {'R', 0.5, 0, -20}, {'R', 0.5, 0, 50}, {'R', 0, 0, 50}}},
    {"G76ShiftDirectionIsASetting", {"G00 Z50", "G99 G76 Z-20 R2 Q-0.5 F50"},
     {{'R', 0, 0, 2}, {'F', 0, 0, -20}, {'R', -0.5, 0, -20}, {'R', -0.5, 0, 2}, {'R', 0, 0, 2}},
     {0.1, 0.1, kMinusX}},
    {"G87BoresBackFromBeneathToTheInitialLevel", {"G00 Z50", "G99 G87 Z-10 R-30 Q1 F50"},
     {{'R', 0, 1, 50}, {'R', 0, 1, -30}, {'R', 0, 0, -30}, {'F', 0, 0, -10}, {'R', 0, 1, -10},
      {'R', 0, 1, 50}, {'R', 0, 0, 50}},
     {0.1, 0.1, kPlusY}},

    // G91: R from the initial level, the bottom from R, K holes each one step on
    {"IncrementalKRepeatsDrillEachHole", {"G00 Z50", "G91 G99 G81 X10 Z-7 R-48 F100 K3"},
     {{'R', 10, 0, 50}, {'R', 10, 0, 2}, {'F', 10, 0, -5}, {'R', 10, 0, 2},
      {'R', 20, 0, 2}, {'F', 20, 0, -5}, {'R', 20, 0, 2},
      {'R', 30, 0, 2}, {'F', 30, 0, -5}, {'R', 30, 0, 2}}},
    {"AbsoluteRepeatsDrillTheSameHole", {"G00 Z50", "G99 G81 X10 Z-5 R2 L2"},
     {{'R', 10, 0, 50}, {'R', 10, 0, 2}, {'F', 10, 0, -5}, {'R', 10, 0, 2}, {'F', 10, 0, -5},
      {'R', 10, 0, 2}}},
    {"G18DrillsAlongY", {"G18 G00 Y50", "G99 G81 X10 Z5 Y-5 R2"},
     {{'R', 10, 50, 5}, {'R', 10, 2, 5}, {'F', 10, -5, 5}, {'R', 10, 2, 5}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CannedCycle, CycleMoves, testing::ValuesIn(kCycles),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCycle {
  const char* name;
  std::vector<const char*> blocks;
  const char* alarm;
};

class RefusedCycles : public testing::TestWithParam<RefusedCycle> {};

// A refused cycle block leaves the tool and the cycle's data where they were.
TEST_P(RefusedCycles, AreAnAlarmBeforeAnyMove) {
  const Drilled drilled(GetParam().blocks, {});
  EXPECT_EQ(drilled.alarm, GetParam().alarm);
  EXPECT_TRUE(drilled.state.Moves().empty());
  EXPECT_EQ(drilled.state.WorkPosition(2), 50);
}

// clang-format off
const RefusedCycle kRefused[] = {
    {"PeckCycleWithoutQ", {"G00 Z50", "G83 X1 Z-5 R2"}, "G83 needs Q, the depth of each peck, above 0"},
    {"G80ForgetsQ", {"G00 Z50", "G73 Z-5 R2 Q1", "G80 Z50", "G73 Z-5 R2"}, "G73 needs Q, the depth of each peck, above 0"},
    {"RepeatCountNotWhole", {"G00 Z50", "G81 X1 Z-5 R2 K1.5"}, "K needs a repeat count from 0 to 9999"},
    {"RepeatCountNegative", {"G00 Z50", "G81 X1 Z-5 R2 L-1"}, "L needs a repeat count from 0 to 9999"},
    {"PecksBeyondTheBound", {"G00 Z50", "G91 G83 X1 Z-100 R-48 Q0.01 K9999"},
     "the cycle would make more than 100000 moves in one block: a Q too small for the depth, or K too large"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CannedCycle, RefusedCycles, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelvar::program
