// How long the machine takes for the moves of a run: a sink that sums each move's time as
// it comes. Rapids go along the straight line with no axis beyond its rate; feeds go at F
// per minute, or per revolution times the spindle speed; acceleration is not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "program/arc.h"
#include "program/nc_state.h"

namespace quelvar::program {

inline constexpr double kDefaultRapidPerMinute = 15000;  // mm (degrees on a rotary axis)

struct CycleTimeSettings {
  double rapidPerMinute = kDefaultRapidPerMinute;  // each axis's rapid rate in mm a minute
  double toolChangeSeconds = 0;                    // each M06
};

// Seconds, by what the machine was doing.
struct CycleTimeParts {
  double feed = 0;
  double rapid = 0;
  double dwell = 0;
  double toolChange = 0;
  double Total() const { return feed + rapid + dwell + toolChange; }
};

class CycleTime {
 public:
  // `axisLetters` the machine's axes in slot order, as NcState has them: A, B and C turn,
  // so their rapid rate is in degrees and stays so in inches.
  explicit CycleTime(CycleTimeSettings settings = {}, std::string_view axisLetters = "XYZABCUVW");

  void Add(const Move& move);
  const CycleTimeParts& Parts() const { return parts_; }
  // Feed moves that cannot take time: F0, or per revolution with the spindle at 0. They
  // are left out of the sum (the control would not move them).
  std::uint64_t UntimedFeeds() const { return untimedFeeds_; }

 private:
  double RapidMinutes(const AxisValues& from, const AxisValues& to, bool inch) const;
  void AddFeed(const Move& move, double length);
  std::optional<double> FeedMinutes(const Move& move, double length) const;
  double MeanMinutesPerRevolution(const Move& move, double least, double perDiameter) const;
  double ArcLength(const Move& move) const;
  XyzValues Xyz(const AxisValues& values) const;

  CycleTimeSettings settings_;
  std::array<bool, kMaxAxes> rotary_{};
  std::array<int, 3> xyzSlots_ = {-1, -1, -1};  // X is the diameter G96 turns at
  CycleTimeParts parts_;
  std::uint64_t untimedFeeds_ = 0;
};

// "1:02:03.4": hours, minutes and seconds to a tenth, rounded half up.
std::string DurationText(double seconds);
// The line `quelvar-run --time` ends with: "cycle time 0:00:06.0 (feed 0:00:06.0, rapid
// 0:00:00.0, dwell 0:00:00.0)", with ", tool change H:MM:SS.s" when tool changes took time.
std::string CycleTimeLine(const CycleTimeParts& parts);

}  // namespace quelvar::program
