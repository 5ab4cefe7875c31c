// The results pane as a record: nothing typed changes it, Tab passes it on, and a
// result is copied whole.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTextBlock>

#include "tests/ui/ui_fixture.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

// The middle of character `position` of the pane, in its viewport.
QPoint PointAt(QTextEdit* pane, int position) {
  QTextCursor at(pane->document());
  at.setPosition(position);
  const QRect caret = pane->cursorRect(at);
  return {caret.x() + 3, caret.center().y()};
}

int LineStart(QTextEdit* pane, int line) {
  return pane->document()->findBlockByNumber(line).position();
}

// Opens the pane's context menu at `point` and triggers the item named `item`.
void ChooseFromContextMenu(QTextEdit* pane, QPoint point, const char* item) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, point, pane->viewport()->mapToGlobal(point));
  QApplication::sendEvent(pane->viewport(), &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu != nullptr);
  Find<QAction>(menu, item)->trigger();
  menu->close();
}

}  // namespace

class ResultsPaneTest : public QObject {
  Q_OBJECT

 private slots:
  void typingChangesNothingAndTabMovesOn();
  void doubleClickSelectsTheWholeResult_data();
  void doubleClickSelectsTheWholeResult();
  void contextMenuCopiesResultAndStatement();
};

void ResultsPaneTest::typingChangesNothingAndTabMovesOn() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("1+2"));
  QTextEdit* pane = Results(w.get());
  QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, PointAt(pane, 1));
  QVERIFY(pane->hasFocus());
  QCOMPARE(pane->textCursor().position(), 1);  // the caret goes where the user clicks
  QTest::keyClicks(pane, QStringLiteral("9x"));
  QTest::keyClick(pane, Qt::Key_Backspace);
  QTest::keyClick(pane, Qt::Key_Return);
  QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane->toPlainText(), QStringLiteral("1+2\n=3\n"));
  QTest::keyClick(pane, Qt::Key_Tab);
  QVERIFY(!pane->hasFocus());
  QCOMPARE(pane->toPlainText(), QStringLiteral("1+2\n=3\n"));
  pane->setFocus();
  QTest::keyClick(pane, Qt::Key_Backtab);
  QVERIFY(Expression(w.get())->hasFocus());
}

void ResultsPaneTest::doubleClickSelectsTheWholeResult_data() {
  QTest::addColumn<QString>("statement");
  QTest::addColumn<int>("clickAt");  // character of the result line
  QTest::addColumn<QString>("selected");
  QTest::newRow("sign and decimals") << "-13/2" << 4 << "-6.5";
  QTest::newRow("exponent") << "10^16*3" << 4 << "3E+16";
  QTest::newRow("on the =") << "1/3" << 0 << "0.333333333333333";
  QTest::newRow("message") << "1/0" << 12 << "Division by Zero";
  QTest::newRow("empty") << "#5" << 2 << "<empty>";
}

void ResultsPaneTest::doubleClickSelectsTheWholeResult() {
  QFETCH(QString, statement);
  QFETCH(int, clickAt);
  QFETCH(QString, selected);
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#1=1"));
  Evaluate(w.get(), statement);
  QTextEdit* pane = Results(w.get());
  QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {},
                     PointAt(pane, LineStart(pane, 3) + clickAt));
  QCOMPARE(pane->textCursor().selectedText(), selected);
  QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), selected);
}

// Over a pair the menu copies that pair's parts; anywhere else the last pair's.
void ResultsPaneTest::contextMenuCopiesResultAndStatement() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#1=-2.5*2"));
  Evaluate(w.get(), QStringLiteral("sqrt(2)"));
  QTextEdit* pane = Results(w.get());
  QClipboard* clipboard = QGuiApplication::clipboard();
  struct Case {
    QPoint at;
    const char* item;
    const char* copied;
  };
  const QPoint belowTheText(5, pane->viewport()->height() - 3);
  // clang-format off
  const Case cases[] = {
      {PointAt(pane, LineStart(pane, 1) + 2), "mnuCopyResult",    "-5"},
      {PointAt(pane, LineStart(pane, 1) + 2), "mnuCopyStatement", "#1=-2.5*2"},
      {PointAt(pane, LineStart(pane, 0) + 1), "mnuCopyResult",    "-5"},
      {PointAt(pane, LineStart(pane, 2) + 1), "mnuCopyStatement", "SQRT[2]"},
      {belowTheText,                          "mnuCopyResult",    "1.4142135623731"},
      {belowTheText,                          "mnuCopyStatement", "SQRT[2]"},
  };
  // clang-format on
  for (const Case& c : cases) {
    clipboard->clear();
    ChooseFromContextMenu(pane, c.at, c.item);
    QCOMPARE(clipboard->text(), QString::fromLatin1(c.copied));
  }
}

QTEST_MAIN(ResultsPaneTest)
#include "results_pane_test.moc"
