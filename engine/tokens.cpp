#include "engine/tokens.h"

#include <array>
#include <utility>

namespace quelvar {

namespace {

constexpr std::array<std::pair<std::int16_t, std::string_view>, 9> kErrorMessages{{
    {errSyntax, "Expression Syntax Error"},
    {errGrouping, "Grouping Mismatch"},
    {errMissingOperator, "Missing Operator"},
    {errVarNumber, "Invalid Variable Number"},
    {errSqrtNegative, "Sqr Operand Is Negative"},
    {errLnNegative, "LN Operand Is Negative"},
    {errDivZero, "Division by Zero"},
    {errModZero, "MOD Division by Zero"},
    {errAtanFormat, "ATAN Format Error"},
}};

}  // namespace

std::string_view ErrorText(std::int16_t code) {
  for (const auto& [errorCode, message] : kErrorMessages) {
    if (errorCode == code) {
      return message;
    }
  }
  return "";
}

std::string_view FailureText(Failure failure) {
  switch (failure) {
    case Failure::OutOfRange:
      return "Out of range";
    case Failure::Overflow:
      return "Overflow";
    case Failure::DivisionByZero:
      return "Division by zero";
    case Failure::InvalidArgument:
      return "Invalid argument";
  }
  return "Invalid argument";
}

}  // namespace quelvar
