// The macro variables #1 to #999.
#pragma once

#include <array>
#include <bitset>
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

  // Whether variable `number` was set or emptied since the last ForgetChanges(): what
  // a save writes over a file that another program may have changed meanwhile.
  bool IsChanged(int number) const;
  void ForgetChanges() { changed_.reset(); }

  // Equal tables hold the same texts, however they came by them.
  friend bool operator==(const VarValues& a, const VarValues& b) { return a.texts_ == b.texts_; }

 private:
  const NumberText& Entry(int number) const;
  NumberText& Entry(int number);

  std::array<NumberText, kLast + 1> texts_{};  // index 0 unused: #0 is always empty
  std::bitset<kLast + 1> changed_;
};

}  // namespace quelvar
