// NC words as a control takes them: a computed value is rounded to what the address can
// hold and written with a decimal point, never with an exponent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelvar::program {

// One address word of an executed NC block, its value evaluated. A literal keeps the text
// written in the program ("X10", "G54.1"); a word from a variable or an expression has none.
// A word whose value is vacant is no word: the control ignores the address.
struct NcWord {
  char letter = 0;
  double value = 0;
  bool literal = false;
  std::string_view text;
};

// A number as a word, a setup line or a machine setting writes it ("-.5", "+12.345",
// "100"): the whole text, finite; nothing for anything else. Whole numbers of up to 15
// digits, most words of a program, are read without the general parse.
std::optional<double> ReadDecimal(std::string_view text);

// The largest count of least increments a word can hold: eight digits.
inline constexpr std::int64_t kMaxIncrements = 99'999'999;

// `value` * 10^decimals rounded half away from zero, decided on the double's exact binary
// value, as a control rounds the binary value it holds (1.0005 is held as 1.000499999...,
// so it rounds to 1.000; 2.0005 as 2.000500000...2, so to 2.001); nothing when
// the count has more than eight digits. `decimals` is 0 to 7.
std::optional<std::int64_t> RoundToIncrements(double value, int decimals);

// How AppendDecimal writes the digits after the point.
enum class Fraction : std::uint8_t {
  kNone,         // "12": the whole part, no point
  kSignificant,  // "12.5", "10.": no trailing zeros
  kAll,          // "12.500": every decimal
};

// Appends `increments` / 10^decimals ("-0.025", never "-0."); `decimals` is 0 to 7.
void AppendDecimal(std::string& out, std::int64_t increments, int decimals, Fraction fraction);

// The addresses that hold a length, an angle or a feed, written to the least input
// increment with a decimal point.
bool IsDecimalAddress(char letter);
// The addresses that hold a length or an angle: a control set for increments reads them
// without a decimal point as least increments.
bool IsDimensionAddress(char letter);

class NcWordFormat {
 public:
  // The metric least input increment 0.001 (IS-B); the inch one is a tenth of it.
  NcWordFormat() = default;
  // Nothing unless `metricIncrement` is one of 0.1, 0.01, ... 0.000001.
  static std::optional<NcWordFormat> WithMetricIncrement(double metricIncrement);

  // Decimals a word of the address holds: the increment's for a dimension or feed, one
  // for G, none for the others.
  int Decimals(char letter, bool inch) const;

  // Appends the word ("X10.", "G54.1", "S333") for a computed value; the alarm text when
  // the value is beyond the eight digits a word can hold.
  [[nodiscard]] std::optional<std::string> Append(std::string& out, char letter, double value,
                                                  bool inch) const;

  // The value the control works with once the word is written: `value` rounded as Append
  // rounds it (19.9999999999999 is 20); nothing beyond the eight digits.
  std::optional<double> Rounded(char letter, double value, bool inch) const;
  // Appends the word for a value that Rounded gave, as Append writes it, without
  // rounding it again.
  void AppendRounded(std::string& out, char letter, double rounded, bool inch) const;

  // The warning for a literal dimension word written without a decimal point ("Z-5"), or
  // nothing.
  std::optional<std::string> MissingPointWarning(const NcWord& word, bool inch) const;

 private:
  int metricDecimals_ = 3;
};

}  // namespace quelvar::program
