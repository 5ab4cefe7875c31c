#include "engine/operations.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "engine/number_text.h"
#include "engine/numbers.h"
#include "engine/tokens.h"

namespace quelvar {

namespace {

constexpr int kBinDigitCount = 8;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

Outcome CheckedQuotient(double dividend, double divisor) {
  if (divisor == 0) {
    return Failed(Message::kDivisionByZero);
  }
  return CheckedValue(dividend / divisor);
}

Outcome NumberOrOverflow(std::string_view text) {
  const std::optional<double> value = TextToNumber(text);
  return value ? Succeeded(*value) : Failed(Message::kOverflow);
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

// The word operators work on operands rounded to whole numbers in the signed 32-bit range.
template <Rounding rounding>
bool RoundToInt32(double value, std::int32_t& integer) {
  return ToInteger(RoundToWhole(value, rounding), integer);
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
    const Outcome next = CheckedValue(sum + digit * PowerOf16(i));
    if (next.message != Message::kNone) {
      return next;
    }
    sum = next.number;
  }
  return Succeeded(sum);
}

// ---------------------------------------------------------------------------------------
// Plain functions.

// ACOS and ASIN through the arctangent of x / sqrt(1 - x^2): at |x| = 1 the quotient
// divides by zero, above it the root has no real value.
Outcome ArcQuotient(double numerator, double x) {
  const Outcome t = CheckedValue(1 - std::pow(x, 2.0));
  if (t.message != Message::kNone) {
    return t;
  }
  if (t.number < 0) {
    return Failed(Message::kInvalidArgument);
  }
  return CheckedQuotient(numerator, std::sqrt(t.number));
}

Outcome InRadians(double (*function)(double), double degrees) {
  const Outcome radians = CheckedValue(degrees * DegToRad);
  return radians.message != Message::kNone ? radians : Succeeded(function(radians.number));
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
  const Outcome q = ArcQuotient(-x, x);
  return q.message != Message::kNone ? q : CheckedValue(std::atan(q.number) * RadToDeg + 90);
}
Outcome Asin(double x) {
  const Outcome q = ArcQuotient(x, x);
  return q.message != Message::kNone ? q : CheckedValue(std::atan(q.number) * RadToDeg);
}
Outcome Abs(double x) {
  return CheckedValue(std::fabs(x));
}
template <Rounding rounding>
Outcome Round(double x) {
  return Succeeded(RoundToWhole(x, rounding));
}
Outcome Fix(double x) {
  return Succeeded(std::trunc(x));
}

Outcome Sqrt(double x) {
  return x < 0 ? Failed(Message::errSqrtNegative) : Succeeded(std::sqrt(x));
}

Outcome Ln(double x) {
  if (x < 0) {
    return Failed(Message::errLnNegative);
  }
  if (x == 0) {
    return Failed(Message::kInvalidArgument);
  }
  return Succeeded(std::log(x));
}

Outcome Exp(double x) {
  const double result = std::exp(x);
  return std::isinf(result) ? Failed(Message::kOverflow) : Succeeded(result);
}

// Rounds away from zero to a whole number.
Outcome Fup(double x) {
  if (x > 0) {
    if (std::trunc(x) == x) {
      return Succeeded(x);
    }
    const Outcome next = CheckedValue(x + 1);
    return next.message != Message::kNone ? next : Succeeded(std::trunc(next.number));
  }
  return Succeeded(std::floor(x));
}

// The hexadecimal digits of x read as a decimal number: BCD back to binary.
Outcome Bin(double x) {
  HexText text;
  if (const Message message = ToHexText(x, kBinDigitCount, text); message != Message::kNone) {
    return Failed(message);
  }
  return NumberOrOverflow(text.View());
}

// The decimal digits of x read as hexadecimal digits: binary to BCD.
Outcome Bcd(double x) {
  return FromHexText(ShortNumberText(x).View());
}

// ---------------------------------------------------------------------------------------
// The control's versions.

// ASIN and ACOS at 1 and -1, where the arctangent's quotient has no value: the angles of
// the limits.
Outcome ControlAsin(double x) {
  return x == 1 ? Succeeded(90) : x == -1 ? Succeeded(-90) : Asin(x);
}
Outcome ControlAcos(double x) {
  return x == 1 ? Succeeded(0) : x == -1 ? Succeeded(180) : Acos(x);
}

// A control converts whole numbers only: the operand is rounded first.
Outcome ControlBin(double x) {
  return Bin(RoundToWhole(x, Rounding::kHalfAway));
}
Outcome ControlBcd(double x) {
  return Bcd(RoundToWhole(x, Rounding::kHalfAway));
}

// ---------------------------------------------------------------------------------------
// Binary operators.

Outcome Power(MacroValue left, MacroValue right) {
  if (left.number == 0 && right.number < 0) {
    return Failed(Message::kDivisionByZero);
  }
  const double result = std::pow(left.number, right.number);
  if (std::isnan(result)) {  // a negative base with a fractional exponent
    return Failed(Message::kInvalidArgument);
  }
  return CheckedValue(result);
}

Outcome Divide(MacroValue left, MacroValue right) {
  return right.number == 0 ? Failed(Message::errDivZero) : CheckedValue(left.number / right.number);
}

// The zero test looks at the divisor before rounding: 5 MOD 0.4 divides by a rounded 0.
template <Rounding rounding>
Outcome Mod(MacroValue left, MacroValue right) {
  if (right.number == 0) {
    return Failed(Message::errModZero);
  }
  std::int32_t dividend = 0;
  std::int32_t divisor = 0;
  if (!RoundToInt32<rounding>(left.number, dividend) ||
      !RoundToInt32<rounding>(right.number, divisor)) {
    return Failed(Message::kOverflow);
  }
  if (divisor == 0) {
    return Failed(Message::kDivisionByZero);
  }
  if (dividend == std::numeric_limits<std::int32_t>::min() && divisor == -1) {
    return Failed(Message::kOverflow);
  }
  return Succeeded(dividend % divisor);
}

template <Rounding rounding, typename BitOperation>
Outcome Bitwise(MacroValue left, MacroValue right, BitOperation operation) {
  std::int32_t a = 0;
  std::int32_t b = 0;
  if (!RoundToInt32<rounding>(left.number, a) || !RoundToInt32<rounding>(right.number, b)) {
    return Failed(Message::kOverflow);
  }
  return Succeeded(operation(a, b));
}

template <Rounding rounding>
Outcome And(MacroValue left, MacroValue right) {
  return Bitwise<rounding>(left, right, [](std::int32_t a, std::int32_t b) { return a & b; });
}
template <Rounding rounding>
Outcome Or(MacroValue left, MacroValue right) {
  return Bitwise<rounding>(left, right, [](std::int32_t a, std::int32_t b) { return a | b; });
}
template <Rounding rounding>
Outcome Xor(MacroValue left, MacroValue right) {
  return Bitwise<rounding>(left, right, [](std::int32_t a, std::int32_t b) { return a ^ b; });
}

// EQ and NE tell an empty variable from 0: two empties are equal, an empty and a number
// are not. The ordering comparisons take an empty operand as 0.
bool Equal(MacroValue left, MacroValue right) {
  if (left.empty || right.empty) {
    return left.empty && right.empty;
  }
  return left.number == right.number;
}

Outcome Truth(bool holds) {
  return Succeeded(holds ? 1 : 0);
}
Outcome Eq(MacroValue left, MacroValue right) {
  return Truth(Equal(left, right));
}
Outcome Ne(MacroValue left, MacroValue right) {
  return Truth(!Equal(left, right));
}
Outcome Lt(MacroValue left, MacroValue right) {
  return Truth(left.number < right.number);
}
Outcome Le(MacroValue left, MacroValue right) {
  return Truth(left.number <= right.number);
}
Outcome Gt(MacroValue left, MacroValue right) {
  return Truth(left.number > right.number);
}
Outcome Ge(MacroValue left, MacroValue right) {
  return Truth(left.number >= right.number);
}

struct FunctionRow {
  std::int16_t kind;
  FunctionComputation compute;
};
constexpr FunctionRow kFunctions[] = {
    {tkSin, Sin},   {tkCos, Cos},
    {tkTan, Tan},   {tkAcos, Acos},
    {tkAsin, Asin}, {tkSqrt, Sqrt},
    {tkAbs, Abs},   {tkBin, Bin},
    {tkBcd, Bcd},   {tkRound, Round<Rounding::kHalfEven>},
    {tkFix, Fix},   {tkFup, Fup},
    {tkLn, Ln},     {tkExp, Exp},
};
// Where the control's arithmetic differs; the other kinds compute as above.
constexpr FunctionRow kControlFunctions[] = {
    {tkAcos, ControlAcos},
    {tkAsin, ControlAsin},
    {tkBin, ControlBin},
    {tkBcd, ControlBcd},
    {tkRound, Round<Rounding::kHalfAway>},
};

struct OperatorRow {
  std::int16_t kind;
  OperatorComputation compute;
};
constexpr Rounding kEven = Rounding::kHalfEven;
constexpr Rounding kAway = Rounding::kHalfAway;
constexpr OperatorRow kOperators[] = {
    {tkPower, Power},    {tkMul, Multiply}, {tkDiv, Divide},   {tkMod, Mod<kEven>},
    {tkAnd, And<kEven>}, {tkAdd, Add},      {tkSub, Subtract}, {tkOr, Or<kEven>},
    {tkXor, Xor<kEven>}, {tkEq, Eq},        {tkNe, Ne},        {tkLt, Lt},
    {tkLe, Le},          {tkGt, Gt},        {tkGe, Ge},
};
// The word operators round their operands as the control does.
constexpr OperatorRow kControlOperators[] = {
    {tkMod, Mod<kAway>},
    {tkAnd, And<kAway>},
    {tkOr, Or<kAway>},
    {tkXor, Xor<kAway>},
};

// The rows indexed by kind, for a lookup in one step; `overrides` replace some rows.
template <typename Computation, typename Row>
constexpr std::array<Computation, kKindLimit> ByKind(std::span<const Row> rows,
                                                     std::span<const Row> overrides = {}) {
  std::array<Computation, kKindLimit> byKind{};
  for (const std::span<const Row> table : {rows, overrides}) {
    for (const Row& row : table) {
      byKind[static_cast<std::size_t>(row.kind)] = row.compute;
    }
  }
  return byKind;
}
// Indexed by Arithmetic, then by kind.
constexpr std::array<std::array<FunctionComputation, kKindLimit>, 2> kFunctionsByKind = {
    ByKind<FunctionComputation, FunctionRow>(kFunctions),
    ByKind<FunctionComputation, FunctionRow>(kFunctions, kControlFunctions)};
constexpr std::array<std::array<OperatorComputation, kKindLimit>, 2> kOperatorsByKind = {
    ByKind<OperatorComputation, OperatorRow>(kOperators),
    ByKind<OperatorComputation, OperatorRow>(kOperators, kControlOperators)};

// The full-circle angle by quadrant: on a half-axis a constant, otherwise
// base + sign * atan(|q|) in degrees. In the order of Quadrant.
struct QuadrantAngle {
  Quadrant quadrant;
  double base;
  double sign;
};
constexpr QuadrantAngle kQuadrantAngles[] = {
    {Quadrant::kPositiveX, 0, 0},   {Quadrant::kFirst, 0, 1},       {Quadrant::kPositiveY, 90, 0},
    {Quadrant::kSecond, 180, -1},   {Quadrant::kNegativeX, 180, 0}, {Quadrant::kThird, 180, 1},
    {Quadrant::kNegativeY, 270, 0}, {Quadrant::kFourth, 360, -1},
};

constexpr bool AnglesFollowTheQuadrants() {
  for (std::size_t i = 0; i < std::size(kQuadrantAngles); ++i) {
    if (static_cast<std::size_t>(kQuadrantAngles[i].quadrant) != i) {
      return false;
    }
  }
  return true;
}
static_assert(AnglesFollowTheQuadrants());

// Where (b, a) lies, from the signs alone; (0, 0) is no point of a two-argument ATAN.
Quadrant QuadrantOf(double a, double b) {
  if (a == 0) {
    return b > 0 ? Quadrant::kPositiveX : Quadrant::kNegativeX;
  }
  if (b == 0) {
    return a > 0 ? Quadrant::kPositiveY : Quadrant::kNegativeY;
  }
  if (a > 0) {
    return b > 0 ? Quadrant::kFirst : Quadrant::kSecond;
  }
  return b < 0 ? Quadrant::kThird : Quadrant::kFourth;
}

}  // namespace

FunctionComputation FunctionOf(int kind, Arithmetic arithmetic) {
  return kind >= 0 && kind < kKindLimit ? kFunctionsByKind[static_cast<std::size_t>(arithmetic)]
                                                          [static_cast<std::size_t>(kind)]
                                        : nullptr;
}

OperatorComputation OperatorOf(int kind, Arithmetic arithmetic) {
  return kind >= 0 && kind < kKindLimit ? kOperatorsByKind[static_cast<std::size_t>(arithmetic)]
                                                          [static_cast<std::size_t>(kind)]
                                        : nullptr;
}

Outcome FullCircleAtan(double q, Quadrant quadrant) {
  const Outcome angle = CheckedValue(std::atan(q) * RadToDeg);
  if (angle.message != Message::kNone || quadrant == Quadrant::kNone) {
    return angle;
  }
  const QuadrantAngle& rule = kQuadrantAngles[static_cast<std::size_t>(quadrant)];
  if (rule.sign == 0) {
    return Succeeded(rule.base);
  }
  const Outcome magnitude = CheckedValue(std::fabs(q));
  if (magnitude.message != Message::kNone) {
    return magnitude;
  }
  const Outcome degrees = CheckedValue(std::atan(magnitude.number) * RadToDeg);
  if (degrees.message != Message::kNone) {
    return degrees;
  }
  return CheckedValue(rule.base + rule.sign * degrees.number);
}

// On a half-axis nothing is divided: the angle is the axis's own.
Outcome AtanDivision(double a, double b) {
  if (a == 0 && b == 0) {
    return Failed(Message::errAtanFormat);
  }
  Outcome quotient = a == 0 || b == 0 ? Succeeded(0) : CheckedValue(a / b);
  quotient.quadrant = QuadrantOf(a, b);
  return quotient;
}

}  // namespace quelvar
