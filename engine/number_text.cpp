#include "engine/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

#include "engine/messages.h"
#include "engine/numbers.h"

namespace quelvar {

namespace {

constexpr int kSignificantDigits = 15;
// Exponent form from 1E+15 up and below 1E-04, the control's display switch points.
constexpr int kLargestFixedExponent = kSignificantDigits - 1;
constexpr int kSmallestFixedExponent = -4;
constexpr double kFirstExponentFormValue = 1e15;
constexpr long double kLargestStandardText = 1.79769313486232E+308L;

bool IsSkippedBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool IsExponentLetter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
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

// Writes significant digits "ddd" (sign apart) with a decimal exponent from -4 to 14 in
// fixed form: "ddd.d", "ddd000" or "0.000ddd".
char* WriteFixed(char* out, std::string_view digits, int exponent) {
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exponent - 1, '0');
    return std::copy(digits.begin(), digits.end(), out);
  }
  const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
  out = std::copy_n(digits.begin(), std::min(digits.size(), wholeDigits), out);
  if (digits.size() <= wholeDigits) {
    return std::fill_n(out, wholeDigits - digits.size(), '0');
  }
  *out++ = '.';
  return std::copy(digits.begin() + static_cast<std::ptrdiff_t>(wholeDigits), digits.end(), out);
}

// The digits of the scientific text "-d.ddd" written at `begin` up to `mantissaEnd`, sign
// and point left out. They are copied out, so the text can be written over in place.
struct SignificantDigits {
  SignificantDigits(const char* begin, const char* mantissaEnd) : negative(*begin == '-') {
    for (const char* p = begin + (negative ? 1 : 0); p < mantissaEnd; ++p) {
      if (*p != '.') {
        digits[count++] = *p;
      }
    }
  }
  std::string_view Text() const { return {digits.data(), count}; }

  bool negative;
  std::array<char, NumberText::kCapacity> digits{};  // the text itself fits in as many
  std::size_t count = 0;
};

// Lays the shortest scientific digits "-d.ddd" out in fixed form, in place. The library's
// fixed form has the same digits (both are the shortest that read back), but a second
// conversion costs as much as the first.
char* ScientificToFixed(char* begin, const char* mantissaEnd, int exponent) {
  const SignificantDigits digits(begin, mantissaEnd);
  return WriteFixed(begin + (digits.negative ? 1 : 0), digits.Text(), exponent);
}

// A value that is a short decimal in the fixed range (12.5, -0.25, 3.14159) is found by
// scaling it by powers of ten until it is a whole number m: when m / 10^k gives the value
// back (both exact doubles, so the division rounds the decimal itself), that decimal
// reads back as the value, and with 15 significant digits or fewer it is the value's
// 15-digit rounding, as are its shortest digits. This skips the library's search for the
// shortest digits, the costliest part of writing the results a batch mostly gives.
// Null when the value is no such decimal; nothing is written then.
char* WriteShortDecimal(char* begin, double value) {
  constexpr int kLargestScale = 16;
  constexpr double kExactWholeLimit = 9007199254740992.0;  // 2^53
  const double magnitude = std::fabs(value);
  for (int scale = 1; scale <= kLargestScale; ++scale) {
    const double power = kPowersOf10[static_cast<std::size_t>(scale)];
    const double scaled = magnitude * power;
    if (!(scaled < kExactWholeLimit)) {
      return nullptr;
    }
    // Below 2^53 the whole part converts exactly: a test without a library call.
    const auto whole = static_cast<std::int64_t>(scaled);
    if (static_cast<double>(whole) != scaled || scaled / power != magnitude) {
      continue;
    }
    std::array<char, NumberText::kCapacity> digits{};
    char* digitsEnd = std::to_chars(digits.data(), digits.data() + digits.size(), whole).ptr;
    const int exponent = static_cast<int>(digitsEnd - digits.data()) - 1 - scale;
    while (digitsEnd - digits.data() > 1 && digitsEnd[-1] == '0') {
      --digitsEnd;
    }
    const auto count = static_cast<int>(digitsEnd - digits.data());
    if (count > kSignificantDigits || exponent < kSmallestFixedExponent ||
        exponent > kLargestFixedExponent) {
      return nullptr;
    }
    char* out = begin;
    if (value < 0) {
      *out++ = '-';
    }
    return WriteFixed(out, std::string_view(digits.data(), static_cast<std::size_t>(count)),
                      exponent);
  }
  return nullptr;
}

// Writes the significant digits "ddd" (sign apart) with the decimal exponent as the
// control shows them: fixed from 1E-04 up to below 1E+15, otherwise "d.ddE+XX".
char* WriteStandard(char* out, std::string_view digits, int exponent) {
  if (exponent >= kSmallestFixedExponent && exponent <= kLargestFixedExponent) {
    return WriteFixed(out, digits, exponent);
  }
  *out++ = digits[0];
  if (digits.size() > 1) {
    *out++ = '.';
    out = std::copy(digits.begin() + 1, digits.end(), out);
  }
  *out++ = 'E';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) {
    *out++ = '0';
  }
  return std::to_chars(out, out + 3, magnitude).ptr;
}

// The 15-digit rounding of a value whose shortest scientific digits "-d.ddd" (up to
// `mantissaEnd`) number 16 or 17, taken from those digits. Rounding them and rounding the
// value itself differ only when a point halfway between two 15-digit numbers lies between
// the two (or is the value): such a halfway point has 16 digits and reads back as the value,
// so the shortest digits would have at most 16 digits and, being the closest such text to
// the value, would be that point itself, ending in 5 at the 16th digit. So with 17 digits,
// or 16 not ending in 5, rounding the digits is exact; otherwise this gives null and writes
// nothing.
char* RoundShortestTo15(char* begin, const char* mantissaEnd, int exponent) {
  SignificantDigits shortest(begin, mantissaEnd);
  auto& digits = shortest.digits;
  auto& count = shortest.count;
  constexpr auto kKept = static_cast<std::size_t>(kSignificantDigits);
  if (count <= kKept || (count == kKept + 1 && digits[kKept] == '5')) {
    return nullptr;
  }
  count = kKept;
  if (digits[kKept] >= '5') {
    std::size_t i = kKept;
    while (i > 0 && digits[i - 1] == '9') {
      digits[--i] = '0';
    }
    if (i == 0) {  // 9.99...95 becomes 1E+1 more
      digits[0] = '1';
      ++exponent;
    } else {
      ++digits[i - 1];
    }
  }
  while (count > 1 && digits[count - 1] == '0') {
    --count;
  }
  return WriteStandard(begin + (shortest.negative ? 1 : 0), shortest.Text(), exponent);
}

}  // namespace

// The control's text is printf's "%.15G" (the standard library's general form with 15
// significant digits): fixed from 1E-04 up to below 1E+15, no trailing zeros, at least two
// exponent digits. The library's general form with a precision is slow, so it is the last
// of three standard calls that give the same text:
// - whole numbers below 1E+15 have at most 15 digits: written as integers;
// - short decimals in the fixed range: written from their scaled whole number;
// - a normal (not subnormal) value whose shortest round-trip digits number 15 or fewer
//   has those digits as its 15-digit rounding too (it lies within 2^-53 of them, well
//   inside half a step of 15 digits): written in the shortest scientific form, laid out
//   by hand in fixed form between the switch points;
// - a normal value with 16 or 17 shortest digits (most results of the functions): those
//   digits rounded to 15 by hand, where that is the value's own rounding (see
//   RoundShortestTo15);
// - any other value: the general form with 15 digits.
// Hand-written remain the capital "E", and "0" for a negative zero (the library: "-0").
NumberText::NumberText(double value) {
  if (!std::isfinite(value)) {
    throw RuntimeFailure(std::isnan(value) ? Message::kInvalidArgument : Message::kOverflow);
  }
  char* const begin = chars_.data();
  char* const limit = begin + chars_.size();
  char* end = begin;
  exact_ = true;
  if (value == 0) {
    *end++ = '0';
  } else if (std::fabs(value) < kFirstExponentFormValue &&
             value == static_cast<double>(static_cast<long long>(value))) {
    end = std::to_chars(begin, limit, static_cast<long long>(value)).ptr;
  } else if (char* const shortEnd = WriteShortDecimal(begin, value)) {
    end = shortEnd;
  } else {
    end = std::to_chars(begin, limit, value, std::chars_format::scientific).ptr;
    const char* const e = std::find(begin, end, 'e');
    const auto mantissaLength = e - begin - (value < 0 ? 1 : 0);  // "d" or "d.ddd"
    const auto digits = mantissaLength > 1 ? mantissaLength - 1 : mantissaLength;
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    const bool normal = std::fabs(value) >= std::numeric_limits<double>::min();
    if (digits <= kSignificantDigits && normal) {
      if (exponent >= kSmallestFixedExponent && exponent <= kLargestFixedExponent) {
        end = ScientificToFixed(begin, e, exponent);
      }
      std::replace(begin, end, 'e', 'E');
    } else {
      exact_ = false;
      end = normal ? RoundShortestTo15(begin, e, exponent) : nullptr;
      if (end == nullptr) {
        end =
            std::to_chars(begin, limit, value, std::chars_format::general, kSignificantDigits).ptr;
        std::replace(begin, end, 'e', 'E');
      }
    }
  }
  size_ = static_cast<std::uint8_t>(end - begin);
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

NumberText RoundTripNumberText(double value) {
  NumberText text(value);
  for (int digits = 16; !text.exact_ && digits <= 17; ++digits) {
    char* const begin = text.chars_.data();
    char* const end =
        std::to_chars(begin, begin + text.chars_.size(), value, std::chars_format::general, digits)
            .ptr;
    std::replace(begin, end, 'e', 'E');
    text.size_ = static_cast<std::uint8_t>(end - begin);
    text.exact_ = TextToNumber(text.View()) == value;
  }
  return text;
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
