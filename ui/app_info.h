// The program's title and version, as the windows show them.
#pragma once

#include <QString>

#include "quelvar/version.h"

namespace quelvar {

inline constexpr const char* kAppTitle = "Quelvar";

inline QString AppTitle() {
  return QString::fromLatin1(kAppTitle);
}

// "4.0"
inline QString VersionText() {
  return QStringLiteral("%1.%2").arg(kVersionMajor).arg(kVersionMinor);
}

}  // namespace quelvar
