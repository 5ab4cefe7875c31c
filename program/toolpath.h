// The toolpath: where the tool went, block by block, seen in one plane. Each move the NC
// state reports becomes one or two toolpath moves in the view's coordinates, kept compactly
// enough that a run of a million moves stays small.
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

// A point in a view: its horizontal and vertical axes and the third, which points at the
// viewer. G17: X right, Y up, Z; G18: Z right, X up, Y; G19: Y right, Z up, X.
struct ToolpathPoint {
  double h = 0;
  double v = 0;
  double depth = 0;
  friend bool operator==(const ToolpathPoint&, const ToolpathPoint&) = default;
};

// A view's axes are its plane's (PlaneAxes): right, up, towards the viewer.
// "X", "Y" or "Z": the letter of the view's horizontal (0), vertical (1) or third (2) axis.
char PlaneAxisLetter(int plane, int index);

enum class ToolpathKind : std::uint8_t { kRapid, kFeed, kArc, kHole };

// One move as drawn, in the view's coordinates.
struct ToolpathMove {
  ToolpathKind kind = ToolpathKind::kRapid;
  ToolpathPoint start;
  ToolpathPoint end;
  // Arcs: the centre at the start's level along the arc's axis, its radius (the start's
  // distance to the centre), the arc's own plane and direction seen from that plane.
  ToolpathPoint centre;
  double radius = 0;
  int arcPlane = 17;
  bool clockwise = false;
  bool fullCircle = false;
  int viewPlane = 17;
  double bottom = 0;  // holes: the drilling axis's coordinate at the hole's bottom
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

// Where a block came from: the program set's file index and the 1-based line.
struct ToolpathSource {
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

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

  // `viewPlane` 17, 18 or 19 (anything else is taken as 17), chosen once whatever plane
  // the program works in. `axisLetters` the machine's axes in slot order, as NcState has
  // them; an axis of X Y Z the machine lacks stays at 0.
  explicit Toolpath(int viewPlane = 17, std::string_view axisLetters = "XYZABCUVW");

  // Draws one move the machine made: G00 and G53 a rapid, G01 and G31 a feed, G02 and G03
  // an arc, G28 and G30 two rapids
  // through the intermediate point. `source.file` is below kMaxFiles, as in a program set.
  void Add(const Move& move, ToolpathSource source);
  // Forgets the `count` oldest moves (every move when fewer): how a viewer keeps a long
  // run's path within memory. The bounds stay those of every move drawn.
  void DropOldest(std::size_t count);

  int ViewPlane() const { return viewPlane_; }
  std::size_t size() const { return segments_.size(); }
  bool empty() const { return segments_.empty(); }
  ToolpathMove operator[](std::size_t index) const;
  // The extent of everything drawn, arcs' bulges included.
  const ToolpathBounds& Bounds() const { return bounds_; }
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

  void Push(ToolpathKind kind, ToolpathPoint start, ToolpathPoint end, ToolpathSource source,
            std::uint8_t flags = 0);
  void AddArc(const Move& move, ToolpathSource source);
  ToolpathPoint ToView(const AxisValues& values) const;
  void Extend(double h, double v);
  void ExtendByArc(const ToolpathMove& arc);

  int viewPlane_;
  std::array<int, 3> slots_;  // the slots of X Y Z, -1 for an axis the machine lacks
  // In blocks, not one array: growing never copies what is held nor holds twice as much.
  std::deque<Segment> segments_;
  std::deque<Detail> details_;  // in segment order
  ToolpathBounds bounds_;
};

// The projection of an arc on its view as points from start to end, at most
// `maxStepDegrees` apart: how an arc of another plane is drawn, and its extent.
std::vector<std::array<double, 2>> ArcPoints(const ToolpathMove& arc, double maxStepDegrees);
// The arc's swept angle in radians, 0 to 2 pi (2 pi for a full circle).
double ArcSweep(const ToolpathMove& arc);

}  // namespace quelvar::program
