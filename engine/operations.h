// The computations of the functions and binary operators, one row per kind.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/macro_value.h"
#include "engine/messages.h"
#include "engine/numbers.h"
#include "engine/tokens.h"

namespace quelvar {

// Degrees to radians and back with the control's own constants, whose last digits
// differ from pi/180 and 180/pi.
inline constexpr double DegToRad = 0.0174532925199432;
inline constexpr double RadToDeg = 57.2957795130823;

// Result of applying one token: a value, or a message (a coded error or a run-time
// failure), or "not yet" for an indirection whose operand is still an indirection. The
// fields after the value share its padding, so an outcome returns in two registers.
struct Outcome : MacroValue {
  Message message = Message::kNone;
  bool notYet = false;
  Quadrant quadrant = Quadrant::kNone;  // set by the division of a two-argument ATAN
};
static_assert(sizeof(Outcome) == 16);

inline Outcome Succeeded(double number) {
  return Outcome{{number, false}};
}
inline Outcome Failed(Message message) {
  return Outcome{{}, message};
}

using FunctionComputation = Outcome (*)(double x);
using OperatorComputation = Outcome (*)(MacroValue left, MacroValue right);

// The calculator's own arithmetic, or the control's: halves rounded away from zero
// wherever a value is rounded to a whole number, and ASIN and ACOS defined at 1 and -1.
enum class Arithmetic : bool { kCalculator, kControl };

constexpr Rounding RoundingOf(Arithmetic arithmetic) {
  return arithmetic == Arithmetic::kControl ? Rounding::kHalfAway : Rounding::kHalfEven;
}

// The computation of a plain function or binary operator kind; nullptr for the kinds the
// engine applies itself ("ATAN[" and the indirection need the token store).
FunctionComputation FunctionOf(int kind, Arithmetic arithmetic);
OperatorComputation OperatorOf(int kind, Arithmetic arithmetic);

// The full-circle angle of a two-argument ATAN from its quotient q and the quadrant that
// the division left on it.
Outcome FullCircleAtan(double q, Quadrant quadrant);

// The division of a two-argument ATAN[a]/[b]: the quotient with its quadrant.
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
  return message == Message::kNone ? Succeeded(value) : Failed(message);
}

// "+", "-" and "*", the operators statements hold most; the sweep applies them itself,
// by ApplyOperatorTo below.
inline Outcome Add(MacroValue left, MacroValue right) {
  return CheckedValue(left.number + right.number);
}
inline Outcome Subtract(MacroValue left, MacroValue right) {
  return CheckedValue(left.number - right.number);
}
inline Outcome Multiply(MacroValue left, MacroValue right) {
  return CheckedValue(left.number * right.number);
}

// Applies a binary operator kind to `left` and `right`, leaving the value in `left` and
// giving the message: the commonest kinds inline, the others by OperatorOf. The arms
// write the value field by field; an Outcome merged from them went through the stack,
// and reading it back stalled every operator until the stores had left.
inline Message ApplyOperatorTo(int kind, MacroValue& left, MacroValue right,
                               Arithmetic arithmetic) {
  double value = 0;
  switch (kind) {
    case tkAdd:
      value = left.number + right.number;
      break;
    case tkSub:
      value = left.number - right.number;
      break;
    case tkMul:
      value = left.number * right.number;
      break;
    default: {
      const Outcome outcome = OperatorOf(kind, arithmetic)(left, right);
      if (outcome.message == Message::kNone) {
        left = MacroValue{outcome.number, outcome.empty};
      }
      return outcome.message;
    }
  }
  const Message message = CheckFinite(value);
  if (message == Message::kNone) {
    left = MacroValue{value, false};
  }
  return message;
}

}  // namespace quelvar
