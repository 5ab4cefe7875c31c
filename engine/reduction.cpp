// Reducing a statement's tokens to one value: innermost brackets first, within them the
// four passes of precedence, each applying its kinds left to right.
#include <array>
#include <cmath>

#include "engine/evaluator.h"

namespace quelvar {

namespace {

constexpr std::array<std::int8_t, kKindLimit> MakePassByKind() {
  std::array<std::int8_t, kKindLimit> passes{};
  for (int kind = 0; kind < kKindLimit; ++kind) {
    passes[static_cast<std::size_t>(kind)] = static_cast<std::int8_t>(PassOf(kind));
  }
  return passes;
}
constexpr std::array<std::int8_t, kKindLimit> kPassByKind = MakePassByKind();

}  // namespace

Message Evaluator::EvalTokens(Value& result) {
  result = Value{};
  if (tokens_.Count() == 0) {
    return Message::kNone;
  }
  if (SweepFits()) {
    // The sweep checks the form as it goes. A message met before the whole statement
    // was seen stands only if the rest is well-formed too; with two-argument ATANs the
    // cycles check every ATAN's form before anything is computed, so they give it.
    malformed_ = false;
    int index = 0;
    const Message message = EvalGroup(index, 0, result);
    if (!malformed_ && (message == Message::kNone || (!HasTwoArgumentAtan() && IsWellFormed()))) {
      return message;
    }
    result = Value{};
  }
  return EvalByCycles(result);
}

// The cycles: the innermost brackets first, within them the four passes, until one
// number is left.
Message Evaluator::EvalByCycles(Value& result) {
  if (HasTwoArgumentAtan()) {
    if (const Message message = RewriteFanucAtan(); message != Message::kNone) {
      return message;
    }
  }
  Operand left;
  for (;;) {
    if (tokens_.Count() == 1 && tokens_[0].kind == tkNumber) {
      result = Value{tokens_[0].value, tokens_[0].empty};
      return Message::kNone;
    }
    int rangeStart = 0;
    for (int pass = 0; pass < kPassCount; ++pass) {
      if (const Message message = RunPass(pass, rangeStart, left); message != Message::kNone) {
        return message;
      }
    }
    if (tokens_.Count() == 1) {
      if (tokens_[0].kind == tkNumber) {
        continue;
      }
      return Message::errSyntax;  // a lone bracket or indirection that no cycle could change
    }
    // A number right before the brackets, as in 2[3].
    if (rangeStart >= 2 && tokens_.KindAt(rangeStart - 2) == tkNumber) {
      Stop(tokens_[rangeStart - 1].position);
      return Message::errMissingOperator;
    }
    // Several tokens, or none, left and no bracket to remove.
    if (rangeStart == 0) {
      return Message::errSyntax;
    }
    if (const Message message = RemoveBracketPair(rangeStart); message != Message::kNone) {
      return message;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Well-formed statements: operands (numbers, bracketed groups, functions or "#" of a
// bracketed group, two-argument ATAN[a]/[b]) joined by binary operators. For them the
// cycles above come down to this: the groups in the order their "]" closes, and within a
// group the functions, then each class of operators, left to right. The cycles rewrite
// ATAN[a]/[b] as ATAN[[a]/[b]], so its division comes as soon as the "]" of b closes,
// and the ATAN itself with the other functions of its group. That is what EvalGroup
// does, in one sweep per class and without moving tokens; any other statement takes the
// cycles above, so the two agree on every statement.

// Whether the sweep may take the statement. The cycles first rewrite each two-argument
// ATAN with two more brackets; while the store keeps a slot beyond those and the one
// after, no step of the cycles runs out of slots, so they give what the sweep gives.
// Without two-argument ATANs the store holds the statement as the cycles take it.
bool Evaluator::SweepFits() const {
  return !cyclesOnly &&
         (!HasTwoArgumentAtan() || tokens_.Count() + 2 * atanCount_ < TokenStore::kSlots - 1);
}

bool Evaluator::IsWellFormed() const {
  bool expectOperand = true;
  int depth = 0;
  for (int i = 0; i < tokens_.Count(); ++i) {
    const int kind = tokens_[i].kind;
    if (expectOperand) {
      if (kind == tkNumber) {
        expectOperand = false;
      } else if (kind == tkOpen) {
        ++depth;
      } else if (!(IsFunctionKind(kind) && tokens_.KindAt(i + 1) == tkOpen)) {
        return false;
      }
    } else if (kind == tkClose) {
      if (--depth < 0) {
        return false;
      }
    } else if (PassOf(kind) > 0) {
      expectOperand = true;
    } else {
      return false;
    }
  }
  return !expectOperand && depth == 0;
}

// Evaluates the group that begins at `index` and leaves `index` on its "]" (or the end),
// with its operands and operators in the scratch arrays from `base` on (0: the whole
// statement). Sets malformed_ at the first token that does not fit the form.
Message Evaluator::EvalGroup(int& index, int base, Value& result) {
  const bool nested = base > 0;
  const auto malformed = [this] {
    malformed_ = true;
    return Message::errSyntax;  // ends the sweep; the cycles take the statement
  };
  int count = 0;
  bool functions = false;  // whether any operand has a function applied to it
  unsigned passes = 0;     // the passes that have operators in this group
  for (;;) {
    if (index >= tokens_.Count()) {
      return malformed();
    }
    GroupOperand& operand = groupOperands_[static_cast<std::size_t>(base + count)];
    operand.function = 0;
    operand.quadrant = TokenStore::kNoQuadrant;
    if (IsFunctionKind(tokens_[index].kind)) {
      if (tokens_.KindAt(index + 1) != tkOpen) {
        return malformed();
      }
      operand.function = tokens_[index].kind;
      operand.functionPosition = tokens_[index].position;
      functions = true;
      ++index;
    }
    if (tokens_[index].kind == tkOpen) {
      ++index;
      Value inner;
      if (const Message message = EvalGroup(index, base + count + 1, inner);
          message != Message::kNone) {
        return message;
      }
      operand.value = inner;
      if (operand.function == tkAtan && fanucAtan_) {
        if (const Message message = EvalAtanDivisor(index, base + count + 1, operand);
            message != Message::kNone) {
          return message;
        }
      }
    } else if (tokens_[index].kind == tkNumber) {
      operand.value = Value{tokens_[index].value, tokens_[index].empty};
    } else {
      return malformed();
    }
    ++index;  // past the number or the "]"
    ++count;
    if (index >= tokens_.Count()) {
      if (nested) {
        return malformed();
      }
      break;
    }
    const int kind = tokens_[index].kind;
    if (kind == tkClose) {
      if (!nested) {
        return malformed();
      }
      break;
    }
    const int pass = kPassByKind[static_cast<std::size_t>(kind)];
    if (pass <= 0) {
      return malformed();
    }
    groupOperators_[static_cast<std::size_t>(base + count - 1)] =
        GroupOperator{static_cast<std::int16_t>(kind), tokens_[index].position};
    passes |= 1u << pass;
    ++index;
  }
  GroupOperand* operands = &groupOperands_[static_cast<std::size_t>(base)];
  GroupOperator* operators = &groupOperators_[static_cast<std::size_t>(base)];
  for (int k = 0; functions && k < count; ++k) {
    if (operands[k].function != 0) {
      Stop(operands[k].functionPosition);
      const double x = operands[k].value.value;
      const int function = operands[k].function;
      const Outcome outcome = function == tkIndirect ? IndirectValue(x)
                              : function == tkAtan   ? FullCircleAtan(x, operands[k].quadrant)
                                                     : FunctionOf(function)(x);
      if (outcome.message != Message::kNone) {
        return outcome.message;
      }
      operands[k].value = Value{outcome.value, outcome.empty};
    }
  }
  if (count == 2) {  // one operator, as most groups have: no passes to sort it into
    Stop(operators[0].position);
    const Value& left = operands[0].value;
    const Value& right = operands[1].value;
    const Outcome outcome = ApplyOperator(operators[0].kind, Operand{left.value, left.empty},
                                          Operand{right.value, right.empty});
    if (outcome.message != Message::kNone) {
      return outcome.message;
    }
    result = Value{outcome.value, outcome.empty};
    return Message::kNone;
  }
  for (int pass = 1; pass < kPassCount && count > 1; ++pass) {
    if ((passes & (1u << pass)) == 0) {
      continue;
    }
    int kept = 0;  // operands[kept] is the left operand of the next operator
    for (int k = 0; k + 1 < count; ++k) {
      const GroupOperator op = operators[k];
      if (kPassByKind[static_cast<std::size_t>(op.kind)] == pass) {
        Stop(op.position);
        const Value& left = operands[kept].value;
        const Value& right = operands[k + 1].value;
        const Outcome outcome = ApplyOperator(op.kind, Operand{left.value, left.empty},
                                              Operand{right.value, right.empty});
        if (outcome.message != Message::kNone) {
          return outcome.message;
        }
        operands[kept].value = Value{outcome.value, outcome.empty};
      } else {
        operators[kept] = op;
        operands[++kept].value = operands[k + 1].value;
      }
    }
    count = kept + 1;
  }
  result = operands[0].value;
  return Message::kNone;
}

// The "/[b]" of ATAN[a]/[b], with `index` on the "]" of a and left on the "]" of b: the
// operand becomes the quotient with its quadrant code, for the ATAN to turn into the
// full-circle angle. Without that form the statement is left to the cycles, which tell
// which ATAN lacks it.
Message Evaluator::EvalAtanDivisor(int& index, int base, GroupOperand& operand) {
  if (tokens_.KindAt(index + 1) != tkDiv || tokens_.KindAt(index + 2) != tkOpen) {
    malformed_ = true;
    return Message::errSyntax;
  }
  const int division = index + 1;
  index += 3;
  Value divisor;
  if (const Message message = EvalGroup(index, base, divisor); message != Message::kNone) {
    return message;
  }
  Stop(tokens_[division].position);
  const Outcome quotient = AtanDivision(operand.value.value, divisor.value);
  if (quotient.message != Message::kNone) {
    return quotient.message;
  }
  operand.value = Value{quotient.value, quotient.empty};
  operand.quadrant = quotient.quadrant;
  return Message::kNone;
}

// ---------------------------------------------------------------------------------------
// Any other statement.

// Applies, left to right within the innermost brackets, every token of the pass; after
// each application the walk starts again.
Message Evaluator::RunPass(int pass, int& rangeStart, Operand& left) {
  int rangeEnd = 0;
  FindInnermostRange(rangeStart, rangeEnd);
  for (int i = rangeStart; i <= rangeEnd; ++i) {
    if (i == rangeStart) {
      left.value = 0;  // its empty flag carries over, as the control's evaluator does
    }
    if (kPassByKind[static_cast<std::size_t>(tokens_[i].kind)] == pass) {
      Outcome result;
      if (const Message message = ApplyToken(i, left, result); message != Message::kNone) {
        return message;
      }
      if (!result.notYet) {
        rangeEnd -= Compact(i, rangeStart, result);
        i = rangeStart - 1;
        continue;
      }
    }
    left = Operand{tokens_[i].value, tokens_[i].empty};
  }
  return Message::kNone;
}

// The inside of the bracket pair that closes first; without brackets, the whole store.
void Evaluator::FindInnermostRange(int& rangeStart, int& rangeEnd) const {
  rangeStart = 0;
  rangeEnd = tokens_.Last();
  for (int i = 0; i <= tokens_.Last(); ++i) {
    const std::int16_t kind = tokens_[i].kind;
    if (kind == tkOpen) {
      rangeStart = i + 1;
    } else if (kind == tkClose) {
      rangeEnd = i - 1;
      return;
    }
  }
}

Message Evaluator::ApplyToken(int index, const Operand& left, Outcome& result) {
  const int kind = tokens_[index].kind;
  Stop(tokens_[index].position);
  if (!TokenStore::IsSlot(index + 1)) {
    return Message::kOutOfRange;
  }
  const Operand right = tokens_.OperandAt(index + 1);
  bool atanDivision = false;
  if (kind == tkDiv) {
    if (const Message message = IsAtanDivision(index, atanDivision); message != Message::kNone) {
      return message;
    }
  }
  if (kind == tkIndirect) {
    result = ApplyIndirect(index, right.value);
  } else if (kind == tkAtan) {
    result = FullCircleAtan(right.value,
                            fanucAtan_ ? tokens_.QuadrantAt(index + 1) : TokenStore::kNoQuadrant);
  } else if (atanDivision) {
    result = AtanDivision(tokens_.OperandAt(index - 1).value, right.value);
  } else if (const FunctionComputation function = FunctionOf(kind)) {
    result = function(right.value);
  } else if (const OperatorComputation op = OperatorOf(kind)) {
    result = op(left, right);
  } else {
    result = Outcome{.message = Message::errSyntax};  // kinds in a pass that no token has
  }
  return result.message;
}

Outcome Evaluator::ApplyIndirect(int index, double x) {
  // In ##[n] the inner indirection is applied first; the outer one waits for its number.
  if (tokens_.KindAt(index + 1) != tkNumber) {
    return Outcome{.notYet = true};
  }
  return IndirectValue(x);
}

// The value of variable #x; #0 (and a number that rounds to 1000) reads as empty.
Outcome Evaluator::IndirectValue(double x) const {
  if (x != 0) {
    if (x < 0 || x >= kVariableNumberLimit) {
      return Outcome{.message = Message::errVarNumber};
    }
    const double number = std::nearbyint(x);
    if (number == 0) {
      return Outcome{.message = Message::kOutOfRange};  // 0 < x <= 0.5 names no variable
    }
    if (number < kVariableNumberLimit && !varValues_.IsEmpty(static_cast<int>(number))) {
      return Outcome{.value = varValues_.Value(static_cast<int>(number))};
    }
  }
  return Outcome{.empty = true};
}

// Writes the result over the token and closes the gap: a function or a token at the
// range start takes its operand's place; a binary operator folds into its left operand.
int Evaluator::Compact(int index, int rangeStart, const Outcome& result) {
  Token& token = tokens_[index];
  if (IsFunctionKind(token.kind) || index == rangeStart) {
    token = Token{result.value, tkNumber, token.position, result.quadrant, result.empty};
    tokens_.Remove(index + 1, 1);
    return 1;
  }
  Token& leftOperand = tokens_[index - 1];
  leftOperand.value = result.value;
  leftOperand.empty = result.empty;
  leftOperand.quadrant = result.quadrant;
  tokens_.Remove(index, 2);
  return 2;
}

// "[" x "]" becomes x. With more than one token left inside, the first one stays.
Message Evaluator::RemoveBracketPair(int rangeStart) {
  if (!TokenStore::IsSlot(rangeStart)) {
    return Message::kOutOfRange;
  }
  tokens_.Move(rangeStart, rangeStart - 1);
  tokens_.Remove(rangeStart, 2);
  return Message::kNone;
}

// ---------------------------------------------------------------------------------------
// Two-argument ATAN.

// ATAN [ a ] / [ b ] becomes ATAN [ [ a ] / [ b ] ], so that the ATAN's operand is the
// quotient. "ATAN Format Error" when some ATAN lacks the "/[" form.
Message Evaluator::RewriteFanucAtan() {
  int i = 0;
  while (i < tokens_.Count()) {
    if (tokens_[i].kind != tkAtan) {
      ++i;
      continue;
    }
    Stop(tokens_[i].position);
    if (!TokenStore::IsSlot(i + 1) || !tokens_.Insert(i + 1, tkOpen, tokens_[i + 1].position)) {
      return Message::kOutOfRange;
    }
    const int atanClose = FindClosingBracket(i + 2);
    if (atanClose < 0 || atanClose + 2 >= tokens_.Count() || tokens_[atanClose + 1].kind != tkDiv ||
        tokens_[atanClose + 2].kind != tkOpen) {
      return Message::errAtanFormat;
    }
    const int divisorClose = FindClosingBracket(atanClose + 2);
    if (divisorClose < 0) {
      return Message::errAtanFormat;
    }
    if (!tokens_.Insert(divisorClose + 1, tkClose, tokens_[divisorClose].position)) {
      return Message::kOutOfRange;
    }
    i += 3;  // the first token inside the ATAN's own bracket
  }
  return Message::kNone;
}

int Evaluator::FindClosingBracket(int openIndex) const {
  int depth = 0;
  for (int i = openIndex; i < tokens_.Count(); ++i) {
    const std::int16_t kind = tokens_[i].kind;
    depth += kind == tkOpen ? 1 : kind == tkClose ? -1 : 0;
    if (depth == 0) {
      return i;
    }
  }
  return -1;
}

// ATAN [ a / b ]: the division belongs to the two-argument ATAN. Every token of the
// shape is read, so a "/" near the end of a full store fails as out of range.
Message Evaluator::IsAtanDivision(int index, bool& isDivision) const {
  isDivision = false;
  if (!(HasTwoArgumentAtan() && index >= 3)) {
    return Message::kNone;
  }
  if (!TokenStore::IsSlot(index + 2)) {
    return Message::kOutOfRange;
  }
  isDivision = tokens_.KindAt(index - 3) == tkAtan && tokens_.KindAt(index - 2) == tkOpen &&
               tokens_.KindAt(index - 1) == tkNumber && tokens_.KindAt(index + 1) == tkNumber &&
               tokens_.KindAt(index + 2) == tkClose;
  return Message::kNone;
}

}  // namespace quelvar
