#include "program/canned_cycle.h"

#include <algorithm>
#include <cmath>

#include "program/concat.h"

namespace quelvar::program {
namespace {

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

// The tool's way through one hole, move by move.
class HolePath {
 public:
  HolePath(const CycleHole& hole, const AxisValues& from, std::vector<Move>& moves)
      : hole_(hole), position_(from), moves_(moves) {}

  const AxisValues& Position() const { return position_; }
  double Level() const { return position_[Index(hole_.slots[2])]; }

  // Every axis but the drilling axis to the hole, at the level the tool stands at.
  void ToHole(const AxisValues& at) {
    AxisValues end = at;
    end[Index(hole_.slots[2])] = Level();
    Go(MoveKind::kRapid, end);
  }
  // The drilling axis to `level`.
  void ToLevel(MoveKind kind, double level) {
    AxisValues end = position_;
    end[Index(hole_.slots[2])] = level;
    Go(kind, end);
  }
  // The pause at the bottom, when P gives one.
  void Dwell() {
    if (hole_.dwellSeconds > 0) {
      Move move = MoveFrom(MoveKind::kDwell, position_);
      move.dwell = hole_.dwellSeconds;
      moves_.push_back(move);
    }
  }
  // G76, G87: the tool off the wall by Q and back, the spindle oriented, in the direction
  // the control's parameter sets (`away` false: back to the hole's centre).
  void Shift(bool away) {
    const bool first =
        hole_.shift == BoreShift::kPlusFirst || hole_.shift == BoreShift::kMinusFirst;
    const bool minus =
        hole_.shift == BoreShift::kMinusFirst || hole_.shift == BoreShift::kMinusSecond;
    const int slot = hole_.slots[first ? 0 : 1];
    if (slot < 0) {
      return;
    }
    AxisValues end = position_;
    const double q = std::fabs(hole_.q);
    end[Index(slot)] += (away ? 1 : -1) * (minus ? -q : q);
    Go(MoveKind::kRapid, end);
  }

 private:
  // A move that goes nowhere is no move.
  void Go(MoveKind kind, const AxisValues& end) {
    if (end == position_) {
      return;
    }
    moves_.push_back(MoveFrom(kind, end));
    position_ = end;
  }
  Move MoveFrom(MoveKind kind, const AxisValues& end) const {
    Move move;
    move.kind = kind;
    move.plane = hole_.plane;
    move.start = position_;
    move.end = end;
    move.feed = hole_.feed;
    return move;
  }

  const CycleHole& hole_;
  AxisValues position_;
  std::vector<Move>& moves_;
};

// The level `n` pecks of `step` below R, never past the bottom: found from R each time, so
// the last peck ends at the bottom exactly.
double PeckLevel(const CycleHole& hole, double n, double step) {
  const double depth = std::fabs(hole.bottom - hole.r);
  const double into = hole.bottom < hole.r ? -1 : 1;
  return n * step >= depth ? hole.bottom : hole.r + into * n * step;
}

// From `level` towards R by `distance`, never above R.
double BackTowardsR(const CycleHole& hole, double level, double distance) {
  const double into = hole.bottom < hole.r ? -1 : 1;
  const double back = level - into * distance;
  return into * (back - hole.r) < 0 ? hole.r : back;
}

// G83: each peck Q deeper, out to R between pecks, and back in rapid to the clearance above
// the depth reached.
void DeepPecks(const CycleHole& hole, HolePath& path) {
  const double q = std::fabs(hole.q);
  for (double n = 1; path.Level() != hole.bottom; ++n) {
    if (n > 1) {
      path.ToLevel(MoveKind::kRapid, hole.r);
      path.ToLevel(MoveKind::kRapid,
                   BackTowardsR(hole, PeckLevel(hole, n - 1, q), hole.peckClearance));
    }
    path.ToLevel(MoveKind::kLinear, PeckLevel(hole, n, q));
  }
}

// G73: each peck Q deeper, backing out by the retract amount between pecks to break the chip.
void HighSpeedPecks(const CycleHole& hole, HolePath& path) {
  const double q = std::fabs(hole.q);
  for (double n = 1; path.Level() != hole.bottom; ++n) {
    if (n > 1) {
      path.ToLevel(MoveKind::kRapid, BackTowardsR(hole, path.Level(), hole.peckRetract));
    }
    path.ToLevel(MoveKind::kLinear, PeckLevel(hole, n, q));
  }
}

// G81, G86: fed to the bottom, out in rapid with the return.
void FeedIn(const CycleHole& hole, HolePath& path) {
  path.ToLevel(MoveKind::kLinear, hole.bottom);
}

// G82, G88: fed to the bottom, a pause there, out in rapid.
void FeedInAndDwell(const CycleHole& hole, HolePath& path) {
  path.ToLevel(MoveKind::kLinear, hole.bottom);
  path.Dwell();
}

// G85: fed in and fed back out to R.
void FeedInAndOut(const CycleHole& hole, HolePath& path) {
  path.ToLevel(MoveKind::kLinear, hole.bottom);
  path.ToLevel(MoveKind::kLinear, hole.r);
}

// G74, G84 (the spindle reversed at the bottom), G89: fed in, a pause, fed back out to R.
void FeedInDwellAndOut(const CycleHole& hole, HolePath& path) {
  path.ToLevel(MoveKind::kLinear, hole.bottom);
  path.Dwell();
  path.ToLevel(MoveKind::kLinear, hole.r);
}

double ReturnLevel(const CycleHole& hole) {
  return hole.returnToR && hole.code != kG87 ? hole.r : hole.initial;
}

// G76: fed in; the spindle oriented at the bottom, the tool shifted off the wall, out in
// rapid, shifted back.
void FineBore(const CycleHole& hole, HolePath& path) {
  path.ToLevel(MoveKind::kLinear, hole.bottom);
  path.Dwell();
  path.Shift(true);
  path.ToLevel(MoveKind::kRapid, ReturnLevel(hole));
  path.Shift(false);
}

// G87: shifted down through the bore to R beneath the part, back on centre, fed up to the
// bottom level, shifted again and out to the initial level.
void BackBore(const CycleHole& hole, HolePath& path) {
  path.ToLevel(MoveKind::kLinear, hole.bottom);
  path.Shift(true);
  path.ToLevel(MoveKind::kRapid, hole.initial);
  path.Shift(false);
}

using CycleBody = void (*)(const CycleHole& hole, HolePath& path);

struct CycleRow {
  GCode code;
  CycleBody body;
};

// clang-format off
constexpr CycleRow kCycles[] = {
    {kG73, HighSpeedPecks}, {kG74, FeedInDwellAndOut}, {kG76, FineBore},
    {kG81, FeedIn},         {kG82, FeedInAndDwell},    {kG83, DeepPecks},
    {kG84, FeedInDwellAndOut}, {kG85, FeedInAndOut},   {kG86, FeedIn},
    {kG87, BackBore},       {kG88, FeedInAndDwell},    {kG89, FeedInDwellAndOut},
};
// clang-format on

CycleBody BodyOf(GCode code) {
  const auto* row = std::find_if(std::begin(kCycles), std::end(kCycles),
                                 [code](const CycleRow& r) { return r.code == code; });
  return row != std::end(kCycles) ? row->body : FeedIn;
}

bool Pecks(const CycleHole& hole) {
  return hole.code == kG73 || hole.code == kG83;
}

}  // namespace

std::optional<std::string> CycleProblem(const CycleHole& hole) {
  if (Pecks(hole) && !(std::fabs(hole.q) > 0)) {
    return Concat(hole.code == kG73 ? "G73" : "G83", " needs Q, the depth of each peck, above 0");
  }
  return std::nullopt;
}

std::optional<std::size_t> HoleMoveBound(const CycleHole& hole, std::size_t limit) {
  constexpr std::size_t kMovesBesidePecks = 9;  // positioning, R, shifts, a dwell, return
  if (!Pecks(hole)) {
    return kMovesBesidePecks;
  }
  const double pecks = std::ceil(std::fabs(hole.bottom - hole.r) / std::fabs(hole.q));
  if (!(pecks * 3 + kMovesBesidePecks <= static_cast<double>(limit))) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(pecks) * 3 + kMovesBesidePecks;
}

AxisValues AppendHoleMoves(const CycleHole& hole, const AxisValues& from, const AxisValues& at,
                           std::vector<Move>& moves) {
  HolePath path(hole, from, moves);
  path.ToHole(at);
  if (hole.code == kG87) {
    path.Shift(true);
    path.ToLevel(MoveKind::kRapid, hole.r);
    path.Shift(false);
  } else {
    path.ToLevel(MoveKind::kRapid, hole.r);
  }
  BodyOf(hole.code)(hole, path);
  path.ToLevel(MoveKind::kRapid, ReturnLevel(hole));
  return path.Position();
}

}  // namespace quelvar::program
