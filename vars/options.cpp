#include "vars/options.h"

#include <QSettings>
#include <iterator>
#include <memory>

namespace quelvar {
namespace {

constexpr const char* kTrue = "True";
constexpr const char* kFalse = "False";

// The one place that names the store. Keys outside any group land in the
// "[General]" section of the settings file: QSettings reserves that section for
// them, and would write a group named "General" as "[%General]".
std::unique_ptr<QSettings> OpenStore() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Quelvar"), QStringLiteral("Quelvar"));
}

// Each option's key, value when the store holds none, and flag, in the order of Option.
struct OptionRow {
  Options::Option option;
  const char* key;
  bool byDefault;
  bool Options::*flag;
};
constexpr OptionRow kOptionRows[] = {
    {Options::Option::FanucAtan, "Fanuc ATAN", true, &Options::fanucAtan},
    {Options::Option::ClearOnCalc, "Clear Expression", true, &Options::clearOnCalc},
    {Options::Option::WarnVacant, "Warn About Vacant Variables", false, &Options::warnVacant},
    {Options::Option::ControlArithmetic, "Control Arithmetic", false, &Options::controlArithmetic},
};

constexpr bool RowsFollowTheOptions() {
  for (std::size_t i = 0; i < std::size(kOptionRows); ++i) {
    if (static_cast<std::size_t>(kOptionRows[i].option) != i) {
      return false;
    }
  }
  return true;
}
static_assert(RowsFollowTheOptions());

const OptionRow& RowOf(Options::Option option) {
  return kOptionRows[static_cast<std::size_t>(option)];
}

// An option on by default is off only for a text other than "True"; one off by default
// is on only for "True".
bool ReadFlag(const QSettings& store, Options::Option option) {
  const OptionRow& row = RowOf(option);
  const QVariant stored = store.value(Options::Key(option));
  return stored.isValid() ? stored.toString() == QLatin1String(kTrue) : row.byDefault;
}

}  // namespace

QString Options::Key(Option option) {
  return QString::fromLatin1(RowOf(option).key);
}

bool Options::Value(Option option) const {
  return this->*RowOf(option).flag;
}

void Options::SetValue(Option option, bool value) {
  this->*RowOf(option).flag = value;
}

QString Options::StoreLocation() {
  return OpenStore()->fileName();
}

void Options::Load() {
  const auto store = OpenStore();
  for (const OptionRow& row : kOptionRows) {
    this->*row.flag = ReadFlag(*store, row.option);
  }
}

bool Options::Store(Option option) const {
  const auto store = OpenStore();
  store->setValue(Key(option), QString::fromLatin1(Value(option) ? kTrue : kFalse));
  store->sync();
  return store->status() == QSettings::NoError;
}

}  // namespace quelvar
