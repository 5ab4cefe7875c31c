#include "engine/evaluator.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/numbers.h"

namespace quelvar {

namespace {

// Positions are signed 16-bit: moving past 32,767 is an overflow.
constexpr int kMaxPosition = std::numeric_limits<std::int16_t>::max();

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

// The keywords by first letter, each letter's in the order above: kKeywordsByLetter holds
// them, kLetterStart[c - 'A'] to kLetterStart[c - 'A' + 1] are the ones starting with c.
constexpr int kLetters = 26;
constexpr std::size_t kKeywordCount = std::size(kKeywords);
constexpr std::array<Keyword, kKeywordCount> MakeKeywordsByLetter() {
  std::array<Keyword, kKeywordCount> byLetter{};
  std::size_t next = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (const Keyword& keyword : kKeywords) {
      if (keyword.text[0] == letter) {
        byLetter[next++] = keyword;
      }
    }
  }
  return byLetter;
}
constexpr std::array<std::uint8_t, kLetters + 1> MakeLetterStart() {
  std::array<std::uint8_t, kLetters + 1> start{};
  for (int letter = 0; letter < kLetters; ++letter) {
    int count = 0;
    for (const Keyword& keyword : kKeywords) {
      count += keyword.text[0] == 'A' + letter ? 1 : 0;
    }
    start[static_cast<std::size_t>(letter + 1)] =
        static_cast<std::uint8_t>(start[static_cast<std::size_t>(letter)] + count);
  }
  return start;
}
constexpr std::array<Keyword, kKeywordCount> kKeywordsByLetter = MakeKeywordsByLetter();
constexpr std::array<std::uint8_t, kLetters + 1> kLetterStart = MakeLetterStart();

struct SingleCharOperator {
  char text;
  std::int16_t kind;
};
constexpr SingleCharOperator kSingleCharOperators[] = {{'*', tkMul}, {'/', tkDiv}, {'^', tkPower}};

// The kind of each byte that is an operator on its own, 0 for the others.
constexpr std::array<std::int16_t, 256> MakeSingleCharKinds() {
  std::array<std::int16_t, 256> kinds{};
  for (const SingleCharOperator& op : kSingleCharOperators) {
    kinds[static_cast<unsigned char>(op.text)] = op.kind;
  }
  return kinds;
}
constexpr std::array<std::int16_t, 256> kSingleCharKinds = MakeSingleCharKinds();

// Whether `rest` begins with the keyword, whose first letter it is known to have.
bool StartsWithKeyword(std::string_view rest, std::string_view keyword) {
  if (rest.size() < keyword.size()) {
    return false;
  }
  for (std::size_t i = 1; i < keyword.size(); ++i) {
    if (rest[i] != keyword[i]) {
      return false;
    }
  }
  return true;
}

// The character at a 1-based position; text never holds a NUL, so NUL means past the end.
char CharAt(std::string_view text, int position) {
  return position > static_cast<int>(text.size()) ? '\0'
                                                  : text[static_cast<std::size_t>(position - 1)];
}

bool Advance(int& position, int count) {
  position += count;
  return position <= kMaxPosition;
}

// The variable number of an assignment's target written as one to four plain digits
// between "#" (before `from`) and "=" (at `equals`): "#1=", "#100=", the form nearly every
// assignment has. Tokenizing and reducing those digits as an expression gives the same
// number; reading them directly spares that second pass over the target.
std::optional<int> PlainTargetNumber(std::string_view text, int from, int equals) {
  constexpr int kMostDigits = 4;
  if (equals - from < 1 || equals - from > kMostDigits) {
    return std::nullopt;
  }
  int number = 0;
  for (int position = from; position < equals; ++position) {
    const char c = CharAt(text, position);
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    number = number * 10 + (c - '0');
  }
  return number;
}

// The digits from `from` on, up to the first character that is none; the mantissa
// takes them in (it wraps around past 19 digits, and Digits::Read then reads the text).
const char* ReadDigitRun(const char* from, const char* end, std::uint64_t& mantissa) {
  for (; from < end; ++from) {
    const auto digit = static_cast<unsigned>(*from - '0');
    if (digit >= 10) {
      break;
    }
    mantissa = mantissa * 10 + digit;
  }
  return from;
}

}  // namespace

// A number that the tokenizer gathered: digits with at most one ".". Up to 2^53 with
// at most 18 digits, the quotient of two exact doubles is the correctly rounded value
// that the full conversion gives too; longer numbers take the full conversion.
struct Evaluator::Digits {
  const char* begin;
  const char* end;  // the first character that cannot continue the number
  std::uint64_t mantissa = 0;
  int count = 0;
  int decimals = -1;  // digits after the point; -1 without a point

  static constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  static constexpr int kMostExactDigits = 18;  // 18 digits cannot wrap around

  int Length() const { return static_cast<int>(end - begin); }

  // A variable number written as a whole number below `limit`, as most are ("#1", "#100");
  // -1 for any other.
  int SmallWholeNumber(int limit) const {
    return decimals <= 0 && count <= kMostExactDigits && mantissa < static_cast<unsigned>(limit)
               ? static_cast<int>(mantissa)
               : -1;
  }

  // The value in `value`; false when it lies beyond the range of a double.
  bool Read(double& value) const {
    if (count <= kMostExactDigits && mantissa <= kExactLimit) {
      const double whole = static_cast<double>(mantissa);
      value = decimals > 0 ? whole / kPowersOf10[static_cast<std::size_t>(decimals)] : whole;
      return true;
    }
    const std::optional<double> read = TextToNumber(std::string_view(begin, end));
    value = read.value_or(0);
    return read.has_value();
  }
};

// Reads from `from` up to the first character that cannot continue the number.
Evaluator::Digits Evaluator::ReadDigits(const char* from, const char* end) {
  std::uint64_t mantissa = 0;
  const char* p = ReadDigitRun(from, end, mantissa);
  if (p == end || *p != '.') {
    return Digits{from, p, mantissa, static_cast<int>(p - from), -1};
  }
  const char* const fraction = p + 1;
  p = ReadDigitRun(fraction, end, mantissa);
  const auto decimals = static_cast<int>(p - fraction);
  return Digits{from, p, mantissa, static_cast<int>(fraction - from) - 1 + decimals, decimals};
}

// ---------------------------------------------------------------------------------------
// Statements.

LineOutcome Evaluator::EvalStatements(std::string_view text) {
  stoppedAt_ = 0;
  assigned_.Clear();
  warnings_.Clear();
  LineOutcome outcome;
  const auto stop = [this](Message message) {
    return LineOutcome{.message = message, .position = stoppedAt_, .nothing = false, .value = {}};
  };
  int position = 1;
  while (position <= static_cast<int>(text.size())) {
    const int statementStart = position;
    MacroValue value;
    if (const Message message = EvalExpressionAt(text, position, value);
        message != Message::kNone) {
      return stop(message);
    }
    if (position == statementStart) {
      Stop(statementStart);
      return stop(Message::kInvalidCharacter);
    }
    if (CharAt(text, position) == '=') {
      // What was read is the target, which the assignment evaluates again.
      if (const Message message = Assign(text, statementStart, position, value);
          message != Message::kNone) {
        return stop(message);
      }
    } else {
      WarnPendingReads(false);
    }
    outcome = LineOutcome{.nothing = false, .value = value};
  }
  return outcome;
}

// Tokenizes one expression from the position and reduces it.
Message Evaluator::EvalExpressionAt(std::string_view text, int& position, MacroValue& value) {
  const int start = position;
  pendingCount_ = 0;
  if (const Message message = Tokenize(text, position); message != Message::kNone) {
    return message;
  }
  if (warnReads_) {
    KeepTokenKinds();  // the reduction changes them; an indirection reads during it
  }
  const Message message = EvalTokens(value);
  if (message == Message::errSyntax) {
    Stop(start);  // what is left has no single character at fault
  }
  return message;
}

// The statement just evaluated is the target "#n" of "#n=value": evaluate the variable
// number, then the new value, then store it. `result` is the value stored.
Message Evaluator::Assign(std::string_view text, int statementStart, int& position,
                          MacroValue& result) {
  const int equals = position;  // every message of the assignment itself points at it
  Stop(equals);
  position = statementStart;
  if (CharAt(text, position) != '#') {
    return Message::kExpectedVariableNumber;
  }
  if (!Advance(position, 1)) {
    return Message::kOverflow;
  }
  MacroValue number;
  if (const std::optional<int> plain = PlainTargetNumber(text, position, equals)) {
    number.number = *plain;
    position = equals;
  } else if (const Message message = EvalExpressionAt(text, position, number);
             message != Message::kNone) {
    return message;
  } else {
    WarnPendingReads(true);  // the target's number takes an empty value as 0
  }
  Stop(equals);
  // The target number is truncated, not rounded: #2.7=1 stores into #2.
  const double whole = std::trunc(number.number);
  if (!(whole >= std::numeric_limits<std::int16_t>::min() &&
        whole <= std::numeric_limits<std::int16_t>::max())) {
    return Message::kOverflow;
  }
  const int variableNumber = static_cast<int>(whole);
  if (number.empty) {
    return Message::kCannotAssignZero;
  }
  if (position + 1 > static_cast<int>(text.size())) {
    return Message::kExpectedNewValue;
  }
  if (!Advance(position, 1)) {
    return Message::kOverflow;
  }
  MacroValue value;
  if (const Message message = EvalExpressionAt(text, position, value); message != Message::kNone) {
    return message;
  }
  WarnPendingReads(false);
  Stop(equals);
  if (!VarValues::IsVariableNumber(variableNumber)) {
    SystemVariableAccess* system = varValues_.SystemVariables();
    if (system == nullptr || variableNumber < VarValues::kCount) {
      return Message::kInvalidVariableNumber;
    }
    if (!system->Write(variableNumber, value)) {
      return Message::kSystemVariableRefused;
    }
    result = value;
    return Message::kNone;
  }
  varValues_.Set(variableNumber, value);
  assigned_.Add(variableNumber);
  result = value;
  return Message::kNone;
}

// ---------------------------------------------------------------------------------------
// Tokenizer.

Message Evaluator::Tokenize(std::string_view text, int& position) {
  tokens_.SetCount(0);
  atanCount_ = 0;
  const int end = static_cast<int>(text.size());
  const int start = position;
  int index = -1;
  int openedBrackets = 0;
  int closedBrackets = 0;
  for (;;) {
    // A slot for the next token is needed before the end is tested, so a statement
    // holds at most 100 tokens; the 101st is the one out of range.
    if (!TokenStore::IsSlot(++index)) {
      Stop(tokens_[TokenStore::kSlots - 1].position);
      return Message::kOutOfRange;
    }
    if (position > end) {
      break;
    }
    Stop(position);
    const char c = text[static_cast<std::size_t>(position - 1)];
    Message message = Message::kNone;
    if (IsDigit(c) || c == '.') {
      message = WriteNumber(text, position, index);
    } else if (c == '[') {
      message = WriteBracket(tkOpen, position, index);
      ++openedBrackets;
    } else if (c == ']') {
      message = WriteBracket(tkClose, position, index);
      if (message == Message::kNone && ++closedBrackets > openedBrackets) {
        return Message::errGrouping;  // a "]" that closes nothing, at once
      }
    } else if (c == '+' || c == '-') {
      message = WriteSign(text, position, index);
    } else if (c == '#') {
      const std::int16_t previous = index > 0 ? tokens_[index - 1].kind : 0;
      if (previous == tkNumber || previous == tkClose) {
        break;  // "#" after a value begins the next statement
      }
      message = WriteVariableReference(text, position, index);
    } else if (const std::int16_t kind = kSingleCharKinds[static_cast<unsigned char>(c)];
               kind != 0) {
      tokens_.Write(index, kind, position);
      message = Advance(position, 1) ? Message::kNone : Message::kOverflow;
    } else if (const std::optional<Message> written =
                   WriteKeyword(text, position, index, openedBrackets)) {
      message = *written;
    } else {
      break;  // any other character ends the statement
    }
    if (message != Message::kNone) {
      return message;
    }
  }
  tokens_.SetCount(index);
  if (openedBrackets > closedBrackets) {
    Stop(LastOpenBracket(text, start, position));
    return Message::errGrouping;
  }
  return Message::kNone;
}

Message Evaluator::WriteBracket(std::int16_t kind, int& position, int index) {
  tokens_.Write(index, kind, position);
  return Advance(position, 1) ? Message::kNone : Message::kOverflow;
}

// The "[" of text[start, end) that no "]" closes, the last one if several.
int Evaluator::LastOpenBracket(std::string_view text, int start, int end) {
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
// operator; after an operator it begins a signed number. `index` ends on the last
// token written.
Message Evaluator::WriteSign(std::string_view text, int& position, int& index) {
  const std::int16_t kind = CharAt(text, position) == '+' ? tkAdd : tkSub;
  const std::int16_t previous = index > 0 ? tokens_[index - 1].kind : std::int16_t{tkOpen};
  const int sign = position;
  if (previous == tkOpen) {
    tokens_.Write(index, tkNumber, sign);
    if (!tokens_.Write(++index, kind, sign)) {
      return Message::kOutOfRange;
    }
  } else if (previous == tkNumber || previous == tkClose) {
    tokens_.Write(index, kind, sign);
  } else {
    MacroValue number;
    const Message message = ReadNumber(text, position, number);
    tokens_.Write(index, tkNumber, sign, {number.number, false});  // 2*-#1 is 2*-0, not empty
    if (number.empty && pendingCount_ > 0) {
      pendingReads_[static_cast<std::size_t>(pendingCount_ - 1)].takenAsZero = true;
    }
    return message;
  }
  return Advance(position, 1) ? Message::kNone : Message::kOverflow;
}

// Digits with at most one "." at the position: a number.
Message Evaluator::WriteNumber(std::string_view text, int& position, int index) {
  const Digits digits =
      ReadDigits(text.data() + position - 1, text.data() + static_cast<int>(text.size()));
  double value = 0;
  const bool fits = digits.Read(value);
  tokens_.Write(index, tkNumber, position, {value, false});
  position += digits.Length();
  return position <= kMaxPosition && fits ? Message::kNone : Message::kOverflow;
}

// Nothing when no keyword begins at the position.
std::optional<Message> Evaluator::WriteKeyword(std::string_view text, int& position, int& index,
                                               int& openedBrackets) {
  const char c = CharAt(text, position);
  if (c < 'A' || c > 'Z') {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(static_cast<std::size_t>(position - 1));
  const auto letter = static_cast<std::size_t>(c - 'A');
  for (std::size_t k = kLetterStart[letter]; k < kLetterStart[letter + 1]; ++k) {
    const Keyword& keyword = kKeywordsByLetter[k];
    if (!StartsWithKeyword(rest, keyword.text)) {
      continue;
    }
    tokens_.Write(index, keyword.kind, position);
    const int length = static_cast<int>(keyword.text.size());
    if (keyword.text.back() == '[') {
      if (!tokens_.Write(++index, tkOpen, position + length - 1)) {
        return Message::kOutOfRange;
      }
      ++openedBrackets;
      atanCount_ += keyword.kind == tkAtan ? 1 : 0;
    }
    return Advance(position, length) ? Message::kNone : Message::kOverflow;
  }
  return std::nullopt;
}

// "#n" reads the variable's value now; "##" and "#[" become an indirection applied later.
Message Evaluator::WriteVariableReference(std::string_view text, int& position, int index) {
  const char next = CharAt(text, position + 1);
  if (IsDigit(next)) {
    const Digits digits = ReadDigits(text.data() + position, text.data() + text.size());
    const int start = position;
    position += 1 + digits.Length();
    if (position > kMaxPosition) {
      return Message::kOverflow;
    }
    MacroValue number;
    if (const Message message = ReadVariable(digits, false, number); message != Message::kNone) {
      return message;
    }
    tokens_.Write(index, tkNumber, start, number);
    return Message::kNone;
  }
  if (next == '#' || next == '[') {
    tokens_.Write(index, tkIndirect, position);
    return Advance(position, 1) ? Message::kNone : Message::kOverflow;
  }
  return Message::errSyntax;
}

// An optional sign, an optional "#", then digits with at most one ".". Positions only
// grow here, so one test where each path ends tells whether any step passed 32,767.
Message Evaluator::ReadNumber(std::string_view text, int& position, MacroValue& number) {
  number = MacroValue{};
  const int size = static_cast<int>(text.size());
  if (position > size) {
    return Message::kNone;
  }
  int at = position;
  bool negative = false;
  if (const char sign = text[static_cast<std::size_t>(at - 1)]; sign == '+' || sign == '-') {
    negative = sign == '-';
    position = ++at;
    if (at > kMaxPosition) {
      return Message::kOverflow;
    }
    if (at > size) {
      number.number = negative ? -0.0 : 0.0;
      return Message::kNone;
    }
  }
  const bool variable = text[static_cast<std::size_t>(at - 1)] == '#';
  at += variable ? 1 : 0;
  const Digits digits = ReadDigits(text.data() + at - 1, text.data() + size);
  position = at + static_cast<int>(digits.end - digits.begin);
  if (position > kMaxPosition) {
    return Message::kOverflow;
  }
  if (variable) {
    return ReadVariable(digits, negative, number);
  }
  double value = 0;
  if (!digits.Read(value)) {
    return Message::kOverflow;
  }
  number.number = negative ? -value : value;
  return Message::kNone;
}

// "#n" from the digits after "#": variable numbers are rounded half to even, #1.5 and #2.5
// both read #2 (with the control's arithmetic, away from zero: #1.5 reads #2, #2.5 #3).
Message Evaluator::ReadVariable(const Digits& digits, bool negative, MacroValue& number) {
  if (const int plain = digits.SmallWholeNumber(VarValues::kCount); plain >= 0) {
    number = VariableValue(plain, negative);  // "#1", "#100": written so, as most are
    if (number.empty && plain != 0) {
      NoteRead(ReadWarning::Kind::kVacant, plain, true);
    }
    return Message::kNone;
  }
  double written = 0;
  if (!digits.Read(written)) {
    return Message::kOverflow;
  }
  const double rounded = RoundToWhole(written, VariableRounding());
  if (!(rounded >= std::numeric_limits<std::int16_t>::min() &&
        rounded <= std::numeric_limits<std::int16_t>::max())) {
    return Message::kOverflow;
  }
  if (rounded >= kVariableNumberLimit) {
    SystemVariableAccess* system = varValues_.SystemVariables();
    if (system == nullptr) {
      number = MacroValue{};  // names no variable: 0, unsigned and not empty
      NoteRead(ReadWarning::Kind::kNoVariable, static_cast<int>(rounded), false);
      return Message::kNone;
    }
    if (!system->Read(static_cast<int>(rounded), number)) {
      return Message::kSystemVariableRefused;
    }
    number.number = negative && !number.empty ? -number.number : number.number;
    return Message::kNone;
  }
  number = VariableValue(static_cast<int>(rounded), negative);
  if (number.empty && rounded != 0) {
    NoteRead(ReadWarning::Kind::kVacant, static_cast<int>(rounded), true);
  }
  return Message::kNone;
}

// The value of #variable (0 to 999), with its sign; #0 is always empty.
MacroValue Evaluator::VariableValue(int variable, bool negative) const {
  const bool empty = variable == 0 || varValues_.IsEmpty(variable);
  const double value = empty ? 0 : varValues_.Value(variable);
  return MacroValue{negative ? -value : value, empty};
}

// ---------------------------------------------------------------------------------------
// Warnings.

void Evaluator::KeepTokenKinds() {
  tokenCount_ = tokens_.Count();
  for (int i = 0; i < tokenCount_; ++i) {
    tokenKinds_[static_cast<std::size_t>(i)] = tokens_[i].kind;
    tokenPositions_[static_cast<std::size_t>(i)] = tokens_[i].position;
  }
}

void Evaluator::WarnOfPendingReads(bool valueTakenAsZero) {
  for (int i = 0; i < pendingCount_; ++i) {
    const PendingRead& read = pendingReads_[static_cast<std::size_t>(i)];
    if (!read.empty || IsTakenAsZero(read, valueTakenAsZero)) {
      warnings_.Add(read.warning);
    }
  }
  pendingCount_ = 0;
}

// An empty value stays empty inside plain brackets, as an operand of EQ or NE, and as the
// expression's value; everything else (arithmetic, comparisons, functions, indirection)
// takes it as 0.
bool Evaluator::IsTakenAsZero(const PendingRead& read, bool valueTakenAsZero) const {
  if (read.takenAsZero) {
    return true;
  }
  int start = 0;
  while (start < tokenCount_ &&
         !(tokenPositions_[static_cast<std::size_t>(start)] == read.position &&
           (tokenKinds_[static_cast<std::size_t>(start)] == tkNumber ||
            tokenKinds_[static_cast<std::size_t>(start)] == tkIndirect))) {
    ++start;
  }
  if (start == tokenCount_) {
    return true;
  }
  const auto kindAt = [this](int i) {
    return i >= 0 && i < tokenCount_ ? tokenKinds_[static_cast<std::size_t>(i)] : 0;
  };
  const auto plainOpen = [&](int i) {
    return kindAt(i) == tkOpen && !IsFunctionKind(kindAt(i - 1));
  };
  int end = OperandEnd(start);
  while (plainOpen(start - 1) && kindAt(end + 1) == tkClose) {
    --start;
    ++end;
  }
  const int left = kindAt(start - 1);
  const int right = kindAt(end + 1);
  if (left == 0 && right == 0) {
    return valueTakenAsZero;
  }
  const bool leftKeeps = left == 0 || left == tkEq || left == tkNe || plainOpen(start - 1);
  const bool rightKeeps = right == 0 || right == tkEq || right == tkNe || right == tkClose;
  return !(leftKeeps && rightKeeps);
}

// The last token of the operand that begins at `index`: an indirection takes the operand
// after it.
int Evaluator::OperandEnd(int index) const {
  int end = index;
  while (end + 1 < tokenCount_ && tokenKinds_[static_cast<std::size_t>(end)] == tkIndirect) {
    ++end;
  }
  if (end == index || tokenKinds_[static_cast<std::size_t>(end)] != tkOpen) {
    return end;
  }
  int depth = 0;
  for (; end < tokenCount_; ++end) {
    const std::int16_t kind = tokenKinds_[static_cast<std::size_t>(end)];
    depth += kind == tkOpen ? 1 : kind == tkClose ? -1 : 0;
    if (depth == 0) {
      return end;
    }
  }
  return tokenCount_ - 1;
}

}  // namespace quelvar
