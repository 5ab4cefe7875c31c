// A megabyte pasted into the expression box: the whole text reaches the engine, which
// answers "Overflow" for a line over 32,767 characters, and the window goes on working.
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>

#include "tests/ui/ui_fixture.h"
#include "ui/expression_box.h"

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
  void undoTakesBackALongPaste();
  void keysActOnALongTextAsOnAShortOne_data();
  void keysActOnALongTextAsOnAShortOne();
  void mouseSelectsTheLongTextInView();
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
    box->repaint();
    slowestKeyMs = std::max(slowestKeyMs, clock.elapsed());
  }
  // "+2", Left and BackSpace leave "+2" in place of "+"; Home and Delete take the
  // recalled statement's first character, or the paste's when there was none.
  const QString expected = (recalled + pasted + QStringLiteral("23")).mid(1);
  QCOMPARE(box->text().size(), expected.size());
  QVERIFY(box->text() == expected);
  QCOMPARE(box->selectedText(), QStringLiteral("3"));
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("3"));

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

// Undo takes a long paste back whole, and the text before it returns with its caret.
void LargePasteTest::undoTakesBackALongPaste() {
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  QTest::keyClicks(box, "1+2");
  QTest::keyClick(box, Qt::Key_Left);
  QGuiApplication::clipboard()->setText(Sum(kMebibyte));
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(box->text().size(), kMebibyte + 3);
  QCOMPARE(box->cursorPosition(), kMebibyte + 2);
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(box->text(), QStringLiteral("1+2"));
  QCOMPARE(box->cursorPosition(), 2);
}

void LargePasteTest::keysActOnALongTextAsOnAShortOne_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QList<QKeyCombination>>("keys");
  const QKeyCombination left(Qt::Key_Left);
  const QKeyCombination shiftLeft(Qt::ShiftModifier, Qt::Key_Left);
  const QKeyCombination wordLeft(Qt::ControlModifier, Qt::Key_Left);
  const QKeyCombination wordRight(Qt::ControlModifier, Qt::Key_Right);
  const QString statement = QStringLiteral("SIN[30]+2.5*ABC  -  7");
  QTest::newRow("arrows") << statement << QList{left, left, QKeyCombination(Qt::Key_Right), left};
  QTest::newRow("Delete") << statement << QList{left, left, QKeyCombination(Qt::Key_Delete)};
  QTest::newRow("Left after a selection") << statement << QList{shiftLeft, shiftLeft, left};
  QTest::newRow("words back") << statement
                              << QList{wordLeft, wordLeft, wordLeft, wordLeft, wordLeft, wordLeft};
  QTest::newRow("words forward") << statement
                                 << QList{wordLeft, wordLeft,  wordLeft,  wordLeft, wordLeft,
                                          wordLeft, wordRight, wordRight, wordRight};
  QTest::newRow("selected words")
      << statement
      << QList{QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Left),
               QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Left)};
  QTest::newRow("word deleted back")
      << statement << QList{left, QKeyCombination(Qt::ControlModifier, Qt::Key_Backspace)};
  QTest::newRow("word deleted forward")
      << statement
      << QList{wordLeft, wordLeft, wordLeft, QKeyCombination(Qt::ControlModifier, Qt::Key_Delete)};
  QTest::newRow("cut") << statement
                       << QList{shiftLeft, shiftLeft, shiftLeft,
                                QKeyCombination(Qt::ControlModifier, Qt::Key_X)};
  QTest::newRow("copy") << statement
                        << QList{wordLeft, QKeyCombination(Qt::ShiftModifier, Qt::Key_End),
                                 QKeyCombination(Qt::ControlModifier, Qt::Key_C), left};
}

// QLineEdit's own handling of a short text is the measure for the box's handling of a
// long one: the same keys at the end of a long text leave the same end, caret, selection
// and clipboard.
void LargePasteTest::keysActOnALongTextAsOnAShortOne() {
  QFETCH(QString, typed);
  QFETCH(QList<QKeyCombination>, keys);
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  struct Outcome {
    QString end;
    qsizetype caret;
    QString selected;
    QString clipboard;
  };
  const auto edit = [&](const QString& before) {
    QGuiApplication::clipboard()->setText(QStringLiteral("none"));
    box->setText(before + typed);
    for (const QKeyCombination key : keys) {
      QTest::keyClick(box, key.key(), key.keyboardModifiers());
    }
    return Outcome{box->text().mid(before.size()), box->cursorPosition() - before.size(),
                   box->selectedText(), QGuiApplication::clipboard()->text()};
  };
  const Outcome shortText = edit(QString());
  const Outcome longText = edit(QStringLiteral("1+").repeated(ExpressionBox::kLongText));
  QCOMPARE(longText.end, shortText.end);
  QCOMPARE(longText.caret, shortText.caret);
  QCOMPARE(longText.selected, shortText.selected);
  QCOMPARE(longText.clipboard, shortText.clipboard);
}

// The mouse works on the part of a long text in view: a drag across the box selects
// the end of the text, and a click puts the caret among the characters shown.
void LargePasteTest::mouseSelectsTheLongTextInView() {
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  const QString typed = QStringLiteral("1+").repeated(ExpressionBox::kLongText) + u'2';
  box->setText(typed);
  box->repaint();
  const int middle = box->height() / 2;
  QTest::mousePress(box, Qt::LeftButton, {}, QPoint(4, middle));
  QMouseEvent drag(QEvent::MouseMove, QPointF(box->width() - 2, middle),
                   box->mapToGlobal(QPointF(box->width() - 2, middle)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &drag);
  QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(box->width() - 2, middle));
  const qsizetype shown = box->selectedText().size();
  QVERIFY2(shown > 20 && shown < 200, qPrintable(QString::number(shown)));
  QCOMPARE(box->selectedText(), typed.right(shown));
  QCOMPARE(box->cursorPosition(), typed.size());

  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, middle));
  QVERIFY(!box->hasSelectedText());
  QVERIFY(box->cursorPosition() > typed.size() - shown);
  QVERIFY(box->cursorPosition() < typed.size());
}

QTEST_MAIN(LargePasteTest)
#include "large_paste_test.moc"
