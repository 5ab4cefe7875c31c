// The macro variables as a control punches them out and reads them in: a program of
// assignments between two "%" lines.
//
//   %
//   #1=5;
//   #2=#0;
//   #100=3.14159265358979;
//   %
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "engine/var_values.h"

namespace quelvar {

// A set of variable numbers: bit n stands for #n.
using VarNumbers = std::bitset<VarValues::kCount>;

struct VarNumbersResult {
  bool ok = true;
  VarNumbers numbers;
  std::string error;  // in words for the user, when !ok
};

// Reads a list of numbers and ranges such as "1-33, 500-999" or "100": commas and blanks
// separate the items, each a number from 1 to 999 or two of them joined by "-" with the
// lower first. An empty list is refused.
VarNumbersResult ParseVarNumbers(std::string_view text);

// Whether a vacant variable of the range gets a line "#n=#0;" (which empties it where the
// file is read) or no line at all.
enum class VacantLines { Omit, Write };

// The punched form of the variables in `numbers`, in ascending order, each line ended by
// LF; the values as the calculator shows them, but a value the calculator shows with an
// exponent is written out in plain digits ("1E+20" as "100000000000000000000"), since a
// program's number has no exponent.
std::string PunchedVariablesText(const VarValues& varValues, const VarNumbers& numbers,
                                 VacantLines vacant);

struct PunchedAssignment {
  int number = 0;
  bool vacant = false;  // "#n=#0": the variable is emptied
  double value = 0;
};

struct PunchedReadResult {
  bool ok = true;
  std::vector<PunchedAssignment> assignments;  // in the file's order
  int errorLine = 0;                           // 1-based, when !ok
  std::string error;                           // "line 3: ...", when !ok
};

// Reads a punched program of assignments, or a variables file. Each line may hold "%",
// an "N" label, one assignment "#n=value", "#n=#0" or "#n=" (0, as the variables file
// reads it) with an optional ";", blanks, and comments in parentheses; the header line of
// a variables file is passed over. A value is a number as the calculator shows it, with
// no exponent but the display's ("1.5E-07"). Line ends are LF, CR LF or CR. Anything
// else is refused with its line number, and then no assignment is given.
PunchedReadResult ReadPunchedVariables(std::string_view text);

// Sets or empties the variables in the order given.
void ApplyPunchedAssignments(const std::vector<PunchedAssignment>& assignments,
                             VarValues& varValues);

}  // namespace quelvar
