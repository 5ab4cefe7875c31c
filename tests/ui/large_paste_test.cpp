// A megabyte pasted into the expression box: the whole text reaches the engine, which
// answers "Overflow" for a line over 32,767 characters, and the window goes on working.
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>

#include "tests/ui/ui_fixture.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

constexpr int kMegabyte = 1000000;
constexpr int kMebibyte = 1 << 20;

// "1+1" stretched with blanks, which the engine drops: a box that cut the paste short
// would lose the "+1" and show 1 where the whole line overflows.
QString Padded(int length) {
  return u'1' + QString(length - 3, u' ') + QStringLiteral("+1");
}

// "1+1+...+1": no blank to wrap the echoed line at.
QString Sum(int length) {
  QString text = QStringLiteral("1+").repeated((length + 1) / 2);
  text.truncate(length);
  text[length - 1] = u'1';
  return text;
}

}  // namespace

class LargePasteTest : public QObject {
  Q_OBJECT

 private slots:
  void pastedMegabyteIsEchoedAndOverflows_data();
  void pastedMegabyteIsEchoedAndOverflows();
  void keysAfterAPastedMebibyteEditItWhole_data();
  void keysAfterAPastedMebibyteEditItWhole();
};

void LargePasteTest::pastedMegabyteIsEchoedAndOverflows_data() {
  QTest::addColumn<QString>("pasted");
  QTest::addColumn<QString>("result");
  QTest::newRow("longest line") << Padded(32767) << QStringLiteral("2");
  QTest::newRow("one character more") << Padded(32768) << QStringLiteral("Overflow");
  QTest::newRow("a megabyte of blanks") << Padded(kMegabyte) << QStringLiteral("Overflow");
  QTest::newRow("a megabyte without blanks") << Sum(kMegabyte) << QStringLiteral("Overflow");
}

void LargePasteTest::pastedMegabyteIsEchoedAndOverflows() {
  QFETCH(QString, pasted);
  QFETCH(QString, result);
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  QTextEdit* pane = Results(w.get());

  QElapsedTimer clock;
  clock.start();
  QGuiApplication::clipboard()->setText(pasted);
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::processEvents();
  const qint64 pasteMs = clock.restart();
  QCOMPARE(box->text().size(), pasted.size());
  PressEnter(w.get());
  QCoreApplication::processEvents();
  const qint64 enterMs = clock.restart();
  QCOMPARE(pane->toPlainText(), pasted + QStringLiteral("\n=") + result + u'\n');

  clock.restart();
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#1=2*3")), QStringLiteral("6"));
  QCoreApplication::processEvents();
  qInfo(
      "%lld characters: paste %lld ms, Enter to the result on screen %lld ms, next "
      "calculation %lld ms",
      static_cast<long long>(pasted.size()), pasteMs, enterMs, clock.elapsed());
  QCOMPARE(pane->document()->blockCount(), 5);  // two pairs and the empty last line
}

void LargePasteTest::keysAfterAPastedMebibyteEditItWhole_data() {
  QTest::addColumn<int>("upPresses");
  QTest::newRow("fresh box") << 0;
  QTest::newRow("after 20,000 Up presses") << 20000;
}

// The keys a user presses after a large paste edit the text where the caret stands, and
// the calculation still answers for the whole line. The times of the keys are printed
// for a reader to compare, never checked: a busy machine would fail such a check.
void LargePasteTest::keysAfterAPastedMebibyteEditItWhole() {
  QFETCH(int, upPresses);
  UiFixture fixture;
  {
    QFile history(fixture.historyFile);
    QVERIFY(history.open(QIODevice::WriteOnly));
    for (int i = 0; i < 1000; ++i) {
      history.write(QStringLiteral("#%1=%1*2\n").arg(i % 999 + 1).toUtf8());
    }
  }
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < upPresses; ++i) {
    QTest::keyClick(box, Qt::Key_Up);
  }
  QCoreApplication::processEvents();
  const qint64 upMs = clock.restart();
  const QString recalled = box->text();
  QCOMPARE(recalled, upPresses > 0 ? QStringLiteral("#1=1*2") : QString());

  const QString pasted = Sum(kMebibyte);
  QGuiApplication::clipboard()->setText(pasted);
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::processEvents();
  const qint64 pasteMs = clock.restart();

  // Each key, with the repaint it causes; the slowest is what the user feels.
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key keys[] = {{Qt::Key_Plus, Qt::NoModifier},   {Qt::Key_2, Qt::NoModifier},
                      {Qt::Key_Left, Qt::NoModifier},   {Qt::Key_Backspace, Qt::NoModifier},
                      {Qt::Key_Right, Qt::NoModifier},  {Qt::Key_Home, Qt::NoModifier},
                      {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_End, Qt::NoModifier},
                      {Qt::Key_3, Qt::NoModifier},      {Qt::Key_Left, Qt::ShiftModifier}};
  qint64 slowestKeyMs = 0;
  for (const Key& key : keys) {
    clock.restart();
    QTest::keyClick(box, key.key, key.modifiers);
    QCoreApplication::processEvents();
    slowestKeyMs = std::max(slowestKeyMs, clock.elapsed());
  }
  // "+2", Left and BackSpace leave "+2" in place of "+"; Home and Delete take the
  // recalled statement's first character, or the paste's when there was none.
  const QString expected = (recalled + pasted + QStringLiteral("23")).mid(1);
  QCOMPARE(box->text().size(), expected.size());
  QVERIFY(box->text() == expected);
  QCOMPARE(box->selectedText(), QStringLiteral("3"));

  clock.restart();
  PressEnter(w.get());
  QCoreApplication::processEvents();
  const qint64 enterMs = clock.elapsed();
  QCOMPARE(Results(w.get())->toPlainText(), expected + QStringLiteral("\n=Overflow\n"));
  qInfo(
      "%d Up presses %lld ms, paste of %d characters %lld ms, slowest of %zu keys %lld ms, "
      "Enter to the result on screen %lld ms",
      upPresses, upMs, kMebibyte, pasteMs, std::size(keys), slowestKeyMs, enterMs);
}

QTEST_MAIN(LargePasteTest)
#include "large_paste_test.moc"
