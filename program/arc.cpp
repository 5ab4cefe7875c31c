#include "program/arc.h"

#include <cmath>
#include <cstddef>

#include "engine/number_text.h"
#include "program/concat.h"

namespace quelvar::program {
namespace {

// Whether a distance exceeds the least increment. The slack keeps a difference of exactly
// one increment, as written, within it despite the binary fractions.
bool BeyondIncrement(double distance, double leastIncrement) {
  return distance > leastIncrement * (1 + 1e-9);
}

// A point in the arc's plane: its first and second axis.
struct PlanePoint {
  double a = 0;
  double b = 0;
};

// The centre of an arc by R: on the chord's left for a counterclockwise arc of at most 180
// degrees, on its right when clockwise; a negative R takes the other side, the arc over 180
// degrees. A radius short of half the chord by no more than the least increment puts the
// centre on the chord.
std::optional<std::string> CentreByRadius(PlanePoint s, PlanePoint e, double r, bool clockwise,
                                          double leastIncrement, PlanePoint& centre) {
  const double dx = e.a - s.a;
  const double dy = e.b - s.b;
  const double chord = std::hypot(dx, dy);
  const double half = chord / 2;
  const double radius = std::abs(r);
  if (BeyondIncrement(half - radius, leastIncrement)) {
    return Concat("the arc's radius R", NumberText(r).View(),
                  " is less than half the distance to its end point (", NumberText(half).View(),
                  ")");
  }
  const double rise = radius > half ? std::sqrt(radius * radius - half * half) : 0;
  const double side = (clockwise ? -1.0 : 1.0) * (r < 0 ? -1.0 : 1.0);
  centre.a = s.a + dx / 2 - dy / chord * rise * side;
  centre.b = s.b + dy / 2 + dx / chord * rise * side;
  return std::nullopt;
}

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

}  // namespace

std::array<int, 3> PlaneAxes(int plane) {
  constexpr std::array<int, 3> kAxes[] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  return kAxes[plane == 18 ? 1 : plane == 19 ? 2 : 0];
}

std::optional<std::string> SolveArc(const ArcWords& arc, double leastIncrement, ArcCircle& circle) {
  const std::array<int, 3> axes = PlaneAxes(arc.plane);
  const std::size_t first = Index(axes[0]);
  const std::size_t second = Index(axes[1]);
  const PlanePoint s{arc.start[first], arc.start[second]};
  const PlanePoint e{arc.end[first], arc.end[second]};
  const bool closed = std::hypot(e.a - s.a, e.b - s.b) <= leastIncrement / 2;
  PlanePoint centre{s.a + arc.ijk[first], s.b + arc.ijk[second]};
  circle = ArcCircle{};
  if (arc.r) {
    circle.still = closed;
    if (!closed) {
      if (auto alarm = CentreByRadius(s, e, *arc.r, arc.clockwise, leastIncrement, centre)) {
        return alarm;
      }
    }
  } else {
    const double startRadius = std::hypot(s.a - centre.a, s.b - centre.b);
    const double endRadius = std::hypot(e.a - centre.a, e.b - centre.b);
    if (BeyondIncrement(std::abs(startRadius - endRadius), leastIncrement)) {
      return Concat("the arc's end point is off its circle: radius ",
                    NumberText(startRadius).View(), " at the start, ", NumberText(endRadius).View(),
                    " at the end");
    }
    circle.fullCircle = closed;
  }
  circle.centre = arc.start;
  circle.centre[first] = centre.a;
  circle.centre[second] = centre.b;
  return std::nullopt;
}

}  // namespace quelvar::program
