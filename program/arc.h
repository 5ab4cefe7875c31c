// The circle of an arc block, found and checked as the control does before the tool moves.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace quelvar::program {

using XyzValues = std::array<double, 3>;  // X Y Z

// The plane's axes as X Y Z indices (0, 1, 2): its first, its second, and the third, which
// points at the viewer. G17: X Y Z; G18: Z X Y; G19: Y Z X. Seen so, a G02 arc of the
// plane turns clockwise. Any plane but 18 and 19 is taken as 17.
std::array<int, 3> PlaneAxes(int plane);

// An arc block as written: its plane (17, 18, 19), its turn, its end point and either
// I J K (the centre from the start) or R (negative for the arc over 180 degrees).
struct ArcWords {
  int plane = 17;
  bool clockwise = false;
  XyzValues start{};
  XyzValues end{};
  XyzValues ijk{};
  std::optional<double> r;
};

struct ArcCircle {
  XyzValues centre{};       // on the start's level along the plane's third axis
  bool fullCircle = false;  // by I J K from a point back to it
  bool still = false;       // by R from a point to itself: R names no circle, the tool stays
};

// The arc's circle, or the alarm the control gives: the end point off the circle of the
// centre by I J K by more than `leastIncrement`, or R short of half the way to the end
// point by more than it.
std::optional<std::string> SolveArc(const ArcWords& arc, double leastIncrement, ArcCircle& circle);

}  // namespace quelvar::program
