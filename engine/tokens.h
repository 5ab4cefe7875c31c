// The vocabulary of the expression engine: token kinds, their precedence classes,
// the coded errors with their messages, and the run-time failures.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace quelvar {

// The tens digit of a kind is its precedence class: 1x-2x functions (applied first),
// 3x multiplicative, 4x additive, 5x comparisons (applied last).
enum TokenKind : std::int16_t {
  tkNumber = 1,
  tkOpen = 2,
  tkClose = 3,
  tkSin = 11,
  tkCos = 12,
  tkTan = 13,
  tkAtan = 14,
  tkAcos = 15,
  tkSqrt = 16,
  tkAbs = 17,
  tkBin = 18,
  tkBcd = 19,
  tkRound = 20,
  tkFix = 21,
  tkFup = 22,
  tkLn = 23,
  tkExp = 24,
  tkAsin = 25,
  tkIndirect = 29,
  tkPower = 31,
  tkMul = 32,
  tkDiv = 33,
  tkMod = 34,
  tkAnd = 35,
  tkAdd = 41,
  tkSub = 42,
  tkOr = 43,
  tkXor = 44,
  tkEq = 51,
  tkNe = 52,
  tkLt = 53,
  tkLe = 54,
  tkGt = 55,
  tkGe = 56,
};

constexpr bool IsFunctionKind(int kind) {
  return kind >= 11 && kind <= 29;
}

// Coded errors of the tokenizer and the evaluator; 0 means none.
enum ErrorCode : std::int16_t {
  errNone = 0,
  errSyntax = 1,
  errGrouping = 2,
  errMissingOperator = 3,
  errVarNumber = 4,
  errSqrtNegative = 5,
  errLnNegative = 6,
  errDivZero = 7,
  errModZero = 8,
  errAtanFormat = 15,
};

// The message of a coded error, "" for a code that has none.
std::string_view ErrorText(std::int16_t code);

// Failures that end the evaluation of the whole line, as opposed to coded errors.
enum class Failure { OutOfRange, Overflow, DivisionByZero, InvalidArgument };

std::string_view FailureText(Failure failure);

class RuntimeFailure : public std::exception {
 public:
  explicit RuntimeFailure(Failure failure) : failure_(failure) {}
  Failure failure() const { return failure_; }
  const char* what() const noexcept override { return FailureText(failure_).data(); }

 private:
  Failure failure_;
};

}  // namespace quelvar
