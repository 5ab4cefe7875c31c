// The two options in the Options menu and in the settings store, and where the
// variables file is kept.
#include <QDir>

#include "tests/ui/ui_fixture.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

constexpr const char* kAtanKey = "Fanuc ATAN";
constexpr const char* kClearKey = "Clear Expression";

}  // namespace

class OptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void storedTextsTurnOptionsOnOrOff_data();
  void storedTextsTurnOptionsOnOrOff();
  void eachClickTurnsTheOptionOverAndStoresIt();
  void clearOnCalcStaysOffAfterARestart();
  void unwritableStoreStillTogglesAndTellsOnce();
};

// Only a missing key or exactly "True" turns an option on.
void OptionsTest::storedTextsTurnOptionsOnOrOff_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<bool>("on");
  QTest::newRow("missing") << QString() << true;
  QTest::newRow("True") << "True" << true;
  QTest::newRow("lower-case true") << "true" << false;
  QTest::newRow("TRUE") << "TRUE" << false;
  QTest::newRow("1") << "1" << false;
  QTest::newRow("False") << "False" << false;
  QTest::newRow("empty text") << "" << false;
}

void OptionsTest::storedTextsTurnOptionsOnOrOff() {
  QFETCH(QString, stored);
  QFETCH(bool, on);
  UiFixture fixture;
  if (!stored.isNull()) {
    fixture.StoreSetting(kAtanKey, stored);
    fixture.StoreSetting(kClearKey, stored);
  }
  auto w = fixture.Open();
  QCOMPARE(MenuItem(w.get(), "mnuFanucATAN")->isChecked(), on);
  QCOMPARE(MenuItem(w.get(), "mnuClrExpression")->isChecked(), on);
  // The flags act: the full-circle ATAN and the emptied box.
  QCOMPARE(Evaluate(w.get(), QStringLiteral("ATAN[-1]/[-1]")),
           on ? QStringLiteral("225") : QStringLiteral("45"));
  QCOMPARE(Expression(w.get())->text().isEmpty(), on);
}

void OptionsTest::eachClickTurnsTheOptionOverAndStoresIt() {
  UiFixture fixture;
  auto w = fixture.Open();
  QAction* atan = MenuItem(w.get(), "mnuFanucATAN");
  QCOMPARE(atan->text(), QStringLiteral("Use Fanuc ATAN Format"));

  atan->trigger();
  QVERIFY(!atan->isChecked());
  QCOMPARE(fixture.StoredSetting(kAtanKey), QVariant(QStringLiteral("False")));
  QCOMPARE(Evaluate(w.get(), QStringLiteral("ATAN[-1]/[-1]")), QStringLiteral("45"));

  atan->trigger();
  QVERIFY(atan->isChecked());
  QCOMPARE(fixture.StoredSetting(kAtanKey), QVariant(QStringLiteral("True")));
  QCOMPARE(Evaluate(w.get(), QStringLiteral("ATAN[-1]/[-1]")), QStringLiteral("225"));

  QVERIFY(!fixture.StoredSetting(kClearKey).isValid());  // untouched
  // The store keeps the keys in its "[General]" section.
  QFile file(fixture.SettingsFile());
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(file.readAll().startsWith("[General]"));
}

void OptionsTest::clearOnCalcStaysOffAfterARestart() {
  UiFixture fixture;
  {
    auto w = fixture.Open();
    QCOMPARE(MenuItem(w.get(), "mnuClrExpression")->text(),
             QStringLiteral("Clear expression on calc"));
    MenuItem(w.get(), "mnuClrExpression")->trigger();
    w->close();
  }
  auto w = fixture.Open();
  QVERIFY(!MenuItem(w.get(), "mnuClrExpression")->isChecked());
  QVERIFY(MenuItem(w.get(), "mnuFanucATAN")->isChecked());
  Evaluate(w.get(), QStringLiteral("1+1"));
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("1+1"));
}

void OptionsTest::unwritableStoreStillTogglesAndTellsOnce() {
  UiFixture fixture;
  // The settings folder cannot be made: a file stands where it would go.
  QFile blocker(fixture.dir.filePath(QStringLiteral("Quelvar")));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto w = fixture.Open();
  QAction* clear = MenuItem(w.get(), "mnuClrExpression");
  clear->trigger();
  QVERIFY(!clear->isChecked());
  Evaluate(w.get(), QStringLiteral("2"));
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("2"));
  MenuItem(w.get(), "mnuFanucATAN")->trigger();
  clear->trigger();
  QVERIFY(clear->isChecked());
  QCOMPARE(fixture.warnings.size(), 1);
  QVERIFY2(fixture.warnings[0].contains(fixture.SettingsFile()), qPrintable(fixture.warnings[0]));
}

QTEST_MAIN(OptionsTest)
#include "options_test.moc"
