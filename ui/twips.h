// The layout is designed in twips (1/1440 inch); Qt places widgets in logical pixels,
// which the platform scales on high-DPI screens. A logical pixel is 15 twips.
#pragma once

#include <QRect>
#include <cmath>

namespace quelvar {

inline constexpr double kTwipsPerPixel = 15.0;

inline int TwipsToPixels(double twips) {
  return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

inline double PixelsToTwips(int pixels) {
  return pixels * kTwipsPerPixel;
}

// A rectangle given as left, top, width and height in twips.
inline QRect TwipsRect(int left, int top, int width, int height) {
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

}  // namespace quelvar
