#include "program/toolpath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelvar::program {
namespace {

constexpr std::uint8_t kClockwise = 1;
constexpr std::uint8_t kFullCircle = 2;
constexpr int kPlaneShift = 2;  // bits 2 and 3: the arc's plane, 0 for G17 to 2 for G19

constexpr double kTwoPi = 2 * std::numbers::pi;

// The slots of X, Y and Z among the machine's axes; -1 for one it lacks.
using AxisSlots = std::array<int, 3>;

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

}  // namespace

char PlaneAxisLetter(int plane, int index) {
  return "XYZ"[PlaneAxes(plane)[Index(std::clamp(index, 0, 2))]];
}

Toolpath::Toolpath(int viewPlane, std::string_view axisLetters)
    : viewPlane_(ValidPlane(viewPlane)), slots_(SlotsOf(axisLetters)) {}

void Toolpath::Add(const Move& move, ToolpathSource source) {
  const ToolpathPoint start = ToView(move.start);
  const ToolpathPoint end = ToView(move.end);
  switch (move.kind) {
    case MoveKind::kNone:
    case MoveKind::kDwell:
    case MoveKind::kToolChange:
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
      AddArc(move, source);
      break;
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
}

ToolpathPoint Toolpath::ToView(const AxisValues& values) const {
  const std::array<double, 3> xyz = Xyz(values, slots_);
  const std::array<int, 3> view = PlaneAxes(viewPlane_);
  return {xyz[Index(view[0])], xyz[Index(view[1])], xyz[Index(view[2])]};
}

void Toolpath::DropOldest(std::size_t count) {
  count = std::min(count, segments_.size());
  segments_.erase(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(count));
  while (!details_.empty() && details_.front().segment < count) {
    details_.pop_front();
  }
  for (Detail& detail : details_) {
    detail.segment -= static_cast<std::uint32_t>(count);
  }
}

void Toolpath::Push(ToolpathKind kind, ToolpathPoint start, ToolpathPoint end,
                    ToolpathSource source, std::uint8_t flags) {
  segments_.push_back(
      {start, end, source.line, static_cast<std::uint16_t>(source.file), kind, flags});
  Extend(start.h, start.v);
  Extend(end.h, end.v);
}

// An arc keeps its centre on its plane's two axes beside it.
void Toolpath::AddArc(const Move& move, ToolpathSource source) {
  const int plane = ValidPlane(move.plane);
  const std::array<int, 3> axes = PlaneAxes(plane);
  const bool clockwise = move.kind == MoveKind::kClockwise;
  const auto flags =
      static_cast<std::uint8_t>((clockwise ? kClockwise : 0) | (move.fullCircle ? kFullCircle : 0) |
                                PlaneIndex(plane) << kPlaneShift);
  details_.push_back({static_cast<std::uint32_t>(segments_.size()), move.centre[Index(axes[0])],
                      move.centre[Index(axes[1])]});
  Push(ToolpathKind::kArc, ToView(move.start), ToView(move.end), source, flags);
  ExtendByArc((*this)[segments_.size() - 1]);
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
