#include "vars/punched_variables.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "engine/number_text.h"
#include "engine/numbers.h"
#include "system/line_reader.h"
#include "vars/var_file.h"

namespace quelvar {
namespace {

// A refused line is quoted in the message up to this many characters.
constexpr std::size_t kQuotedLineLength = 60;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The whole of `digits` as a variable number, or nothing.
std::optional<int> NumberOf(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) {
    return std::nullopt;
  }
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() ||
      !VarValues::IsVariableNumber(number)) {
    return std::nullopt;
  }
  return number;
}

// "5", "-0.25", "+3.", ".5", "1.5E-07": a sign, digits with at most one point, and the
// exponent of the calculator's display ("E", its sign, digits), which the calculator and
// the variables file write; nothing else. A control's program has no exponent, and
// "1E5" or "2D3" is written by none of them.
bool IsNumberText(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) {
    return false;
  }
  if (i < text.size() && text[i] == 'E') {
    ++i;
    if (i == text.size() || (text[i] != '+' && text[i] != '-')) {
      return false;
    }
    ++i;
    const std::size_t exponentStart = i;
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
    }
    if (i == exponentStart) {
      return false;
    }
  }
  return i == text.size();
}

// The line without its comments and blanks, upper-cased; nothing when a comment is left
// open or a ")" closes none. A control takes a "(" inside a comment as text.
std::optional<std::string> Words(std::string_view line) {
  std::string words;
  bool inComment = false;
  for (char c : line) {
    if (inComment) {
      inComment = c != ')';
    } else if (c == '(') {
      inComment = true;
    } else if (c == ')') {
      return std::nullopt;
    } else if (!IsBlank(c)) {
      words += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (inComment) {
    return std::nullopt;
  }
  return words;
}

std::string_view WithoutLabel(std::string_view words) {
  if (!words.starts_with('N')) {
    return words;
  }
  std::size_t end = 1;
  while (end < words.size() && IsDigit(words[end])) {
    ++end;
  }
  return end > 1 ? words.substr(end) : words;
}

std::string_view Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

struct LineOutcome {
  std::optional<PunchedAssignment> assignment;
  std::string error;  // empty when the line was understood
};

LineOutcome ReadLine(std::string_view line) {
  if (Trimmed(line) == kVarFileHeader) {
    return {};
  }
  const std::optional<std::string> words = Words(line);
  if (!words) {
    return {std::nullopt, "a comment is not closed, or a \")\" closes none"};
  }
  std::string_view rest = *words;
  if (rest == "%") {
    return {};
  }
  if (rest.ends_with(';')) {
    rest.remove_suffix(1);
  }
  rest = WithoutLabel(rest);
  if (rest.empty()) {
    return {};
  }
  const std::size_t equals = rest.find('=');
  if (!rest.starts_with('#') || equals == std::string_view::npos) {
    return {std::nullopt, "not an assignment #n=value"};
  }
  const std::optional<int> number = NumberOf(rest.substr(1, equals - 1));
  if (!number) {
    return {std::nullopt, "no macro variable #1 to #999 is set"};
  }
  const std::string_view value = rest.substr(equals + 1);
  if (value == "#0") {
    return {PunchedAssignment{*number, true, 0}, {}};
  }
  // A variables file's "#n=" line, read as the variables file reads it.
  if (value.empty()) {
    return {PunchedAssignment{*number, false, 0}, {}};
  }
  if (!IsNumberText(value)) {
    return {std::nullopt, "the value is no number and not #0"};
  }
  const std::optional<double> read = TextToNumber(value);
  if (!read) {
    return {std::nullopt, "the value lies beyond the range of a number"};
  }
  return {PunchedAssignment{*number, false, *read}, {}};
}

std::string Quoted(std::string_view line) {
  line = Trimmed(line);
  if (line.size() <= kQuotedLineLength) {
    return std::string(line);
  }
  return std::string(line.substr(0, kQuotedLineLength)) + "...";
}

// "1 - 33" is the range "1-33", not three items.
std::string WithoutBlanksAroundDashes(std::string_view list) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (IsBlank(list[i])) {
      const std::size_t next = list.find_first_not_of(" \t", i);
      if ((next != std::string_view::npos && list[next] == '-') ||
          (!text.empty() && text.back() == '-')) {
        continue;
      }
    }
    text += list[i];
  }
  return text;
}

// The standard text of a value without its exponent: "-1E+20" gives
// "-100000000000000000000", "1.5E-07" gives "0.00000015". A control and the calculator's
// own reader take no exponent in a program, but read the same value from these digits.
std::string PlainDecimal(std::string_view text) {
  const std::size_t e = text.find('E');
  if (e == std::string_view::npos) {
    return std::string(text);
  }
  std::string sign;
  std::string_view mantissa = text.substr(0, e);
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  const std::size_t point = mantissa.find('.');
  std::string digits(mantissa.substr(0, point));
  if (point != std::string_view::npos) {
    digits += mantissa.substr(point + 1);
  }
  int exponent = 0;
  const std::string_view exponentText = text.substr(e + 1);
  std::from_chars(exponentText.data() + (exponentText.starts_with('+') ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);
  const long newPoint =
      static_cast<long>(point == std::string_view::npos ? mantissa.size() : point) + exponent;
  if (newPoint <= 0) {
    return sign + "0." + std::string(static_cast<std::size_t>(-newPoint), '0') + digits;
  }
  if (static_cast<std::size_t>(newPoint) >= digits.size()) {
    return sign + digits + std::string(static_cast<std::size_t>(newPoint) - digits.size(), '0');
  }
  return sign + digits.substr(0, static_cast<std::size_t>(newPoint)) + "." +
         digits.substr(static_cast<std::size_t>(newPoint));
}

bool IsListSeparator(char c) {
  return c == ',' || IsBlank(c);
}

}  // namespace

VarNumbersResult ParseVarNumbers(std::string_view list) {
  const std::string text = WithoutBlanksAroundDashes(list);
  VarNumbersResult result;
  std::size_t i = 0;
  auto refuse = [&result](std::string why) {
    result.ok = false;
    result.numbers.reset();
    result.error = std::move(why);
    return result;
  };
  while (true) {
    while (i < text.size() && IsListSeparator(text[i])) {
      ++i;
    }
    if (i == text.size()) {
      break;
    }
    const std::size_t end = text.find_first_of(", \t", i);
    const std::string_view item =
        std::string_view(text).substr(i, end == std::string::npos ? end : end - i);
    i = end == std::string::npos ? text.size() : end;
    const std::size_t dash = item.find('-');
    const std::optional<int> first = NumberOf(item.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : NumberOf(item.substr(dash + 1));
    if (!first || !last) {
      return refuse("\"" + std::string(item) +
                    "\" is no variable number from 1 to 999 nor a range");
    }
    if (*first > *last) {
      return refuse("the range \"" + std::string(item) + "\" runs backwards");
    }
    for (int n = *first; n <= *last; ++n) {
      result.numbers.set(static_cast<std::size_t>(n));
    }
  }
  if (result.numbers.none()) {
    return refuse("no variable numbers given");
  }
  return result;
}

std::string PunchedVariablesText(const VarValues& varValues, const VarNumbers& numbers,
                                 VacantLines vacant) {
  std::string text = "%\n";
  for (int n = VarValues::kFirst; n <= VarValues::kLast; ++n) {
    if (!numbers.test(static_cast<std::size_t>(n))) {
      continue;
    }
    const bool empty = varValues.IsEmpty(n);
    if (empty && vacant == VacantLines::Omit) {
      continue;
    }
    text += '#';
    text += std::to_string(n);
    text += '=';
    text += empty ? std::string("#0") : PlainDecimal(varValues.Text(n));
    text += ";\n";
  }
  text += "%\n";
  return text;
}

PunchedReadResult ReadPunchedVariables(std::string_view text) {
  PunchedReadResult result;
  system::TextLines lines(text);
  std::string_view line;
  for (int lineNumber = 1; lines.Next(line); ++lineNumber) {
    LineOutcome outcome = ReadLine(line);
    if (!outcome.error.empty()) {
      return {false,
              {},
              lineNumber,
              "line " + std::to_string(lineNumber) + ": " + outcome.error + ": " + Quoted(line)};
    }
    if (outcome.assignment) {
      result.assignments.push_back(*outcome.assignment);
    }
  }
  return result;
}

void ApplyPunchedAssignments(const std::vector<PunchedAssignment>& assignments,
                             VarValues& varValues) {
  for (const PunchedAssignment& a : assignments) {
    if (a.vacant) {
      varValues.SetEmpty(a.number);
    } else {
      varValues.Set(a.number, a.value);
    }
  }
}

}  // namespace quelvar
