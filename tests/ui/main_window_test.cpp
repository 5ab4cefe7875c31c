// The calculator window driven as a user drives it: typed keys, clicked keys, menus.
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "quelvar/version.h"
#include "tests/ui/ui_fixture.h"
#include "ui/keys.h"

using namespace quelvar;
using namespace quelvar::test;

// Each slot opens a fresh window through its own UiFixture, drives it as a user would (typed keys,
// clicked buttons, menu items, resizing, closing) and checks the expression box, the results pane
// and the saved variables file. The _data slots supply rows that QFETCH reads in the slot of the
// same name. The fixture stands in for the user's choices and the outside world: answerYes sets
// the reply to a confirmation, asked counts the questions, warnings collects the messages shown,
// and varFile with VarFileBytes gives the file that closing writes. Nothing carries over between
// slots except through that file, within one test.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void typedKeysAreUpperCasedAndBracketed_data();
  void typedKeysAreUpperCasedAndBracketed();
  void pastedTextStaysAsPasted();
  void shiftDeleteEmptiesTheBox_data();
  void shiftDeleteEmptiesTheBox();
  void everyKeyInsertsItsCaptionAndGivesTheFocusBack();
  void keysReplaceTheSelection();
  void enterWritesStatementAndResult();
  void enterOnEmptyBoxWritesEmptyPair();
  void equalsKeyCalculatesWithoutMovingTheFocus();
  void keptStatementCalculatesAgain();
  void resultsGoInAtTheCaretThenAtTheEnd();
  void resultsGoInAfterASelection_data();
  void resultsGoInAfterASelection();
  void clearResultsEmptiesOnlyThePane();
  void clearAllAsksAndEmptiesOnYesOnly();
  void startsCentredWithItsDesignedSize();
  void enlargingGivesTheRoomToTheResults();
  void variablesSurviveARestart();
  void everyWayOfClosingSavesTheVariables_data();
  void everyWayOfClosingSavesTheVariables();
  void closingUnloadsTheOtherWindows();
  void unwritableVariablesFileIsReportedAndTheWindowCloses();
};

// Letters are upper-cased and round brackets become square ones; digits, signs and the exponent's
// "e" keep their place, the "e" upper-cased like any letter.
void MainWindowTest::typedKeysAreUpperCasedAndBracketed_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("function") << "sin(30)"
                            << "SIN[30]";
  QTest::newRow("assignment") << "#1=(2+x)*y"
                              << "#1=[2+X]*Y";
  QTest::newRow("digits and signs unchanged") << "1.5e-3/2^2"
                                              << "1.5E-3/2^2";
}

void MainWindowTest::typedKeysAreUpperCasedAndBracketed() {
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  UiFixture fixture;
  auto w = fixture.Open();
  // The conversion comes from keys typed one at a time; pastedTextStaysAsPasted shows that the
  // same text inserted by Ctrl+V is left unchanged.
  Type(w.get(), typed);
  QCOMPARE(Expression(w.get())->text(), shown);
}

void MainWindowTest::pastedTextStaysAsPasted() {
  UiFixture fixture;
  auto w = fixture.Open();
  // Lower case and round brackets survive a paste, so the box converts keys as they are typed, not
  // the text it holds.
  QGuiApplication::clipboard()->setText(QStringLiteral("sin(30)"));
  QTest::keyClick(Expression(w.get()), Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("sin(30)"));
}

// Only Shift on its own with Delete empties the box; adding Ctrl or Alt leaves the text in place.
void MainWindowTest::shiftDeleteEmptiesTheBox_data() {
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<bool>("emptied");
  QTest::newRow("Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
  QTest::newRow("Ctrl+Shift") << (Qt::ShiftModifier | Qt::ControlModifier) << false;
  QTest::newRow("Shift+Alt") << (Qt::ShiftModifier | Qt::AltModifier) << false;
}

void MainWindowTest::shiftDeleteEmptiesTheBox() {
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(bool, emptied);
  UiFixture fixture;
  auto w = fixture.Open();
  Type(w.get(), QStringLiteral("12+34"));
  // With the caret at 2 ("12|+34"), a plain Delete would only remove "+", so an emptied box can
  // come only from the Shift handling.
  Expression(w.get())->setCursorPosition(2);
  QTest::keyClick(Expression(w.get()), Qt::Key_Delete, modifiers);
  QCOMPARE(Expression(w.get())->text().isEmpty(), emptied);
  QVERIFY(fixture.VarFileBytes() == "<no file>");  // nothing but closing writes the file
}

// Each key is checked by its own caption, so a key wired to the wrong index shows.
void MainWindowTest::everyKeyInsertsItsCaptionAndGivesTheFocusBack() {
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  // Clears the box, clicks the key and expects exactly the inserted text and the focus back in the
  // box; the key's caption in the failure message names the key that kept the focus.
  auto check = [&](QAbstractButton* key, const QString& inserted) {
    box->clear();
    Click(key);
    QCOMPARE(box->text(), inserted);
    QVERIFY2(box->hasFocus(), qPrintable(key->text()));
  };
  for (const OpKey& key : kOpKeys) {
    // Pi and "=" are left out here: Pi inserts its value rather than its caption "PI", and "="
    // calculates instead of inserting.
    if (key.index != kPiKey && key.index != kEqualsKey) {
      check(OpButton(w.get(), key.index), OpButton(w.get(), key.index)->text());
    }
  }
  check(OpButton(w.get(), kPiKey), QStringLiteral("3.14159265358979"));
  QCOMPARE(OpButton(w.get(), kPiKey)->text(), QStringLiteral("PI"));
  // A function key inserts its caption followed by "[", leaving the caret ready for the argument.
  for (const FunctionKey& key : kFunctionKeys) {
    check(FunctionButton(w.get(), key.index), FunctionButton(w.get(), key.index)->text() + u'[');
  }
  // No key calculated, so the pane stays empty; a key wired to calculate would leave a pair here.
  QCOMPARE(Results(w.get())->toPlainText(), QString());
}

void MainWindowTest::keysReplaceTheSelection() {
  UiFixture fixture;
  auto w = fixture.Open();
  Type(w.get(), QStringLiteral("1+2"));
  // setSelection(1, 1) selects the "+" of "1+2", which AND replaces to give "1AND2"; then the
  // first "1" is selected and ABS replaces it with "ABS[", so the caret ends after those 4
  // characters.
  Expression(w.get())->setSelection(1, 1);
  Click(OpButton(w.get(), "AND"));
  Expression(w.get())->setSelection(0, 1);
  Click(FunctionButton(w.get(), "ABS"));
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("ABS[AND2"));
  QCOMPARE(Expression(w.get())->cursorPosition(), 4);
}

void MainWindowTest::enterWritesStatementAndResult() {
  UiFixture fixture;
  auto w = fixture.Open();
  Type(w.get(), QStringLiteral("#1=2*3"));
  // Each Enter adds two lines: the statement as typed and "=" followed by its result, including an
  // error text such as "Division by Zero".
  PressEnter(w.get());
  Type(w.get(), QStringLiteral("1/0"));
  PressEnter(w.get());
  QCOMPARE(Results(w.get())->toPlainText(), QStringLiteral("#1=2*3\n=6\n1/0\n=Division by Zero\n"));
  QCOMPARE(Expression(w.get())->text(), QString());  // emptied: the option is on
}

void MainWindowTest::enterOnEmptyBoxWritesEmptyPair() {
  UiFixture fixture;
  auto w = fixture.Open();
  // Even an empty box yields a pair: an empty statement line and a lone "=".
  PressEnter(w.get());
  QCOMPARE(Results(w.get())->toPlainText(), QStringLiteral("\n=\n"));
}

void MainWindowTest::equalsKeyCalculatesWithoutMovingTheFocus() {
  UiFixture fixture;
  auto w = fixture.Open();
  // 2+3*[4-1] gives 11, not 15: multiplication before addition, the bracket first.
  Type(w.get(), QStringLiteral("2+3*[4-1]"));
  QAbstractButton* equals = OpButton(w.get(), kEqualsKey);
  Click(equals);
  QCOMPARE(Results(w.get())->toPlainText(), QStringLiteral("2+3*[4-1]\n=11\n"));
  QCOMPARE(Expression(w.get())->text(), QString());
  QVERIFY(Expression(w.get())->hasFocus());  // the click leaves the focus where it was
}

// With "Clear expression on calc" off the statement stays for Enter and "=" alike.
void MainWindowTest::keptStatementCalculatesAgain() {
  UiFixture fixture;
  auto w = fixture.Open();
  // Triggering the item turns the option off; it is on when the window opens, as
  // enterWritesStatementAndResult shows by its emptied box.
  MenuItem(w.get(), "mnuClrExpression")->trigger();
  Type(w.get(), QStringLiteral("#2=#2+1"));
  PressEnter(w.get());
  Click(OpButton(w.get(), kEqualsKey));
  PressEnter(w.get());
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("#2=#2+1"));
  // #2 starts empty and each of the three calculations, by Enter, "=" and Enter again, adds 1 to
  // it: 1, 2, 3.
  QCOMPARE(Results(w.get())->toPlainText(),
           QStringLiteral("#2=#2+1\n=1\n#2=#2+1\n=2\n#2=#2+1\n=3\n"));
}

void MainWindowTest::resultsGoInAtTheCaretThenAtTheEnd() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("1"));
  Evaluate(w.get(), QStringLiteral("2"));
  QTextEdit* pane = Results(w.get());
  QTextCursor caret = pane->textCursor();
  // In "1\n=1\n2\n=2\n" the characters 0 to 4 are "1", newline, "=", "1", newline, so position 5
  // is the "2".
  caret.setPosition(5);  // the start of the line "2"
  pane->setTextCursor(caret);
  Evaluate(w.get(), QStringLiteral("3"));
  Evaluate(w.get(), QStringLiteral("4"));
  // The pair for 3 goes in at the placed caret, before "2"; the pair for 4 goes at the end, so a
  // placed caret serves a single calculation.
  QCOMPARE(pane->toPlainText(), QStringLiteral("1\n=1\n3\n=3\n2\n=2\n4\n=4\n"));
}

// A selection, often a result about to be copied, is never replaced: the pair goes in
// after the line where the selection ends, and the selected text stays whole.
void MainWindowTest::resultsGoInAfterASelection_data() {
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("to");
  // The selection runs from the anchor at "from" to the caret at "to"; "record" is the pane text
  // expected afterwards.
  QTest::addColumn<QString>("record");
  // The record before: "1\n=1\n2\n=2\n", lines starting at 0, 2, 5 and 7.
  QTest::newRow("a result, as a double-click selects it") << 3 << 4 << "1\n=1\n9\n=9\n2\n=2\n";
  QTest::newRow("a pair from its start") << 0 << 4 << "1\n=1\n9\n=9\n2\n=2\n";
  QTest::newRow("up to the start of a line") << 0 << 5 << "1\n=1\n9\n=9\n2\n=2\n";
  // Anchor 8 lies inside "=2" and the caret goes back to 1: the pair goes after the line holding
  // the later end, whichever way the selection was made.
  QTest::newRow("backwards, ending mid-line") << 8 << 1 << "1\n=1\n2\n=2\n9\n=9\n";
  QTest::newRow("the whole record") << 0 << 10 << "1\n=1\n2\n=2\n9\n=9\n";
}

void MainWindowTest::resultsGoInAfterASelection() {
  QFETCH(int, from);
  QFETCH(int, to);
  QFETCH(QString, record);
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("1"));
  Evaluate(w.get(), QStringLiteral("2"));
  QTextEdit* pane = Results(w.get());
  QTextCursor selection = pane->textCursor();
  selection.setPosition(from);
  selection.setPosition(to, QTextCursor::KeepAnchor);
  QString selected = selection.selectedText();
  pane->setTextCursor(selection);
  Evaluate(w.get(), QStringLiteral("9"));
  QCOMPARE(pane->toPlainText(), record);
  // selectedText gives line breaks as U+2029, so they become "\n" before the search in the plain
  // text.
  QVERIFY(pane->toPlainText().contains(selected.replace(QChar::ParagraphSeparator, u'\n')));
  // After the pair goes in, the pane's caret is at the end of the record even when the pair went
  // in higher up.
  QVERIFY(pane->textCursor().atEnd());
}

void MainWindowTest::clearResultsEmptiesOnlyThePane() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#3=7"));
  Type(w.get(), QStringLiteral("#3"));
  // Clearing the results leaves the box text and the variables: #3 still answers 7 afterwards.
  Click(Find<QAbstractButton>(w.get(), "cmdClearResults"));
  QCOMPARE(Results(w.get())->toPlainText(), QString());
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("#3"));
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#3")), QStringLiteral("7"));
}

void MainWindowTest::clearAllAsksAndEmptiesOnYesOnly() {
  UiFixture fixture;
  // The variables file uses CRLF line ends under the "[Variable Values]" heading.
  fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n#999=12.5\r\n");
  auto w = fixture.Open();
  Type(w.get(), QStringLiteral("#1"));

  // With the answer No the question is still asked once, and pane, box and variables stay as they
  // were: #1 still gives 5.
  fixture.answerYes = false;
  MenuItem(w.get(), "mnuVarClearAll")->trigger();
  QCOMPARE(fixture.asked, 1);
  QCOMPARE(Results(w.get())->toPlainText(), QString());
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("#1"));
  PressEnter(w.get());
  QCOMPARE(Results(w.get())->toPlainText(), QStringLiteral("#1\n=5\n"));

  fixture.answerYes = true;
  MenuItem(w.get(), "mnuVarClearAll")->trigger();
  QCOMPARE(fixture.asked, 2);
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#999")), QStringLiteral("<empty>"));
  // Yes empties the variables in memory (#999 now reads "<empty>"), yet the file keeps its old
  // contents until the window is closed, which writes the heading alone.
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#1=5\r\n#999=12.5\r\n"));
  w->close();
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n"));
}

void MainWindowTest::startsCentredWithItsDesignedSize() {
  UiFixture fixture;
  auto w = fixture.Open();
  // 8595 x 4575 twips of client area below the menu bar.
  QCOMPARE(w->centralWidget()->size(), QSize(573, 305));
  QVERIFY(!w->isMinimized());
  QCOMPARE(w->minimumSize(), w->size());  // never smaller than designed
  const QRect screen = w->screen()->geometry();
  // The difference between the left gap x and the right gap (screen width - x - width) is 2x +
  // width - screen width; at most 1 allows for an odd leftover pixel.
  QVERIFY(qAbs(2 * w->x() + w->width() - screen.width()) <= 1);
  QVERIFY(qAbs(2 * w->y() + w->height() - screen.height()) <= 1);
  // The title is built from the version numbers, so it follows them without change here.
  QCOMPARE(w->windowTitle(),
           QStringLiteral("Quelvar v%1.%2").arg(kVersionMajor).arg(kVersionMinor));
  QVERIFY(!w->windowIcon().isNull());  // the icon resource reached the program
  QVERIFY(Expression(w.get())->hasFocus());
}

// Enlarged, the window gives the room to the results pane; the keys keep their places
// beside the right edge, the pane's buttons below it. Back at its size, all is as designed.
void MainWindowTest::enlargingGivesTheRoomToTheResults() {
  UiFixture fixture;
  auto w = fixture.Open();
  // Each name pairs by index with an entry in moves and growths below: for example rtResult grows
  // by 200 x 150, cmdClearResults and cmdClose move down 150, and FramePlus4 and FramePlus5 move
  // right 200.
  const QStringList names{"FramePlus1", "txtExpression", "FramePlus6",
                          "FramePlus3", "rtResult",      "cmdClearResults",
                          "cmdClose",   "FramePlus4",    "FramePlus5"};
  QList<QRect> designed;
  for (const QString& name : names) {
    designed.append(Find<QWidget>(w.get(), qPrintable(name))->geometry());
  }
  const QSize startSize = w->size();
  w->resize(startSize + QSize(200, 150));
  // QTRY_COMPARE retries until the resize has reached the widgets; 573 + 200 = 773 and 305 + 150 =
  // 455.
  QTRY_COMPARE(w->centralWidget()->size(), QSize(773, 455));
  const QList<QPoint> moves{{0, 0},   {0, 0},   {0, 0},   {0, 0},  {0, 0},
                            {0, 150}, {0, 150}, {200, 0}, {200, 0}};
  const QList<QSize> growths{{200, 0}, {200, 0}, {0, 0}, {200, 150}, {200, 150},
                             {0, 0},   {0, 0},   {0, 0}, {0, 0}};
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QRect now = Find<QWidget>(w.get(), qPrintable(names[i]))->geometry();
    QCOMPARE(now.topLeft() - designed[i].topLeft(), moves[i]);
    QCOMPARE(now.size() - designed[i].size(), growths[i]);
  }

  w->resize(startSize - QSize(50, 50));  // refused: the designed size is the least
  // Every widget must come back to its designed geometry once the window is at its starting size.
  QTRY_COMPARE(w->size(), startSize);
  for (qsizetype i = 0; i < names.size(); ++i) {
    QCOMPARE(Find<QWidget>(w.get(), qPrintable(names[i]))->geometry(), designed[i]);
  }
}

void MainWindowTest::variablesSurviveARestart() {
  UiFixture fixture;
  // The line with leading blanks, trailing blanks and "1.50", and the "#0=1" line, test that
  // reading tolerates them and that writing leaves them as they were.
  fixture.WriteVarFile("[Variable Values]\r\n  #7=1.50  \r\n#0=1\r\n");
  {
    auto w = fixture.Open();
    QCOMPARE(Evaluate(w.get(), QStringLiteral("#7")), QStringLiteral("1.5"));
    // One statement holds two assignments; each becomes its own line, appended after the untouched
    // ones.
    Evaluate(w.get(), QStringLiteral("#100=3.14159265358979#500=-0.25"));
    w->close();
  }
  // The lines the window did not change stay as the user wrote them.
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n  #7=1.50  \r\n#0=1\r\n"
                                              "#100=3.14159265358979\r\n#500=-0.25\r\n"));
  auto w = fixture.Open();
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#500")), QStringLiteral("-0.25"));
  // Neither the padded line nor the "#0=1" line made the reading warn.
  QVERIFY(fixture.warnings.isEmpty());
}

void MainWindowTest::everyWayOfClosingSavesTheVariables_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("close box") << "close box";
  QTest::newRow("File > Exit") << "menu";
  QTest::newRow("Exit key") << "key";
  QTest::newRow("Alt+X") << "access key";
}

void MainWindowTest::everyWayOfClosingSavesTheVariables() {
  QFETCH(QString, way);
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#9=42"));
  // The way strings match the row data exactly; any other string falls through to the Alt+X
  // branch.
  if (way == "close box") {
    QVERIFY(w->close());
  } else if (way == "menu") {
    MenuItem(w.get(), "mnuExit")->trigger();
  } else if (way == "key") {
    Click(Find<QAbstractButton>(w.get(), "cmdClose"));
  } else {
    QTest::keyClick(Expression(w.get()), Qt::Key_X, Qt::AltModifier);
  }
  QTRY_VERIFY(!w->isVisible());  // an access key clicks its button after a short flash
  // The fixture starts with no file, so the file written holds the heading and the one variable
  // set.
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#9=42\r\n"));
}

void MainWindowTest::closingUnloadsTheOtherWindows() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#4=4"));
  // Opens the variables window, which closing the main window must also unload.
  MenuItem(w.get(), "mnuVarShow")->trigger();
  QVERIFY(IsWindowLoaded("vDsp"));

  // The About window is modal: the main window is closed while it is up.
  bool aboutWasUp = false;
  // Because the About window is modal, the trigger below does not return while it is up; this
  // zero-delay timer runs inside that wait, records that About is loaded, then closes the main
  // window.
  QTimer::singleShot(0, w.get(), [&] {
    aboutWasUp = IsWindowLoaded("frmAbout");
    w->close();
  });
  MenuItem(w.get(), "mnuAbout")->trigger();

  QVERIFY(aboutWasUp);
  QVERIFY(!IsWindowLoaded("frmAbout"));
  QVERIFY(!IsWindowLoaded("vDsp"));
  QVERIFY(!w->isVisible());
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#4=4\r\n"));
}

void MainWindowTest::unwritableVariablesFileIsReportedAndTheWindowCloses() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n");
  // fixture.varFile now names an ordinary file, so a path beneath it can be neither read at
  // start-up nor written on close.
  const auto blocked = fixture.varFile / "variables.txt";  // a folder that is a file
  fixture.varFile = blocked;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#1=1"));
  w->close();
  QVERIFY(!w->isVisible());
  QCOMPARE(fixture.warnings.size(), 2);  // at start-up, and when the save fails
  for (const QString& warning : fixture.warnings) {
    // Each warning names the full blocked path, followed on a new line by the reason.
    QVERIFY2(warning.contains(QString::fromStdString(blocked.string())), qPrintable(warning));
    QVERIFY2(warning.contains(u'\n'), "the reason follows the file name");
  }
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
