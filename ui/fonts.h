// The window's fonts, each with installed stand-ins of the same kind.
#pragma once

#include <QFont>

namespace quelvar {

enum class FontFace { Tahoma, MsSansSerif, CourierNew };

// A font of the named face at `points`, falling back to the closest installed
// family of the same kind: a narrow sans-serif for Tahoma and MS Sans Serif, a
// Courier-like monospace for Courier New.
QFont MakeFont(FontFace face, double points);

// Has this process read the sans-serif stand-in from its OpenType file rather than its
// slower Type 1 copy. Call before the application object is made, so that Qt's font list
// is built with it.
void PreferOpenTypeSans();

}  // namespace quelvar
