#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>

namespace quelvar {
namespace {

QStringList Families(FontFace face) {
  switch (face) {
    case FontFace::Tahoma:
      return {"Tahoma", "Nimbus Sans", "Liberation Sans", "DejaVu Sans"};
    case FontFace::MsSansSerif:
      return {"MS Sans Serif", "Microsoft Sans Serif", "Nimbus Sans", "Liberation Sans",
              "DejaVu Sans"};
    case FontFace::CourierNew:
      break;
  }
  return {"Courier New", "Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono"};
}

// "Nimbus Sans" of "Nimbus Sans [urw]": Qt names a family with its foundry when
// several foundries supply it.
QString WithoutFoundry(const QString& family) {
  const qsizetype bracket = family.indexOf(QLatin1String(" ["));
  return bracket < 0 ? family : family.left(bracket);
}

// The first of the face's families that is installed, or the whole list when none is.
// Given a list whose first names are missing, Qt has fontconfig sort a fallback list for
// every font it loads (5 of the 6 such sorts at start-up); given the one installed
// family it needs none, and faces that land on the same family at the same size share
// one loaded font.
QStringList InstalledFamilies(FontFace face) {
  const QStringList wanted = Families(face);
  QStringList installed = QFontDatabase::families();
  for (QString& family : installed) {
    family = WithoutFoundry(family);
  }
  for (const QString& family : wanted) {
    if (installed.contains(family, Qt::CaseInsensitive)) {
      return {family};
    }
  }
  return wanted;
}

// Looked up once per face for the whole run.
const QStringList& ResolvedFamilies(FontFace face) {
  switch (face) {
    case FontFace::Tahoma: {
      static const QStringList tahoma = InstalledFamilies(face);
      return tahoma;
    }
    case FontFace::MsSansSerif: {
      static const QStringList msSansSerif = InstalledFamilies(face);
      return msSansSerif;
    }
    case FontFace::CourierNew:
      break;
  }
  static const QStringList courierNew = InstalledFamilies(FontFace::CourierNew);
  return courierNew;
}

// Nimbus Sans, the stand-in of the sans-serif faces, is installed as OpenType and as Type 1,
// and Qt takes whichever copy fontconfig lists last: the Type 1 one, which FreeType opens
// at several times the cost. Nimbus Mono PS keeps its Type 1 copy: the OpenType one spaces
// lines a pixel wider, and the results pane would show a line less.
constexpr const char* kSansFromOpenType = R"(<?xml version="1.0"?>
<fontconfig>
  <selectfont>
    <rejectfont>
      <pattern>
        <patelt name="family"><string>Nimbus Sans</string></patelt>
        <patelt name="fontformat"><string>Type 1</string></patelt>
      </pattern>
    </rejectfont>
  </selectfont>
</fontconfig>
)";

}  // namespace

void PreferOpenTypeSans() {
  FcConfig* config = FcInitLoadConfig();
  if (config == nullptr) {
    return;
  }
  if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kSansFromOpenType),
                                     FcTrue) &&
      FcConfigBuildFonts(config)) {
    FcConfigSetCurrent(config);  // takes a reference of its own
  }
  FcConfigDestroy(config);
}

QFont MakeFont(FontFace face, double points) {
  QFont font;
  font.setFamilies(ResolvedFamilies(face));
  font.setStyleHint(face == FontFace::CourierNew ? QFont::TypeWriter : QFont::SansSerif);
  font.setPointSizeF(points);
  return font;
}

}  // namespace quelvar
