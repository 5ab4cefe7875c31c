// Every text besides numbers that the engine shows a user: one table, one accessor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace quelvar {

// Why the evaluation of a line ended without a value; kNone: it did not.
enum class Message : std::uint8_t {
  kNone,
  // Coded errors found while reading or reducing an expression, by the control's names
  // for its numeric codes (given after each).
  errSyntax,           // 1
  errGrouping,         // 2
  errMissingOperator,  // 3
  errVarNumber,        // 4
  errSqrtNegative,     // 5
  errLnNegative,       // 6
  errDivZero,          // 7
  errModZero,          // 8
  errAtanFormat,       // 15
  // Run-time failures.
  kOutOfRange,
  kOverflow,
  kDivisionByZero,
  kInvalidArgument,
  // A statement that cannot be read, and an assignment that cannot be carried out.
  kInvalidCharacter,
  kExpectedVariableNumber,
  kCannotAssignZero,
  kExpectedNewValue,
  kInvalidVariableNumber,
  kSystemVariableRefused,  // the table's system variables refused a read or write
};

enum class MessageClass : std::uint8_t { kNone, kCodedError, kFailure, kStatement };

struct MessageRow {
  Message message;
  MessageClass messageClass;
  std::string_view text;
};

// In the order of Message, so a message is its own row index.
inline constexpr MessageRow kMessages[] = {
    {Message::kNone, MessageClass::kNone, ""},
    {Message::errSyntax, MessageClass::kCodedError, "Expression Syntax Error"},
    {Message::errGrouping, MessageClass::kCodedError, "Grouping Mismatch"},
    {Message::errMissingOperator, MessageClass::kCodedError, "Missing Operator"},
    {Message::errVarNumber, MessageClass::kCodedError, "Invalid Variable Number"},
    {Message::errSqrtNegative, MessageClass::kCodedError, "Sqr Operand Is Negative"},
    {Message::errLnNegative, MessageClass::kCodedError, "LN Operand Is Negative"},
    {Message::errDivZero, MessageClass::kCodedError, "Division by Zero"},
    {Message::errModZero, MessageClass::kCodedError, "MOD Division by Zero"},
    {Message::errAtanFormat, MessageClass::kCodedError, "ATAN Format Error"},
    {Message::kOutOfRange, MessageClass::kFailure, "Out of range"},
    {Message::kOverflow, MessageClass::kFailure, "Overflow"},
    {Message::kDivisionByZero, MessageClass::kFailure, "Division by zero"},
    {Message::kInvalidArgument, MessageClass::kFailure, "Invalid argument"},
    {Message::kInvalidCharacter, MessageClass::kStatement, "Invalid character in expression"},
    {Message::kExpectedVariableNumber, MessageClass::kStatement, "Expected variable number"},
    {Message::kCannotAssignZero, MessageClass::kStatement, "Cannot assign variable #0"},
    {Message::kExpectedNewValue, MessageClass::kStatement, "Expected new variable value"},
    {Message::kInvalidVariableNumber, MessageClass::kStatement, "Invalid variable number"},
    {Message::kSystemVariableRefused, MessageClass::kStatement, "System variable refused"},
};

constexpr bool RowsFollowTheEnum() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    if (static_cast<std::size_t>(kMessages[i].message) != i) {
      return false;
    }
  }
  return true;
}
static_assert(RowsFollowTheEnum());

constexpr const MessageRow& MessageOf(Message message) {
  return kMessages[static_cast<std::size_t>(message)];
}

// The text a user sees for a message.
constexpr std::string_view MessageText(Message message) {
  return MessageOf(message).text;
}

// A failure of the few public calls that throw (a non-finite number's text, an over-long line).
class RuntimeFailure : public std::exception {
 public:
  explicit RuntimeFailure(Message message) : message_(message) {}
  Message message() const { return message_; }
  const char* what() const noexcept override { return MessageText(message_).data(); }

 private:
  Message message_;
};

}  // namespace quelvar
