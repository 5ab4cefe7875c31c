#include "engine/eval_expression.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "engine/line_evaluator.h"
#include "engine/messages.h"
#include "engine/number_text.h"

namespace quelvar {

namespace {

bool IsUtf8LeadByte(unsigned char byte) {
  return (byte & 0xC0) != 0x80;
}

// Each byte as the normalised line holds it: a to z upper-cased, the rest as it is.
constexpr std::array<char, 256> MakeUpperCase() {
  std::array<char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool lower = byte >= 'a' && byte <= 'z';
    table[static_cast<std::size_t>(byte)] = static_cast<char>(lower ? byte - 'a' + 'A' : byte);
  }
  return table;
}
constexpr std::array<char, 256> kUpperCase = MakeUpperCase();

// The bytes that normalising drops (code 32 or below) or changes (a to z), looked up
// once per byte of every line.
constexpr std::array<bool, 256> MakeNormalizedAway() {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<std::size_t>(byte)] = byte <= ' ' || (byte >= 'a' && byte <= 'z');
  }
  return table;
}
constexpr std::array<bool, 256> kNormalizedAway = MakeNormalizedAway();

bool IsNormalizedAway(char c) {
  return kNormalizedAway[static_cast<unsigned char>(c)];
}

// The characters of a line as its length is counted: its UTF-8 lead bytes.
std::size_t CharacterCount(std::string_view line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return IsUtf8LeadByte(static_cast<unsigned char>(c));
  }));
}

// Drops every byte of code 32 or below and upper-cases a to z, from `changed`, the first
// byte of `line` that this changes, on; the bytes before it are copied as they are.
void NormalizeInto(std::string_view line, std::string_view::iterator changed,
                   std::string& normalized) {
  normalized.resize(line.size());
  char* out = std::copy(line.begin(), changed, normalized.data());
  for (auto it = changed; it != line.end(); ++it) {
    const auto byte = static_cast<unsigned char>(*it);
    *out = kUpperCase[byte];
    out += byte > ' ' ? 1 : 0;
  }
  normalized.resize(static_cast<std::size_t>(out - normalized.data()));
}

// The line as the evaluator reads it; nothing for a line of more than kMaxLineLength
// characters. A line already in that form (no blanks, no small letters: what batch files
// and programs mostly hold) is read in place, sparing the copy.
std::optional<std::string_view> Normalized(std::string_view line, std::string& storage) {
  // A character takes a byte at least, so only a longer line needs its characters counted.
  constexpr auto kMaxLength = static_cast<std::size_t>(EvalExpression::kMaxLineLength);
  if (line.size() > kMaxLength && CharacterCount(line) > kMaxLength) {
    return std::nullopt;
  }
  const auto changed = std::find_if(line.begin(), line.end(), IsNormalizedAway);
  if (changed == line.end()) {
    return line;
  }
  NormalizeInto(line, changed, storage);
  return storage;
}

// The character of `line` that the normalised line's byte at `normalizedPosition` came
// from; a position past the normalised end is one past the last character kept. Stray
// continuation bytes at the start of a line that is not UTF-8 belong to its first
// character.
int OriginalPosition(std::string_view line, int normalizedPosition) {
  int characters = 0;
  int kept = 0;
  int lastKept = 0;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    characters += IsUtf8LeadByte(byte) || characters == 0 ? 1 : 0;
    if (byte > ' ') {
      lastKept = characters;
      if (++kept == normalizedPosition) {
        return characters;
      }
    }
  }
  return lastKept + 1;
}

}  // namespace

static_assert(EvalExpression::kTokenSlots == TokenStore::kSlots);

EvalExpression::StatementResult LineEvaluator::Evaluate(std::string_view line,
                                                        const LineOptions& options) {
  using Kind = EvalExpression::ResultKind;
  const std::optional<std::string_view> normalized = Normalized(line, normalized_);
  if (!normalized) {
    return {MessageText(Message::kOverflow),
            Kind::kFailure,
            0,
            EvalExpression::kMaxLineLength + 1,
            {},
            {}};
  }
  const LineOutcome outcome = evaluator_.EvalLine(*normalized, options);
  const std::span<const std::int16_t> assigned = evaluator_.Assigned();
  const std::span<const ReadWarning> warnings = evaluator_.Warnings();
  if (outcome.message != Message::kNone) {
    const MessageRow& row = MessageOf(outcome.message);
    const Kind kind = row.messageClass == MessageClass::kFailure ? Kind::kFailure : Kind::kMessage;
    const int position = outcome.position > 0 ? OriginalPosition(line, outcome.position) : 0;
    return {row.text, kind, 0, position, assigned, warnings};
  }
  if (outcome.nothing) {
    return {};
  }
  if (outcome.value.empty) {
    return {EvalExpression::kEmptyText, Kind::kEmpty, 0, 0, assigned, warnings};
  }
  if (const Message failure = CheckFinite(outcome.value.number); failure != Message::kNone) {
    // No number has a text then.
    return {MessageText(failure), Kind::kFailure, 0, 0, assigned, warnings};
  }
  // Made in place: a copy from a temporary read the text back whole just after it was
  // written in pieces, and waited for those stores (some 4 % of a batch's CPU time).
  std::construct_at(&number_, outcome.value.number);
  return {number_.View(), Kind::kNumber, outcome.value.number, 0, assigned, warnings};
}

EvalExpression::EvalExpression(VarValues& varValues)
    : lineEvaluator_(std::make_unique<LineEvaluator>(varValues)) {}

EvalExpression::~EvalExpression() = default;

std::string EvalExpression::EvalStatement(std::string_view line) {
  return std::string(Evaluate(line).text);
}

// Flattened: the line evaluator's steps are inlined here, which spares a frame and a copy
// of the options each line (1 % of a batch's instructions).
[[gnu::flatten]] EvalExpression::StatementResult EvalExpression::Evaluate(std::string_view line) {
  return lineEvaluator_->Evaluate(
      line,
      {FanucAtan, ControlArithmetic ? Arithmetic::kControl : Arithmetic::kCalculator, WarnReads});
}

std::string ReadWarningsText(std::span<const ReadWarning> warnings) {
  std::string text;
  for (const ReadWarning& warning : warnings) {
    text += text.empty() ? "#" : "; #";
    text += std::to_string(warning.variable);
    text += warning.kind == ReadWarning::Kind::kVacant ? " vacant, read as 0"
                                                       : " is no macro variable, read as 0";
  }
  return text;
}

}  // namespace quelvar
