// The computations of the functions and binary operators, one row per kind.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/messages.h"
#include "engine/token_store.h"
#include "engine/tokens.h"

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
inline Message CheckFinite(double value) {
  if (std::isnan(value)) {
    return Message::kInvalidArgument;
  }
  if (std::isinf(value)) {
    return Message::kOverflow;
  }
  return Message::kNone;
}

// A value after an arithmetic step, or the failure its non-finite result is.
inline Outcome CheckedValue(double value) {
  const Message message = CheckFinite(value);
  return message == Message::kNone ? Outcome{.value = value} : Outcome{.message = message};
}

// "+", "-" and "*", the operators statements hold most: inline, for the reductions.
inline Outcome Add(Operand left, Operand right) {
  return CheckedValue(left.value + right.value);
}
inline Outcome Subtract(Operand left, Operand right) {
  return CheckedValue(left.value - right.value);
}
inline Outcome Multiply(Operand left, Operand right) {
  return CheckedValue(left.value * right.value);
}

// Applies a binary operator kind: the commonest inline, the others by OperatorOf.
inline Outcome ApplyOperator(int kind, Operand left, Operand right) {
  switch (kind) {
    case tkAdd:
      return Add(left, right);
    case tkSub:
      return Subtract(left, right);
    case tkMul:
      return Multiply(left, right);
    default:
      return OperatorOf(kind)(left, right);
  }
}

}  // namespace quelvar
