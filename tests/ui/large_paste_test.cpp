// A megabyte pasted into the expression box: the whole text reaches the engine, which
// answers "Overflow" for a line over 32,767 characters, and the window goes on working.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include "tests/ui/ui_fixture.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

constexpr int kMegabyte = 1000000;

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

QTEST_MAIN(LargePasteTest)
#include "large_paste_test.moc"
