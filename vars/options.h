// The stored options: the Fanuc two-argument ATAN format, emptying the expression box
// after each calculation, warnings for reads that give 0, and the control's arithmetic.
#pragma once

#include <QString>

namespace quelvar {

// The options with their place in the per-user settings store: application
// "Quelvar", section "General", the values "True" and "False". The ATAN format and
// the clearing are on unless the store holds a text other than "True" under their key;
// the warnings and the control's arithmetic are off unless it holds "True".
class Options {
 public:
  enum class Option { FanucAtan, ClearOnCalc, WarnVacant, ControlArithmetic };

  bool fanucAtan = true;
  bool clearOnCalc = true;
  bool warnVacant = false;
  bool controlArithmetic = false;

  // Reads every option, the ATAN format first.
  void Load();

  // Writes one option as "True" or "False". False when the store could not be
  // written; the flag in memory keeps its value either way.
  bool Store(Option option) const;

  bool Value(Option option) const;
  void SetValue(Option option, bool value);

  static QString Key(Option option);

  // The settings file, for telling the user where the options are kept.
  static QString StoreLocation();
};

}  // namespace quelvar
