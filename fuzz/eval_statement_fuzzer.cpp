// Fuzzes EvalStatement: whatever the line, the answer is one of the texts a user may see,
// and every variable keeps an empty text or a number's standard text.
//
// Input: the first byte chooses the ATAN format (its low bit: 1 Fanuc, 0 plain); the
// other bytes are the line. The variable table lives for the whole run, so assignments
// of earlier inputs feed the references of later ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/eval_expression.h"

namespace {

using quelvar::EvalExpression;
using quelvar::Failure;
using quelvar::NumberText;
using quelvar::VarValues;

// What an assignment says when it cannot be carried out.
constexpr std::array<std::string_view, 5> kAssignmentMessages = {
    "Invalid character in expression", "Expected variable number", "Cannot assign variable #0",
    "Expected new variable value", "Invalid variable number"};

constexpr std::array<Failure, 4> kFailures = {Failure::OutOfRange, Failure::Overflow,
                                              Failure::DivisionByZero, Failure::InvalidArgument};

bool IsCodedError(std::string_view text) {
  for (int code = 1; code <= 100; ++code) {
    const std::string_view message = quelvar::ErrorText(static_cast<std::int16_t>(code));
    if (!message.empty() && message == text) {
      return true;
    }
  }
  return false;
}

bool IsMessage(std::string_view text) {
  for (const std::string_view message : kAssignmentMessages) {
    if (text == message) {
      return true;
    }
  }
  for (const Failure failure : kFailures) {
    if (text == quelvar::FailureText(failure)) {
      return true;
    }
  }
  return IsCodedError(text);
}

// A number's standard text reads back to a number whose standard text is the same.
bool IsStandardNumberText(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  const auto value = quelvar::TextToNumber(text);
  return value && NumberText(*value).View() == text;
}

bool IsAllowedResult(std::string_view text) {
  return text.empty() || text == "<empty>" || IsMessage(text) || IsStandardNumberText(text);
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
  const std::string result = engine.EvalStatement(line);
  if (!IsAllowedResult(result)) {
    Fail("EvalStatement gave a text that no rule allows", line, result);
  }
  CheckChangedVariables(line);
  return 0;
}
