// Contrast between colours as accessibility guidelines measure it: the ratio of the
// relative luminances, each plus 0.05, from 1:1 up to 21:1. Text needs 4.5:1.
#pragma once

#include <QColor>

namespace quelvar {

inline constexpr double kMinTextContrast = 4.5;

double RelativeLuminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace quelvar
