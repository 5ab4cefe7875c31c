#include "engine/operations.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/number_text.h"
#include "engine/tokens.h"

namespace quelvar {

namespace {

constexpr int kBinDigitCount = 8;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

Outcome Value(double value) {
  return Outcome{.value = value};
}
Outcome Fail(Message message) {
  return Outcome{.message = message};
}

// Passes a message of an inner step on, or continues with its value.
#define QUELVAR_TRY(outcome, step)       \
  const Outcome outcome = (step);        \
  if (outcome.message != Message::kNone) \
  return outcome

Outcome CheckedQuotient(double dividend, double divisor) {
  if (divisor == 0) {
    return Fail(Message::kDivisionByZero);
  }
  return CheckedValue(dividend / divisor);
}

Outcome NumberOrOverflow(std::string_view text) {
  const std::optional<double> value = TextToNumber(text);
  return value ? Value(*value) : Fail(Message::kOverflow);
}

// A whole number as a fixed-width integer; one that does not fit is an overflow.
template <typename Integer>
bool ToInteger(double whole, Integer& integer) {
  if (!(whole >= std::numeric_limits<Integer>::min() &&
        whole <= std::numeric_limits<Integer>::max())) {
    return false;
  }
  integer = static_cast<Integer>(whole);
  return true;
}

// The word operators work on operands rounded half to even into the signed 32-bit range.
bool RoundToInt32(double value, std::int32_t& integer) {
  return ToInteger(std::nearbyint(value), integer);
}

double PowerOf16(int exponent) {
  return std::ldexp(1.0, 4 * exponent);
}

struct HexText {
  char chars[16];
  int size = 0;
  std::string_view View() const { return {chars, static_cast<std::size_t>(size)}; }
};

// The hexadecimal digits of the integer part of `value`, `digitCount` of them with leading
// zeros, or "" when the value needs more digits. A negative digit has no character.
Message ToHexText(double value, int digitCount, HexText& text) {
  if (value >= PowerOf16(digitCount)) {
    return Message::kNone;
  }
  for (int k = digitCount - 1; k >= 0; --k) {
    const double place = PowerOf16(k);
    const double digit = std::trunc(value / place);
    if (!(digit >= 0 && digit < 16)) {
      return Message::kInvalidArgument;
    }
    text.chars[text.size++] = kHexDigits[static_cast<std::size_t>(digit)];
    const double placeValue = place * digit;
    if (const Message message = CheckFinite(placeValue); message != Message::kNone) {
      return message;
    }
    value = value - placeValue;
  }
  return Message::kNone;
}

// Reads the characters of `text` as hexadecimal digits; a character outside the digit
// alphabet ("-", ".", "+") counts as the digit -1 in its place.
Outcome FromHexText(std::string_view text) {
  double sum = 0;
  const int length = static_cast<int>(text.size());
  for (int i = 0; i < length; ++i) {
    const std::size_t found = kHexDigits.find(text[static_cast<std::size_t>(length - 1 - i)]);
    const double digit = found == std::string_view::npos ? -1 : static_cast<double>(found);
    QUELVAR_TRY(next, CheckedValue(sum + digit * PowerOf16(i)));
    sum = next.value;
  }
  return Value(sum);
}

// ---------------------------------------------------------------------------------------
// Plain functions.

// ACOS and ASIN through the arctangent of x / sqrt(1 - x^2): at |x| = 1 the quotient
// divides by zero, above it the root has no real value.
Outcome ArcQuotient(double numerator, double x) {
  QUELVAR_TRY(t, CheckedValue(1 - std::pow(x, 2.0)));
  if (t.value < 0) {
    return Fail(Message::kInvalidArgument);
  }
  return CheckedQuotient(numerator, std::sqrt(t.value));
}

Outcome InRadians(double (*function)(double), double degrees) {
  QUELVAR_TRY(radians, CheckedValue(degrees * DegToRad));
  return Value(function(radians.value));
}

Outcome Sin(double x) {
  return InRadians([](double r) { return std::sin(r); }, x);
}
Outcome Cos(double x) {
  return InRadians([](double r) { return std::cos(r); }, x);
}
Outcome Tan(double x) {
  return InRadians([](double r) { return std::tan(r); }, x);
}
Outcome Acos(double x) {
  QUELVAR_TRY(q, ArcQuotient(-x, x));
  return CheckedValue(std::atan(q.value) * RadToDeg + 90);
}
Outcome Asin(double x) {
  QUELVAR_TRY(q, ArcQuotient(x, x));
  return CheckedValue(std::atan(q.value) * RadToDeg);
}
Outcome Abs(double x) {
  return CheckedValue(std::fabs(x));
}
Outcome Round(double x) {
  return Value(std::nearbyint(x));
}
Outcome Fix(double x) {
  return Value(std::trunc(x));
}

Outcome Sqrt(double x) {
  return x < 0 ? Fail(Message::errSqrtNegative) : Value(std::sqrt(x));
}

Outcome Ln(double x) {
  if (x < 0) {
    return Fail(Message::errLnNegative);
  }
  if (x == 0) {
    return Fail(Message::kInvalidArgument);
  }
  return Value(std::log(x));
}

Outcome Exp(double x) {
  const double result = std::exp(x);
  return std::isinf(result) ? Fail(Message::kOverflow) : Value(result);
}

// Rounds away from zero to a whole number.
Outcome Fup(double x) {
  if (x > 0) {
    if (std::trunc(x) == x) {
      return Value(x);
    }
    QUELVAR_TRY(next, CheckedValue(x + 1));
    return Value(std::trunc(next.value));
  }
  return Value(std::floor(x));
}

// The hexadecimal digits of x read as a decimal number: BCD back to binary.
Outcome Bin(double x) {
  HexText text;
  if (const Message message = ToHexText(x, kBinDigitCount, text); message != Message::kNone) {
    return Fail(message);
  }
  return NumberOrOverflow(text.View());
}

// The decimal digits of x read as hexadecimal digits: binary to BCD.
Outcome Bcd(double x) {
  return FromHexText(ShortNumberText(x).View());
}

// ---------------------------------------------------------------------------------------
// Binary operators.

Outcome Power(Operand left, Operand right) {
  if (left.value == 0 && right.value < 0) {
    return Fail(Message::kDivisionByZero);
  }
  const double result = std::pow(left.value, right.value);
  if (std::isnan(result)) {  // a negative base with a fractional exponent
    return Fail(Message::kInvalidArgument);
  }
  return CheckedValue(result);
}

Outcome Divide(Operand left, Operand right) {
  return right.value == 0 ? Fail(Message::errDivZero) : CheckedValue(left.value / right.value);
}

// The zero test looks at the divisor before rounding: 5 MOD 0.4 divides by a rounded 0.
Outcome Mod(Operand left, Operand right) {
  if (right.value == 0) {
    return Fail(Message::errModZero);
  }
  std::int32_t dividend = 0;
  std::int32_t divisor = 0;
  if (!RoundToInt32(left.value, dividend) || !RoundToInt32(right.value, divisor)) {
    return Fail(Message::kOverflow);
  }
  if (divisor == 0) {
    return Fail(Message::kDivisionByZero);
  }
  if (dividend == std::numeric_limits<std::int32_t>::min() && divisor == -1) {
    return Fail(Message::kOverflow);
  }
  return Value(dividend % divisor);
}

template <typename BitOperation>
Outcome Bitwise(Operand left, Operand right, BitOperation operation) {
  std::int32_t a = 0;
  std::int32_t b = 0;
  if (!RoundToInt32(left.value, a) || !RoundToInt32(right.value, b)) {
    return Fail(Message::kOverflow);
  }
  return Value(operation(a, b));
}

Outcome And(Operand left, Operand right) {
  return Bitwise(left, right, [](std::int32_t a, std::int32_t b) { return a & b; });
}
Outcome Or(Operand left, Operand right) {
  return Bitwise(left, right, [](std::int32_t a, std::int32_t b) { return a | b; });
}
Outcome Xor(Operand left, Operand right) {
  return Bitwise(left, right, [](std::int32_t a, std::int32_t b) { return a ^ b; });
}

// EQ and NE tell an empty variable from 0: two empties are equal, an empty and a number
// are not. The ordering comparisons take an empty operand as 0.
bool Equal(Operand left, Operand right) {
  if (left.empty || right.empty) {
    return left.empty && right.empty;
  }
  return left.value == right.value;
}

Outcome Truth(bool holds) {
  return Value(holds ? 1 : 0);
}
Outcome Eq(Operand left, Operand right) {
  return Truth(Equal(left, right));
}
Outcome Ne(Operand left, Operand right) {
  return Truth(!Equal(left, right));
}
Outcome Lt(Operand left, Operand right) {
  return Truth(left.value < right.value);
}
Outcome Le(Operand left, Operand right) {
  return Truth(left.value <= right.value);
}
Outcome Gt(Operand left, Operand right) {
  return Truth(left.value > right.value);
}
Outcome Ge(Operand left, Operand right) {
  return Truth(left.value >= right.value);
}

#undef QUELVAR_TRY

struct FunctionRow {
  std::int16_t kind;
  FunctionComputation compute;
};
constexpr FunctionRow kFunctions[] = {
    {tkSin, Sin},   {tkCos, Cos}, {tkTan, Tan}, {tkAcos, Acos}, {tkAsin, Asin},
    {tkSqrt, Sqrt}, {tkAbs, Abs}, {tkBin, Bin}, {tkBcd, Bcd},   {tkRound, Round},
    {tkFix, Fix},   {tkFup, Fup}, {tkLn, Ln},   {tkExp, Exp},
};

struct OperatorRow {
  std::int16_t kind;
  OperatorComputation compute;
};
constexpr OperatorRow kOperators[] = {
    {tkPower, Power}, {tkMul, Multiply}, {tkDiv, Divide}, {tkMod, Mod}, {tkAnd, And},
    {tkAdd, Add},     {tkSub, Subtract}, {tkOr, Or},      {tkXor, Xor}, {tkEq, Eq},
    {tkNe, Ne},       {tkLt, Lt},        {tkLe, Le},      {tkGt, Gt},   {tkGe, Ge},
};

// The rows indexed by kind, for a lookup in one step.
template <typename Computation, typename Row, std::size_t N>
constexpr std::array<Computation, kKindLimit> ByKind(const Row (&rows)[N]) {
  std::array<Computation, kKindLimit> byKind{};
  for (const Row& row : rows) {
    byKind[static_cast<std::size_t>(row.kind)] = row.compute;
  }
  return byKind;
}
constexpr auto kFunctionsByKind = ByKind<FunctionComputation>(kFunctions);
constexpr auto kOperatorsByKind = ByKind<OperatorComputation>(kOperators);

// The full-circle angle by the quadrant code: on an axis a constant, otherwise
// base + sign * atan(|q|) in degrees.
struct QuadrantAngle {
  double base;
  double sign;
};
constexpr QuadrantAngle kQuadrantAngles[] = {
    {0, 0}, {0, 1}, {90, 0}, {180, -1}, {180, 0}, {180, 1}, {270, 0}, {360, -1},
};

}  // namespace

FunctionComputation FunctionOf(int kind) {
  return kind >= 0 && kind < kKindLimit ? kFunctionsByKind[static_cast<std::size_t>(kind)]
                                        : nullptr;
}

OperatorComputation OperatorOf(int kind) {
  return kind >= 0 && kind < kKindLimit ? kOperatorsByKind[static_cast<std::size_t>(kind)]
                                        : nullptr;
}

Outcome FullCircleAtan(double q, std::int8_t quadrant) {
  const Outcome angle = CheckedValue(std::atan(q) * RadToDeg);
  if (angle.message != Message::kNone || quadrant == TokenStore::kNoQuadrant) {
    return angle;
  }
  const QuadrantAngle& rule = kQuadrantAngles[static_cast<std::size_t>(quadrant)];
  if (rule.sign == 0) {
    return Value(rule.base);
  }
  const Outcome magnitude = CheckedValue(std::fabs(q));
  if (magnitude.message != Message::kNone) {
    return magnitude;
  }
  const Outcome degrees = CheckedValue(std::atan(magnitude.value) * RadToDeg);
  if (degrees.message != Message::kNone) {
    return degrees;
  }
  return CheckedValue(rule.base + rule.sign * degrees.value);
}

// The quadrant code of ATAN[a]/[b] from the signs of a and b; a zero b never divides.
Outcome AtanDivision(double a, double b) {
  if (a == 0 && b == 0) {
    return Fail(Message::errAtanFormat);
  }
  std::int8_t quadrant = 0;
  bool divides = true;
  if (a == 0) {
    quadrant = b > 0 ? 0 : 4;
    divides = false;
  } else if (b == 0) {
    quadrant = a > 0 ? 2 : 6;
    divides = false;
  } else if (a > 0) {
    quadrant = b > 0 ? 1 : 3;
  } else {
    quadrant = b < 0 ? 5 : 7;
  }
  Outcome quotient = divides ? CheckedValue(a / b) : Value(0);
  quotient.quadrant = quadrant;
  return quotient;
}

}  // namespace quelvar
