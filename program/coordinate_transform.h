// The coordinate transforms a control applies to a programmed point before it becomes a
// position of the workpiece system: programmable mirror (G51.1), scaling (G51) and
// rotation (G68), in that order, and polar coordinates (G16), which turn a radius and an
// angle into the point they name before anything else.
#pragma once

#include <array>
#include <optional>

#include "program/arc.h"

namespace quelvar::program {

// How G51 and G68 read their words where controls differ by parameter.
struct TransformSettings {
  bool incrementalRotation = false;  // G68 R is added to the angle in force in G91
  double scaleUnit = 0.001;          // a G51 factor written without a decimal point counts in it
};

using PlaneCoordinates = std::array<double, 2>;  // on a plane's first and second axes

// Mirror, scaling and rotation in force, on X Y Z; the local and work systems come after
// them, in the machine.
class CoordinateTransform {
 public:
  bool Active() const { return mirrored_ || scaled_ || rotated_; }
  XyzValues Apply(XyzValues point) const;
  XyzValues Invert(XyzValues point) const;  // Apply undone: the programmed point of a position
  // An arc in `plane` is a circle still: its two axes scaled alike in size.
  bool KeepsCircles(int plane) const;
  // G02 and G03 (and G41 and G42) trade places in `plane`: one of its axes mirrored, by
  // G51.1 or by a negative factor, but not both.
  bool SwapsSides(int plane) const;

  // G51.1 about `centre` on axis 0 to 2 (X Y Z); G50.1 with nothing.
  void SetMirror(int axis, std::optional<double> centre);
  bool Mirrored() const { return mirrored_; }
  // G51: each axis from `centre` by its factor (not 0); G50.
  void SetScaling(const XyzValues& centre, const XyzValues& factors);
  void EndScaling() { scaled_ = false; }
  // G68 in `plane` about `centre`, counterclockwise seen from the plane's third axis; G69.
  void SetRotation(int plane, const PlaneCoordinates& centre, double degrees);
  void EndRotation() { rotated_ = false; }
  bool Rotated() const { return rotated_; }
  int RotationPlane() const { return rotationPlane_; }
  double RotationDegrees() const { return rotated_ ? degrees_ : 0; }

 private:
  bool mirrored_ = false;
  std::array<std::optional<double>, 3> mirror_{};
  bool scaled_ = false;
  XyzValues scaleCentre_{};
  XyzValues factors_{1, 1, 1};
  bool rotated_ = false;
  int rotationPlane_ = 17;
  PlaneCoordinates rotationCentre_{};
  double degrees_ = 0;
  double cos_ = 1;
  double sin_ = 0;
};

// G16: a point of the plane as a radius and an angle (degrees, counterclockwise from the
// first axis) about a centre.
struct PolarPoint {
  PlaneCoordinates centre{};
  double radius = 0;
  double degrees = 0;

  // The point it names.
  PlaneCoordinates Point() const;
  // The point `point` as G16 first takes it: about the workpiece zero.
  static PolarPoint About0(const PlaneCoordinates& point);
  // After a block's radius and angle words. In G90 the radius is from the workpiece zero
  // and the angle absolute; in G91 a radius makes `current` the centre and the angle is
  // added to the last. A word left out keeps its value, and the centre with the radius.
  PolarPoint Next(std::optional<double> radius, std::optional<double> angle, bool incremental,
                  const PlaneCoordinates& current) const;
};

// Cosine and sine of an angle in degrees, exact at the quarter turns (a rotation by 90
// degrees moves X10. to Y10., not to a point 6e-16 off the Y axis).
PlaneCoordinates CosSinDegrees(double degrees);

}  // namespace quelvar::program
