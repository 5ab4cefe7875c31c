#include "ui/fonts.h"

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

}  // namespace

QFont MakeFont(FontFace face, double points) {
  QFont font;
  font.setFamilies(Families(face));
  font.setStyleHint(face == FontFace::CourierNew ? QFont::TypeWriter : QFont::SansSerif);
  font.setPointSizeF(points);
  return font;
}

}  // namespace quelvar
