#include "engine/var_values.h"

#include <stdexcept>
#include <string>

namespace quelvar {

const NumberText& VarValues::Entry(int number) const {
  if (!IsVariableNumber(number)) {
    throw std::out_of_range("no macro variable #" + std::to_string(number));
  }
  return texts_[static_cast<std::size_t>(number)];
}

NumberText& VarValues::Entry(int number) {
  return const_cast<NumberText&>(static_cast<const VarValues&>(*this).Entry(number));
}

std::string_view VarValues::Text(int number) const {
  return Entry(number).View();
}

bool VarValues::IsChanged(int number) const {
  Entry(number);  // the same range check as every other access
  return changed_.test(static_cast<std::size_t>(number));
}

void VarValues::Set(int number, double value) {
  Entry(number) = NumberText(value);
  changed_.set(static_cast<std::size_t>(number));
}

void VarValues::SetEmpty(int number) {
  Entry(number) = NumberText();
  changed_.set(static_cast<std::size_t>(number));
}

void VarValues::ClearAll() {
  texts_.fill(NumberText());
  changed_.set();
}

}  // namespace quelvar
