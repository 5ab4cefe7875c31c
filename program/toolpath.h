// The toolpath: where the tool went, block by block, in X Y Z. Each move the NC state
// reports becomes one or two toolpath moves, kept compactly enough that a run of a million
// moves stays small; a plot projects them on its view when it draws them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/limits.h"
#include "program/nc_state.h"

namespace quelvar::program {

// A point of the path in the workpiece system; 0 on an axis the machine lacks.
struct ToolpathPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const ToolpathPoint&, const ToolpathPoint&) = default;
};

// A point as a view shows it: right, up, and towards the viewer.
struct ViewPoint {
  double h = 0;
  double v = 0;
  double depth = 0;
};

// The views a plot offers: top (X right, Y up: the G17 plane), front (Z right, X up: G18),
// side (Y right, Z up: G19), and an isometric view with Z up, X to the right and towards
// the viewer, Y to the right and away.
enum class PlotView : std::uint8_t { kTop, kFront, kSide, kIso };

// How a view turns X Y Z into right, up and towards the viewer: three unit rows at right
// angles. An orbit turns them about the view's own axes.
class PlotProjection {
 public:
  PlotProjection() : PlotProjection(Of(PlotView::kTop)) {}
  static PlotProjection Of(PlotView view);
  // The plane view of G17, G18 or G19 (anything else is taken as G17).
  static PlotProjection OfPlane(int plane);

  // Turned by `right` radians about the view's up axis (what was on the right comes
  // towards the viewer) and by `up` about its right axis (what was on top comes towards
  // the viewer).
  PlotProjection Orbited(double right, double up) const;

  ViewPoint Apply(const ToolpathPoint& point) const;
  // 17, 18 or 19 when the view looks straight down that plane's third axis, so that its
  // arcs are circles turning as programmed; 0 otherwise.
  int FacingPlane() const { return facingPlane_; }
  // "X", "Y" or "Z" along the view's right (0) or up (1) axis; 0 when it is none.
  char AxisLetter(int index) const;
  // "G17: X right, Y up" for a plane view, "isometric, Z up" or "orbited" otherwise.
  std::string Name() const;

 private:
  explicit PlotProjection(const std::array<std::array<double, 3>, 3>& rows, bool iso = false);

  std::array<std::array<double, 3>, 3> rows_;
  int facingPlane_ = 0;
  bool iso_ = false;
};

enum class ToolpathKind : std::uint8_t { kRapid, kFeed, kArc, kHole };

// One move as drawn.
struct ToolpathMove {
  ToolpathKind kind = ToolpathKind::kRapid;
  ToolpathPoint start;
  ToolpathPoint end;
  // Arcs: the centre at the start's level along the arc's axis, its radius (the start's
  // distance to the centre), its plane and its direction seen from that plane.
  ToolpathPoint centre;
  double radius = 0;
  int arcPlane = 17;
  bool clockwise = false;
  bool fullCircle = false;
  bool programmed = false;  // the programmed path beside the tool centre's
  double bottom = 0;        // holes: the drilling axis's coordinate at the hole's bottom
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

// Where a block came from: the program set's file index and the 1-based line.
struct ToolpathSource {
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

// An extent in a view: its right and up axes.
struct ToolpathBounds {
  double minH = 0;
  double minV = 0;
  double maxH = 0;
  double maxV = 0;
  bool empty = true;
};

// What a plot of `bounds` shows: 0 to 10 on both axes when nothing was drawn, and a path of
// one point or one straight line widened to a hundredth of its larger side (or to 1).
ToolpathBounds PlotExtent(const ToolpathBounds& bounds);

class Toolpath {
 public:
  // Source file indices are kept in 16 bits: as many as a program set holds.
  static_assert(kMaxFiles <= 65536);

  // `axisLetters` the machine's axes in slot order, as NcState has them; an axis of X Y Z
  // the machine lacks stays at 0.
  explicit Toolpath(std::string_view axisLetters = "XYZABCUVW");

  // Draws one move the machine made: G00 and G53 a rapid, G01 and G31 a feed, G02 and G03
  // an arc, G28 and G30 two rapids through the intermediate point; a dwell or tool
  // change draws nothing. `source.file` is below kMaxFiles, as in a program set.
  void Add(const Move& move, ToolpathSource source);
  // The same for a move of the programmed path, while cutter compensation puts the tool
  // centre beside it.
  void AddProgrammed(const Move& move, ToolpathSource source);
  // Forgets the `count` oldest moves (every move when fewer): how a viewer keeps a long
  // run's path within memory. The bounds stay those of every move drawn.
  void DropOldest(std::size_t count);

  std::size_t size() const { return segments_.size(); }
  bool empty() const { return segments_.empty(); }
  ToolpathMove operator[](std::size_t index) const;
  // Moves `from` up to `to` (clamped to size()) appended to `out`, found in one pass: what
  // a drawing reads the path by.
  void CopyMoves(std::size_t from, std::size_t to, std::vector<ToolpathMove>& out) const;
  // The move's ends, kind and source only (an arc as its chord, radius 0): what a sketch
  // of a long path needs, found without looking up the arc.
  ToolpathMove Ends(std::size_t index) const;
  // The extent of everything drawn in `projection`, arcs' bulges included: exact in a
  // plane view, the projected box around the path otherwise.
  ToolpathBounds Bounds(const PlotProjection& projection) const;
  // Bytes the moves take, for the benchmark's figure (the blocks that hold them add a
  // few percent).
  std::size_t MemoryBytes() const;

 private:
  // A move in 56 bytes; arcs and holes keep their centre or bottom in `details_`.
  struct Segment {
    ToolpathPoint start;
    ToolpathPoint end;
    std::uint32_t line;
    std::uint16_t file;
    ToolpathKind kind;
    std::uint8_t flags;
  };
  static_assert(sizeof(Segment) == 56);
  struct Detail {
    std::uint32_t segment;
    double a;  // arcs: the centre on the arc plane's first axis; holes: the bottom
    double b;  // arcs: on its second axis
  };

  void AddMove(const Move& move, ToolpathSource source, std::uint8_t flags);
  void Push(ToolpathKind kind, ToolpathPoint start, ToolpathPoint end, ToolpathSource source,
            std::uint8_t flags);
  void AddArc(const Move& move, ToolpathSource source, std::uint8_t flags);
  ToolpathPoint PointOf(const AxisValues& values) const;
  void Extend(const ToolpathPoint& point);
  void ExtendByArc(const ToolpathMove& arc);
  // The move at `index` with its arc or hole from `detail`, the first at or after it.
  ToolpathMove MoveWith(std::size_t index, std::deque<Detail>::const_iterator detail) const;

  std::array<int, 3> slots_;  // the slots of X Y Z, -1 for an axis the machine lacks
  // In blocks, not one array: growing never copies what is held nor holds twice as much.
  std::deque<Segment> segments_;
  std::deque<Detail> details_;  // in segment order
  ToolpathPoint low_;           // the box around every point drawn
  ToolpathPoint high_;
  bool hasBox_ = false;
};

// The arc projected on a view as points from start to end, at most `maxStepDegrees`
// apart: how an arc not facing the view is drawn.
std::vector<std::array<double, 2>> ArcPoints(const ToolpathMove& arc,
                                             const PlotProjection& projection,
                                             double maxStepDegrees);
// The arc's swept angle in radians, 0 to 2 pi (2 pi for a full circle).
double ArcSweep(const ToolpathMove& arc);

}  // namespace quelvar::program
