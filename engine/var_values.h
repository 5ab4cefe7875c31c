// The macro variables #1 to #999.
#pragma once

#include <array>
#include <string_view>

#include "engine/number_text.h"

namespace quelvar {

// Each variable holds one text: "" when it is empty (the control's null value),
// otherwise the standard text of a number. The setters keep to that rule, so every
// value that passes through a variable keeps at most 15 significant digits.
class VarValues {
 public:
  static constexpr int kFirst = 1;
  static constexpr int kLast = 999;

  static constexpr bool IsVariableNumber(int number) { return number >= kFirst && number <= kLast; }

  // The stored text of variable `number` (1 to 999); throws std::out_of_range otherwise.
  std::string_view Text(int number) const;
  bool IsEmpty(int number) const { return Text(number).empty(); }

  void Set(int number, double value);
  void SetEmpty(int number);
  void ClearAll();

  friend bool operator==(const VarValues&, const VarValues&) = default;

 private:
  const NumberText& Entry(int number) const;
  NumberText& Entry(int number);

  std::array<NumberText, kLast + 1> texts_{};  // index 0 unused: #0 is always empty
};

}  // namespace quelvar
