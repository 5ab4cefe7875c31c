// Inside the engine: the tokenizer and the reduction of one normalised line. Callers
// outside engine/ use engine/eval_expression.h.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/eval_expression.h"
#include "engine/macro_value.h"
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
  MacroValue value;
};

// The variables that a line set or emptied, each once. It has room for every variable,
// so recording one never allocates and never runs out of room.
class AssignedVariables {
 public:
  // Kept in ascending order as they come: a line assigns few, mostly in ascending order,
  // and every line's list is read.
  void Add(int number) {
    if (!listed_.test(static_cast<std::size_t>(number))) {
      listed_.set(static_cast<std::size_t>(number));
      const auto end = numbers_.begin() + count_++;
      const auto at = std::upper_bound(numbers_.begin(), end, number);
      std::move_backward(at, end, end + 1);
      *at = static_cast<std::int16_t>(number);
    }
  }
  void Clear() {
    for (int i = 0; i < count_; ++i) {
      listed_.reset(static_cast<std::size_t>(numbers_[static_cast<std::size_t>(i)]));
    }
    count_ = 0;
  }
  // In ascending order.
  std::span<const std::int16_t> Sorted() const {
    return {numbers_.data(), static_cast<std::size_t>(count_)};
  }

 private:
  std::bitset<VarValues::kCount> listed_;
  std::array<std::int16_t, VarValues::kCount> numbers_{};
  int count_ = 0;
};

// The reads of a line that gave 0, each once, in the order first met. A fixed list: a
// line with more such reads than it has room for lists the first ones.
class ReadWarnings {
 public:
  void Add(ReadWarning warning) {
    if (count_ < EvalExpression::kMaxReadWarnings &&
        std::find(warnings_.begin(), warnings_.begin() + count_, warning) ==
            warnings_.begin() + count_) {
      warnings_[static_cast<std::size_t>(count_++)] = warning;
    }
  }
  void Clear() { count_ = 0; }
  std::span<const ReadWarning> List() const {
    return {warnings_.data(), static_cast<std::size_t>(count_)};
  }

 private:
  std::array<ReadWarning, EvalExpression::kMaxReadWarnings> warnings_{};
  int count_ = 0;
};

// What the evaluation of a line follows.
struct LineOptions {
  bool fanucAtan = true;
  Arithmetic arithmetic = Arithmetic::kCalculator;
  bool warnReads = false;
};

class Evaluator {
 public:
  // Variable numbers from this one on name no variable: the size of the table.
  static constexpr double kVariableNumberLimit = VarValues::kCount;

  explicit Evaluator(VarValues& varValues) : varValues_(varValues) {}

  // The options are stored here, where the caller holds them, so that evaluating the line
  // does not take them apart again.
  LineOutcome EvalLine(std::string_view text, LineOptions options) {
    fanucAtan_ = options.fanucAtan;
    arithmetic_ = options.arithmetic;
    warnReads_ = options.warnReads;
    return EvalStatements(text);
  }

  // The variables that the last line set or emptied, in ascending order: those of its
  // assignments carried out before any message too.
  std::span<const std::int16_t> Assigned() const { return assigned_.Sorted(); }
  // The reads of the last line that gave 0 (with LineOptions::warnReads).
  std::span<const ReadWarning> Warnings() const { return warnings_.List(); }

  // Reduces every statement by the cycles alone, never by the one sweep: the reference
  // that the sweep's results are checked against.
  bool cyclesOnly = false;

 private:
  // An operand of a well-formed group: its value, and the function applied to it, if any.
  struct GroupOperand {
    MacroValue value;
    std::int16_t function = 0;
    std::int16_t functionPosition = 0;
    Quadrant quadrant = Quadrant::kNone;  // of a two-argument ATAN's quotient
  };
  struct GroupOperator {
    std::int16_t kind = 0;
    std::int16_t position = 0;
  };
  // What reading a group found: its operands, and what the reduction has to apply.
  struct GroupShape {
    int count = 0;
    bool functions = false;  // whether any operand has a function applied to it
    unsigned passes = 0;     // bit p: the group has operators of pass p
  };

  // Statements.
  LineOutcome EvalStatements(std::string_view text);
  Message EvalExpressionAt(std::string_view text, int& position, MacroValue& value);
  Message Assign(std::string_view text, int statementStart, int& position, MacroValue& result);

  // Tokenizer.
  Message Tokenize(std::string_view text, int& position);
  Message WriteBracket(std::int16_t kind, int& position, int index);
  Message WriteSign(std::string_view text, int& position, int& index);
  std::optional<Message> WriteKeyword(std::string_view text, int& position, int& index,
                                      int& openedBrackets);
  Message WriteVariableReference(std::string_view text, int& position, int index);
  Message WriteNumber(std::string_view text, int& position, int index);
  Message ReadNumber(std::string_view text, int& position, MacroValue& value);
  struct Digits;
  static Digits ReadDigits(const char* from, const char* end);
  Message ReadVariable(const Digits& digits, bool negative, MacroValue& value);
  MacroValue VariableValue(int variable, bool negative) const;
  static int LastOpenBracket(std::string_view text, int start, int end);

  // Reduction.
  Message EvalTokens(MacroValue& result);
  // With the Fanuc format on, every ATAN of the statement is read as ATAN[a]/[b].
  bool HasTwoArgumentAtan() const { return atanCount_ > 0 && fanucAtan_; }

  // The sweep, for well-formed statements.
  bool SweepFits() const;
  bool IsWellFormed() const;
  Message EvalGroup(int& index, int base, MacroValue& result);
  Message ReadGroup(int& index, int base, GroupShape& shape);
  Message ReadOperand(int& index, int innerBase, GroupOperand& operand, GroupShape& shape);
  Message EvalAtanDivisor(int& index, int base, GroupOperand& operand);
  Message ReduceGroup(int base, const GroupShape& shape, MacroValue& result);
  Message ApplyFunctions(GroupOperand* operands, int count);
  Message ApplyOperators(int pass, GroupOperand* operands, GroupOperator* operators, int& count);
  Message Malformed() {
    malformed_ = true;
    return Message::errSyntax;  // ends the sweep; the cycles take the statement
  }

  // The cycles, for any statement.
  Message EvalByCycles(MacroValue& result);
  Message EndCycle(int rangeStart);
  Message RunPass(int pass, int& rangeStart, MacroValue& left);
  void FindInnermostRange(int& rangeStart, int& rangeEnd) const;
  Message ApplyToken(int index, MacroValue left, Outcome& result);
  Outcome ApplyIndirect(int index, double x);
  Outcome IndirectValue(double x);
  Outcome SystemVariableValue(double x) const;
  int Compact(int index, int rangeStart, const Outcome& result);

  // Two-argument ATAN.
  Message RewriteFanucAtan();
  Message IsAtanDivision(int index, bool& isDivision) const;
  Message RemoveBracketPair(int rangeStart);
  int FindClosingBracket(int openIndex) const;

  void Stop(int position) { stoppedAt_ = position; }

  // Warnings. A read of the expression being evaluated, kept until the expression is done,
  // when the tokens around it tell whether an empty value was taken as 0.
  struct PendingRead {
    ReadWarning warning;
    std::int16_t position = 0;  // of its "#" in the normalised line
    bool empty = false;         // the value read was empty, not 0
    bool takenAsZero = false;   // known to be taken as 0 where it was read
  };
  void NoteRead(ReadWarning::Kind kind, int variable, bool empty, bool takenAsZero = false) {
    if (warnReads_ && pendingCount_ < TokenStore::kSlots) {
      pendingReads_[static_cast<std::size_t>(pendingCount_++)] =
          PendingRead{{kind, static_cast<std::int16_t>(variable)},
                      static_cast<std::int16_t>(stoppedAt_),
                      empty,
                      takenAsZero};
    }
  }
  // The warnings' steps run only with warnReads_: out of line, so that a line without
  // warnings does not pay for setting up their loops.
  [[gnu::cold]] void KeepTokenKinds();
  // Lists the reads of the expression just evaluated that gave 0: every read of a number
  // above 999, and the empty reads that were taken as 0. `valueTakenAsZero`: the
  // expression's own value is taken as a number (a target's variable number). Only
  // warnReads_ leaves reads pending, so a line without warnings is spared the call.
  void WarnPendingReads(bool valueTakenAsZero) {
    if (pendingCount_ > 0) {
      WarnOfPendingReads(valueTakenAsZero);
    }
  }
  [[gnu::cold]] void WarnOfPendingReads(bool valueTakenAsZero);
  bool IsTakenAsZero(const PendingRead& read, bool valueTakenAsZero) const;
  int OperandEnd(int index) const;
  Rounding VariableRounding() const { return RoundingOf(arithmetic_); }

  VarValues& varValues_;
  AssignedVariables assigned_;
  TokenStore tokens_;
  // Scratch for the groups of a well-formed statement, nested groups above their parents.
  std::array<GroupOperand, TokenStore::kSlots> groupOperands_{};
  std::array<GroupOperator, TokenStore::kSlots> groupOperators_{};
  bool fanucAtan_ = true;
  Arithmetic arithmetic_ = Arithmetic::kCalculator;
  bool warnReads_ = false;
  ReadWarnings warnings_;
  std::array<PendingRead, TokenStore::kSlots> pendingReads_{};
  int pendingCount_ = 0;
  // The kinds and positions of the expression's tokens before the reduction changed them.
  std::array<std::int16_t, TokenStore::kSlots> tokenKinds_{};
  std::array<std::int16_t, TokenStore::kSlots> tokenPositions_{};
  int tokenCount_ = 0;
  int atanCount_ = 0;       // the ATAN functions of the statement
  bool malformed_ = false;  // the sweep met a token that does not fit the well-formed shape
  int stoppedAt_ = 0;       // normalised position of the token being read or applied
};

}  // namespace quelvar
