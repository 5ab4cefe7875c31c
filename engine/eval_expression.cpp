#include "engine/eval_expression.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace quelvar {

namespace {

constexpr std::int16_t kMaxPosition = std::numeric_limits<std::int16_t>::max();
constexpr double kVariableNumberLimit = 1000;
constexpr int kBinDigitCount = 8;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// What a statement or an assignment says when it cannot be carried out.
constexpr std::string_view kEmptyResult = "<empty>";
constexpr std::string_view kInvalidCharacter = "Invalid character in expression";
constexpr std::string_view kExpectedVariableNumber = "Expected variable number";
constexpr std::string_view kCannotAssignZero = "Cannot assign variable #0";
constexpr std::string_view kExpectedNewValue = "Expected new variable value";
constexpr std::string_view kInvalidVariableNumber = "Invalid variable number";

struct Keyword {
  std::string_view text;
  std::int16_t kind;
};

// Tried in this order; a keyword matches whatever follows it ("ORX" is OR, then X).
// A keyword ending in "[" is a function and opens a bracket.
constexpr Keyword kKeywords[] = {
    {"OR", tkOr},      {"EQ", tkEq},      {"NE", tkNe},        {"LT", tkLt},      {"LE", tkLe},
    {"GT", tkGt},      {"GE", tkGe},      {"XOR", tkXor},      {"MOD", tkMod},    {"AND", tkAnd},
    {"LN[", tkLn},     {"SIN[", tkSin},   {"COS[", tkCos},     {"TAN[", tkTan},   {"ATN[", tkAtan},
    {"SQR[", tkSqrt},  {"ABS[", tkAbs},   {"BIN[", tkBin},     {"BCD[", tkBcd},   {"RND[", tkRound},
    {"FIX[", tkFix},   {"FUP[", tkFup},   {"EXP[", tkExp},     {"ATAN[", tkAtan}, {"ACOS[", tkAcos},
    {"ASIN[", tkAsin}, {"SQRT[", tkSqrt}, {"ROUND[", tkRound},
};

struct SingleCharOperator {
  char text;
  std::int16_t kind;
};
constexpr SingleCharOperator kSingleCharOperators[] = {{'*', tkMul}, {'/', tkDiv}, {'^', tkPower}};

// The kinds that each of the four precedence passes applies.
struct PassKinds {
  int lowest;
  int highest;
};
constexpr PassKinds kPassKinds[] = {{11, 29}, {31, 39}, {41, 49}, {51, 59}};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool PastEnd(const std::string& text, int position) {
  return position > static_cast<int>(text.size());
}

// The character at a 1-based position; text never holds a NUL, so NUL means past the end.
char CharAt(const std::string& text, int position) {
  return PastEnd(text, position) ? '\0' : text[static_cast<std::size_t>(position - 1)];
}

// Positions are signed 16-bit: moving one past 32,767 is an overflow.
void Advance(std::int16_t& position, int count) {
  const int next = position + count;
  if (next > kMaxPosition) {
    throw RuntimeFailure(Failure::Overflow);
  }
  position = static_cast<std::int16_t>(next);
}

// The floating-point check after an arithmetic step.
double Checked(double value) {
  if (std::isnan(value)) {
    throw RuntimeFailure(Failure::InvalidArgument);
  }
  if (std::isinf(value)) {
    throw RuntimeFailure(Failure::Overflow);
  }
  return value;
}

double CheckedQuotient(double dividend, double divisor) {
  if (divisor == 0) {
    throw RuntimeFailure(Failure::DivisionByZero);
  }
  return Checked(dividend / divisor);
}

double NumberOrOverflow(std::string_view text) {
  const std::optional<double> value = TextToNumber(text);
  if (!value) {
    throw RuntimeFailure(Failure::Overflow);
  }
  return *value;
}

// A whole number as a fixed-width integer; one that does not fit is an overflow.
template <typename Integer>
Integer ToInteger(double whole) {
  if (!(whole >= std::numeric_limits<Integer>::min() &&
        whole <= std::numeric_limits<Integer>::max())) {
    throw RuntimeFailure(Failure::Overflow);
  }
  return static_cast<Integer>(whole);
}

// Halves go to the even neighbour, as the control rounds variable numbers.
std::int16_t RoundToInt16(double value) {
  return ToInteger<std::int16_t>(std::nearbyint(value));
}

std::int16_t TruncateToInt16(double value) {
  return ToInteger<std::int16_t>(std::trunc(value));
}

// The word operators work on operands rounded half to even into the signed 32-bit range.
std::int32_t RoundToInt32(double value) {
  return ToInteger<std::int32_t>(std::nearbyint(value));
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
HexText ToHexText(double value, int digitCount) {
  HexText text;
  if (value >= PowerOf16(digitCount)) {
    return text;
  }
  for (int k = digitCount - 1; k >= 0; --k) {
    const double place = PowerOf16(k);
    const double digit = std::trunc(value / place);
    if (!(digit >= 0 && digit < 16)) {
      throw RuntimeFailure(Failure::InvalidArgument);
    }
    text.chars[text.size++] = kHexDigits[static_cast<std::size_t>(digit)];
    value = value - Checked(place * digit);
  }
  return text;
}

// Reads the characters of `text` as hexadecimal digits; a character outside the digit
// alphabet ("-", ".", "+") counts as the digit -1 in its place.
double FromHexText(std::string_view text) {
  double sum = 0;
  const int length = static_cast<int>(text.size());
  for (int i = 0; i < length; ++i) {
    const std::size_t found = kHexDigits.find(text[static_cast<std::size_t>(length - 1 - i)]);
    const double digit = found == std::string_view::npos ? -1 : static_cast<double>(found);
    sum = Checked(sum + digit * PowerOf16(i));
  }
  return sum;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Plain functions and binary operators: one row each, the computation beside its kind.

namespace {

using Outcome = EvalExpression::Outcome;
using Operand = EvalExpression::Operand;

Outcome Value(double value) {
  return Outcome{.value = value};
}
Outcome Error(std::int16_t code) {
  return Outcome{.code = code};
}

// ACOS and ASIN through the arctangent of x / sqrt(1 - x^2): at |x| = 1 the quotient
// divides by zero, above it the root has no real value.
double ArcQuotient(double numerator, double x) {
  const double t = Checked(1 - std::pow(x, 2.0));
  if (t < 0) {
    throw RuntimeFailure(Failure::InvalidArgument);
  }
  return CheckedQuotient(numerator, std::sqrt(t));
}

Outcome Sin(double x) {
  return Value(std::sin(Checked(x * DegToRad)));
}
Outcome Cos(double x) {
  return Value(std::cos(Checked(x * DegToRad)));
}
Outcome Tan(double x) {
  return Value(std::tan(Checked(x * DegToRad)));
}
Outcome Acos(double x) {
  return Value(Checked(std::atan(ArcQuotient(-x, x)) * RadToDeg + 90));
}
Outcome Asin(double x) {
  return Value(Checked(std::atan(ArcQuotient(x, x)) * RadToDeg));
}
Outcome Abs(double x) {
  return Value(Checked(std::fabs(x)));
}
Outcome Round(double x) {
  return Value(std::nearbyint(x));
}
Outcome Fix(double x) {
  return Value(std::trunc(x));
}

Outcome Sqrt(double x) {
  return x < 0 ? Error(errSqrtNegative) : Value(std::sqrt(x));
}

Outcome Ln(double x) {
  if (x < 0) {
    return Error(errLnNegative);
  }
  if (x == 0) {
    throw RuntimeFailure(Failure::InvalidArgument);
  }
  return Value(std::log(x));
}

Outcome Exp(double x) {
  const double result = std::exp(x);
  if (std::isinf(result)) {
    throw RuntimeFailure(Failure::Overflow);
  }
  return Value(result);
}

// Rounds away from zero to a whole number.
Outcome Fup(double x) {
  if (x > 0) {
    return Value(std::trunc(x) == x ? x : std::trunc(Checked(x + 1)));
  }
  return Value(std::floor(x));
}

// The hexadecimal digits of x read as a decimal number: BCD back to binary.
Outcome Bin(double x) {
  return Value(NumberOrOverflow(ToHexText(x, kBinDigitCount).View()));
}

// The decimal digits of x read as hexadecimal digits: binary to BCD.
Outcome Bcd(double x) {
  return Value(FromHexText(ShortNumberText(x).View()));
}

struct FunctionRow {
  std::int16_t kind;
  Outcome (*compute)(double x);
};

// "ATAN[" and the indirection need the token store and are applied by the engine itself.
constexpr FunctionRow kFunctions[] = {
    {tkSin, Sin},   {tkCos, Cos}, {tkTan, Tan}, {tkAcos, Acos}, {tkAsin, Asin},
    {tkSqrt, Sqrt}, {tkAbs, Abs}, {tkBin, Bin}, {tkBcd, Bcd},   {tkRound, Round},
    {tkFix, Fix},   {tkFup, Fup}, {tkLn, Ln},   {tkExp, Exp},
};

Outcome Power(Operand left, Operand right) {
  if (left.value == 0 && right.value < 0) {
    throw RuntimeFailure(Failure::DivisionByZero);
  }
  const double result = std::pow(left.value, right.value);
  if (std::isnan(result)) {  // a negative base with a fractional exponent
    throw RuntimeFailure(Failure::InvalidArgument);
  }
  return Value(Checked(result));
}

Outcome Multiply(Operand left, Operand right) {
  return Value(Checked(left.value * right.value));
}
Outcome Add(Operand left, Operand right) {
  return Value(Checked(left.value + right.value));
}
Outcome Subtract(Operand left, Operand right) {
  return Value(Checked(left.value - right.value));
}

Outcome Divide(Operand left, Operand right) {
  return right.value == 0 ? Error(errDivZero) : Value(Checked(left.value / right.value));
}

// The zero test looks at the divisor before rounding: 5 MOD 0.4 divides by a rounded 0.
Outcome Mod(Operand left, Operand right) {
  if (right.value == 0) {
    return Error(errModZero);
  }
  const std::int32_t dividend = RoundToInt32(left.value);
  const std::int32_t divisor = RoundToInt32(right.value);
  if (divisor == 0) {
    throw RuntimeFailure(Failure::DivisionByZero);
  }
  if (dividend == std::numeric_limits<std::int32_t>::min() && divisor == -1) {
    throw RuntimeFailure(Failure::Overflow);
  }
  return Value(dividend % divisor);
}

Outcome And(Operand left, Operand right) {
  const std::int32_t a = RoundToInt32(left.value);
  return Value(a & RoundToInt32(right.value));
}
Outcome Or(Operand left, Operand right) {
  const std::int32_t a = RoundToInt32(left.value);
  return Value(a | RoundToInt32(right.value));
}
Outcome Xor(Operand left, Operand right) {
  const std::int32_t a = RoundToInt32(left.value);
  return Value(a ^ RoundToInt32(right.value));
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

struct OperatorRow {
  std::int16_t kind;
  Outcome (*compute)(Operand left, Operand right);
};

constexpr OperatorRow kOperators[] = {
    {tkPower, Power}, {tkMul, Multiply}, {tkDiv, Divide}, {tkMod, Mod}, {tkAnd, And},
    {tkAdd, Add},     {tkSub, Subtract}, {tkOr, Or},      {tkXor, Xor}, {tkEq, Eq},
    {tkNe, Ne},       {tkLt, Lt},        {tkLe, Le},      {tkGt, Gt},   {tkGe, Ge},
};

// The full-circle angle of a two-argument ATAN by the quadrant code of its division:
// on an axis a constant, otherwise base + sign * atan(|q|) in degrees.
struct QuadrantAngle {
  double base;
  double sign;
};
constexpr QuadrantAngle kQuadrantAngles[] = {
    {0, 0}, {0, 1}, {90, 0}, {180, -1}, {180, 0}, {180, 1}, {270, 0}, {360, -1},
};

// The quadrant code of ATAN[a]/[b] from the signs of a and b; a zero b never divides.
struct AtanQuotient {
  std::int16_t quadrant;
  bool divides;
};
AtanQuotient ClassifyAtanArguments(double a, double b) {
  if (a == 0) {
    return {static_cast<std::int16_t>(b > 0 ? 0 : 4), false};
  }
  if (b == 0) {
    return {static_cast<std::int16_t>(a > 0 ? 2 : 6), false};
  }
  if (a > 0) {
    return {static_cast<std::int16_t>(b > 0 ? 1 : 3), true};
  }
  return {static_cast<std::int16_t>(b < 0 ? 5 : 7), true};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Statement evaluation.

std::string EvalExpression::EvalStatement(std::string_view line) {
  return std::string(Evaluate(line).text);
}

EvalExpression::StatementResult EvalExpression::Evaluate(std::string_view line) {
  try {
    NormalizeInto(line, normalized_);
  } catch (const RuntimeFailure& failure) {
    return {FailureText(failure.failure()), ResultKind::kFailure, 0, kMaxLineLength + 1};
  }
  StatementResult result;
  stoppedAt_ = 0;
  try {
    result = EvalLine(normalized_);
  } catch (const RuntimeFailure& failure) {
    result = {FailureText(failure.failure()), ResultKind::kFailure, 0, stoppedAt_};
  }
  if (result.position > 0) {
    result.position = OriginalPosition(line, result.position);
  }
  return result;
}

// The character of `line` that the normalised line's byte at `normalizedPosition` came
// from; a position past the normalised end is one past the last character kept.
int EvalExpression::OriginalPosition(std::string_view line, int normalizedPosition) {
  int characters = 0;
  int kept = 0;
  int lastKept = 0;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) {
      ++characters;
    }
    if (byte > ' ') {
      lastKept = characters;
      if (++kept == normalizedPosition) {
        return characters;
      }
    }
  }
  return lastKept + 1;
}

std::string EvalExpression::NormalizeExpr(std::string_view line) {
  std::string normalized;
  NormalizeInto(line, normalized);
  return normalized;
}

void EvalExpression::NormalizeInto(std::string_view line, std::string& normalized) {
  normalized.clear();
  int characters = 0;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80 && ++characters > kMaxLineLength) {  // UTF-8 lead bytes
      throw RuntimeFailure(Failure::Overflow);
    }
    if (byte <= ' ') {
      continue;
    }
    normalized += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

// Gives positions in the normalised line; stoppedAt_ holds the position of a message.
EvalExpression::StatementResult EvalExpression::EvalLine(const std::string& text) {
  std::int16_t position = 1;
  StatementResult lastResult;
  const auto message = [this](std::string_view text) {
    return StatementResult{text, ResultKind::kMessage, 0, stoppedAt_};
  };
  while (!PastEnd(text, position)) {
    const std::int16_t statementStart = position;
    double value = 0;
    bool empty = false;
    if (const std::int16_t code = EvalExpressionAt(text, position, value, empty)) {
      return message(ErrorText(code));
    }
    if (position == statementStart) {
      Stop(statementStart);
      return message(kInvalidCharacter);
    }
    lastResult = Result(value, empty);
    if (CharAt(text, position) == '=') {
      if (const auto assignMessage = Assign(text, statementStart, position, lastResult)) {
        return message(*assignMessage);
      }
    }
  }
  return lastResult;
}

// Tokenizes one expression from the position and reduces it; the first code met, or 0.
std::int16_t EvalExpression::EvalExpressionAt(const std::string& text, std::int16_t& position,
                                              double& value, bool& empty) {
  const std::int16_t start = position;
  std::int16_t code = Tokenize(text, position);
  if (code == errNone) {
    value = EvalTokens(empty, code);
    if (code == errSyntax) {
      Stop(start);  // what is left has no single character at fault
    }
  }
  return code;
}

EvalExpression::StatementResult EvalExpression::Result(double value, bool empty) {
  if (empty) {
    return {kEmptyResult, ResultKind::kEmpty, 0, 0};
  }
  lastResultNumber_ = NumberText(value);
  return {lastResultNumber_.View(), ResultKind::kNumber, value, 0};
}

// The statement just evaluated is the target "#n" of "#n=value": evaluate the variable
// number, then the new value, then store it. Gives a message when the line must end.
std::optional<std::string_view> EvalExpression::Assign(const std::string& text,
                                                       std::int16_t statementStart,
                                                       std::int16_t& position,
                                                       StatementResult& lastResult) {
  Stop(position);  // the "=": every message of the assignment itself points at it
  const int equals = position;
  position = statementStart;
  if (CharAt(text, position) != '#') {
    return kExpectedVariableNumber;
  }
  Advance(position, 1);
  double number = 0;
  bool numberEmpty = false;
  if (const std::int16_t code = EvalExpressionAt(text, position, number, numberEmpty)) {
    return ErrorText(code);
  }
  Stop(equals);
  // The target number is truncated, not rounded: #2.7=1 stores into #2.
  const std::int16_t variableNumber = TruncateToInt16(number);
  if (numberEmpty) {
    return kCannotAssignZero;
  }
  if (PastEnd(text, position + 1)) {
    return kExpectedNewValue;
  }
  Advance(position, 1);
  double value = 0;
  bool valueEmpty = false;
  if (const std::int16_t code = EvalExpressionAt(text, position, value, valueEmpty)) {
    return ErrorText(code);
  }
  Stop(equals);
  if (!VarValues::IsVariableNumber(variableNumber)) {
    return kInvalidVariableNumber;
  }
  if (valueEmpty) {
    varValues_.SetEmpty(variableNumber);
  } else {
    varValues_.Set(variableNumber, value);
  }
  lastResult = Result(value, valueEmpty);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Tokenizer.

std::int16_t EvalExpression::Tokenize(const std::string& text, std::int16_t& position) {
  TokCount = 0;
  AtanSeen = false;
  int index = -1;
  int openedBrackets = 0;
  int closedBrackets = 0;
  const std::int16_t start = position;
  for (;;) {
    // The slot after the last token is prepared before the end is tested, so a
    // statement holds at most 100 tokens; the 101st is the one out of range.
    if (++index >= kTokenSlots) {
      Stop(TokPosition[kTokenSlots - 1]);
    }
    TokEmpty[Slot(index)] = false;
    if (PastEnd(text, position)) {
      break;
    }
    Stop(position);
    const char c = CharAt(text, position);
    if (IsDigit(c) || c == '.') {
      bool unused = false;
      const std::int16_t numberStart = position;
      WriteToken(index, tkNumber, numberStart, ReadNumber(text, position, unused));
    } else if (c == '[') {
      WriteToken(index, tkOpen, position);
      Advance(position, 1);
      ++openedBrackets;
    } else if (c == ']') {
      WriteToken(index, tkClose, position);
      Advance(position, 1);
      if (++closedBrackets > openedBrackets) {
        return errGrouping;
      }
    } else if (c == '+' || c == '-') {
      index = WriteSign(text, position, index);
    } else if (!WriteOperatorOrKeyword(text, position, index, openedBrackets)) {
      if (c != '#') {
        break;  // any other character ends the statement
      }
      const std::int16_t kind = index > 0 ? TokType[Slot(index - 1)] : 0;
      if (kind == tkNumber || kind == tkClose) {
        break;  // "#" after a value begins the next statement
      }
      if (const std::int16_t code = WriteVariableReference(text, position, index)) {
        return code;
      }
    }
  }
  TokCount = static_cast<std::int16_t>(index);
  TokLast = static_cast<std::int16_t>(index - 1);
  if (openedBrackets > closedBrackets) {
    Stop(LastOpenBracket(text, start, position));
    return errGrouping;
  }
  return errNone;
}

// The "[" of text[start, end) that no "]" closes, the last one if several.
int EvalExpression::LastOpenBracket(const std::string& text, int start, int end) {
  int depth = 0;
  for (int i = end - 1; i >= start; --i) {
    const char c = CharAt(text, i);
    depth += c == ']' ? 1 : c == '[' ? -1 : 0;
    if (depth < 0) {
      return i;
    }
  }
  return start;
}

// A sign at the start or after "[" gets a 0 before it; after a value it is the infix
// operator; after an operator it begins a signed number. Gives the last index written.
int EvalExpression::WriteSign(const std::string& text, std::int16_t& position, int index) {
  const std::int16_t kind = CharAt(text, position) == '+' ? tkAdd : tkSub;
  const std::int16_t previous = index > 0 ? TokType[Slot(index - 1)] : std::int16_t{tkOpen};
  const std::int16_t sign = position;
  if (previous == tkOpen) {
    WriteToken(index, tkNumber, sign, 0);
    WriteToken(++index, kind, sign);
    Advance(position, 1);
  } else if (previous == tkNumber || previous == tkClose) {
    WriteToken(index, kind, sign);
    Advance(position, 1);
  } else {
    bool unused = false;
    WriteToken(index, tkNumber, sign, ReadNumber(text, position, unused));
  }
  return index;
}

bool EvalExpression::WriteOperatorOrKeyword(const std::string& text, std::int16_t& position,
                                            int& index, int& openedBrackets) {
  const char c = CharAt(text, position);
  for (const auto& op : kSingleCharOperators) {
    if (op.text == c) {
      WriteToken(index, op.kind, position);
      Advance(position, 1);
      return true;
    }
  }
  const std::string_view rest =
      std::string_view(text).substr(static_cast<std::size_t>(position - 1));
  for (const auto& keyword : kKeywords) {
    if (keyword.text[0] != c || !rest.starts_with(keyword.text)) {
      continue;
    }
    WriteToken(index, keyword.kind, position);
    if (keyword.text.ends_with('[')) {
      WriteToken(++index, tkOpen, static_cast<int>(position + keyword.text.size() - 1));
      ++openedBrackets;
      AtanSeen = AtanSeen || keyword.kind == tkAtan;
    }
    Advance(position, static_cast<int>(keyword.text.size()));
    return true;
  }
  return false;
}

// "#n" reads the variable's value now; "##" and "#[" become an indirection applied later.
std::int16_t EvalExpression::WriteVariableReference(const std::string& text, std::int16_t& position,
                                                    int index) {
  const char next = CharAt(text, position + 1);
  if (IsDigit(next)) {
    bool empty = false;
    const std::int16_t start = position;
    WriteToken(index, tkNumber, start, ReadNumber(text, position, empty));
    TokEmpty[Slot(index)] = empty;
    return errNone;
  }
  if (next == '#' || next == '[') {
    WriteToken(index, tkIndirect, position);
    Advance(position, 1);
    return errNone;
  }
  return errSyntax;
}

double EvalExpression::ReadNumber(const std::string& text, std::int16_t& position, bool& empty) {
  empty = false;
  if (PastEnd(text, position)) {
    return 0;
  }
  bool negative = false;
  if (const char sign = CharAt(text, position); sign == '+' || sign == '-') {
    negative = sign == '-';
    Advance(position, 1);
    if (PastEnd(text, position)) {
      return negative ? -0.0 : 0.0;
    }
  }
  const bool variable = CharAt(text, position) == '#';
  if (variable) {
    Advance(position, 1);
  }
  const int start = position;
  bool seenPoint = false;
  for (char c = CharAt(text, position); IsDigit(c) || (c == '.' && !seenPoint);
       c = CharAt(text, position)) {
    seenPoint = seenPoint || c == '.';
    Advance(position, 1);
  }
  std::string_view valueText(text.data() + start - 1, static_cast<std::size_t>(position - start));
  if (variable) {
    // Variable numbers are rounded half to even: #1.5 and #2.5 both read #2.
    const std::int16_t number = RoundToInt16(NumberOrOverflow(valueText));
    if (number >= kVariableNumberLimit) {
      return 0;
    }
    valueText = number == 0 ? std::string_view() : varValues_.Text(number);
    empty = valueText.empty();
  }
  const double value = NumberOrOverflow(valueText);
  return negative ? -value : value;
}

// ---------------------------------------------------------------------------------------
// Evaluator.

double EvalExpression::EvalTokens(bool& empty, std::int16_t& code) {
  code = errNone;
  empty = false;
  if (TokCount == 0) {
    return 0;
  }
  if (AtanSeen && FanucAtan) {
    if (!RewriteFanucAtan()) {
      code = errAtanFormat;
      return 0;
    }
    TokLast = static_cast<std::int16_t>(TokCount - 1);
  }
  Operand left;
  for (;;) {
    if (TokCount == 1 && TokType[0] == tkNumber) {
      empty = TokEmpty[0];
      return TokValue[0];
    }
    int rangeStart = 0;
    for (const PassKinds& pass : kPassKinds) {
      code = RunPass(pass.lowest, pass.highest, rangeStart, left);
      if (code != errNone) {
        return 0;
      }
    }
    if (TokCount == 1) {
      if (TokType[0] == tkNumber) {
        continue;
      }
      // A lone bracket or indirection that no further cycle could change.
      code = errSyntax;
      return 0;
    }
    // A number right before the brackets, as in 2[3].
    if (rangeStart >= 2 && KindAt(rangeStart - 2) == tkNumber) {
      Stop(TokPosition[Slot(rangeStart - 1)]);
      code = errMissingOperator;
      return 0;
    }
    // Several tokens, or none, left and no bracket to remove.
    if (rangeStart == 0) {
      code = errSyntax;
      return 0;
    }
    RemoveBracketPair(rangeStart);
  }
}

// Applies, left to right within the innermost brackets, every token whose kind lies in
// [lowestKind, highestKind]; after each application the walk starts again.
std::int16_t EvalExpression::RunPass(int lowestKind, int highestKind, int& rangeStart,
                                     Operand& left) {
  int rangeEnd = 0;
  FindInnermostRange(rangeStart, rangeEnd);
  for (int i = rangeStart; i <= rangeEnd; ++i) {
    if (i == rangeStart) {
      left.value = 0;  // its empty flag carries over, as the control's evaluator does
    }
    const int kind = TokType[Slot(i)];
    if (kind >= lowestKind && kind <= highestKind) {
      const Outcome result = ApplyToken(i, left);
      if (result.code != errNone) {
        return result.code;
      }
      if (!result.notYet) {
        rangeEnd -= Compact(i, rangeStart, result);
        i = rangeStart - 1;
        continue;
      }
    }
    left = {TokValue[Slot(i)], TokEmpty[Slot(i)]};
  }
  return errNone;
}

// The inside of the bracket pair that closes first; without brackets, the whole store.
void EvalExpression::FindInnermostRange(int& rangeStart, int& rangeEnd) const {
  rangeStart = 0;
  rangeEnd = TokLast;
  for (int i = 0; i <= TokLast; ++i) {
    const std::int16_t kind = TokType[Slot(i)];
    if (kind == tkOpen) {
      rangeStart = i + 1;
    } else if (kind == tkClose) {
      rangeEnd = i - 1;
      return;
    }
  }
}

EvalExpression::Outcome EvalExpression::ApplyToken(int index, const Operand& left) {
  const int kind = TokType[Slot(index)];
  Stop(TokPosition[Slot(index)]);
  const Operand right = OperandAt(index + 1);
  if (kind == tkIndirect) {
    return ApplyIndirect(index, right.value);
  }
  if (kind == tkAtan) {
    return ApplyAtan(index, right.value);
  }
  if (kind == tkDiv && IsAtanDivision(index)) {
    return ApplyAtanDivision(OperandAt(index - 1).value, right.value);
  }
  for (const auto& row : kFunctions) {
    if (row.kind == kind) {
      return row.compute(right.value);
    }
  }
  for (const auto& row : kOperators) {
    if (row.kind == kind) {
      return row.compute(left, right);
    }
  }
  return Error(errSyntax);  // kinds inside the pass ranges that no token has
}

// Writes the result over the token and closes the gap: a function or a token at the
// range start takes its operand's place; a binary operator folds into its left operand.
int EvalExpression::Compact(int index, int rangeStart, const Outcome& result) {
  if (IsFunctionKind(TokType[Slot(index)]) || index == rangeStart) {
    WriteToken(index, tkNumber, TokPosition[Slot(index)], result.value);
    TokEmpty[Slot(index)] = result.empty;
    TokQuadrant[Slot(index)] = result.quadrant;
    RemoveTokens(index + 1, 1);
    return 1;
  }
  TokValue[Slot(index - 1)] = result.value;
  TokEmpty[Slot(index - 1)] = result.empty;
  TokQuadrant[Slot(index - 1)] = result.quadrant;
  RemoveTokens(index, 2);
  return 2;
}

// "[" x "]" becomes x. With more than one token left inside, the first one stays.
void EvalExpression::RemoveBracketPair(int rangeStart) {
  MoveToken(rangeStart, rangeStart - 1);
  RemoveTokens(rangeStart, 2);
}

// ---------------------------------------------------------------------------------------
// Functions that need the store: indirection and ATAN.

EvalExpression::Outcome EvalExpression::ApplyIndirect(int index, double x) {
  // In ##[n] the inner indirection is applied first; the outer one waits for its number.
  if (KindAt(index + 1) != tkNumber) {
    return Outcome{.notYet = true};
  }
  std::string_view text;
  if (x != 0) {
    if (x < 0 || x >= kVariableNumberLimit) {
      return Error(errVarNumber);
    }
    const double number = std::nearbyint(x);
    if (number == 0) {
      throw RuntimeFailure(Failure::OutOfRange);  // 0 < x <= 0.5 names no variable
    }
    if (number < kVariableNumberLimit) {
      text = varValues_.Text(static_cast<int>(number));
    }
  }
  return Outcome{.value = NumberOrOverflow(text), .empty = text.empty()};
}

EvalExpression::Outcome EvalExpression::ApplyAtan(int index, double q) {
  const double angle = Checked(std::atan(q) * RadToDeg);
  const std::int16_t quadrant = FanucAtan ? QuadrantAt(index + 1) : kNoQuadrant;
  if (quadrant == kNoQuadrant) {
    return Value(angle);
  }
  const QuadrantAngle& rule = kQuadrantAngles[quadrant];
  if (rule.sign == 0) {
    return Value(rule.base);
  }
  const double magnitude = Checked(std::atan(Checked(std::fabs(q))) * RadToDeg);
  return Value(Checked(rule.base + rule.sign * magnitude));
}

EvalExpression::Outcome EvalExpression::ApplyAtanDivision(double a, double b) {
  if (a == 0 && b == 0) {
    return Error(errAtanFormat);
  }
  const AtanQuotient quotient = ClassifyAtanArguments(a, b);
  const double q = quotient.divides ? Checked(a / b) : 0;
  return Outcome{.value = q, .quadrant = quotient.quadrant};
}

// ATAN [ a ] / [ b ] becomes ATAN [ [ a ] / [ b ] ], so that the ATAN's operand is the
// quotient. False when some ATAN lacks the "/[" form.
bool EvalExpression::RewriteFanucAtan() {
  int i = 0;
  while (i < TokCount) {
    if (TokType[Slot(i)] != tkAtan) {
      ++i;
      continue;
    }
    Stop(TokPosition[Slot(i)]);
    InsertToken(i + 1, tkOpen, TokPosition[Slot(i + 1)]);
    const int atanClose = FindClosingBracket(i + 2);
    if (atanClose < 0 || atanClose + 2 >= TokCount || TokType[Slot(atanClose + 1)] != tkDiv ||
        TokType[Slot(atanClose + 2)] != tkOpen) {
      return false;
    }
    const int divisorClose = FindClosingBracket(atanClose + 2);
    if (divisorClose < 0) {
      return false;
    }
    InsertToken(divisorClose + 1, tkClose, TokPosition[Slot(divisorClose)]);
    i += 3;  // the first token inside the ATAN's own bracket
  }
  return true;
}

int EvalExpression::FindClosingBracket(int openIndex) const {
  int depth = 0;
  for (int i = openIndex; i < TokCount; ++i) {
    const std::int16_t kind = TokType[Slot(i)];
    depth += kind == tkOpen ? 1 : kind == tkClose ? -1 : 0;
    if (depth == 0) {
      return i;
    }
  }
  return -1;
}

// ATAN [ a / b ]: the division belongs to the two-argument ATAN. Every token of the
// shape is read, so a "/" near the end of a full store fails as out of range.
bool EvalExpression::IsAtanDivision(int index) {
  if (!(AtanSeen && FanucAtan && index >= 3)) {
    return false;
  }
  const bool atan = KindAt(index - 3) == tkAtan;
  const bool open = KindAt(index - 2) == tkOpen;
  const bool dividend = KindAt(index - 1) == tkNumber;
  const bool divisor = KindAt(index + 1) == tkNumber;
  const bool close = KindAt(index + 2) == tkClose;
  return atan && open && dividend && divisor && close;
}

// ---------------------------------------------------------------------------------------
// Token store.

int EvalExpression::Slot(int index) {
  if (index < 0 || index >= kTokenSlots) {
    throw RuntimeFailure(Failure::OutOfRange);
  }
  return index;
}

// Slots after the last token in use read as nothing: no kind, the value 0, not empty.
std::int16_t EvalExpression::KindAt(int index) const {
  const int slot = Slot(index);
  return index <= TokLast ? TokType[slot] : std::int16_t{0};
}

EvalExpression::Operand EvalExpression::OperandAt(int index) const {
  const int slot = Slot(index);
  return index <= TokLast ? Operand{TokValue[slot], TokEmpty[slot]} : Operand{};
}

std::int16_t EvalExpression::QuadrantAt(int index) const {
  const int slot = Slot(index);
  return index <= TokLast ? TokQuadrant[slot] : kNoQuadrant;
}

void EvalExpression::WriteToken(int index, std::int16_t kind, int position, double value) {
  const int slot = Slot(index);
  TokType[slot] = kind;
  TokPosition[slot] = static_cast<std::int16_t>(position);
  TokValue[slot] = value;
  TokEmpty[slot] = false;
  TokQuadrant[slot] = kNoQuadrant;
}

void EvalExpression::MoveToken(int from, int to) {
  TokType[Slot(to)] = TokType[Slot(from)];
  TokValue[to] = TokValue[from];
  TokEmpty[to] = TokEmpty[from];
  TokQuadrant[to] = TokQuadrant[from];
  TokPosition[to] = TokPosition[from];
}

void EvalExpression::InsertToken(int index, std::int16_t kind, int position) {
  for (int i = TokCount - 1; i >= index; --i) {
    MoveToken(i, i + 1);
  }
  WriteToken(index, kind, position);
  ++TokCount;
}

void EvalExpression::RemoveTokens(int from, int count) {
  for (int i = from; i + count <= TokLast; ++i) {
    MoveToken(i + count, i);
  }
  TokCount = static_cast<std::int16_t>(TokCount - count);
  TokLast = static_cast<std::int16_t>(TokLast - count);
}

}  // namespace quelvar
