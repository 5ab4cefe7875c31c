// The local variable each argument of a G65 or G66 block fills, from its address and the
// addresses before it: the first list (one address, one variable) and the second
// (A B C and up to ten sets of I J K), mixed as a control mixes them. The loader gives
// every argument word its variable once; a call only evaluates the values.
#pragma once

#include <string>

namespace quelvar::program {

// Where one argument goes: a local variable #1 to #33, or why the block cannot call.
struct ArgumentTarget {
  int variable = 0;   // 0 with an alarm
  std::string alarm;  // "" when the argument has its variable
};

// The address of the first list that fills local variable `variable` (Z for #26); 0 when
// only the I J K sets reach it.
char ArgumentLetter(int variable);

// Fed the argument words of one call block in order, it says the variable of each. A
// later word for the same variable wins (D after I J K of set 1 fills #7 again).
class ArgumentAssignment {
 public:
  ArgumentTarget Next(char letter);

 private:
  int set_ = 0;        // the I J K set being filled, 1 to 10; 0 before the first
  int lastInSet_ = 0;  // 1 I, 2 J, 3 K: the last letter the set has taken
  unsigned seen_ = 0;  // the first-list addresses given, one bit per letter
};

}  // namespace quelvar::program
