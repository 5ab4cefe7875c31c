#include "program/cycle_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "program/arc.h"

namespace quelvar::program {
namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kArcPieces = 64;  // chords an arc is timed by when the spindle speed varies

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

double StraightLength(const AxisValues& from, const AxisValues& to) {
  double sum = 0;
  for (std::size_t s = 0; s < from.size(); ++s) {
    sum += (to[s] - from[s]) * (to[s] - from[s]);
  }
  return std::sqrt(sum);
}

// An arc in its plane: the angle it starts at, how far it turns (signed), its radius and
// how far it climbs along the plane's third axis, X Y Z as the machine gives them.
struct ArcTurn {
  std::array<int, 3> axes;
  double firstAngle;
  double turn;
  double radius;
  double climb;
};

ArcTurn TurnOf(const Move& move, const XyzValues& start, const XyzValues& end) {
  const std::array<int, 3> axes = PlaneAxes(move.plane);
  const auto along = [&](const XyzValues& p, int k) {
    return p[Index(axes[Index(k)])] - move.centre[Index(axes[Index(k)])];
  };
  const double from = std::atan2(along(start, 1), along(start, 0));
  const double to = std::atan2(along(end, 1), along(end, 0));
  const bool clockwise = move.kind == MoveKind::kClockwise;
  double turn = std::fmod((clockwise ? from - to : to - from) + 2 * kTwoPi, kTwoPi);
  if (move.fullCircle || turn == 0) {
    turn = kTwoPi;
  }
  return {axes, from, clockwise ? -turn : turn, std::hypot(along(start, 0), along(start, 1)),
          end[Index(axes[2])] - start[Index(axes[2])]};
}

// X Y Z `t` (0 to 1) of the way along an arc from `start`.
XyzValues XyzAlong(const Move& move, const XyzValues& start, const ArcTurn& turn, double t) {
  const double angle = turn.firstAngle + turn.turn * t;
  XyzValues point = start;
  point[Index(turn.axes[0])] = move.centre[Index(turn.axes[0])] + turn.radius * std::cos(angle);
  point[Index(turn.axes[1])] = move.centre[Index(turn.axes[1])] + turn.radius * std::sin(angle);
  point[Index(turn.axes[2])] += turn.climb * t;
  return point;
}

// The mean over a straight piece of max(least, |d| * perDiameter), d going evenly from d0
// to d1: the function is straight between the points where |d| crosses 0 or least /
// perDiameter, so each part is its ends' mean.
double MeanOfClamped(double d0, double d1, double least, double perDiameter) {
  const auto value = [&](double d) { return std::max(least, std::abs(d) * perDiameter); };
  std::vector<double> cuts = {0, 1};
  const double knee = perDiameter > 0 ? least / perDiameter : 0;
  for (const double at : {0.0, knee, -knee}) {
    if (d1 != d0) {
      const double u = (at - d0) / (d1 - d0);
      if (u > 0 && u < 1) {
        cuts.push_back(u);
      }
    }
  }
  std::sort(cuts.begin(), cuts.end());
  double mean = 0;
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    const double a = d0 + (d1 - d0) * cuts[i - 1];
    const double b = d0 + (d1 - d0) * cuts[i];
    mean += (cuts[i] - cuts[i - 1]) * (value(a) + value(b)) / 2;
  }
  return mean;
}

}  // namespace

CycleTime::CycleTime(CycleTimeSettings settings, std::string_view axisLetters)
    : settings_(settings) {
  for (std::size_t slot = 0; slot < axisLetters.size() && slot < rotary_.size(); ++slot) {
    const char letter = axisLetters[slot];
    rotary_[slot] = letter == 'A' || letter == 'B' || letter == 'C';
    const std::size_t xyz = std::string_view("XYZ").find(letter);
    if (xyz != std::string_view::npos) {
      xyzSlots_[xyz] = static_cast<int>(slot);
    }
  }
}

void CycleTime::Add(const Move& move) {
  const bool inch = move.feed.inch;
  switch (move.kind) {
    case MoveKind::kNone:
      break;
    case MoveKind::kRapid:
      parts_.rapid += 60 * RapidMinutes(move.start, move.end, inch);
      break;
    case MoveKind::kReference:
      parts_.rapid +=
          60 * (RapidMinutes(move.start, move.via, inch) + RapidMinutes(move.via, move.end, inch));
      break;
    case MoveKind::kLinear:
    case MoveKind::kSkip:
      AddFeed(move, StraightLength(move.start, move.end));
      break;
    case MoveKind::kClockwise:
    case MoveKind::kCounterClockwise:
      AddFeed(move, ArcLength(move));
      break;
    case MoveKind::kDwell:
      parts_.dwell += move.dwell;
      break;
    case MoveKind::kToolChange:
      parts_.toolChange += settings_.toolChangeSeconds;
      break;
  }
}

// Linear-interpolation rapid: every axis arrives together, so the axis that needs longest
// at its own rate sets the time.
double CycleTime::RapidMinutes(const AxisValues& from, const AxisValues& to, bool inch) const {
  double minutes = 0;
  for (std::size_t s = 0; s < from.size(); ++s) {
    const double rate = settings_.rapidPerMinute / (inch && !rotary_[s] ? kMillimetresPerInch : 1);
    minutes = std::max(minutes, std::abs(to[s] - from[s]) / rate);
  }
  return minutes;
}

void CycleTime::AddFeed(const Move& move, double length) {
  const std::optional<double> minutes = FeedMinutes(move, length);
  if (!minutes) {
    ++untimedFeeds_;
    return;
  }
  parts_.feed += 60 * *minutes;
}

// Per minute: F. Per revolution: F times the spindle speed, which in G96 is the surface
// speed over the circumference at the diameter X (up to the clamp), so it is averaged
// along the move.
std::optional<double> CycleTime::FeedMinutes(const Move& move, double length) const {
  const MoveFeed& feed = move.feed;
  if (length == 0) {
    return 0.0;
  }
  if (!(feed.rate > 0) || (feed.perRevolution && !(feed.spindle > 0))) {
    return std::nullopt;
  }
  if (!feed.perRevolution) {
    return length / feed.rate;
  }
  if (!feed.constantSurfaceSpeed) {
    return length / (feed.rate * feed.spindle);
  }
  const double perSurface = feed.inch ? 12 : 1000;  // feet or metres a minute
  const double minutesPerRevolution =
      MeanMinutesPerRevolution(move, feed.spindleLimit > 0 ? 1 / feed.spindleLimit : 0,
                               std::numbers::pi / (perSurface * feed.spindle));
  if (!(minutesPerRevolution > 0)) {
    return std::nullopt;  // at X0 with no clamp: no speed to turn at
  }
  return length * minutesPerRevolution / feed.rate;
}

// The mean along the move of a revolution's time at diameter |X|: max(least, |X| *
// perDiameter); an arc taken as chords.
double CycleTime::MeanMinutesPerRevolution(const Move& move, double least,
                                           double perDiameter) const {
  const int x = xyzSlots_[0];
  if (x < 0) {
    return least;
  }
  if (move.kind != MoveKind::kClockwise && move.kind != MoveKind::kCounterClockwise) {
    return MeanOfClamped(move.start[Index(x)], move.end[Index(x)], least, perDiameter);
  }
  const XyzValues start = Xyz(move.start);
  const ArcTurn turn = TurnOf(move, start, Xyz(move.end));
  const auto xAt = [&](double t) { return XyzAlong(move, start, turn, t)[0]; };
  double sum = 0;
  for (int piece = 0; piece < kArcPieces; ++piece) {
    sum += MeanOfClamped(xAt(static_cast<double>(piece) / kArcPieces),
                         xAt(static_cast<double>(piece + 1) / kArcPieces), least, perDiameter);
  }
  return sum / kArcPieces;
}

// A helix's length: the turn along the circle and the climb along the third axis.
double CycleTime::ArcLength(const Move& move) const {
  const ArcTurn turn = TurnOf(move, Xyz(move.start), Xyz(move.end));
  return std::hypot(turn.radius * turn.turn, turn.climb);
}

XyzValues CycleTime::Xyz(const AxisValues& values) const {
  XyzValues xyz{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    xyz[axis] = xyzSlots_[axis] >= 0 ? values[Index(xyzSlots_[axis])] : 0;
  }
  return xyz;
}

std::string DurationText(double seconds) {
  const auto tenths = static_cast<long long>(std::floor(std::max(seconds, 0.0) * 10 + 0.5));
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60,
                tenths / 10 % 60, tenths % 10);
  return text;
}

std::string CycleTimeLine(const CycleTimeParts& parts) {
  std::string line = "cycle time " + DurationText(parts.Total()) + " (feed " +
                     DurationText(parts.feed) + ", rapid " + DurationText(parts.rapid) +
                     ", dwell " + DurationText(parts.dwell);
  if (parts.toolChange > 0) {
    line += ", tool change " + DurationText(parts.toolChange);
  }
  return line + ")";
}

}  // namespace quelvar::program
