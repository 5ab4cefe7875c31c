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

  // What kind of text a statement's evaluation gave.
  enum class ResultKind { kNothing, kNumber, kEmpty, kMessage, kFailure };

  // The position is a 1-based character index (UTF-8 characters, counted as the line
  // length is) into the line as typed, blanks included. Where it points:
  // - "Invalid character in expression": the character that began the statement that
  //   could not be read ("=" of "=5", "A" of "5A").
  // - "Grouping Mismatch": the "]" that closes nothing, or the last "[" left open.
  // - "Expression Syntax Error" from reading: the "#" that no number, "#" or "[" follows;
  //   from reducing: the first character of the expression (of the statement, or of an
  //   assignment's value after its "="), as no single character is at fault.
  // - "Missing Operator": the "[" that follows a value without an operator.
  // - "Division by Zero", "MOD Division by Zero", "Sqr Operand Is Negative",
  //   "LN Operand Is Negative", "Invalid Variable Number", "ATAN Format Error": the first
  //   character of the operator or function that found it ("/" of "1/0", "S" of "SQRT[",
  //   "A" of the "ATAN" whose form is wrong, "#" of the indirection).
  // - The assignment messages: the "=" of the assignment.
  // - Run-time failures: the first character of the token being read (a number too large
  //   for a double, the 101st token) or applied (the operator or function that failed);
  //   for a line of more than 32,767 characters, its 32,768th character.
  struct StatementResult {
    std::string_view text;  // exactly the text EvalStatement returns; valid until the next call
    ResultKind kind = ResultKind::kNothing;  // kNothing only for a line that normalises to ""
    double value = 0;                        // kNumber: the value whose standard text `text` is
    int position = 0;  // kMessage / kFailure: see above; 0 when no position applies
  };

  // The same evaluation as EvalStatement, with the kind of outcome and where it stopped.
  // Never throws.
  StatementResult Evaluate(std::string_view line);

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
  StatementResult EvalLine(const std::string& text);
  static int OriginalPosition(std::string_view line, int normalizedPosition);
  void Stop(int position) { stoppedAt_ = position; }
  std::optional<std::string_view> Assign(const std::string& text, std::int16_t statementStart,
                                         std::int16_t& position, StatementResult& lastResult);
  std::int16_t EvalExpressionAt(const std::string& text, std::int16_t& position, double& value,
                                bool& empty);
  StatementResult Result(double value, bool empty);

  // Tokenizer.
  std::int16_t Tokenize(const std::string& text, std::int16_t& position);
  static int LastOpenBracket(const std::string& text, int start, int end);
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
  void WriteToken(int index, std::int16_t kind, int position, double value = 0);
  void InsertToken(int index, std::int16_t kind, int position);
  void MoveToken(int from, int to);
  void RemoveTokens(int from, int count);

  VarValues& varValues_;

  std::array<std::int16_t, kTokenSlots> TokType{};
  std::array<double, kTokenSlots> TokValue{};
  std::array<bool, kTokenSlots> TokEmpty{};
  // The quadrant code of a two-argument ATAN's quotient travels with its token.
  std::array<std::int16_t, kTokenSlots> TokQuadrant{};
  // Where in the normalised line each token began, for the position of a message.
  std::array<std::int16_t, kTokenSlots> TokPosition{};
  std::int16_t TokCount = 0;
  std::int16_t TokLast = -1;
  bool AtanSeen = false;

  int stoppedAt_ = 0;            // normalised position of the token being read or applied
  std::string normalized_;       // reused from line to line
  NumberText lastResultNumber_;  // the last statement's value, when it is a number
};

}  // namespace quelvar
