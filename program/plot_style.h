// How a toolpath plot looks, alike on the SVG page and in the program window's view: the
// colours, the grid's step and the decimals of its values, the text's size, the rapid
// moves' dashes and the holes' circles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quelvar::program::plot_style {

struct Colour {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

inline constexpr Colour kBackground{0xff, 0xff, 0xff};
inline constexpr Colour kGrid{0xe6, 0xe6, 0xe6};
inline constexpr Colour kAxis{0x88, 0x88, 0x88};
inline constexpr Colour kFrame{0xbb, 0xbb, 0xbb};  // around the plot on the page
inline constexpr Colour kText{0x33, 0x33, 0x33};   // grid values, letters, the scale
inline constexpr Colour kRapid{0xd0, 0x40, 0x2b};
inline constexpr Colour kFeed{0x1d, 0x5f, 0xbf};
inline constexpr Colour kArc{0x7b, 0x3f, 0xb5};
inline constexpr Colour kHole{0x1f, 0x8a, 0x3b};        // holes and plunges seen end on
inline constexpr Colour kProgrammed{0x55, 0x55, 0x55};  // the programmed path, thin
inline constexpr Colour kTool{0xe0, 0x8a, 0x00};        // the tool at its radius

inline constexpr double kTextPixels = 12;  // the height of the grid's values and letters
inline constexpr double kHoleRadius = 3;   // pixels
inline constexpr double kRapidDash = 5;    // pixels drawn of a rapid move's line, then
inline constexpr double kRapidGap = 4;     // pixels left out

inline constexpr double kGridSteps = 12;  // about this many grid steps across the plot
inline constexpr int kMaxGridLines = 200;

// The grid's step for a plot `span` across (the longer side, in the program's units): 1, 2
// or 5 times a power of ten, near a twelfth of it.
inline double GridStep(double span) {
  const double rough = span / kGridSteps;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double fraction = rough / power;
  return (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * power;
}

// The decimals the grid's values are written with: those of the step.
inline int GridDecimals(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

// The value to write with `decimals` decimals: 0 for one that would read "-0".
inline double GridValue(double value, int decimals) {
  return std::abs(value) < std::pow(10.0, -decimals) / 2 ? 0.0 : value;
}

}  // namespace quelvar::program::plot_style
