// The workpiece a probe can touch during G31: simple features declared before the run, in
// the workpiece system, and where a ball-ended probe first meets them along a straight move.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "program/arc.h"

namespace quelvar::program {

enum class PartShape : std::uint8_t {
  kBore,   // a round hole along Z: material outside the circle
  kBoss,   // a round stud along Z: material inside the circle
  kBox,    // material inside the ranges given (an axis left out is unbounded)
  kPlane,  // a surface across one axis, touched from either side
};

// From low to high; an axis without a range has neither.
struct PartRange {
  double low = 0;
  double high = 0;
};

struct PartFeature {
  PartShape shape = PartShape::kBox;
  std::array<std::optional<PartRange>, 3> ranges{};  // by X Y Z: a box's, a bore's or boss's Z
  double centreX = 0;                                // bore and boss
  double centreY = 0;
  double radius = 0;
  int planeAxis = 2;  // 0 X, 1 Y, 2 Z
  double planeAt = 0;
};

// Reads "bore X0 Y0 D52", "boss X0 Y0 D30 Z-10:0", "box X-50:50 Y-30:30 Z-20:0" or
// "plane Z0" into `feature`; the reason when the text is no such shape.
[[nodiscard]] std::optional<std::string> ReadPartFeature(std::string_view text,
                                                         PartFeature& feature);

// How far along the move from `start` to `end` (0 to 1) a probe ball of `ballRadius`,
// its centre on the move, first touches one of the features; nothing when it touches
// none. A ball that touches at the start touches at 0.
std::optional<double> FirstTouch(std::span<const PartFeature> part, const XyzValues& start,
                                 const XyzValues& end, double ballRadius);

}  // namespace quelvar::program
