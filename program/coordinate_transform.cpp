#include "program/coordinate_transform.h"

#include <cmath>
#include <numbers>

namespace quelvar::program {
namespace {

std::size_t Index(int value) {
  return static_cast<std::size_t>(value);
}

}  // namespace

PlaneCoordinates CosSinDegrees(double degrees) {
  const double turn = std::fmod(degrees, 360.0);
  constexpr PlaneCoordinates kQuarters[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  if (std::fmod(turn, 90.0) == 0) {
    return kQuarters[Index(static_cast<int>((turn < 0 ? turn + 360 : turn) / 90) % 4)];
  }
  const double radians = turn * std::numbers::pi / 180;
  return {std::cos(radians), std::sin(radians)};
}

XyzValues CoordinateTransform::Apply(XyzValues point) const {
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (mirror_[axis]) {
      point[axis] = 2 * *mirror_[axis] - point[axis];
    }
    if (scaled_) {
      point[axis] = scaleCentre_[axis] + factors_[axis] * (point[axis] - scaleCentre_[axis]);
    }
  }
  if (rotated_) {
    const std::array<int, 3> axes = PlaneAxes(rotationPlane_);
    const double a = point[Index(axes[0])] - rotationCentre_[0];
    const double b = point[Index(axes[1])] - rotationCentre_[1];
    point[Index(axes[0])] = rotationCentre_[0] + cos_ * a - sin_ * b;
    point[Index(axes[1])] = rotationCentre_[1] + sin_ * a + cos_ * b;
  }
  return point;
}

XyzValues CoordinateTransform::Invert(XyzValues point) const {
  if (rotated_) {
    const std::array<int, 3> axes = PlaneAxes(rotationPlane_);
    const double a = point[Index(axes[0])] - rotationCentre_[0];
    const double b = point[Index(axes[1])] - rotationCentre_[1];
    point[Index(axes[0])] = rotationCentre_[0] + cos_ * a + sin_ * b;
    point[Index(axes[1])] = rotationCentre_[1] - sin_ * a + cos_ * b;
  }
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (scaled_) {
      point[axis] = scaleCentre_[axis] + (point[axis] - scaleCentre_[axis]) / factors_[axis];
    }
    if (mirror_[axis]) {
      point[axis] = 2 * *mirror_[axis] - point[axis];
    }
  }
  return point;
}

bool CoordinateTransform::KeepsCircles(int plane) const {
  const std::array<int, 3> axes = PlaneAxes(plane);
  return !scaled_ || std::fabs(factors_[Index(axes[0])]) == std::fabs(factors_[Index(axes[1])]);
}

bool CoordinateTransform::SwapsSides(int plane) const {
  const std::array<int, 3> axes = PlaneAxes(plane);
  bool swapped = false;
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t axis = Index(axes[k]);
    swapped ^= mirror_[axis].has_value();
    swapped ^= scaled_ && factors_[axis] < 0;
  }
  return swapped;
}

void CoordinateTransform::SetMirror(int axis, std::optional<double> centre) {
  mirror_[Index(axis)] = centre;
  mirrored_ = mirror_[0] || mirror_[1] || mirror_[2];
}

void CoordinateTransform::SetScaling(const XyzValues& centre, const XyzValues& factors) {
  scaled_ = true;
  scaleCentre_ = centre;
  factors_ = factors;
}

void CoordinateTransform::SetRotation(int plane, const PlaneCoordinates& centre, double degrees) {
  rotated_ = true;
  rotationPlane_ = plane;
  rotationCentre_ = centre;
  degrees_ = degrees;
  const PlaneCoordinates cosSin = CosSinDegrees(degrees);
  cos_ = cosSin[0];
  sin_ = cosSin[1];
}

PlaneCoordinates PolarPoint::Point() const {
  const PlaneCoordinates cosSin = CosSinDegrees(degrees);
  return {centre[0] + radius * cosSin[0], centre[1] + radius * cosSin[1]};
}

PolarPoint PolarPoint::About0(const PlaneCoordinates& point) {
  const double degrees =
      point[0] == 0 && point[1] == 0 ? 0 : std::atan2(point[1], point[0]) * 180 / std::numbers::pi;
  return {{0, 0}, std::hypot(point[0], point[1]), degrees};
}

PolarPoint PolarPoint::Next(std::optional<double> radius, std::optional<double> angle,
                            bool incremental, const PlaneCoordinates& current) const {
  PolarPoint next = *this;
  if (radius) {
    next.centre = incremental ? current : PlaneCoordinates{0, 0};
    next.radius = *radius;
  }
  if (angle) {
    next.degrees = *angle + (incremental ? degrees : 0);
  }
  return next;
}

}  // namespace quelvar::program
