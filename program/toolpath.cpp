#include "program/toolpath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "program/concat.h"

namespace quelvar::program {
namespace {

constexpr std::uint8_t kClockwise = 1;
constexpr std::uint8_t kFullCircle = 2;
constexpr int kPlaneShift = 2;  // bits 2 and 3: the arc's plane, 0 for G17 to 2 for G19
constexpr std::uint8_t kProgrammed = 16;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kFacing = 1e-12;  // how far a view may turn and still face a plane

using Xyz = std::array<double, 3>;
using Rows = std::array<Xyz, 3>;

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

Xyz AsArray(const ToolpathPoint& point) {
  return {point.x, point.y, point.z};
}

ToolpathPoint AsPoint(const Xyz& xyz) {
  return {xyz[0], xyz[1], xyz[2]};
}

double Dot(const Xyz& a, const Xyz& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Xyz Scaled(const Xyz& a, double factor) {
  return {a[0] * factor, a[1] * factor, a[2] * factor};
}

Xyz Sum(const Xyz& a, const Xyz& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

Xyz Cross(const Xyz& a, const Xyz& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Xyz Unit(const Xyz& a) {
  return Scaled(a, 1 / std::sqrt(Dot(a, a)));
}

Xyz AxisVector(int xyz) {
  Xyz unit{};
  unit[Index(xyz)] = 1;
  return unit;
}

bool Near(const Xyz& a, const Xyz& b) {
  return std::abs(a[0] - b[0]) < kFacing && std::abs(a[1] - b[1]) < kFacing &&
         std::abs(a[2] - b[2]) < kFacing;
}

// An arc in its own plane's coordinates (first axis, second axis, the third), for finding
// points along it. A helix climbs evenly along the third axis; an end point within the
// least increment of the circle is reached by a radius that changes evenly too.
struct ArcFrame {
  std::array<int, 3> axes;
  Xyz start;
  Xyz centre;
  Xyz end;
  double firstAngle;
  double startRadius;
  double endRadius;
  double direction;  // 1 counterclockwise, -1 clockwise
  double sweep;

  static Xyz InPlane(const ToolpathPoint& point, const std::array<int, 3>& axes) {
    const Xyz xyz = AsArray(point);
    return {xyz[Index(axes[0])], xyz[Index(axes[1])], xyz[Index(axes[2])]};
  }

  explicit ArcFrame(const ToolpathMove& arc)
      : axes(PlaneAxes(arc.arcPlane)),
        start(InPlane(arc.start, axes)),
        centre(InPlane(arc.centre, axes)),
        end(InPlane(arc.end, axes)),
        firstAngle(std::atan2(start[1] - centre[1], start[0] - centre[0])),
        startRadius(arc.radius),
        endRadius(std::hypot(end[0] - centre[0], end[1] - centre[1])),
        direction(arc.clockwise ? -1 : 1),
        sweep(ArcSweep(arc)) {}

  // The point in the direction (cosine, sine) from the centre, `t` (0 to 1) of the way
  // along the arc.
  ToolpathPoint At(double cosine, double sine, double t) const {
    const double radius = startRadius + (endRadius - startRadius) * t;
    Xyz xyz{};
    xyz[Index(axes[0])] = centre[0] + radius * cosine;
    xyz[Index(axes[1])] = centre[1] + radius * sine;
    xyz[Index(axes[2])] = start[2] + (end[2] - start[2]) * t;
    return AsPoint(xyz);
  }
};

std::array<int, 3> SlotsOf(std::string_view axisLetters) {
  std::array<int, 3> slots{};
  for (std::size_t xyz = 0; xyz < 3; ++xyz) {
    const std::size_t slot = axisLetters.find("XYZ"[xyz]);
    slots[xyz] = slot < static_cast<std::size_t>(kMaxAxes) ? static_cast<int>(slot) : -1;
  }
  return slots;
}

}  // namespace

PlotProjection PlotProjection::OfPlane(int plane) {
  const std::array<int, 3> axes = PlaneAxes(ValidPlane(plane));
  return PlotProjection({AxisVector(axes[0]), AxisVector(axes[1]), AxisVector(axes[2])});
}

PlotProjection PlotProjection::Of(PlotView view) {
  switch (view) {
    case PlotView::kTop:
      return OfPlane(17);
    case PlotView::kFront:
      return OfPlane(18);
    case PlotView::kSide:
      return OfPlane(19);
    case PlotView::kIso:
      break;
  }
  return PlotProjection({Unit({1, 1, 0}), Unit({-1, 1, 2}), Unit({1, -1, 1})}, true);
}

PlotProjection::PlotProjection(const std::array<Xyz, 3>& rows, bool iso) : rows_(rows), iso_(iso) {
  for (const int plane : {17, 18, 19}) {
    if (Near(rows_[2], AxisVector(PlaneAxes(plane)[2]))) {
      facingPlane_ = plane;
    }
  }
}

PlotProjection PlotProjection::Orbited(double right, double up) const {
  const auto& [h, v, d] = rows_;
  const Xyz turnedH = Sum(Scaled(h, std::cos(right)), Scaled(d, -std::sin(right)));
  const Xyz turnedD = Sum(Scaled(d, std::cos(right)), Scaled(h, std::sin(right)));
  const Xyz newV = Sum(Scaled(v, std::cos(up)), Scaled(turnedD, -std::sin(up)));
  // Kept square and unit against the drift of many small turns.
  const Xyz unitH = Unit(turnedH);
  const Xyz unitV = Unit(Sum(newV, Scaled(unitH, -Dot(newV, unitH))));
  return PlotProjection({unitH, unitV, Cross(unitH, unitV)});
}

ViewPoint PlotProjection::Apply(const ToolpathPoint& point) const {
  const Xyz xyz = AsArray(point);
  return {Dot(rows_[0], xyz), Dot(rows_[1], xyz), Dot(rows_[2], xyz)};
}

char PlotProjection::AxisLetter(int index) const {
  const Xyz& row = rows_[Index(std::clamp(index, 0, 2))];
  for (int xyz = 0; xyz < 3; ++xyz) {
    if (Near(row, AxisVector(xyz))) {
      return "XYZ"[xyz];
    }
  }
  return 0;
}

std::string PlotProjection::Name() const {
  if (iso_) {
    return "isometric, Z up";
  }
  if (facingPlane_ != 0 && AxisLetter(0) != 0 && AxisLetter(1) != 0) {
    return Concat("G", facingPlane_, ": ", AxisLetter(0), " right, ", AxisLetter(1), " up");
  }
  return "orbited";
}

Toolpath::Toolpath(std::string_view axisLetters) : slots_(SlotsOf(axisLetters)) {}

void Toolpath::Add(const Move& move, ToolpathSource source) {
  AddMove(move, source, 0);
}

void Toolpath::AddProgrammed(const Move& move, ToolpathSource source) {
  AddMove(move, source, kProgrammed);
}

void Toolpath::AddMove(const Move& move, ToolpathSource source, std::uint8_t flags) {
  const ToolpathPoint start = PointOf(move.start);
  const ToolpathPoint end = PointOf(move.end);
  switch (move.kind) {
    case MoveKind::kNone:
    case MoveKind::kDwell:
    case MoveKind::kToolChange:
      break;
    case MoveKind::kRapid:
      Push(ToolpathKind::kRapid, start, end, source, flags);
      break;
    case MoveKind::kLinear:
    case MoveKind::kSkip:
      Push(ToolpathKind::kFeed, start, end, source, flags);
      break;
    case MoveKind::kClockwise:
    case MoveKind::kCounterClockwise:
      AddArc(move, source, flags);
      break;
    case MoveKind::kReference: {
      const ToolpathPoint via = PointOf(move.via);
      if (via != start) {
        Push(ToolpathKind::kRapid, start, via, source, flags);
      }
      Push(ToolpathKind::kRapid, via, end, source, flags);
      break;
    }
  }
}

ToolpathPoint Toolpath::PointOf(const AxisValues& values) const {
  Xyz xyz{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    xyz[axis] = slots_[axis] >= 0 ? values[Index(slots_[axis])] : 0;
  }
  return AsPoint(xyz);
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
  Extend(start);
  Extend(end);
}

// An arc keeps its centre on its plane's two axes beside it.
void Toolpath::AddArc(const Move& move, ToolpathSource source, std::uint8_t flags) {
  const int plane = ValidPlane(move.plane);
  const std::array<int, 3> axes = PlaneAxes(plane);
  const bool clockwise = move.kind == MoveKind::kClockwise;
  flags |=
      static_cast<std::uint8_t>((clockwise ? kClockwise : 0) | (move.fullCircle ? kFullCircle : 0) |
                                PlaneIndex(plane) << kPlaneShift);
  details_.push_back({static_cast<std::uint32_t>(segments_.size()), move.centre[Index(axes[0])],
                      move.centre[Index(axes[1])]});
  Push(ToolpathKind::kArc, PointOf(move.start), PointOf(move.end), source, flags);
  ExtendByArc((*this)[segments_.size() - 1]);
}

void Toolpath::Extend(const ToolpathPoint& point) {
  if (!hasBox_) {
    low_ = point;
    high_ = point;
    hasBox_ = true;
    return;
  }
  low_ = {std::min(low_.x, point.x), std::min(low_.y, point.y), std::min(low_.z, point.z)};
  high_ = {std::max(high_.x, point.x), std::max(high_.y, point.y), std::max(high_.z, point.z)};
}

// The arc's extremes on any axis lie at its ends or where it crosses an axis of its own
// plane through the centre.
void Toolpath::ExtendByArc(const ToolpathMove& arc) {
  constexpr double kCosines[] = {1, 0, -1, 0};
  const ArcFrame frame(arc);
  for (std::size_t quadrant = 0; quadrant < 4; ++quadrant) {
    const double angle = static_cast<double>(quadrant) * std::numbers::pi / 2;
    const double turned =
        std::fmod(frame.direction * (angle - frame.firstAngle) + 2 * kTwoPi, kTwoPi);
    if (turned <= frame.sweep) {
      Extend(frame.At(kCosines[quadrant], kCosines[(quadrant + 3) % 4],
                      frame.sweep > 0 ? turned / frame.sweep : 0));
    }
  }
}

ToolpathBounds Toolpath::Bounds(const PlotProjection& projection) const {
  if (!hasBox_) {
    return {};
  }
  ToolpathBounds bounds{0, 0, 0, 0, false};
  for (int corner = 0; corner < 8; ++corner) {
    const ViewPoint seen = projection.Apply({(corner & 1) != 0 ? high_.x : low_.x,
                                             (corner & 2) != 0 ? high_.y : low_.y,
                                             (corner & 4) != 0 ? high_.z : low_.z});
    bounds.minH = corner == 0 ? seen.h : std::min(bounds.minH, seen.h);
    bounds.maxH = corner == 0 ? seen.h : std::max(bounds.maxH, seen.h);
    bounds.minV = corner == 0 ? seen.v : std::min(bounds.minV, seen.v);
    bounds.maxV = corner == 0 ? seen.v : std::max(bounds.maxV, seen.v);
  }
  return bounds;
}

ToolpathMove Toolpath::Ends(std::size_t index) const {
  const Segment& segment = segments_[index];
  ToolpathMove move;
  move.kind = segment.kind;
  move.start = segment.start;
  move.end = segment.end;
  move.file = segment.file;
  move.line = segment.line;
  move.programmed = (segment.flags & kProgrammed) != 0;
  return move;
}

ToolpathMove Toolpath::operator[](std::size_t index) const {
  const Segment& segment = segments_[index];
  if (segment.kind != ToolpathKind::kArc && segment.kind != ToolpathKind::kHole) {
    return Ends(index);
  }
  return MoveWith(index,
                  std::lower_bound(details_.begin(), details_.end(), index,
                                   [](const Detail& d, std::size_t i) { return d.segment < i; }));
}

void Toolpath::CopyMoves(std::size_t from, std::size_t to, std::vector<ToolpathMove>& out) const {
  to = std::min(to, segments_.size());
  if (from >= to) {
    return;
  }
  auto detail = std::lower_bound(details_.begin(), details_.end(), from,
                                 [](const Detail& d, std::size_t i) { return d.segment < i; });
  for (std::size_t index = from; index < to; ++index) {
    const ToolpathKind kind = segments_[index].kind;
    if (kind != ToolpathKind::kArc && kind != ToolpathKind::kHole) {
      out.push_back(Ends(index));
      continue;
    }
    out.push_back(MoveWith(index, detail));
    ++detail;
  }
}

ToolpathMove Toolpath::MoveWith(std::size_t index,
                                std::deque<Detail>::const_iterator detail) const {
  const Segment& segment = segments_[index];
  ToolpathMove move = Ends(index);
  if (segment.kind == ToolpathKind::kHole) {
    move.bottom = detail->a;
    return move;
  }
  move.arcPlane = 17 + ((segment.flags >> kPlaneShift) & 3);
  move.clockwise = (segment.flags & kClockwise) != 0;
  move.fullCircle = (segment.flags & kFullCircle) != 0;
  const std::array<int, 3> axes = PlaneAxes(move.arcPlane);
  const Xyz start = ArcFrame::InPlane(segment.start, axes);
  Xyz centre = AsArray(segment.start);
  centre[Index(axes[0])] = detail->a;
  centre[Index(axes[1])] = detail->b;
  move.centre = AsPoint(centre);
  move.radius = std::hypot(start[0] - detail->a, start[1] - detail->b);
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
  const Xyz s = ArcFrame::InPlane(arc.start, axes);
  const Xyz c = ArcFrame::InPlane(arc.centre, axes);
  const Xyz e = ArcFrame::InPlane(arc.end, axes);
  const double from = std::atan2(s[1] - c[1], s[0] - c[0]);
  const double to = std::atan2(e[1] - c[1], e[0] - c[0]);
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

std::vector<std::array<double, 2>> ArcPoints(const ToolpathMove& arc,
                                             const PlotProjection& projection,
                                             double maxStepDegrees) {
  const ArcFrame frame(arc);
  const double step = std::max(maxStepDegrees, 0.1) * std::numbers::pi / 180;
  const int count = std::max(1, static_cast<int>(std::ceil(frame.sweep / step)));
  std::vector<std::array<double, 2>> points;
  points.reserve(Index(count) + 1);
  const auto add = [&](const ToolpathPoint& point) {
    const ViewPoint seen = projection.Apply(point);
    points.push_back({seen.h, seen.v});
  };
  add(arc.start);
  for (int i = 1; i < count; ++i) {
    const double t = static_cast<double>(i) / count;
    const double angle = frame.firstAngle + frame.direction * frame.sweep * t;
    add(frame.At(std::cos(angle), std::sin(angle), t));
  }
  add(arc.end);
  return points;
}

}  // namespace quelvar::program
