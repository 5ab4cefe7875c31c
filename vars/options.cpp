#include "vars/options.h"

#include <QSettings>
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

bool ReadFlag(const QSettings& store, Options::Option option) {
  return store.value(Options::Key(option), QString::fromLatin1(kTrue)).toString() ==
         QLatin1String(kTrue);
}

}  // namespace

QString Options::Key(Option option) {
  return option == Option::FanucAtan ? QStringLiteral("Fanuc ATAN")
                                     : QStringLiteral("Clear Expression");
}

bool Options::Value(Option option) const {
  return option == Option::FanucAtan ? fanucAtan : clearOnCalc;
}

void Options::SetValue(Option option, bool value) {
  (option == Option::FanucAtan ? fanucAtan : clearOnCalc) = value;
}

QString Options::StoreLocation() {
  return OpenStore()->fileName();
}

void Options::Load() {
  const auto store = OpenStore();
  fanucAtan = ReadFlag(*store, Option::FanucAtan);
  clearOnCalc = ReadFlag(*store, Option::ClearOnCalc);
}

bool Options::Store(Option option) const {
  const auto store = OpenStore();
  store->setValue(Key(option), QString::fromLatin1(Value(option) ? kTrue : kFalse));
  store->sync();
  return store->status() == QSettings::NoError;
}

}  // namespace quelvar
