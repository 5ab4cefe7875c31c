// Inside the engine: the tokenizer and the reduction of one normalised line. Callers
// outside engine/ use engine/eval_expression.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/messages.h"
#include "engine/number_text.h"
#include "engine/operations.h"
#include "engine/token_store.h"
#include "engine/var_values.h"

namespace quelvar {

// The outcome of a normalised line: a message, or the last statement's value.
// Positions are 1-based indices into the normalised line.
struct LineOutcome {
  Message message = Message::kNone;
  int position = 0;     // of the message
  bool nothing = true;  // no statement at all
  double value = 0;
  bool empty = false;
};

class Evaluator {
 public:
  // Variable numbers from this one on name no variable: the size of the table.
  static constexpr double kVariableNumberLimit = VarValues::kCount;

  explicit Evaluator(VarValues& varValues) : varValues_(varValues) {}

  LineOutcome EvalLine(std::string_view text, bool fanucAtan);

  // Reduces every statement by the cycles alone, never by the one sweep: the reference
  // that the sweep's results are checked against.
  bool cyclesOnly = false;

 private:
  struct Value {
    double value = 0;
    bool empty = false;
  };

  // An operand of a well-formed group: its value, and the function applied to it, if any.
  struct GroupOperand {
    Value value;
    std::int16_t function = 0;
    std::int16_t functionPosition = 0;
    std::int8_t quadrant = TokenStore::kNoQuadrant;  // of a two-argument ATAN's quotient
  };
  struct GroupOperator {
    std::int16_t kind = 0;
    std::int16_t position = 0;
  };

  // Statements.
  Message EvalExpressionAt(std::string_view text, int& position, Value& value);
  Message Assign(std::string_view text, int statementStart, int& position, Value& result);

  // Tokenizer.
  Message Tokenize(std::string_view text, int& position);
  Message WriteSign(std::string_view text, int& position, int& index);
  std::optional<Message> WriteKeyword(std::string_view text, int& position, int& index,
                                      int& openedBrackets);
  Message WriteVariableReference(std::string_view text, int& position, int index);
  Message WriteNumber(std::string_view text, int& position, int index);
  Message ReadNumber(std::string_view text, int& position, Value& value);
  struct Digits;
  static Digits ReadDigits(const char* from, const char* end);
  Message ReadVariable(const Digits& digits, bool negative, Value& value);
  Value VariableValue(int variable, bool negative) const;
  static int LastOpenBracket(std::string_view text, int start, int end);

  // Reduction.
  Message EvalTokens(Value& result);
  Message EvalByCycles(Value& result);
  // With the Fanuc format on, every ATAN of the statement is read as ATAN[a]/[b].
  bool HasTwoArgumentAtan() const { return atanCount_ > 0 && fanucAtan_; }
  bool IsWellFormed() const;
  bool SweepFits() const;
  Message EvalGroup(int& index, int base, Value& result);
  Message EvalAtanDivisor(int& index, int base, GroupOperand& operand);
  Message RunPass(int pass, int& rangeStart, Operand& left);
  void FindInnermostRange(int& rangeStart, int& rangeEnd) const;
  Message ApplyToken(int index, const Operand& left, Outcome& result);
  Outcome ApplyIndirect(int index, double x);
  Outcome IndirectValue(double x) const;
  int Compact(int index, int rangeStart, const Outcome& result);

  // Two-argument ATAN.
  Message RewriteFanucAtan();
  Message IsAtanDivision(int index, bool& isDivision) const;
  Message RemoveBracketPair(int rangeStart);
  int FindClosingBracket(int openIndex) const;

  void Stop(int position) { stoppedAt_ = position; }

  VarValues& varValues_;
  TokenStore tokens_;
  // Scratch for the groups of a well-formed statement, nested groups above their parents.
  std::array<GroupOperand, TokenStore::kSlots> groupOperands_{};
  std::array<GroupOperator, TokenStore::kSlots> groupOperators_{};
  bool fanucAtan_ = true;
  int atanCount_ = 0;       // the ATAN functions of the statement
  bool malformed_ = false;  // the sweep met a token that does not fit the well-formed shape
  int stoppedAt_ = 0;       // normalised position of the token being read or applied
};

}  // namespace quelvar
