#include "engine/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "engine/tokens.h"

namespace quelvar {

namespace {

constexpr int kSignificantDigits = 15;
// Exponent form from 1E+15 up and below 1E-04, the control's display switch points.
constexpr int kLargestFixedExponent = kSignificantDigits - 1;
constexpr int kSmallestFixedExponent = -4;
constexpr double kFirstExponentFormValue = 1e15;
constexpr long double kLargestStandardText = 1.79769313486232E+308L;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSkippedBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool IsExponentLetter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// The value rounded to 15 significant digits: its digits without trailing zeros,
// its decimal exponent and its sign.
struct Decimal {
  char digits[kSignificantDigits];
  int digitCount;
  int exponent;
  bool negative;
};

Decimal RoundToSignificantDigits(double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, kSignificantDigits - 1);
  Decimal decimal{};
  const char* p = buffer;
  decimal.negative = *p == '-';
  if (decimal.negative) {
    ++p;
  }
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p)) {
      decimal.digits[decimal.digitCount++] = *p;
    }
  }
  std::from_chars(p + 1 + (p[1] == '+'), result.ptr, decimal.exponent);
  while (decimal.digitCount > 1 && decimal.digits[decimal.digitCount - 1] == '0') {
    --decimal.digitCount;
  }
  return decimal;
}

class TextBuilder {
 public:
  explicit TextBuilder(std::array<char, NumberText::kCapacity>& chars) : chars_(chars) {}
  void Put(char c) { chars_.at(size_++) = c; }
  void Put(const char* text, int count) {
    for (int i = 0; i < count; ++i) {
      Put(text[i]);
    }
  }
  void PutZeros(int count) {
    for (int i = 0; i < count; ++i) {
      Put('0');
    }
  }
  std::uint8_t Size() const { return static_cast<std::uint8_t>(size_); }

 private:
  std::array<char, NumberText::kCapacity>& chars_;
  std::size_t size_ = 0;
};

void PutExponentForm(const Decimal& d, TextBuilder& out) {
  out.Put(d.digits[0]);
  if (d.digitCount > 1) {
    out.Put('.');
    out.Put(d.digits + 1, d.digitCount - 1);
  }
  out.Put('E');
  out.Put(d.exponent < 0 ? '-' : '+');
  char exponent[8];
  const auto end = std::to_chars(exponent, exponent + sizeof exponent, std::abs(d.exponent)).ptr;
  const int exponentDigits = static_cast<int>(end - exponent);
  out.PutZeros(2 - exponentDigits);
  out.Put(exponent, exponentDigits);
}

void PutFixedForm(const Decimal& d, TextBuilder& out) {
  if (d.exponent < 0) {
    out.Put('0');
    out.Put('.');
    out.PutZeros(-d.exponent - 1);
    out.Put(d.digits, d.digitCount);
    return;
  }
  const int integerDigits = d.exponent + 1;
  if (d.digitCount <= integerDigits) {
    out.Put(d.digits, d.digitCount);
    out.PutZeros(integerDigits - d.digitCount);
    return;
  }
  out.Put(d.digits, integerDigits);
  out.Put('.');
  out.Put(d.digits + integerDigits, d.digitCount - integerDigits);
}

// The decimal order of magnitude of a number text that from_chars found out of range:
// above 0 it overflowed, otherwise it underflowed.
long long OrderOfMagnitude(std::string_view mantissa, std::string_view exponent) {
  long long order = 0;
  bool seenPoint = false;
  bool seenNonZero = false;
  for (char c : mantissa) {
    if (c == '.') {
      seenPoint = true;
    } else if (!seenNonZero && c != '0') {
      seenNonZero = true;
      if (seenPoint) {
        break;
      }
      ++order;
    } else if (seenNonZero && !seenPoint) {
      ++order;
    } else if (!seenNonZero && seenPoint) {
      --order;
    }
  }
  long long exponentValue = 0;
  bool negativeExponent = false;
  for (char c : exponent) {
    if (c == '-') {
      negativeExponent = true;
    } else if (IsDigit(c) && exponentValue < 1'000'000'000) {
      exponentValue = exponentValue * 10 + (c - '0');
    }
  }
  return order + (negativeExponent ? -exponentValue : exponentValue);
}

std::string WithoutBlanks(std::string_view text) {
  std::string stripped;
  stripped.reserve(text.size());
  for (char c : text) {
    if (!IsSkippedBlank(c)) {
      stripped += c;
    }
  }
  return stripped;
}

// Length of the exponent part ("E", optional sign, digits) at the start of `text`,
// or 0 when no digit follows the letter and sign.
std::size_t ExponentLength(std::string_view text) {
  if (text.empty() || !IsExponentLetter(text[0])) {
    return 0;
  }
  std::size_t i = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  const std::size_t firstDigit = i;
  while (i < text.size() && IsDigit(text[i])) {
    ++i;
  }
  return i > firstDigit ? i : 0;
}

std::optional<double> ParseUnsigned(std::string_view mantissa, std::string_view exponent) {
  std::string withLetterE;
  std::string_view number(mantissa.data(), mantissa.size() + exponent.size());
  if (!exponent.empty() && (exponent[0] == 'D' || exponent[0] == 'd')) {
    withLetterE.assign(mantissa);
    withLetterE += 'E';
    withLetterE.append(exponent.substr(1));
    number = withLetterE;
  }
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec != std::errc::result_out_of_range) {
    return value;
  }
  if (OrderOfMagnitude(mantissa, exponent) <= 0) {
    return 0.0;  // underflow
  }
  // The largest doubles show as 1.79769313486232E+308, just above the largest double:
  // that text must read back, or a stored value would be lost.
  long double wide = 0;
  const auto wideResult = std::from_chars(number.data(), number.data() + number.size(), wide);
  if (wideResult.ec == std::errc() && wide <= kLargestStandardText) {
    return std::numeric_limits<double>::max();
  }
  return std::nullopt;
}

}  // namespace

NumberText::NumberText(double value) {
  if (!std::isfinite(value)) {
    throw RuntimeFailure(std::isnan(value) ? Failure::InvalidArgument : Failure::Overflow);
  }
  TextBuilder out(chars_);
  if (value == 0) {  // a negative zero shows as 0 as well
    out.Put('0');
    size_ = out.Size();
    return;
  }
  if (std::fabs(value) < kFirstExponentFormValue && value == std::trunc(value)) {
    // Whole numbers below 1E+15 have at most 15 digits: written exactly, and fast.
    const auto end =
        std::to_chars(chars_.data(), chars_.data() + chars_.size(), static_cast<long long>(value));
    size_ = static_cast<std::uint8_t>(end.ptr - chars_.data());
    return;
  }
  const Decimal decimal = RoundToSignificantDigits(value);
  if (decimal.negative) {
    out.Put('-');
  }
  if (decimal.exponent > kLargestFixedExponent || decimal.exponent < kSmallestFixedExponent) {
    PutExponentForm(decimal, out);
  } else {
    PutFixedForm(decimal, out);
  }
  size_ = out.Size();
}

std::optional<double> TextToNumber(std::string_view text) {
  for (char c : text) {
    if (IsSkippedBlank(c)) {
      const std::string stripped = WithoutBlanks(text);
      return TextToNumber(stripped);
    }
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::size_t length = 0;
  bool seenPoint = false;
  bool seenDigit = false;
  for (; length < text.size(); ++length) {
    const char c = text[length];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (IsDigit(c)) {
      seenDigit = true;
    } else {
      break;
    }
  }
  if (!seenDigit) {
    return 0.0;
  }
  const std::string_view mantissa = text.substr(0, length);
  const std::string_view exponent = text.substr(length, ExponentLength(text.substr(length)));
  const std::optional<double> value = ParseUnsigned(mantissa, exponent);
  if (!value) {
    return std::nullopt;
  }
  return negative ? -*value : *value;
}

NumberText ShortNumberText(double value) {
  NumberText text(value);
  const std::string_view view = text.View();
  const std::size_t zeroAt = view.starts_with("0.") ? 0 : view.starts_with("-0.") ? 1 : view.size();
  if (zeroAt < view.size()) {
    for (std::size_t i = zeroAt; i + 1 < view.size(); ++i) {
      text.chars_[i] = text.chars_[i + 1];
    }
    --text.size_;
  }
  return text;
}

}  // namespace quelvar
