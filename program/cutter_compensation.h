// Cutter radius compensation (G40, G41, G42): the tool centre's path beside the programmed
// one, found as a control finds it. The control reads one move ahead: a move in the plane
// is held until the next one is known, since where the tool leaves it depends on the
// corner to the next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/nc_state.h"

namespace quelvar::program {

// How the tool comes onto the offset path and leaves it at an outside corner: type A
// straight to the point beside the next move, type B first beside its own end point.
enum class StartUpType : std::uint8_t { kA, kB };
// How the tool goes round an outside corner: at an obtuse corner to where the offset paths
// meet and at an acute one by short lines, or by an arc of the cutter radius about the
// corner.
enum class OutsideCorner : std::uint8_t { kLines, kArc };

struct CompensationSettings {
  StartUpType startUp = StartUpType::kA;
  bool interferenceCheck = true;  // a move that the offset reverses is an alarm
  OutsideCorner outsideCorner = OutsideCorner::kLines;
};

// A point of the plane: its first and second axis.
struct PlanePoint {
  double u = 0;
  double v = 0;
};

// The plane's axes as axis slots of the machine and as X Y Z indices of an arc's centre.
struct CompensationPlane {
  int plane = 17;
  int uSlot = 0;
  int vSlot = 1;
  int uXyz = 0;
  int vXyz = 1;
};

// Where the tool centre leaves a held move (the first point) and the way on to where the
// next move starts (the last point): lines, or one arc about the programmed corner.
struct CompensationCorner {
  std::array<PlanePoint, 4> points{};
  int count = 0;
  bool arc = false;
  double turn = 0;
  PlanePoint centre;
};

// What one block asks of the compensation.
struct CompensationBlock {
  const Move* move = nullptr;  // the block's move as programmed (G00 to G03), if it has one
  AxisValues at{};             // the programmed point before the block
  bool on = false;             // G41 or G42 in force after the block
  double offset = 0;           // the cutter radius to the left of the path (G42: negative)
  CompensationPlane plane;
  CompensationCorner corner;  // found by Check when the block lets a held move go
};

class CutterCompensation {
 public:
  void SetSettings(const CompensationSettings& settings) { settings_ = settings; }

  // The alarm the control gives for the block, before anything changes; none when the
  // block can be taken in (its corner is then noted in it).
  std::optional<std::string> Check(CompensationBlock& block) const;
  // Takes in a block that Check let pass, with the same move. The tool's moves it lets go
  // are appended to `tool`.
  void Take(const CompensationBlock& block, std::vector<Move>& tool);
  // Lets the held move go as if no move followed: its end beside its programmed end point
  // (M02, M30, the end of a run). The compensation is then off.
  void Finish(std::vector<Move>& tool);

  // Whether the block's moves are the compensation's to give out.
  bool Active() const { return on_ || held_; }
  // The tool centre less the programmed end point, on the plane's axes. While a move is
  // held: beside its end, where the tool stops if nothing follows.
  PlanePoint Vector() const;
  const CompensationPlane& Plane() const { return plane_; }

 private:
  using Corner = CompensationCorner;

  std::optional<std::string> CheckBlock(const CompensationBlock& block) const;
  static bool MovesInPlane(const CompensationBlock& block);
  void TakeMove(const CompensationBlock& block, std::vector<Move>& tool);
  void TakeStill(const CompensationBlock& block, std::vector<Move>& tool);
  Corner CornerTo(const Move& next, double nextOffset, bool cancel) const;
  std::optional<std::string> CheckHeld(const Corner& corner) const;
  void Release(const Corner& corner, std::vector<Move>& tool);
  void Hold(const Move& move, PlanePoint from, double offset);
  Move ToolMove(const Move& programmed, PlanePoint from, PlanePoint to) const;

  CompensationSettings settings_;
  CompensationPlane plane_;
  bool on_ = false;
  bool held_ = false;      // a move in the plane waits for the next
  bool startUp_ = false;   // the held move brings the tool onto the offset path
  Move heldMove_{};        // as programmed
  PlanePoint heldFrom_{};  // where the tool centre starts it
  double heldOffset_ = 0;  // the offset it is cut with
  bool queued_ = false;    // a move off the plane read past while a move is held
  Move queuedMove_{};      // as programmed
  int stillBlocks_ = 0;    // blocks read past since the held move without motion in the plane
  PlanePoint vector_{};    // the tool centre less the programmed point when nothing is held
};

}  // namespace quelvar::program
