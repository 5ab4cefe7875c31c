// A line of a part program made into a statement the calculator reads.
#pragma once

#include <QString>

namespace quelvar {

// The first line of `text` that holds a statement, without its "N" label, its comments
// and its final ";", with the round brackets of an expression made square:
// "N20 #1=5 (SET COUNT);" gives "#1=5", "#1=SIN(30)" gives "#1=SIN[30]".
//
// A control reads every "(" as the start of a comment; a paste from elsewhere uses round
// brackets for grouping. A "(" is taken as a comment where a control would accept one
// and an expression could not go on: after a value, a "]" or a ";", and at the start of
// a line unless an operator follows its ")". Anywhere else (after an operator, "=",
// "#", "[" or a function's name) it groups and becomes "[".
QString StatementFromProgramLine(const QString& text);

}  // namespace quelvar
