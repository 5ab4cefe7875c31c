// The program's title and version, as the windows show them.
#pragma once

#include <QString>

namespace quelvar {

inline constexpr const char* kAppTitle = "Quelvar";
inline constexpr int kVersionMajor = QUELVAR_VERSION_MAJOR;
inline constexpr int kVersionMinor = QUELVAR_VERSION_MINOR;

inline QString AppTitle() {
  return QString::fromLatin1(kAppTitle);
}

// "4.0"
inline QString VersionText() {
  return QStringLiteral("%1.%2").arg(kVersionMajor).arg(kVersionMinor);
}

}  // namespace quelvar
