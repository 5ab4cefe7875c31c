// Fuzzes Evaluate (EvalStatement is its text): whatever the line, the answer is one of the
// texts a user may see, of the kind Evaluate says, with a position inside the line for a
// message; every variable keeps an empty text or a number's standard text.
//
// Input: the first byte chooses the ATAN format (its low bit: 1 Fanuc, 0 plain); the
// other bytes are the line. The variable table lives for the whole run, so assignments
// of earlier inputs feed the references of later ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/eval_expression.h"
#include "engine/messages.h"
#include "engine/var_values.h"

namespace {

using quelvar::EvalExpression;
using quelvar::MessageClass;
using quelvar::NumberText;
using quelvar::VarValues;
using Kind = EvalExpression::ResultKind;

// The class of the message whose text this is; nothing when no message has it.
std::optional<MessageClass> ClassOfMessage(std::string_view text) {
  for (const quelvar::MessageRow& row : quelvar::kMessages) {
    if (row.messageClass != MessageClass::kNone && row.text == text) {
      return row.messageClass;
    }
  }
  return std::nullopt;
}

// A number's standard text reads back to a number whose standard text is the same.
bool IsStandardNumberText(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  const auto value = quelvar::TextToNumber(text);
  return value && NumberText(*value).View() == text;
}

// The kind Evaluate gives must be the kind of its text, and a number's value must be
// the one its text shows.
bool KindFitsText(const EvalExpression::StatementResult& result) {
  const std::optional<MessageClass> messageClass = ClassOfMessage(result.text);
  switch (result.kind) {
    case Kind::kNothing:
      return result.text.empty();
    case Kind::kEmpty:
      return result.text == "<empty>";
    case Kind::kNumber:
      return IsStandardNumberText(result.text) && NumberText(result.value).View() == result.text;
    case Kind::kMessage:
      return messageClass == MessageClass::kCodedError || messageClass == MessageClass::kStatement;
    case Kind::kFailure:
      return messageClass == MessageClass::kFailure;
  }
  return false;
}

// Line length in characters, as the engine counts them.
int CharacterCount(std::string_view line) {
  int characters = 0;
  for (const char c : line) {
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return characters;
}

// A position points into the line as typed, or just past its end; only messages and
// failures have one.
bool PositionFits(const EvalExpression::StatementResult& result, std::string_view line) {
  const bool stopped = result.kind == Kind::kMessage || result.kind == Kind::kFailure;
  if (!stopped) {
    return result.position == 0;
  }
  return result.position >= 1 && result.position <= CharacterCount(line) + 1;
}

[[noreturn]] void Fail(const char* what, std::string_view line, std::string_view text) {
  std::fprintf(stderr, "%s\n  line: \"%.*s\"\n  text: \"%.*s\"\n", what,
               static_cast<int>(line.size()), line.data(), static_cast<int>(text.size()),
               text.data());
  std::abort();
}

VarValues varValues;
VarValues previous;
EvalExpression engine(varValues);

// Only the variables that this line changed need the check.
void CheckChangedVariables(std::string_view line) {
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    const std::string_view text = varValues.Text(number);
    if (text != previous.Text(number) && !text.empty() && !IsStandardNumberText(text)) {
      Fail("a variable holds a text that is not a number's standard text", line, text);
    }
  }
  previous = varValues;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  engine.FanucAtan = (data[0] & 1) != 0;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  const EvalExpression::StatementResult result = engine.Evaluate(line);
  if (!KindFitsText(result)) {
    Fail("Evaluate gave a text that its kind does not allow", line, result.text);
  }
  if (!PositionFits(result, line)) {
    Fail("Evaluate gave a position outside the line", line, result.text);
  }
  CheckChangedVariables(line);
  return 0;
}
