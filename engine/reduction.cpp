// Reducing a statement's tokens to one value: innermost brackets first, within them the
// four passes of precedence, each applying its kinds left to right.
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/evaluator.h"
#include "engine/numbers.h"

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

Message Evaluator::EvalTokens(MacroValue& result) {
  result = MacroValue{};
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
    result = MacroValue{};
  }
  return EvalByCycles(result);
}

// ---------------------------------------------------------------------------------------
// The sweep. Well-formed statements are operands (numbers, bracketed groups, functions or
// "#" of a bracketed group, two-argument ATAN[a]/[b]) joined by binary operators. For
// them the cycles below come down to this: the groups in the order their "]" closes, and
// within a group the functions, then each class of operators, left to right. The cycles
// rewrite ATAN[a]/[b] as ATAN[[a]/[b]], so its division comes as soon as the "]" of b
// closes, and the ATAN itself with the other functions of its group. That is what the
// sweep does, reading each group once and moving no token; any other statement takes
// the cycles, so the two agree on every statement.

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
// statement). Sets malformed_ at the first token that does not fit the form. Reading
// and reducing are inlined here, one frame a group: as calls they cost the benchmark
// batch 4 % more instructions, the short statement 3 %.
Message Evaluator::EvalGroup(int& index, int base, MacroValue& result) {
  GroupShape shape;
  if (const Message message = ReadGroup(index, base, shape); message != Message::kNone) {
    return message;
  }
  return ReduceGroup(base, shape, result);
}

// Operands and the operators between them up to the group's end: the "]" of a nested
// group, the statement's end for the whole statement. Inlined into EvalGroup.
[[gnu::always_inline]] inline Message Evaluator::ReadGroup(int& index, int base,
                                                           GroupShape& shape) {
  const bool nested = base > 0;
  for (;;) {
    GroupOperand& operand = groupOperands_[static_cast<std::size_t>(base + shape.count)];
    if (const Message message = ReadOperand(index, base + shape.count + 1, operand, shape);
        message != Message::kNone) {
      return message;
    }
    ++shape.count;
    if (index >= tokens_.Count()) {
      return nested ? Malformed() : Message::kNone;
    }
    const int kind = tokens_[index].kind;
    if (kind == tkClose) {
      return nested ? Message::kNone : Malformed();
    }
    const int pass = kPassByKind[static_cast<std::size_t>(kind)];
    if (pass <= 0) {
      return Malformed();
    }
    groupOperators_[static_cast<std::size_t>(base + shape.count - 1)] =
        GroupOperator{static_cast<std::int16_t>(kind), tokens_[index].position};
    shape.passes |= 1u << pass;
    ++index;
  }
}

// A number, or a bracketed group with the function before it, if any; `index` ends past
// it. A nested group is evaluated here, its scratch from `innerBase` on. Inlined into
// EvalGroup.
[[gnu::always_inline]] inline Message Evaluator::ReadOperand(int& index, int innerBase,
                                                             GroupOperand& operand,
                                                             GroupShape& shape) {
  if (index >= tokens_.Count()) {
    return Malformed();
  }
  operand.function = 0;
  operand.quadrant = Quadrant::kNone;
  // A number, the commonest operand, is told first.
  if (tokens_[index].kind == tkNumber) {
    operand.value = tokens_[index];
    ++index;
    return Message::kNone;
  }
  if (IsFunctionKind(tokens_[index].kind)) {
    if (tokens_.KindAt(index + 1) != tkOpen) {
      return Malformed();
    }
    operand.function = tokens_[index].kind;
    operand.functionPosition = tokens_[index].position;
    shape.functions = true;
    ++index;
  }
  if (tokens_[index].kind != tkOpen) {
    return Malformed();
  }
  ++index;
  if (const Message message = EvalGroup(index, innerBase, operand.value);
      message != Message::kNone) {
    return message;
  }
  if (operand.function == tkAtan && fanucAtan_) {
    if (const Message message = EvalAtanDivisor(index, innerBase, operand);
        message != Message::kNone) {
      return message;
    }
  }
  ++index;  // past the "]"
  return Message::kNone;
}

// The "/[b]" of ATAN[a]/[b], with `index` on the "]" of a and left on the "]" of b: the
// operand becomes the quotient with its quadrant, for the ATAN to turn into the
// full-circle angle. Without that form the statement is left to the cycles, which tell
// which ATAN lacks it.
Message Evaluator::EvalAtanDivisor(int& index, int base, GroupOperand& operand) {
  if (tokens_.KindAt(index + 1) != tkDiv || tokens_.KindAt(index + 2) != tkOpen) {
    return Malformed();
  }
  const int division = index + 1;
  index += 3;
  MacroValue divisor;
  if (const Message message = EvalGroup(index, base, divisor); message != Message::kNone) {
    return message;
  }
  Stop(tokens_[division].position);
  const Outcome quotient = AtanDivision(operand.value.number, divisor.number);
  if (quotient.message != Message::kNone) {
    return quotient.message;
  }
  operand.value = quotient;
  operand.quadrant = quotient.quadrant;
  return Message::kNone;
}

// The functions of the group's operands, then each pass of its operators. Inlined into
// EvalGroup.
[[gnu::always_inline]] inline Message Evaluator::ReduceGroup(int base, const GroupShape& shape,
                                                             MacroValue& result) {
  GroupOperand* operands = &groupOperands_[static_cast<std::size_t>(base)];
  GroupOperator* operators = &groupOperators_[static_cast<std::size_t>(base)];
  if (shape.functions) {
    if (const Message message = ApplyFunctions(operands, shape.count); message != Message::kNone) {
      return message;
    }
  }
  int count = shape.count;
  for (unsigned passes = shape.passes; passes != 0 && count > 1; passes &= passes - 1) {
    const int pass = std::countr_zero(passes);  // the passes with operators, in order
    if (const Message message = ApplyOperators(pass, operands, operators, count);
        message != Message::kNone) {
      return message;
    }
  }
  result = operands[0].value;
  return Message::kNone;
}

Message Evaluator::ApplyFunctions(GroupOperand* operands, int count) {
  for (int k = 0; k < count; ++k) {
    GroupOperand& operand = operands[k];
    if (operand.function == 0) {
      continue;
    }
    Stop(operand.functionPosition);
    const double x = operand.value.number;
    const Outcome outcome = operand.function == tkIndirect ? IndirectValue(x)
                            : operand.function == tkAtan
                                ? FullCircleAtan(x, operand.quadrant)
                                : FunctionOf(operand.function, arithmetic_)(x);
    if (outcome.message != Message::kNone) {
      return outcome.message;
    }
    operand.value = outcome;
  }
  return Message::kNone;
}

// Applies the pass's operators left to right, each folding its right operand into its
// left one; the others move down over the gaps. `count` ends as the operands left.
// Inlined into ReduceGroup: a call per pass cost short statements 2 % of their
// instructions.
[[gnu::always_inline]] inline Message Evaluator::ApplyOperators(int pass, GroupOperand* operands,
                                                                GroupOperator* operators,
                                                                int& count) {
  int kept = 0;  // operands[kept] is the left operand of the next operator
  for (int k = 0; k + 1 < count; ++k) {
    const GroupOperator op = operators[k];
    if (kPassByKind[static_cast<std::size_t>(op.kind)] == pass) {
      Stop(op.position);
      if (const Message message =
              ApplyOperatorTo(op.kind, operands[kept].value, operands[k + 1].value, arithmetic_);
          message != Message::kNone) {
        return message;
      }
    } else {
      operators[kept] = op;
      operands[++kept].value = operands[k + 1].value;
    }
  }
  count = kept + 1;
  return Message::kNone;
}

// ---------------------------------------------------------------------------------------
// The cycles: the innermost brackets first, within them the four passes, until one
// number is left.

Message Evaluator::EvalByCycles(MacroValue& result) {
  if (HasTwoArgumentAtan()) {
    if (const Message message = RewriteFanucAtan(); message != Message::kNone) {
      return message;
    }
  }
  MacroValue left;
  for (;;) {
    if (tokens_.Count() == 1 && tokens_[0].kind == tkNumber) {
      result = tokens_[0];
      return Message::kNone;
    }
    int rangeStart = 0;
    for (int pass = 0; pass < kPassCount; ++pass) {
      if (const Message message = RunPass(pass, rangeStart, left); message != Message::kNone) {
        return message;
      }
    }
    if (const Message message = EndCycle(rangeStart); message != Message::kNone) {
      return message;
    }
  }
}

// After the passes over the innermost range: one number left goes on to the next cycle;
// otherwise that range's brackets go, or the statement has no value.
Message Evaluator::EndCycle(int rangeStart) {
  if (tokens_.Count() == 1) {
    // a lone bracket or indirection that no cycle could change
    return tokens_[0].kind == tkNumber ? Message::kNone : Message::errSyntax;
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
  return RemoveBracketPair(rangeStart);
}

// Applies, left to right within the innermost brackets, every token of the pass; after
// each application the walk starts again.
Message Evaluator::RunPass(int pass, int& rangeStart, MacroValue& left) {
  int rangeEnd = 0;
  FindInnermostRange(rangeStart, rangeEnd);
  for (int i = rangeStart; i <= rangeEnd; ++i) {
    if (i == rangeStart) {
      left.number = 0;  // its empty flag carries over, as the control's evaluator does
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
    left = tokens_[i];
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

Message Evaluator::ApplyToken(int index, MacroValue left, Outcome& result) {
  const int kind = tokens_[index].kind;
  Stop(tokens_[index].position);
  if (!TokenStore::IsSlot(index + 1)) {
    return Message::kOutOfRange;
  }
  const MacroValue right = tokens_.ValueAt(index + 1);
  bool atanDivision = false;
  if (kind == tkDiv) {
    if (const Message message = IsAtanDivision(index, atanDivision); message != Message::kNone) {
      return message;
    }
  }
  if (kind == tkIndirect) {
    result = ApplyIndirect(index, right.number);
  } else if (kind == tkAtan) {
    result =
        FullCircleAtan(right.number, fanucAtan_ ? tokens_.QuadrantAt(index + 1) : Quadrant::kNone);
  } else if (atanDivision) {
    result = AtanDivision(tokens_.ValueAt(index - 1).number, right.number);
  } else if (const FunctionComputation function = FunctionOf(kind, arithmetic_)) {
    result = function(right.number);
  } else if (const OperatorComputation op = OperatorOf(kind, arithmetic_)) {
    result = op(left, right);
  } else {
    result = Failed(Message::errSyntax);  // kinds in a pass that no token has
  }
  return result.message;
}

Outcome Evaluator::ApplyIndirect(int index, double x) {
  // In ##[n] the inner indirection is applied first; the outer one waits for its number.
  if (tokens_.KindAt(index + 1) != tkNumber) {
    Outcome waits;
    waits.notYet = true;
    return waits;
  }
  return IndirectValue(x);
}

// The value of variable #x; #0 (and a number that rounds to 1000) reads as empty.
Outcome Evaluator::IndirectValue(double x) {
  if (x != 0) {
    if (x >= kVariableNumberLimit && varValues_.SystemVariables() != nullptr) {
      return SystemVariableValue(x);
    }
    if (x < 0 || x >= kVariableNumberLimit) {
      return Failed(Message::errVarNumber);
    }
    const double number = RoundToWhole(x, VariableRounding());
    if (number == 0) {
      return Failed(Message::kOutOfRange);  // 0 < x <= 0.5 names no variable
    }
    const bool named = number < kVariableNumberLimit;
    if (named && !varValues_.IsEmpty(static_cast<int>(number))) {
      return Succeeded(varValues_.Value(static_cast<int>(number)));
    }
    NoteRead(named ? ReadWarning::Kind::kVacant : ReadWarning::Kind::kNoVariable,
             static_cast<int>(number), true);
  }
  return Outcome{{0, true}};
}

// #x above the table, read through its system variables.
Outcome Evaluator::SystemVariableValue(double x) const {
  const double number = RoundHalfEven(x);
  if (!(number <= std::numeric_limits<std::int16_t>::max())) {
    return Failed(Message::errVarNumber);
  }
  Outcome outcome;
  if (!varValues_.SystemVariables()->Read(static_cast<int>(number), outcome)) {
    return Failed(Message::kSystemVariableRefused);
  }
  return outcome;
}

// Writes the result over the token and closes the gap: a function or a token at the
// range start takes its operand's place; a binary operator folds into its left operand.
int Evaluator::Compact(int index, int rangeStart, const Outcome& result) {
  Token& token = tokens_[index];
  if (IsFunctionKind(token.kind) || index == rangeStart) {
    token = Token{result, tkNumber, token.position, result.quadrant};
    tokens_.Remove(index + 1, 1);
    return 1;
  }
  Token& leftOperand = tokens_[index - 1];
  static_cast<MacroValue&>(leftOperand) = result;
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
