// Fuzzes Evaluate (EvalStatement is its text): whatever the line, the answer is one of the
// texts a user may see, of the kind Evaluate says, with a position inside the line for a
// message; every variable keeps an empty text or a number's standard text. A second
// engine reduces every line by the cycles alone, on its own copy of the variables: its
// text, kind, position, value, assigned variables and the table it leaves must be the
// sweep's, to the last bit.
//
// Input: the first byte chooses the ATAN format (its low bit: 1 Fanuc, 0 plain); the
// other bytes are the line. The variable tables live for the whole run, so assignments
// of earlier inputs feed the references of later ones.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/eval_expression.h"
#include "engine/line_evaluator.h"
#include "engine/messages.h"
#include "engine/var_values.h"

namespace {

using quelvar::EvalExpression;
using quelvar::LineEvaluator;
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
      return result.text == EvalExpression::kEmptyText;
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
VarValues cycleVarValues;
LineEvaluator sweep(varValues);
LineEvaluator cycles(cycleVarValues);

// Only the variables that this line assigned can have changed.
void CheckAssignedVariables(const EvalExpression::StatementResult& result, std::string_view line) {
  for (const std::int16_t number : result.assigned) {
    const std::string_view text = varValues.Text(number);
    if (!text.empty() && !IsStandardNumberText(text)) {
      Fail("a variable holds a text that is not a number's standard text", line, text);
    }
  }
}

bool SameResult(const EvalExpression::StatementResult& a,
                const EvalExpression::StatementResult& b) {
  return a.text == b.text && a.kind == b.kind && a.position == b.position &&
         std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
         std::equal(a.assigned.begin(), a.assigned.end(), b.assigned.begin(), b.assigned.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  cycles.UseCyclesOnly();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool fanucAtan = (data[0] & 1) != 0;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  const EvalExpression::StatementResult result = sweep.Evaluate(line, {fanucAtan});
  if (!KindFitsText(result)) {
    Fail("Evaluate gave a text that its kind does not allow", line, result.text);
  }
  if (!PositionFits(result, line)) {
    Fail("Evaluate gave a position outside the line", line, result.text);
  }
  CheckAssignedVariables(result, line);
  const EvalExpression::StatementResult reference = cycles.Evaluate(line, {fanucAtan});
  if (!SameResult(result, reference)) {
    Fail("the sweep and the cycles gave different results; the cycles gave", line, reference.text);
  }
  if (!(varValues == cycleVarValues)) {
    Fail("the sweep and the cycles left different variables", line, result.text);
  }
  return 0;
}
