#include "program/toolpath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/number_text.h"
#include "program/concat.h"

namespace quelvar::program {
namespace {

constexpr std::uint8_t kClockwise = 1;
constexpr std::uint8_t kFullCircle = 2;
constexpr int kPlaneShift = 2;  // bits 2 and 3: the arc's plane, 0 for G17 to 2 for G19

constexpr double kTwoPi = 2 * std::numbers::pi;

// The slots of X, Y and Z among the machine's axes; -1 for one it lacks.
using AxisSlots = std::array<int, 3>;

// An arc's centre in its plane's coordinates, and how it turns.
struct SolvedArc {
  double centre1 = 0;
  double centre2 = 0;
  std::uint8_t planeIndex = 0;
  bool clockwise = false;
  bool fullCircle = false;
  bool still = false;  // by R from a point to itself: no move at all
};

// Whether a distance exceeds the least increment. The slack keeps a difference of exactly
// one increment, as written, within it despite the binary fractions.
bool BeyondIncrement(double distance, double leastIncrement) {
  return distance > leastIncrement * (1 + 1e-9);
}

// 17, 18 or 19; anything else is taken as 17.
int ValidPlane(int plane) {
  return plane == 18 || plane == 19 ? plane : 17;
}

int PlaneIndex(int plane) {
  return plane == 18 ? 1 : plane == 19 ? 2 : 0;
}

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

// A point's coordinate on axis `xyz` (0 X, 1 Y, 2 Z) of a view.
double Coordinate(const ToolpathPoint& point, const std::array<int, 3>& view, int xyz) {
  const double coordinates[] = {point.h, point.v, point.depth};
  return coordinates[std::find(view.begin(), view.end(), xyz) - view.begin()];
}

std::array<double, 3> ToPlane(const ToolpathPoint& point, const std::array<int, 3>& view,
                              const std::array<int, 3>& plane) {
  return {Coordinate(point, view, plane[0]), Coordinate(point, view, plane[1]),
          Coordinate(point, view, plane[2])};
}

ToolpathPoint FromPlane(const std::array<double, 3>& coordinates, const std::array<int, 3>& plane,
                        const std::array<int, 3>& view) {
  std::array<double, 3> xyz{};
  for (std::size_t k = 0; k < 3; ++k) {
    xyz[Index(plane[k])] = coordinates[k];
  }
  return {xyz[Index(view[0])], xyz[Index(view[1])], xyz[Index(view[2])]};
}

double Angle(double dx, double dy) {
  return std::atan2(dy, dx);
}

// The centre of an arc by R in its plane's coordinates: on the chord's left for a
// counterclockwise arc of at most 180 degrees, on its right when clockwise; a negative R
// takes the other side, the arc over 180 degrees. A radius short of half the chord by no
// more than the least increment puts the centre on the chord.
std::optional<std::string> CentreByRadius(double s1, double s2, double e1, double e2, double r,
                                          bool clockwise, double leastIncrement, double& c1,
                                          double& c2) {
  const double dx = e1 - s1;
  const double dy = e2 - s2;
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
  c1 = s1 + dx / 2 - dy / chord * rise * side;
  c2 = s2 + dy / 2 + dx / chord * rise * side;
  return std::nullopt;
}

// An arc in its own plane's coordinates (first axis, second axis, the axis towards the
// viewer), for finding points along it. A helix climbs evenly along the third axis; an
// end point within the least increment of the circle is reached by a radius that changes
// evenly too.
struct ArcFrame {
  std::array<int, 3> axes;
  std::array<int, 3> view;
  std::array<double, 3> start;
  std::array<double, 3> centre;
  std::array<double, 3> end;
  double firstAngle;
  double startRadius;
  double endRadius;
  double direction;  // 1 counterclockwise, -1 clockwise
  double sweep;

  explicit ArcFrame(const ToolpathMove& arc)
      : axes(PlaneAxes(arc.arcPlane)),
        view(PlaneAxes(arc.viewPlane)),
        start(ToPlane(arc.start, view, axes)),
        centre(ToPlane(arc.centre, view, axes)),
        end(ToPlane(arc.end, view, axes)),
        firstAngle(Angle(start[0] - centre[0], start[1] - centre[1])),
        startRadius(arc.radius),
        endRadius(std::hypot(end[0] - centre[0], end[1] - centre[1])),
        direction(arc.clockwise ? -1 : 1),
        sweep(ArcSweep(arc)) {}

  // The point in the direction (cosine, sine) from the centre, `t` (0 to 1) of the way
  // along the arc.
  ToolpathPoint At(double cosine, double sine, double t) const {
    const double radius = startRadius + (endRadius - startRadius) * t;
    return FromPlane({centre[0] + radius * cosine, centre[1] + radius * sine,
                      start[2] + (end[2] - start[2]) * t},
                     axes, view);
  }
};

AxisSlots SlotsOf(std::string_view axisLetters) {
  AxisSlots slots{};
  for (std::size_t xyz = 0; xyz < 3; ++xyz) {
    const std::size_t slot = axisLetters.find("XYZ"[xyz]);
    slots[xyz] = slot < static_cast<std::size_t>(kMaxAxes) ? static_cast<int>(slot) : -1;
  }
  return slots;
}

std::array<double, 3> Xyz(const AxisValues& values, const AxisSlots& slots) {
  std::array<double, 3> xyz{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    xyz[axis] = slots[axis] >= 0 ? values[Index(slots[axis])] : 0;
  }
  return xyz;
}

// An arc in its plane: the centre from R or from I J K (from the start), the end point's
// distance to it checked against the start's as a control checks it.
std::optional<std::string> SolveArc(const Move& move, const AxisSlots& slots, double leastIncrement,
                                    SolvedArc& arc) {
  const int plane = ValidPlane(move.plane);
  const std::array<int, 3> axes = PlaneAxes(plane);
  const std::array<double, 3> start = Xyz(move.start, slots);
  const std::array<double, 3> end = Xyz(move.end, slots);
  const double s1 = start[Index(axes[0])];
  const double s2 = start[Index(axes[1])];
  const double e1 = end[Index(axes[0])];
  const double e2 = end[Index(axes[1])];
  arc.planeIndex = static_cast<std::uint8_t>(PlaneIndex(plane));
  arc.clockwise = move.kind == MoveKind::kClockwise;
  const bool closed = std::hypot(e1 - s1, e2 - s2) <= leastIncrement / 2;
  arc.centre1 = s1 + move.centre[Index(axes[0])];
  arc.centre2 = s2 + move.centre[Index(axes[1])];
  if (move.byRadius) {
    arc.still = closed;  // R names no circle through one point: the tool stays
    return closed ? std::nullopt
                  : CentreByRadius(s1, s2, e1, e2, move.radius, arc.clockwise, leastIncrement,
                                   arc.centre1, arc.centre2);
  }
  const double startRadius = std::hypot(s1 - arc.centre1, s2 - arc.centre2);
  const double endRadius = std::hypot(e1 - arc.centre1, e2 - arc.centre2);
  if (BeyondIncrement(std::abs(startRadius - endRadius), leastIncrement)) {
    return Concat("the arc's end point is off its circle: radius ", NumberText(startRadius).View(),
                  " at the start, ", NumberText(endRadius).View(), " at the end");
  }
  arc.fullCircle = closed;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ArcAlarm(const Move& move, std::string_view axisLetters,
                                    double leastIncrement) {
  SolvedArc arc;
  const bool isArc = move.kind == MoveKind::kClockwise || move.kind == MoveKind::kCounterClockwise;
  return isArc ? SolveArc(move, SlotsOf(axisLetters), leastIncrement, arc) : std::nullopt;
}

std::array<int, 3> PlaneAxes(int plane) {
  constexpr std::array<int, 3> kAxes[] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  return kAxes[PlaneIndex(plane)];
}

char PlaneAxisLetter(int plane, int index) {
  return "XYZ"[PlaneAxes(plane)[Index(std::clamp(index, 0, 2))]];
}

Toolpath::Toolpath(int viewPlane, std::string_view axisLetters)
    : viewPlane_(ValidPlane(viewPlane)), slots_(SlotsOf(axisLetters)) {}

std::optional<std::string> Toolpath::Add(const Move& move, ToolpathSource source,
                                         double leastIncrement) {
  if (source.file >= kMaxFiles) {
    return Concat("the toolpath tells apart at most ", kMaxFiles, " files");
  }
  const ToolpathPoint start = ToView(move.start);
  const ToolpathPoint end = ToView(move.end);
  switch (move.kind) {
    case MoveKind::kNone:
      break;
    case MoveKind::kRapid:
      Push(ToolpathKind::kRapid, start, end, source);
      break;
    case MoveKind::kLinear:
    case MoveKind::kSkip:
      Push(ToolpathKind::kFeed, start, end, source);
      break;
    case MoveKind::kClockwise:
    case MoveKind::kCounterClockwise:
      return AddArc(move, source, leastIncrement);
    case MoveKind::kDrill:
      AddHole(move, source);
      break;
    case MoveKind::kReference: {
      const ToolpathPoint via = ToView(move.via);
      if (via != start) {
        Push(ToolpathKind::kRapid, start, via, source);
      }
      Push(ToolpathKind::kRapid, via, end, source);
      break;
    }
  }
  return std::nullopt;
}

ToolpathPoint Toolpath::ToView(const AxisValues& values) const {
  const std::array<double, 3> xyz = Xyz(values, slots_);
  const std::array<int, 3> view = PlaneAxes(viewPlane_);
  return {xyz[Index(view[0])], xyz[Index(view[1])], xyz[Index(view[2])]};
}

void Toolpath::Push(ToolpathKind kind, ToolpathPoint start, ToolpathPoint end,
                    ToolpathSource source, std::uint8_t flags) {
  segments_.push_back(
      {start, end, source.line, static_cast<std::uint16_t>(source.file), kind, flags});
  Extend(start.h, start.v);
  Extend(end.h, end.v);
}

// An arc in its plane: the centre from R or from I J K (from the start), the end point's
// distance to it checked against the start's as a control checks it.
std::optional<std::string> Toolpath::AddArc(const Move& move, ToolpathSource source,
                                            double leastIncrement) {
  SolvedArc arc;
  if (auto alarm = SolveArc(move, slots_, leastIncrement, arc)) {
    return alarm;
  }
  if (arc.still) {
    return std::nullopt;
  }
  const auto flags =
      static_cast<std::uint8_t>((arc.clockwise ? kClockwise : 0) |
                                (arc.fullCircle ? kFullCircle : 0) | arc.planeIndex << kPlaneShift);
  details_.push_back({static_cast<std::uint32_t>(segments_.size()), arc.centre1, arc.centre2});
  Push(ToolpathKind::kArc, ToView(move.start), ToView(move.end), source, flags);
  ExtendByArc((*this)[segments_.size() - 1]);
  return std::nullopt;
}

// A canned-cycle hole: the rapid in the cycle's plane to the hole, then the hole itself
// from there to the level the tool returns to, its bottom kept beside it.
void Toolpath::AddHole(const Move& move, ToolpathSource source) {
  const int plane = ValidPlane(move.plane);
  const std::array<int, 3> axes = PlaneAxes(plane);
  AxisValues above = move.start;
  for (int k = 0; k < 2; ++k) {
    const int slot = slots_[Index(axes[Index(k)])];
    if (slot >= 0) {
      above[Index(slot)] = move.end[Index(slot)];
    }
  }
  const ToolpathPoint start = ToView(move.start);
  const ToolpathPoint hole = ToView(above);
  if (hole != start) {
    Push(ToolpathKind::kRapid, start, hole, source);
  }
  details_.push_back({static_cast<std::uint32_t>(segments_.size()), move.drillBottom, 0});
  Push(ToolpathKind::kHole, hole, ToView(move.end), source);
}

void Toolpath::Extend(double h, double v) {
  if (bounds_.empty) {
    bounds_ = {h, v, h, v, false};
    return;
  }
  bounds_.minH = std::min(bounds_.minH, h);
  bounds_.minV = std::min(bounds_.minV, v);
  bounds_.maxH = std::max(bounds_.maxH, h);
  bounds_.maxV = std::max(bounds_.maxV, v);
}

// The arc's extremes on any axis of the view lie at its ends or where it crosses an axis
// of its own plane through the centre.
void Toolpath::ExtendByArc(const ToolpathMove& arc) {
  constexpr double kCosines[] = {1, 0, -1, 0};
  const ArcFrame frame(arc);
  for (std::size_t quadrant = 0; quadrant < 4; ++quadrant) {
    const double angle = static_cast<double>(quadrant) * std::numbers::pi / 2;
    const double turned =
        std::fmod(frame.direction * (angle - frame.firstAngle) + 2 * kTwoPi, kTwoPi);
    if (turned <= frame.sweep) {
      const ToolpathPoint point = frame.At(kCosines[quadrant], kCosines[(quadrant + 3) % 4],
                                           frame.sweep > 0 ? turned / frame.sweep : 0);
      Extend(point.h, point.v);
    }
  }
}

ToolpathMove Toolpath::operator[](std::size_t index) const {
  const Segment& segment = segments_[index];
  ToolpathMove move;
  move.kind = segment.kind;
  move.start = segment.start;
  move.end = segment.end;
  move.viewPlane = viewPlane_;
  move.file = segment.file;
  move.line = segment.line;
  if (segment.kind != ToolpathKind::kArc && segment.kind != ToolpathKind::kHole) {
    return move;
  }
  const auto detail =
      std::lower_bound(details_.begin(), details_.end(), index,
                       [](const Detail& d, std::size_t i) { return d.segment < i; });
  if (segment.kind == ToolpathKind::kHole) {
    move.bottom = detail->a;
    return move;
  }
  move.arcPlane = 17 + ((segment.flags >> kPlaneShift) & 3);
  move.clockwise = (segment.flags & kClockwise) != 0;
  move.fullCircle = (segment.flags & kFullCircle) != 0;
  const std::array<int, 3> axes = PlaneAxes(move.arcPlane);
  const std::array<int, 3> view = PlaneAxes(viewPlane_);
  const std::array<double, 3> s = ToPlane(segment.start, view, axes);
  move.centre = FromPlane({detail->a, detail->b, s[2]}, axes, view);
  move.radius = std::hypot(s[0] - detail->a, s[1] - detail->b);
  return move;
}

std::size_t Toolpath::MemoryBytes() const {
  return segments_.size() * sizeof(Segment) + details_.size() * sizeof(Detail);
}

double ArcSweep(const ToolpathMove& arc) {
  if (arc.fullCircle) {
    return kTwoPi;
  }
  const std::array<int, 3> axes = PlaneAxes(arc.arcPlane);
  const std::array<int, 3> view = PlaneAxes(arc.viewPlane);
  const std::array<double, 3> s = ToPlane(arc.start, view, axes);
  const std::array<double, 3> c = ToPlane(arc.centre, view, axes);
  const std::array<double, 3> e = ToPlane(arc.end, view, axes);
  const double from = Angle(s[0] - c[0], s[1] - c[1]);
  const double to = Angle(e[0] - c[0], e[1] - c[1]);
  const double turn = arc.clockwise ? from - to : to - from;
  return std::fmod(turn + 2 * kTwoPi, kTwoPi);
}

ToolpathBounds PlotExtent(const ToolpathBounds& bounds) {
  ToolpathBounds extent = bounds;
  if (bounds.empty) {
    extent = {0, 0, 10, 10, true};
  }
  const double larger = std::max({extent.maxH - extent.minH, extent.maxV - extent.minV, 1e-9});
  const double least = larger == 1e-9 ? 1 : larger / 100;
  if (extent.maxH - extent.minH < least) {
    extent.minH -= least / 2;
    extent.maxH += least / 2;
  }
  if (extent.maxV - extent.minV < least) {
    extent.minV -= least / 2;
    extent.maxV += least / 2;
  }
  return extent;
}

std::vector<std::array<double, 2>> ArcPoints(const ToolpathMove& arc, double maxStepDegrees) {
  const ArcFrame frame(arc);
  const double step = std::max(maxStepDegrees, 0.1) * std::numbers::pi / 180;
  const int count = std::max(1, static_cast<int>(std::ceil(frame.sweep / step)));
  std::vector<std::array<double, 2>> points;
  points.reserve(Index(count) + 1);
  points.push_back({arc.start.h, arc.start.v});
  for (int i = 1; i < count; ++i) {
    const double t = static_cast<double>(i) / count;
    const double angle = frame.firstAngle + frame.direction * frame.sweep * t;
    const ToolpathPoint point = frame.At(std::cos(angle), std::sin(angle), t);
    points.push_back({point.h, point.v});
  }
  points.push_back({arc.end.h, arc.end.v});
  return points;
}

}  // namespace quelvar::program
