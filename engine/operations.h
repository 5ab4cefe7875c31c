// The computations of the functions and binary operators, one row per kind.
#pragma once

#include <cstdint>

#include "engine/messages.h"
#include "engine/token_store.h"

namespace quelvar {

// Degrees to radians and back with the control's own constants, whose last digits
// differ from pi/180 and 180/pi.
inline constexpr double DegToRad = 0.0174532925199432;
inline constexpr double RadToDeg = 57.2957795130823;

// Result of applying one token: a value, or a message (a coded error or a run-time
// failure), or "not yet" for an indirection whose operand is still an indirection.
struct Outcome {
  double value = 0;
  bool empty = false;
  Message message = Message::kNone;
  bool notYet = false;
  std::int8_t quadrant = TokenStore::kNoQuadrant;  // set by the division of a two-argument ATAN
};

using FunctionComputation = Outcome (*)(double x);
using OperatorComputation = Outcome (*)(Operand left, Operand right);

// The computation of a plain function or binary operator kind; nullptr for the kinds the
// engine applies itself ("ATAN[" and the indirection need the token store).
FunctionComputation FunctionOf(int kind);
OperatorComputation OperatorOf(int kind);

// The full-circle angle of a two-argument ATAN from its quotient q and the quadrant code
// that the division left on it.
Outcome FullCircleAtan(double q, std::int8_t quadrant);

// The division of a two-argument ATAN[a]/[b]: the quotient with its quadrant code.
Outcome AtanDivision(double a, double b);

// The floating-point check after an arithmetic step: NaN is an invalid argument, an
// infinity an overflow.
Message CheckFinite(double value);

}  // namespace quelvar
