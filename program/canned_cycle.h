// The drilling cycles G73, G74, G76 and G81 to G89 as the moves the control makes for
// each hole: the positioning, every peck and retract, the return to the R or initial
// level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/nc_state.h"

namespace quelvar::program {

// The moves one cycle block may make, all its holes together: a bound on memory.
inline constexpr std::size_t kMaxCycleMoves = 100'000;

// One hole of a cycle, in the workpiece system, with what the cycle needs of the block.
struct CycleHole {
  GCode code = kG81;           // kG73 ... kG89
  std::uint8_t plane = 17;     // 17, 18 or 19
  std::array<int, 3> slots{};  // the plane's first and second axes and the drilling axis
  double initial = 0;          // the levels on the drilling axis
  double r = 0;
  double bottom = 0;         // G87: the top of the back bore, above R
  bool returnToR = false;    // G99 (G87 always returns to the initial level)
  double q = 0;              // G73, G83: the peck depth; G76, G87: the shift (sign ignored)
  double dwellSeconds = 0;   // P: at the bottom of G74, G76, G82, G84, G88 and G89
  MoveFeed feed;             // in force for the hole's moves
  double peckRetract = 0;    // G73, in the program's unit
  double peckClearance = 0;  // G83, in the program's unit
  BoreShift shift = BoreShift::kPlusFirst;
};

// Why the hole cannot be drilled as given (a peck cycle without its Q), or nothing.
std::optional<std::string> CycleProblem(const CycleHole& hole);

// At most how many moves one hole takes: a bound on a block checked before it runs.
// Nothing when the count would pass `limit`.
std::optional<std::size_t> HoleMoveBound(const CycleHole& hole, std::size_t limit);

// Appends the moves of one hole from `from` (the tool's position) to the hole at `at` (every
// axis but the drilling axis, which the levels give), and returns where the tool ends: at
// the hole, at the return level.
AxisValues AppendHoleMoves(const CycleHole& hole, const AxisValues& from, const AxisValues& at,
                           std::vector<Move>& moves);

}  // namespace quelvar::program
