// The window's fonts, each with installed stand-ins of the same kind.
#pragma once

#include <QFont>

namespace quelvar {

enum class FontFace { Tahoma, MsSansSerif, CourierNew };

// A font of the named face at `points`, falling back to the closest installed
// family of the same kind: a narrow sans-serif for Tahoma and MS Sans Serif, a
// Courier-like monospace for Courier New.
QFont MakeFont(FontFace face, double points);

// Leaves Type 1 font files out of this process's font list, so that the URW faces the
// window falls back on are read from the OpenType copies installed beside them: Qt takes
// whichever copy fontconfig lists last, and opening a Type 1 file costs about four times
// as much. Call before the application object is made; without fontconfig it does nothing.
void PreferOpenTypeFonts();

}  // namespace quelvar
