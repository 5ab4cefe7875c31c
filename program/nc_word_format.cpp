#include "program/nc_word_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/number_text.h"
#include "engine/numbers.h"
#include "program/concat.h"

namespace quelvar::program {

std::optional<double> ReadDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  constexpr std::size_t kExactDigits = 15;  // a whole number this long is exact in a double
  if (!text.empty() && text.size() <= kExactDigits &&
      std::all_of(text.begin(), text.end(), IsDigit)) {
    std::uint64_t whole = 0;
    for (const char c : text) {
      whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return static_cast<double>(whole);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

namespace {

constexpr int kMaxDecimals = 7;
constexpr std::array<double, kMaxDecimals + 1> kPowersOfTen = {
    1, 10, 100, 1000, 10'000, 100'000, 1'000'000, 10'000'000};
constexpr std::string_view kDecimalAddresses = "XYZABCUVWIJKRQEF";
constexpr std::string_view kDimensionAddresses = "XYZABCUVWIJKRQ";

bool HasDigitAfterPoint(std::string_view text) {
  return text.find('.') != std::string_view::npos;
}

std::string ValueText(double value) {
  return std::isfinite(value) ? std::string(NumberText(value).View()) : "not finite";
}

// G1 and G54.1: a G code shows its decimal only when it has one.
void AppendIncrements(std::string& out, char letter, std::int64_t increments, int decimals) {
  out += letter;
  const bool wholeCode = letter == 'G' && increments % 10 == 0;
  AppendDecimal(out, increments, decimals,
                decimals == 0 || wholeCode ? Fraction::kNone : Fraction::kSignificant);
}

}  // namespace

// The product a * 10^k is split exactly into hi + lo (fma), so the half-way comparison is
// made on the value the double holds, not on a rounded product.
std::optional<std::int64_t> RoundToIncrements(double value, int decimals) {
  if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals) {
    return std::nullopt;
  }
  const double scale = kPowersOfTen[static_cast<std::size_t>(decimals)];
  const double magnitude = std::fabs(value);
  const double hi = magnitude * scale;
  if (hi >= static_cast<double>(kMaxIncrements) + 1) {
    return std::nullopt;
  }
  const double lo = std::fma(magnitude, scale, -hi);
  const double whole = std::floor(hi);
  // hi - whole - 0.5 is exact below 2^52; when it is not 0 it outweighs lo (at most half
  // an ulp of hi), so lo decides only a product that hi rounded to the half.
  const double aboveHalf = hi - whole - 0.5;
  const bool up = aboveHalf > 0 || (aboveHalf == 0 && lo >= 0);
  const auto increments = static_cast<std::int64_t>(whole) + (up ? 1 : 0);
  if (increments > kMaxIncrements) {
    return std::nullopt;
  }
  return value < 0 ? -increments : increments;
}

// The text is made on the stack and appended once: this runs for every computed word.
void AppendDecimal(std::string& out, std::int64_t increments, int decimals, Fraction fraction) {
  std::array<char, 32> text{};  // a sign, 19 digits, a point and 7 decimals at most
  char* end = text.data();
  if (increments < 0) {
    *end++ = '-';
  }
  const std::uint64_t magnitude = static_cast<std::uint64_t>(std::llabs(increments));
  const auto scale = static_cast<std::uint64_t>(kPowersOfTen[static_cast<std::size_t>(decimals)]);
  end = std::to_chars(end, text.data() + text.size(), magnitude / scale).ptr;
  if (fraction != Fraction::kNone) {
    *end++ = '.';
    std::uint64_t below = magnitude % scale;
    int digits = below == 0 && fraction == Fraction::kSignificant ? 0 : decimals;
    while (fraction == Fraction::kSignificant && digits > 0 && below % 10 == 0) {
      below /= 10;
      --digits;
    }
    for (int i = digits - 1; i >= 0; --i) {
      end[i] = static_cast<char>('0' + below % 10);
      below /= 10;
    }
    end += digits;
  }
  out.append(text.data(), end);
}

bool IsDecimalAddress(char letter) {
  return kDecimalAddresses.find(letter) != std::string_view::npos;
}

bool IsDimensionAddress(char letter) {
  return kDimensionAddresses.find(letter) != std::string_view::npos;
}

std::optional<NcWordFormat> NcWordFormat::WithMetricIncrement(double metricIncrement) {
  for (int decimals = 1; decimals < kMaxDecimals; ++decimals) {
    if (metricIncrement == 1 / kPowersOfTen[static_cast<std::size_t>(decimals)]) {
      NcWordFormat format;
      format.metricDecimals_ = decimals;
      return format;
    }
  }
  return std::nullopt;
}

int NcWordFormat::Decimals(char letter, bool inch) const {
  if (IsDecimalAddress(letter)) {
    return metricDecimals_ + (inch ? 1 : 0);
  }
  return letter == 'G' ? 1 : 0;
}

std::optional<std::string> NcWordFormat::Append(std::string& out, char letter, double value,
                                                bool inch) const {
  const int decimals = Decimals(letter, inch);
  const std::optional<std::int64_t> increments = RoundToIncrements(value, decimals);
  if (!increments) {
    return Concat("the value of ", letter, ", ", ValueText(value),
                  ", is beyond the eight digits a word can hold");
  }
  AppendIncrements(out, letter, *increments, decimals);
  return std::nullopt;
}

// A rounded value is the double nearest its count of increments over 10^decimals, so the
// product with 10^decimals is within far less than a half of that count.
void NcWordFormat::AppendRounded(std::string& out, char letter, double rounded, bool inch) const {
  const int decimals = Decimals(letter, inch);
  const double increments = rounded * kPowersOfTen[static_cast<std::size_t>(decimals)];
  AppendIncrements(out, letter, static_cast<std::int64_t>(std::nearbyint(increments)), decimals);
}

std::optional<double> NcWordFormat::Rounded(char letter, double value, bool inch) const {
  const int decimals = Decimals(letter, inch);
  const std::optional<std::int64_t> increments = RoundToIncrements(value, decimals);
  if (!increments) {
    return std::nullopt;
  }
  // One correctly rounded division: the double nearest the decimal the word shows.
  return static_cast<double>(*increments) / kPowersOfTen[static_cast<std::size_t>(decimals)];
}

std::optional<std::string> NcWordFormat::MissingPointWarning(const NcWord& word, bool inch) const {
  // Zero is zero in either reading: X0 moves where X0. does.
  if (!word.literal || !IsDimensionAddress(word.letter) || HasDigitAfterPoint(word.text) ||
      word.value == 0) {
    return std::nullopt;
  }
  const int decimals = Decimals(word.letter, inch);
  std::string asIncrements(1, word.letter);
  const std::optional<std::int64_t> whole = RoundToIncrements(word.value, 0);
  if (whole) {
    AppendDecimal(asIncrements, *whole, decimals, Fraction::kSignificant);
  }
  return Concat(word.text, " has no decimal point: a control set for least increments reads it as ",
                asIncrements);
}

}  // namespace quelvar::program
