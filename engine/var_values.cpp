#include "engine/var_values.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace quelvar {

void VarValues::ThrowNoVariable(int number) {
  throw std::out_of_range("no macro variable #" + std::to_string(number));
}

bool VarValues::IsChanged(int number) const {
  Entry(number);  // the same range check as every other access
  return changed_.test(static_cast<std::size_t>(number));
}

void VarValues::Set(int number, double value) {
  NumberText& text = Entry(number);
  text = NumberText(value);
  // What the text reads back as. A whole number below 1E+15 is written exactly (a negative
  // zero as "0"); any other standard text reads back, up to 1.79769313486232E+308 as the
  // largest double.
  const bool exact = std::fabs(value) < 1e15 && value == std::trunc(value);
  values_[static_cast<std::size_t>(number)] =
      exact ? value + 0.0 : TextToNumber(text.View()).value_or(0);
  changed_.set(static_cast<std::size_t>(number));
}

void VarValues::SetEmpty(int number) {
  Entry(number) = NumberText();
  values_[static_cast<std::size_t>(number)] = 0;
  changed_.set(static_cast<std::size_t>(number));
}

void VarValues::ClearAll() {
  texts_.fill(NumberText());
  values_.fill(0);
  changed_.set();
}

}  // namespace quelvar
