#include "program/dprnt.h"

#include <cstdint>
#include <cstdlib>

#include "engine/numbers.h"
#include "program/concat.h"
#include "program/limits.h"
#include "program/nc_word_format.h"

namespace quelvar::program {
namespace {

constexpr int kMaxDigits = 8;

int WholeDigits(std::int64_t increments, int decimals) {
  std::uint64_t whole = static_cast<std::uint64_t>(std::llabs(increments));
  for (int i = 0; i < decimals; ++i) {
    whole /= 10;
  }
  int digits = 1;
  while (whole >= 10) {
    whole /= 10;
    ++digits;
  }
  return digits;
}

// The value in its field: the sign or its column, the blanks for the leading zeros, the
// digits.
void AppendValue(std::string& line, std::int64_t increments, int before, int after,
                 const DprntFormat& format) {
  if (increments < 0) {
    line += '-';
  } else if (format.signColumn) {
    line += ' ';
  }
  if (format.leadingBlanks) {
    line.append(static_cast<std::size_t>(before - WholeDigits(increments, after)), ' ');
  }
  AppendDecimal(line, increments < 0 ? -increments : increments, after,
                after == 0 ? Fraction::kNone : Fraction::kAll);
}

// "#i[ab]" from `pos` (at the "#"); on success `pos` is past the "]".
std::optional<std::string> AppendVariable(std::string& line, std::string_view content,
                                          std::size_t& pos, const VariableReader& read,
                                          const DprntFormat& format) {
  std::size_t end = pos + 1;
  int number = 0;
  while (end < content.size() && IsDigit(content[end]) && end - pos <= kMaxVariableDigits) {
    number = number * 10 + (content[end] - '0');
    ++end;
  }
  if (end == pos + 1) {
    return "DPRNT: # needs a variable number (#100[53])";
  }
  const std::string_view name = content.substr(pos, end - pos);
  if (content.size() < end + 4 || content[end] != '[' || !IsDigit(content[end + 1]) ||
      !IsDigit(content[end + 2]) || content[end + 3] != ']') {
    return Concat("DPRNT: ", name, " needs its digits as [ab], a before and b after the point");
  }
  const int before = content[end + 1] - '0';
  const int after = content[end + 2] - '0';
  if (before == 0 || before + after > kMaxDigits) {
    return Concat("DPRNT: ", content.substr(pos, end + 4 - pos),
                  " needs 1 to 8 digits in all, at least one before the point");
  }
  pos = end + 4;
  const VariableRead value = read(number);
  if (!value.alarm.empty()) {
    return value.alarm;
  }
  const std::optional<std::int64_t> increments =
      RoundToIncrements(value.empty ? 0 : value.value, after);
  if (!increments || WholeDigits(*increments, after) > before) {
    return Concat("DPRNT: the value of ", name, " has more than ", before,
                  before == 1 ? " digit" : " digits", " before the point");
  }
  AppendValue(line, *increments, before, after, format);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> AppendDprnt(std::string& line, std::string_view content,
                                       const VariableReader& read, const DprntFormat& format) {
  std::size_t pos = 0;
  while (pos < content.size()) {
    const char c = content[pos];
    if (c == '#') {
      if (auto alarm = AppendVariable(line, content, pos, read, format)) {
        return alarm;
      }
      continue;
    }
    if (c == '[' || c == ']') {
      return Concat("DPRNT: ", c, " belongs only after a variable (#100[53])");
    }
    if (c == '*') {
      line += ' ';
    } else if (c != ' ' && c != '\t') {
      line += c;
    }
    ++pos;
  }
  return std::nullopt;
}

}  // namespace quelvar::program
