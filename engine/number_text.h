// Number to text and text to number, the way the control shows and reads values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/messages.h"

namespace quelvar {

// The standard text of a number: at most 15 significant digits, no trailing zeros,
// "0.5" not ".5", exponent form ("1E+15", "1.5E-07") from 1E+15 up and below 1E-04.
// A default-constructed text is "", the empty value of a macro variable.
// Holds its characters inline, so making one never allocates. Throws RuntimeFailure
// for a value that is not finite.
class NumberText {
 public:
  static constexpr std::size_t kCapacity = 24;

  NumberText() = default;
  explicit NumberText(double value);

  std::string_view View() const { return {chars_.data(), size_}; }
  bool IsEmpty() const { return size_ == 0; }
  // Whether the text reads back as the value it was made of (a negative zero as 0): true
  // when no digit was rounded away.
  bool ReadsBackExactly() const { return exact_; }
  friend bool operator==(const NumberText& a, const NumberText& b) { return a.View() == b.View(); }

 private:
  friend NumberText ShortNumberText(double value);
  friend NumberText RoundTripNumberText(double value);

  std::array<char, kCapacity> chars_{};
  std::uint8_t size_ = 0;
  bool exact_ = false;
};

// Reads a number as far as the text allows: blanks, tabs and line feeds anywhere are
// skipped, then an optional sign, digits with at most one ".", and an optional exponent
// ("E" or "D", optional sign, digits). A text with no number in front reads as 0.
// Gives nothing when the number lies beyond the range of a double.
std::optional<double> TextToNumber(std::string_view text);

// The shortest text in the standard layout that reads back as `value` itself: the
// standard text when that does, otherwise 16 or 17 significant digits ("0.3333333333333333").
// Throws RuntimeFailure for a value that is not finite.
NumberText RoundTripNumberText(double value);

// The short decimal form that "BCD[" reads: like the standard text, but without the
// "0" before the decimal point of a magnitude below 1 (".5", "-.25").
NumberText ShortNumberText(double value);

}  // namespace quelvar
