// The macro variables #1 to #999.
#pragma once

#include <array>
#include <bitset>
#include <string_view>

#include "engine/macro_value.h"
#include "engine/number_text.h"

namespace quelvar {

// The variables above the table (#1000 and up), for a table that stands for a machine's
// system variables. A table without one keeps the calculator's rules: such a read gives 0,
// an indirect one and a write are refused.
class SystemVariableAccess {
 public:
  virtual ~SystemVariableAccess() = default;
  // False when the variable cannot be read or written; the owner keeps the reason.
  virtual bool Read(int number, MacroValue& value) = 0;
  virtual bool Write(int number, MacroValue value) = 0;
};

// Each variable holds one text: "" when it is empty (the control's null value),
// otherwise the standard text of a number. The setters keep to that rule, so every
// value that passes through a variable keeps at most 15 significant digits, unless the
// table keeps full doubles as a control does: then a value whose standard text rounds
// digits away is held whole, its text the shortest that reads back as it.
class VarValues {
 public:
  static constexpr int kFirst = 1;
  static constexpr int kLast = 999;
  static constexpr int kCount = kLast + 1;  // the numbers a table has room for, #0 included

  static constexpr bool IsVariableNumber(int number) { return number >= kFirst && number <= kLast; }

  // The stored text of variable `number` (1 to 999); throws std::out_of_range otherwise.
  std::string_view Text(int number) const { return Entry(number).View(); }
  bool IsEmpty(int number) const { return Entry(number).IsEmpty(); }
  // The value that the stored text reads as (0 for an empty variable).
  double Value(int number) const {
    Entry(number);  // checks the number
    return values_[static_cast<std::size_t>(number)];
  }

  // The value the engine computes with: the stored number, or empty.
  MacroValue Get(int number) const { return MacroValue{Value(number), IsEmpty(number)}; }

  void Set(int number, double value);
  void SetEmpty(int number);
  void Set(int number, MacroValue value) {
    if (value.empty) {
      SetEmpty(number);
    } else {
      Set(number, value.number);
    }
  }
  void ClearAll();

  void KeepFullDoubles(bool keep) { keepFullDoubles_ = keep; }
  bool KeepsFullDoubles() const { return keepFullDoubles_; }

  // Whether variable `number` was set or emptied since the last ForgetChanges(): what
  // a save writes over a file that another program may have changed meanwhile.
  bool IsChanged(int number) const;
  void ForgetChanges() { changed_.reset(); }

  // Where reads and writes of #1000 and up go; nullptr (the calculator's) by default.
  SystemVariableAccess* SystemVariables() const { return systemVariables_; }
  void SetSystemVariables(SystemVariableAccess* access) { systemVariables_ = access; }

  // Equal tables hold the same texts, however they came by them.
  friend bool operator==(const VarValues& a, const VarValues& b) { return a.texts_ == b.texts_; }

 private:
  const NumberText& Entry(int number) const {
    if (!IsVariableNumber(number)) {
      ThrowNoVariable(number);
    }
    return texts_[static_cast<std::size_t>(number)];
  }
  NumberText& Entry(int number) {
    return const_cast<NumberText&>(static_cast<const VarValues&>(*this).Entry(number));
  }
  [[noreturn]] static void ThrowNoVariable(int number);

  std::array<NumberText, kCount> texts_{};  // index 0 unused: #0 is always empty
  std::array<double, kCount> values_{};     // each text read back once, when it is stored
  std::bitset<kCount> changed_;
  SystemVariableAccess* systemVariables_ = nullptr;
  bool keepFullDoubles_ = false;
};

}  // namespace quelvar
