// The expression engine: turns one input line into the text shown as its result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/number_text.h"
#include "engine/tokens.h"
#include "engine/var_values.h"

namespace quelvar {

// Degrees to radians and back with the control's own constants, whose last digits
// differ from pi/180 and 180/pi.
inline constexpr double DegToRad = 0.0174532925199432;
inline constexpr double RadToDeg = 57.2957795130823;

// One calculator's engine: the token store and the ATAN option, working on a variable
// table that its owner hands in. The store is fixed-size; evaluating allocates nothing.
class EvalExpression {
 public:
  static constexpr int kTokenSlots = 101;       // indices 0 to 100
  static constexpr int kMaxLineLength = 32767;  // characters, a signed 16-bit count

  explicit EvalExpression(VarValues& varValues) : varValues_(varValues) {}

  // Evaluates every statement of `line` (UTF-8) and returns the text of the last one:
  // a number's text, "<empty>", a message, or "" for an empty line. Never throws.
  std::string EvalStatement(std::string_view line);

  // The Fanuc two-argument ATAN format: ATAN[a]/[b] is the full-circle angle.
  bool FanucAtan = true;

  // Drops every character of code 32 or below and upper-cases a to z.
  // Throws RuntimeFailure(Overflow) for a line of more than 32,767 characters.
  static std::string NormalizeExpr(std::string_view line);

  // Result of applying one token: a value, a coded error, or "not yet" for an
  // indirection whose operand is still an indirection.
  struct Outcome {
    double value = 0;
    bool empty = false;
    std::int16_t code = errNone;
    bool notYet = false;
    std::int16_t quadrant = -1;  // set by the division of a two-argument ATAN
  };
  struct Operand {
    double value = 0;
    bool empty = false;
  };

 private:
  static constexpr std::int16_t kNoQuadrant = -1;

  // Statement evaluation.
  static void NormalizeInto(std::string_view line, std::string& normalized);
  std::string_view EvalLine(const std::string& text);
  std::optional<std::string_view> Assign(const std::string& text, std::int16_t statementStart,
                                         std::int16_t& position, std::string_view& lastResult);
  std::int16_t EvalExpressionAt(const std::string& text, std::int16_t& position, double& value,
                                bool& empty);
  std::string_view ResultText(double value, bool empty);

  // Tokenizer.
  std::int16_t Tokenize(const std::string& text, std::int16_t& position);
  int WriteSign(const std::string& text, std::int16_t& position, int index);
  bool WriteOperatorOrKeyword(const std::string& text, std::int16_t& position, int& index,
                              int& openedBrackets);
  std::int16_t WriteVariableReference(const std::string& text, std::int16_t& position, int index);
  double ReadNumber(const std::string& text, std::int16_t& position, bool& empty);

  // Evaluator.
  double EvalTokens(bool& empty, std::int16_t& code);
  std::int16_t RunPass(int lowestKind, int highestKind, int& rangeStart, Operand& left);
  void FindInnermostRange(int& rangeStart, int& rangeEnd) const;
  Outcome ApplyToken(int index, const Operand& left);
  int Compact(int index, int rangeStart, const Outcome& result);
  void RemoveBracketPair(int rangeStart);

  // Functions that need the token store.
  Outcome ApplyIndirect(int index, double x);
  Outcome ApplyAtan(int index, double q);
  Outcome ApplyAtanDivision(double a, double b);

  // Two-argument ATAN.
  bool RewriteFanucAtan();
  bool IsAtanDivision(int index);
  int FindClosingBracket(int openIndex) const;

  // Token store access; every index is checked against the store's bounds.
  static int Slot(int index);
  std::int16_t KindAt(int index) const;
  Operand OperandAt(int index) const;
  std::int16_t QuadrantAt(int index) const;
  void WriteToken(int index, std::int16_t kind, double value = 0);
  void InsertToken(int index, std::int16_t kind);
  void MoveToken(int from, int to);
  void RemoveTokens(int from, int count);

  VarValues& varValues_;

  std::array<std::int16_t, kTokenSlots> TokType{};
  std::array<double, kTokenSlots> TokValue{};
  std::array<bool, kTokenSlots> TokEmpty{};
  // The quadrant code of a two-argument ATAN's quotient travels with its token.
  std::array<std::int16_t, kTokenSlots> TokQuadrant{};
  std::int16_t TokCount = 0;
  std::int16_t TokLast = -1;
  bool AtanSeen = false;

  std::string normalized_;       // reused from line to line
  NumberText lastResultNumber_;  // the last statement's value, when it is a number
};

}  // namespace quelvar
