#include "program/nc_word_format.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/number_text.h"
#include "program/concat.h"

namespace quelvar::program {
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

void AppendDecimal(std::string& out, std::int64_t increments, int decimals, Fraction fraction) {
  if (increments < 0) {
    out += '-';
  }
  const std::uint64_t magnitude = static_cast<std::uint64_t>(std::llabs(increments));
  const auto scale = static_cast<std::uint64_t>(kPowersOfTen[static_cast<std::size_t>(decimals)]);
  out += std::to_string(magnitude / scale);
  if (fraction == Fraction::kNone) {
    return;
  }
  out += '.';
  const std::uint64_t below = magnitude % scale;
  if (decimals == 0 || (below == 0 && fraction == Fraction::kSignificant)) {
    return;
  }
  std::string digits = std::to_string(below + scale).substr(1);
  if (fraction == Fraction::kSignificant) {
    digits.erase(digits.find_last_not_of('0') + 1);
  }
  out += digits;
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
  out += letter;
  // G1 and G54.1: a G code shows its decimal only when it has one.
  const bool wholeCode = letter == 'G' && *increments % 10 == 0;
  AppendDecimal(out, *increments, decimals,
                decimals == 0 || wholeCode ? Fraction::kNone : Fraction::kSignificant);
  return std::nullopt;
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
  if (!word.literal || !IsDimensionAddress(word.letter) || HasDigitAfterPoint(word.text)) {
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
