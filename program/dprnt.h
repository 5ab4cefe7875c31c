// External output of data: the line one DPRNT[...] writes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "program/variable_read.h"

namespace quelvar::program {

// Reads a variable by number: locals, commons and system variables alike.
using VariableReader = std::function<VariableRead(int number)>;

// The alarm of a BPRNT block.
inline constexpr std::string_view kBprntAlarm =
    "BPRNT is not supported: binary output cannot be written (use DPRNT)";

// How DPRNT writes a value, as the control's setting for it has it. As a control ships,
// a value fills its field: a blank for a positive sign and blanks for the leading zeros,
// so that the columns of a report line up ("X  12.500", "X- 12.500" for #i[33]).
struct DprntFormat {
  bool leadingBlanks = true;  // leading zeros as blanks; false: left out
  bool signColumn = true;     // a blank before a positive value; false: nothing
};

// Appends the line for the text between "DPRNT[" and its closing "]": letters, digits and
// signs as they stand, "*" as a blank, blanks left out, and "#i[ab]" as the value of #i
// rounded to b decimals with at most a digits before the point (a vacant variable as 0).
// The alarm text when the content cannot be written; `line` may then hold a part.
[[nodiscard]] std::optional<std::string> AppendDprnt(std::string& line, std::string_view content,
                                                     const VariableReader& read,
                                                     const DprntFormat& format);

}  // namespace quelvar::program
