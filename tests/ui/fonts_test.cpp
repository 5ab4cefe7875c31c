// The window's fonts: each face names one installed family from its list, the one Qt
// then really loads, and faces that fall back on the same family share it; the sans-serif
// stand-in is read from its OpenType file.
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>
#include <algorithm>

#include "ui/fonts.h"

using namespace quelvar;

class FontsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachFaceNamesItsFirstInstalledFamily_data();
  void eachFaceNamesItsFirstInstalledFamily();
  void sansFacesShareTheirFallback();
  void onlyTheSansTypeOneFileIsLeftOut();
};

namespace {

// How many Type 1 font files of `family` `config` lists.
int TypeOneFiles(FcConfig* config, const char* family) {
  FcPattern* typeOne = FcPatternCreate();
  FcPatternAddString(typeOne, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(typeOne, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("Type 1"));
  FcObjectSet* file = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* found = FcFontList(config, typeOne, file);
  const int count = found != nullptr ? found->nfont : 0;
  FcFontSetDestroy(found);
  FcObjectSetDestroy(file);
  FcPatternDestroy(typeOne);
  return count;
}

bool Installed(const QString& family) {
  for (const QString& entry : QFontDatabase::families()) {
    // "Nimbus Sans [urw]": Qt adds the foundry when several supply a family.
    if (entry.compare(family, Qt::CaseInsensitive) == 0 ||
        entry.startsWith(family + QLatin1String(" ["), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Each face with its stand-ins, the closest first.
void FontsTest::eachFaceNamesItsFirstInstalledFamily_data() {
  QTest::addColumn<FontFace>("face");
  QTest::addColumn<double>("points");
  QTest::addColumn<QStringList>("families");
  // clang-format off
  QTest::newRow("Tahoma 8.25") << FontFace::Tahoma << 8.25
      << QStringList{"Tahoma", "Nimbus Sans", "Liberation Sans", "DejaVu Sans"};
  QTest::newRow("MS Sans Serif 8.25") << FontFace::MsSansSerif << 8.25
      << QStringList{"MS Sans Serif", "Microsoft Sans Serif", "Nimbus Sans", "Liberation Sans",
                     "DejaVu Sans"};
  QTest::newRow("Courier New 9.75") << FontFace::CourierNew << 9.75
      << QStringList{"Courier New", "Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono"};
  // clang-format on
}

void FontsTest::eachFaceNamesItsFirstInstalledFamily() {
  QFETCH(FontFace, face);
  QFETCH(double, points);
  QFETCH(QStringList, families);
  const auto first = std::find_if(families.cbegin(), families.cend(), Installed);
  if (first == families.cend()) {
    QSKIP("none of the face's families is installed");
  }
  const QFont font = MakeFont(face, points);
  QCOMPARE(font.families(), QStringList{*first});
  QVERIFY2(QFontInfo(font).family().startsWith(*first, Qt::CaseInsensitive),
           qPrintable(QFontInfo(font).family() + QLatin1String(" loaded for ") + *first));
  QCOMPARE(font.pointSizeF(), points);
}

void FontsTest::sansFacesShareTheirFallback() {
  // Without Tahoma and MS Sans Serif, as on a stock Debian, both fall back on the same
  // narrow sans-serif and are then one font.
  if (Installed(QStringLiteral("Tahoma")) || Installed(QStringLiteral("MS Sans Serif")) ||
      Installed(QStringLiteral("Microsoft Sans Serif"))) {
    QSKIP("the original faces are installed");
  }
  QCOMPARE(MakeFont(FontFace::MsSansSerif, 8.25), MakeFont(FontFace::Tahoma, 8.25));
}

void FontsTest::onlyTheSansTypeOneFileIsLeftOut() {
  FcConfig* system = FcInitLoadConfigAndFonts();
  const int sansInstalled = TypeOneFiles(system, "Nimbus Sans");
  const int monoInstalled = TypeOneFiles(system, "Nimbus Mono PS");
  FcConfigDestroy(system);
  if (sansInstalled == 0) {
    QSKIP("no Type 1 copy of Nimbus Sans is installed");
  }
  // nullptr: the configuration Qt's font list was built from.
  QCOMPARE(TypeOneFiles(nullptr, "Nimbus Sans"), 0);
  // The monospace face keeps the line spacing the results pane is laid out with.
  QCOMPARE(TypeOneFiles(nullptr, "Nimbus Mono PS"), monoInstalled);
}

// The fonts are chosen as the program chooses them: before the application object.
int main(int argc, char* argv[]) {
  PreferOpenTypeSans();
  QApplication app(argc, argv);
  FontsTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "fonts_test.moc"
