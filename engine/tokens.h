// The token kinds of the expression engine and their precedence.
#pragma once

#include <array>
#include <cstdint>

namespace quelvar {

// A kind's tens digit is its precedence class: 0 operands and brackets, 1 and 2
// functions (applied first), 3 multiplicative, 4 additive, 5 comparisons (applied last).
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

// Where the point (b, a) of a two-argument ATAN[a]/[b] lies, which the quotient a/b alone
// no longer tells: on a half-axis, or in a quadrant counted anticlockwise. The division
// leaves it on the quotient; the ATAN turns both into the full-circle angle.
enum class Quadrant : std::int8_t {
  kNone = -1,  // a plain quotient, not of a two-argument ATAN
  kPositiveX,
  kFirst,
  kPositiveY,
  kSecond,
  kNegativeX,
  kThird,
  kNegativeY,
  kFourth,
};

constexpr int PrecedenceClass(int kind) {
  return kind / 10;
}

// The passes of a reduction, in order, each applying the kinds of its classes.
struct Pass {
  int lowestClass;
  int highestClass;
};
inline constexpr Pass kPasses[] = {{1, 2}, {3, 3}, {4, 4}, {5, 5}};
inline constexpr int kPassCount = static_cast<int>(std::size(kPasses));
inline constexpr int kKindLimit = 60;  // every kind is below

// The pass (0 to 3) that applies a kind, or -1 for operands and brackets.
constexpr int PassOf(int kind) {
  for (int pass = 0; pass < kPassCount; ++pass) {
    const int precedence = PrecedenceClass(kind);
    if (precedence >= kPasses[pass].lowestClass && precedence <= kPasses[pass].highestClass) {
      return pass;
    }
  }
  return -1;
}

constexpr bool IsFunctionKind(int kind) {
  return PassOf(kind) == 0;
}

static_assert(IsFunctionKind(tkSin) && IsFunctionKind(tkRound) && IsFunctionKind(tkIndirect));
static_assert(!IsFunctionKind(tkNumber) && !IsFunctionKind(tkPower) && PassOf(tkGe) == 3);

}  // namespace quelvar
