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
  // for its numeric codes.
  errSyntax,
  errGrouping,
  errMissingOperator,
  errVarNumber,
  errSqrtNegative,
  errLnNegative,
  errDivZero,
  errModZero,
  errAtanFormat,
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
};

enum class MessageClass : std::uint8_t { kNone, kCodedError, kFailure, kStatement };

struct MessageRow {
  Message message;
  MessageClass messageClass;
  std::int16_t code;  // the numeric code of a coded error; 0 for every other message
  std::string_view text;
};

// In the order of Message, so a message is its own row index.
inline constexpr MessageRow kMessages[] = {
    {Message::kNone, MessageClass::kNone, 0, ""},
    {Message::errSyntax, MessageClass::kCodedError, 1, "Expression Syntax Error"},
    {Message::errGrouping, MessageClass::kCodedError, 2, "Grouping Mismatch"},
    {Message::errMissingOperator, MessageClass::kCodedError, 3, "Missing Operator"},
    {Message::errVarNumber, MessageClass::kCodedError, 4, "Invalid Variable Number"},
    {Message::errSqrtNegative, MessageClass::kCodedError, 5, "Sqr Operand Is Negative"},
    {Message::errLnNegative, MessageClass::kCodedError, 6, "LN Operand Is Negative"},
    {Message::errDivZero, MessageClass::kCodedError, 7, "Division by Zero"},
    {Message::errModZero, MessageClass::kCodedError, 8, "MOD Division by Zero"},
    {Message::errAtanFormat, MessageClass::kCodedError, 15, "ATAN Format Error"},
    {Message::kOutOfRange, MessageClass::kFailure, 0, "Out of range"},
    {Message::kOverflow, MessageClass::kFailure, 0, "Overflow"},
    {Message::kDivisionByZero, MessageClass::kFailure, 0, "Division by zero"},
    {Message::kInvalidArgument, MessageClass::kFailure, 0, "Invalid argument"},
    {Message::kInvalidCharacter, MessageClass::kStatement, 0, "Invalid character in expression"},
    {Message::kExpectedVariableNumber, MessageClass::kStatement, 0, "Expected variable number"},
    {Message::kCannotAssignZero, MessageClass::kStatement, 0, "Cannot assign variable #0"},
    {Message::kExpectedNewValue, MessageClass::kStatement, 0, "Expected new variable value"},
    {Message::kInvalidVariableNumber, MessageClass::kStatement, 0, "Invalid variable number"},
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

// The message of a coded error's numeric code; "" for a code that names none.
constexpr std::string_view ErrorText(std::int16_t code) {
  for (const MessageRow& row : kMessages) {
    if (row.messageClass == MessageClass::kCodedError && row.code == code) {
      return row.text;
    }
  }
  return "";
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
