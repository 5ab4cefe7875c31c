#include "program/call_arguments.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "program/concat.h"
#include "program/limits.h"

namespace quelvar::program {
namespace {

// The first argument list: the variable of each address ('A' at 0); 0 for no argument.
constexpr std::array<int, 26> kFirstListVariables = {
    1, 2, 3, 7,  8,  9,  0,  11, 4,  5,  6,  0,  13,  // A to M
    0, 0, 0, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  // N to Z
};

constexpr std::string_view kSetLetters = "IJK";

int FirstListVariable(char letter) {
  return letter >= 'A' && letter <= 'Z'
             ? kFirstListVariables[static_cast<std::size_t>(letter - 'A')]
             : 0;
}

}  // namespace

char ArgumentLetter(int variable) {
  const auto* found = std::find(kFirstListVariables.begin(), kFirstListVariables.end(), variable);
  return variable != 0 && found != kFirstListVariables.end()
             ? static_cast<char>('A' + (found - kFirstListVariables.begin()))
             : '\0';
}

// An I, J or K opens a new set when the set it would join already has it or a letter
// after it (I K J: the J fills set 2).
ArgumentTarget ArgumentAssignment::Next(char letter) {
  const int variable = FirstListVariable(letter);
  const std::size_t inSet = kSetLetters.find(letter);
  if (inSet == std::string_view::npos) {
    const unsigned bit = variable != 0 ? 1U << static_cast<unsigned>(letter - 'A') : 0;
    if (variable == 0 || (seen_ & bit) != 0) {
      return {0, Concat("address ", letter, " does not belong in this block")};
    }
    seen_ |= bit;
    return {variable, {}};
  }
  const int position = static_cast<int>(inSet) + 1;
  if (set_ == 0 || position <= lastInSet_) {
    if (set_ == kMaxIjkSets) {
      return {0, Concat("address ", letter, " begins set ", kMaxIjkSets + 1,
                        " of I, J and K: a call takes ", kMaxIjkSets, " sets at most")};
    }
    ++set_;
  }
  lastInSet_ = position;
  return {3 * set_ + position, {}};
}

}  // namespace quelvar::program
