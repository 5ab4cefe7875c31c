// The two stored options: the Fanuc two-argument ATAN format and emptying the
// expression box after each calculation.
#pragma once

#include <QString>

namespace quelvar {

// Both options with their place in the per-user settings store: application
// "Quelvar", section "General", the values "True" and "False". An option is on
// unless the store holds a text other than "True" under its key.
class Options {
 public:
  enum class Option { FanucAtan, ClearOnCalc };

  bool fanucAtan = true;
  bool clearOnCalc = true;

  // Reads both options, the ATAN format first.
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
