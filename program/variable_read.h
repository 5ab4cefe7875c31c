// The value a variable read gives, or why it gave none.
#pragma once

#include <string>

namespace quelvar::program {

struct VariableRead {
  double value = 0;
  bool empty = false;  // vacant (#0)
  std::string alarm;   // "" when the read gave a value
};

}  // namespace quelvar::program
