#include "program/cutter_compensation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/number_text.h"
#include "program/concat.h"

namespace quelvar::program {
namespace {

constexpr double kTiny = 1e-9;  // a length or a sine below it counts as none

PlanePoint operator+(PlanePoint a, PlanePoint b) {
  return {a.u + b.u, a.v + b.v};
}
PlanePoint operator-(PlanePoint a, PlanePoint b) {
  return {a.u - b.u, a.v - b.v};
}
PlanePoint operator*(double k, PlanePoint a) {
  return {k * a.u, k * a.v};
}
double Dot(PlanePoint a, PlanePoint b) {
  return a.u * b.u + a.v * b.v;
}
double Cross(PlanePoint a, PlanePoint b) {
  return a.u * b.v - a.v * b.u;
}
// Plain: std::hypot's care for overflow costs more than the whole corner.
double Length(PlanePoint a) {
  return std::sqrt(a.u * a.u + a.v * a.v);
}
PlanePoint Unit(PlanePoint a) {
  const double length = Length(a);
  return length > 0 ? (1 / length) * a : PlanePoint{};
}
// A quarter turn counterclockwise: the left of a direction.
PlanePoint Left(PlanePoint a) {
  return {-a.v, a.u};
}

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

bool IsArc(const Move& move) {
  return move.kind == MoveKind::kClockwise || move.kind == MoveKind::kCounterClockwise;
}

PlanePoint PointOf(const AxisValues& values, const CompensationPlane& plane) {
  return {values[Index(plane.uSlot)], values[Index(plane.vSlot)]};
}

// A programmed move in the plane: a line, or an arc turning counterclockwise (+1) or
// clockwise (-1) about its centre.
struct Segment {
  PlanePoint start;
  PlanePoint end;
  bool arc = false;
  double turn = 0;
  PlanePoint centre;
  double radius = 0;

  PlanePoint DirectionAt(PlanePoint at) const {
    return arc ? turn * Left(Unit(at - centre)) : Unit(end - start);
  }
  // The cutter's radius to the left of the path puts the tool centre on this circle.
  double OffsetRadius(double offset) const { return radius - offset * turn; }
};

Segment SegmentOf(const Move& move, const CompensationPlane& plane) {
  Segment segment;
  segment.start = PointOf(move.start, plane);
  segment.end = PointOf(move.end, plane);
  if (IsArc(move)) {
    segment.arc = true;
    segment.turn = move.kind == MoveKind::kCounterClockwise ? 1 : -1;
    segment.centre = {move.centre[Index(plane.uXyz)], move.centre[Index(plane.vXyz)]};
    segment.radius = Length(segment.start - segment.centre);
  }
  return segment;
}

PlanePoint Nearest(PlanePoint a, PlanePoint b, PlanePoint near) {
  return Length(a - near) <= Length(b - near) ? a : b;
}

// Where a line through `point` along the unit `direction` meets a circle, nearest `near`.
std::optional<PlanePoint> LineMeetsCircle(PlanePoint point, PlanePoint direction, PlanePoint centre,
                                          double radius, PlanePoint near) {
  const PlanePoint from = point - centre;
  const double half = Dot(from, direction);
  const double square = half * half - (Dot(from, from) - radius * radius);
  if (square < -kTiny * (1 + radius * radius)) {
    return std::nullopt;
  }
  const double root = std::sqrt(std::max(0.0, square));
  return Nearest(point + (-half - root) * direction, point + (-half + root) * direction, near);
}

std::optional<PlanePoint> CirclesMeet(PlanePoint c1, double r1, PlanePoint c2, double r2,
                                      PlanePoint near) {
  const double apart = Length(c2 - c1);
  if (apart < kTiny) {
    return std::nullopt;
  }
  const PlanePoint along = (1 / apart) * (c2 - c1);
  const double base = (r1 * r1 - r2 * r2 + apart * apart) / (2 * apart);
  const double square = r1 * r1 - base * base;
  if (square < -kTiny * (1 + r1 * r1)) {
    return std::nullopt;
  }
  const double rise = std::sqrt(std::max(0.0, square));
  const PlanePoint foot = c1 + base * along;
  return Nearest(foot + rise * Left(along), foot - rise * Left(along), near);
}

// Where the offset paths of `a` (by `sa`) and `b` (by `sb`) meet, the point nearest the
// programmed corner; none for parallel lines or circles apart.
std::optional<PlanePoint> OffsetsMeet(const Segment& a, double sa, const Segment& b, double sb) {
  const PlanePoint corner = a.end;
  const PlanePoint da = a.DirectionAt(a.end);
  const PlanePoint db = b.DirectionAt(b.start);
  const PlanePoint pa = a.end + sa * Left(da);
  const PlanePoint pb = b.start + sb * Left(db);
  if (!a.arc && !b.arc) {
    const double sine = Cross(da, db);
    if (std::abs(sine) < kTiny) {
      return std::nullopt;
    }
    return pa + (Cross(pb - pa, db) / sine) * da;
  }
  if (!a.arc) {
    return LineMeetsCircle(pa, da, b.centre, b.OffsetRadius(sb), corner);
  }
  if (!b.arc) {
    return LineMeetsCircle(pb, db, a.centre, a.OffsetRadius(sa), corner);
  }
  return CirclesMeet(a.centre, a.OffsetRadius(sa), b.centre, b.OffsetRadius(sb), corner);
}

// The angle an arc sweeps from `from` to `to` about `centre` in its turn, 0 to 2 pi; a
// whole turn when it goes all the way round.
double Sweep(PlanePoint centre, PlanePoint from, PlanePoint to, double turn, bool full) {
  if (full) {
    return 2 * std::numbers::pi;
  }
  const double angle =
      turn * std::atan2(Cross(from - centre, to - centre), Dot(from - centre, to - centre));
  return angle < 0 ? angle + 2 * std::numbers::pi : angle;
}

std::string Text(double value) {
  return std::string(NumberText(value).View());
}

}  // namespace

std::optional<std::string> CutterCompensation::Check(CompensationBlock& block) const {
  if (auto alarm = CheckBlock(block)) {
    return alarm;
  }
  if (!held_ || !MovesInPlane(block)) {
    return std::nullopt;
  }
  const bool cancel = !block.on;
  block.corner = CornerTo(*block.move, cancel ? heldOffset_ : block.offset, cancel);
  return CheckHeld(block.corner);
}

void CutterCompensation::Take(const CompensationBlock& block, std::vector<Move>& tool) {
  MovesInPlane(block) ? TakeMove(block, tool) : TakeStill(block, tool);
}

bool CutterCompensation::MovesInPlane(const CompensationBlock& block) {
  const Move* move = block.move;
  return move != nullptr && (IsArc(*move) || Length(PointOf(move->end, block.plane) -
                                                    PointOf(move->start, block.plane)) > 0);
}

std::optional<std::string> CutterCompensation::CheckBlock(const CompensationBlock& block) const {
  if (Active() && block.plane.plane != plane_.plane) {
    return "the plane cannot change while cutter radius compensation is on: cancel it with G40 "
           "first";
  }
  if (block.move == nullptr || !IsArc(*block.move)) {
    return std::nullopt;
  }
  if (block.on && !on_) {
    return "cutter radius compensation cannot start on an arc: start it with a G00 or G01 move";
  }
  if (!block.on) {
    return "cutter radius compensation cannot end on an arc: end it with a G00 or G01 move";
  }
  const Segment arc = SegmentOf(*block.move, block.plane);
  if (arc.OffsetRadius(block.offset) < 0) {
    return Concat("the arc's radius ", Text(arc.radius), " is smaller than the cutter radius ",
                  Text(std::abs(block.offset)), " on its inside: the tool cannot follow it");
  }
  return std::nullopt;
}

// A block that moves in the plane: it starts the compensation, or lets the held move go
// and is held itself, or cancels.
void CutterCompensation::TakeMove(const CompensationBlock& block, std::vector<Move>& tool) {
  const Move& move = *block.move;
  const bool cancel = !block.on;
  if (!held_) {
    const PlanePoint start = PointOf(move.start, block.plane);
    if (cancel) {
      tool.push_back(ToolMove(move, start + vector_, PointOf(move.end, block.plane)));
      on_ = false;
      vector_ = {};
      return;
    }
    startUp_ = !on_;
    plane_ = block.plane;
    on_ = true;
    Hold(move, start + vector_, block.offset);
    return;
  }
  const Corner& corner = block.corner;
  Release(corner, tool);
  const PlanePoint last = corner.points[Index(corner.count - 1)];
  if (cancel) {
    tool.push_back(ToolMove(move, last, PointOf(move.end, plane_)));
    on_ = false;
    vector_ = {};
    return;
  }
  startUp_ = false;
  Hold(move, last, block.offset);
}

// A block without motion in the plane. The control reads past one such block to the next
// move; at the second in a row it lets the held move end beside its end point.
void CutterCompensation::TakeStill(const CompensationBlock& block, std::vector<Move>& tool) {
  const Move* move = block.move;
  if (held_ && block.on && ++stillBlocks_ < 2) {
    queued_ = move != nullptr;
    if (queued_) {
      queuedMove_ = *move;
    }
    return;
  }
  if (held_) {
    vector_ = Vector();
    Corner beside;
    beside.points[0] = PointOf(heldMove_.end, plane_) + vector_;
    beside.count = 1;
    Release(beside, tool);
  }
  if (!block.on && on_) {
    // G40 without a move in the plane: the tool goes back onto the programmed point.
    Move back{};
    back.kind = MoveKind::kLinear;
    back.plane = static_cast<std::uint8_t>(plane_.plane);
    back.end = move != nullptr ? move->start : block.at;
    tool.push_back(ToolMove(back, PointOf(back.end, plane_) + vector_, PointOf(back.end, plane_)));
    on_ = false;
    vector_ = {};
  }
  if (move != nullptr) {
    tool.push_back(ToolMove(*move, PointOf(move->start, plane_) + vector_,
                            PointOf(move->end, plane_) + vector_));
  }
}

void CutterCompensation::Finish(std::vector<Move>& tool) {
  if (held_) {
    Corner beside;
    beside.points[0] = PointOf(heldMove_.end, plane_) + Vector();
    beside.count = 1;
    Release(beside, tool);
  }
  on_ = false;
  vector_ = {};
}

PlanePoint CutterCompensation::Vector() const {
  if (!held_) {
    return vector_;
  }
  const Segment held = SegmentOf(heldMove_, plane_);
  return heldOffset_ * Left(held.DirectionAt(held.end));
}

// The corner from the held move to `next`, cut with `nextOffset` (a cancelling move is
// taken with the held move's offset, as the line the tool leaves the path along).
CutterCompensation::Corner CutterCompensation::CornerTo(const Move& next, double nextOffset,
                                                        bool cancel) const {
  const Segment a = SegmentOf(heldMove_, plane_);
  const Segment b = SegmentOf(next, plane_);
  const double sa = heldOffset_;
  const PlanePoint da = a.DirectionAt(a.end);
  const PlanePoint db = b.DirectionAt(b.start);
  const PlanePoint besideA = a.end + sa * Left(da);
  const PlanePoint besideB = b.start + nextOffset * Left(db);
  const double sine = Cross(da, db);
  Corner corner;
  const auto points = [&corner](std::initializer_list<PlanePoint> list) {
    std::copy(list.begin(), list.end(), corner.points.begin());
    corner.count = static_cast<int>(list.size());
  };
  const bool straight = std::abs(sine) < kTiny && Dot(da, db) > 0;
  if (sa == nextOffset && (straight || sa == 0)) {
    points({besideA});  // straight on, or a radius of 0
    return corner;
  }
  const bool inside = sa == nextOffset && sine * sa > 0;
  if (sa != nextOffset || inside) {
    // an inside corner, or a new side or radius: where the offset paths meet
    const std::optional<PlanePoint> meet = OffsetsMeet(a, sa, b, nextOffset);
    meet ? points({*meet}) : points({besideA, besideB});
    return corner;
  }
  if (settings_.startUp == StartUpType::kA && (startUp_ || cancel)) {
    startUp_ ? points({besideB}) : points({besideA});
    return corner;
  }
  if (settings_.outsideCorner == OutsideCorner::kArc) {
    points({besideA, besideB});
    corner.arc = true;
    corner.turn = sa > 0 ? -1 : 1;
    corner.centre = a.end;
    return corner;
  }
  const std::optional<PlanePoint> meet =
      Dot(da, db) >= 0 ? OffsetsMeet(a, sa, b, nextOffset) : std::nullopt;
  const double reach = std::abs(sa);
  meet ? points({*meet}) : points({besideA, besideA + reach * da, besideB - reach * db, besideB});
  return corner;
}

// The interference check: the tool's part of a move may not run against the programmed
// direction, nor an arc's sweep differ from the programmed one by more than half a turn.
std::optional<std::string> CutterCompensation::CheckHeld(const Corner& corner) const {
  if (!settings_.interferenceCheck || startUp_) {
    return std::nullopt;
  }
  const Segment held = SegmentOf(heldMove_, plane_);
  const PlanePoint to = corner.points[0];
  bool reversed = false;
  if (held.arc) {
    const bool wholeTurn = heldMove_.fullCircle && Length(to - heldFrom_) < kTiny;
    const double programmed =
        Sweep(held.centre, held.start, held.end, held.turn, heldMove_.fullCircle);
    const double cut = Sweep(held.centre, heldFrom_, to, held.turn, wholeTurn);
    reversed = std::abs(programmed - cut) > std::numbers::pi;
  } else {
    reversed = Dot(held.end - held.start, to - heldFrom_) < 0;
  }
  if (!reversed) {
    return std::nullopt;
  }
  return "cutter radius compensation reverses the tool's path here (interference check): the "
         "tool would cut into the contour";
}

// Gives out the held move as the tool cuts it, the move read past it and the way round
// the corner.
void CutterCompensation::Release(const Corner& corner, std::vector<Move>& tool) {
  tool.push_back(ToolMove(heldMove_, heldFrom_, corner.points[0]));
  if (queued_) {
    tool.push_back(ToolMove(queuedMove_, corner.points[0], corner.points[0]));
  }
  held_ = false;
  if (corner.count > 1) {
    // round the corner at the level the move read past left the other axes
    Move around = heldMove_;
    around.end = queued_ ? queuedMove_.end : heldMove_.end;
    around.start = around.end;
    around.kind = corner.arc
                      ? (corner.turn > 0 ? MoveKind::kCounterClockwise : MoveKind::kClockwise)
                  : heldMove_.kind == MoveKind::kRapid ? MoveKind::kRapid
                                                       : MoveKind::kLinear;
    around.fullCircle = false;
    around.centre[Index(plane_.uXyz)] = corner.centre.u;
    around.centre[Index(plane_.vXyz)] = corner.centre.v;
    for (int point = 1; point < corner.count; ++point) {
      tool.push_back(
          ToolMove(around, corner.points[Index(point - 1)], corner.points[Index(point)]));
    }
  }
  queued_ = false;
}

void CutterCompensation::Hold(const Move& move, PlanePoint from, double offset) {
  heldMove_ = move;
  heldFrom_ = from;
  heldOffset_ = offset;
  held_ = true;
  stillBlocks_ = 0;
}

// The programmed move with its ends in the plane where the tool centre goes.
Move CutterCompensation::ToolMove(const Move& programmed, PlanePoint from, PlanePoint to) const {
  Move move = programmed;
  move.start[Index(plane_.uSlot)] = from.u;
  move.start[Index(plane_.vSlot)] = from.v;
  move.end[Index(plane_.uSlot)] = to.u;
  move.end[Index(plane_.vSlot)] = to.v;
  move.fullCircle = programmed.fullCircle && Length(to - from) < kTiny;
  return move;
}

}  // namespace quelvar::program
