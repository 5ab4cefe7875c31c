// The window's fonts, each with installed stand-ins of the same kind.
#pragma once

#include <QFont>

namespace quelvar {

enum class FontFace { Tahoma, MsSansSerif, CourierNew };

// A font of the named face at `points`, falling back to the closest installed
// family of the same kind: a narrow sans-serif for Tahoma and MS Sans Serif, a
// Courier-like monospace for Courier New.
QFont MakeFont(FontFace face, double points);

}  // namespace quelvar
