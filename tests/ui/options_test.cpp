// The options in the Options menu and in the settings store, and where the variables
// file is kept.
#include <QDir>
#include <QTextBlock>

#include "ui/results_pane.h"

#include "tests/ui/ui_fixture.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

constexpr const char* kAtanKey = "Fanuc ATAN";
constexpr const char* kClearKey = "Clear Expression";
constexpr const char* kWarnKey = "Warn About Vacant Variables";
constexpr const char* kArithmeticKey = "Control Arithmetic";

// The last `count` lines of the record, in order.
QStringList LastLines(QWidget* w, int count) {
  const QStringList lines = Results(w)->toPlainText().split(u'\n', Qt::SkipEmptyParts);
  return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

QColor ColourOfLine(QWidget* w, const QString& text) {
  for (QTextBlock block = Results(w)->document()->begin(); block.isValid(); block = block.next()) {
    if (block.text() == text) {
      return block.begin().fragment().charFormat().foreground().color();
    }
  }
  return {};
}

}  // namespace

class OptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void storedTextsTurnOptionsOnOrOff_data();
  void storedTextsTurnOptionsOnOrOff();
  void eachClickTurnsTheOptionOverAndStoresIt();
  void clearOnCalcStaysOffAfterARestart();
  void unwritableStoreStillTogglesAndTellsOnce();
  void warningsAndControlArithmeticAreOffUntilStoredTrue_data();
  void warningsAndControlArithmeticAreOffUntilStoredTrue();
  void warningsGoUnderTheResultInTheMessageColour();
  void controlArithmeticKeepsFullDoublesAcrossARestart();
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

void OptionsTest::warningsAndControlArithmeticAreOffUntilStoredTrue_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<bool>("on");
  QTest::newRow("missing") << QString() << false;
  QTest::newRow("True") << "True" << true;
  QTest::newRow("true") << "true" << false;
  QTest::newRow("False") << "False" << false;
}

void OptionsTest::warningsAndControlArithmeticAreOffUntilStoredTrue() {
  QFETCH(QString, stored);
  QFETCH(bool, on);
  UiFixture fixture;
  if (!stored.isNull()) {
    fixture.StoreSetting(kWarnKey, stored);
    fixture.StoreSetting(kArithmeticKey, stored);
  }
  auto w = fixture.Open();
  QCOMPARE(MenuItem(w.get(), "mnuWarnVacant")->isChecked(), on);
  QCOMPARE(MenuItem(w.get(), "mnuControlArithmetic")->isChecked(), on);
  Evaluate(w.get(), QStringLiteral("#3*2"));
  QCOMPARE(LastLines(w.get(), 1).first(),
           on ? QStringLiteral("(#3 vacant, read as 0)") : QStringLiteral("=0"));
  QCOMPARE(Evaluate(w.get(), QStringLiteral("ROUND[2.5]")),
           on ? QStringLiteral("3") : QStringLiteral("2"));
}

void OptionsTest::warningsGoUnderTheResultInTheMessageColour() {
  UiFixture fixture;
  auto w = fixture.Open();
  QAction* warn = MenuItem(w.get(), "mnuWarnVacant");
  QCOMPARE(warn->text(), QStringLiteral("Warn About Vacant Variables"));
  warn->trigger();
  QCOMPARE(fixture.StoredSetting(kWarnKey), QVariant(QStringLiteral("True")));

  Evaluate(w.get(), QStringLiteral("#3+#5001"));
  const QString warning =
      QStringLiteral("(#3 vacant, read as 0; #5001 is no macro variable, read as 0)");
  QCOMPARE(LastLines(w.get(), 3),
           (QStringList{QStringLiteral("#3+#5001"), QStringLiteral("=0"), warning}));
  QCOMPARE(ColourOfLine(w.get(), warning),
           static_cast<ResultsPane*>(Results(w.get()))->FailureColour());
  Evaluate(w.get(), QStringLiteral("#3 EQ #0"));  // EQ tells vacant from 0: nothing to say
  QCOMPARE(LastLines(w.get(), 2), (QStringList{QStringLiteral("#3 EQ #0"), QStringLiteral("=1")}));

  warn->trigger();
  QCOMPARE(fixture.StoredSetting(kWarnKey), QVariant(QStringLiteral("False")));
  Evaluate(w.get(), QStringLiteral("#3*2"));
  QCOMPARE(LastLines(w.get(), 2), (QStringList{QStringLiteral("#3*2"), QStringLiteral("=0")}));
}

void OptionsTest::controlArithmeticKeepsFullDoublesAcrossARestart() {
  UiFixture fixture;
  {
    auto w = fixture.Open();
    QAction* arithmetic = MenuItem(w.get(), "mnuControlArithmetic");
    QCOMPARE(arithmetic->text(), QStringLiteral("Control Arithmetic"));
    arithmetic->trigger();
    QCOMPARE(fixture.StoredSetting(kArithmeticKey), QVariant(QStringLiteral("True")));
    QCOMPARE(Evaluate(w.get(), QStringLiteral("#1=1/3")), QStringLiteral("0.333333333333333"));
    QCOMPARE(Evaluate(w.get(), QStringLiteral("ACOS[-1]")), QStringLiteral("180"));
    w->close();
  }
  QVERIFY2(fixture.VarFileBytes().contains("#1=0.3333333333333333\r\n"),
           fixture.VarFileBytes().constData());
  auto w = fixture.Open();
  QVERIFY(MenuItem(w.get(), "mnuControlArithmetic")->isChecked());
  QCOMPARE(Evaluate(w.get(), QStringLiteral("FIX[#1*3]")), QStringLiteral("1"));
  MenuItem(w.get(), "mnuControlArithmetic")->trigger();
  QCOMPARE(Evaluate(w.get(), QStringLiteral("ACOS[-1]")), QStringLiteral("Division by zero"));
}

QTEST_MAIN(OptionsTest)
#include "options_test.moc"
