#include "engine/var_values.h"

#include <memory>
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
  if (keepFullDoubles_) {
    text = RoundTripNumberText(value);
  } else {
    std::construct_at(&text, value);  // in place, as LineEvaluator makes its result's text
  }
  // What the text reads back as: the value itself when no digit was rounded away (a
  // negative zero reads as 0); otherwise read, as every standard text reads back, up to
  // 1.79769313486232E+308 as the largest double.
  values_[static_cast<std::size_t>(number)] =
      text.ReadsBackExactly() ? value + 0.0 : TextToNumber(text.View()).value_or(0);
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
