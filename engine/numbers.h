// Small rules about digits and whole numbers that the engine and the layers above share.
#pragma once

#include <cmath>

namespace quelvar {

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// 10^0 to 10^18, each exact in a double.
inline constexpr double kPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// A value rounded to a whole number as ROUND rounds it: halves to even, so 2.5 is 2 and
// 3.5 is 4 (the floating-point default).
inline double RoundHalfEven(double value) {
  return std::nearbyint(value);
}

// How halves go when a value is rounded to a whole number: to even, as the calculator
// has always rounded, or away from zero, as a control rounds (2.5 is 3, -2.5 is -3).
enum class Rounding : bool { kHalfEven, kHalfAway };

inline double RoundToWhole(double value, Rounding rounding) {
  return rounding == Rounding::kHalfAway ? std::round(value) : RoundHalfEven(value);
}

}  // namespace quelvar
