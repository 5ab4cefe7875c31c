// The value of a macro variable as the engine computes with it.
#pragma once

namespace quelvar {

// A number, or empty: the control's null value, which arithmetic reads as 0 and only EQ
// and NE tell from it. Operands, results and stored variables are all of this kind.
struct MacroValue {
  double number = 0;
  bool empty = false;
};

}  // namespace quelvar
