// A part program's line pasted into the expression box as a statement.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

#include "tests/ui/ui_fixture.h"
#include "ui/program_line.h"

using namespace quelvar;
using namespace quelvar::test;

class ProgramLineTest : public QObject {
  Q_OBJECT

 private slots:
  void becomesAStatement_data();
  void becomesAStatement();
  void contextMenuPastesAndCalculates();
};

void ProgramLineTest::becomesAStatement_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("statement");
  // clang-format off
  QTest::newRow("final ;") << "#1=#24+SIN[30]*2;" << "#1=#24+SIN[30]*2";
  QTest::newRow("comment after a value") << "#1=5 (SET COUNT)" << "#1=5";
  QTest::newRow("label") << "N20 #1=5" << "#1=5";
  QTest::newRow("label without a blank, comment and ;") << "N0020#1=#2*2;(DOUBLE)" << "#1=#2*2";
  QTest::newRow("comment after ]") << "#3=ABS[-2](A)" << "#3=ABS[-2]";
  QTest::newRow("comment before the statement") << "(SET) #1=5" << "#1=5";
  QTest::newRow("comment between label and statement") << "N5 (X) #1=2" << "#1=2";
  QTest::newRow("comment left open") << "#1=5 (NOTE" << "#1=5";
  QTest::newRow("brackets of a function") << "sin(30)" << "sin[30]";
  QTest::newRow("brackets after = and operators") << "#1=(2+x)*(y)" << "#1=[2+x]*[y]";
  QTest::newRow("brackets of an indirection") << "#(1+1)" << "#[1+1]";
  QTest::newRow("grouping at the start") << "(1+2)*3" << "[1+2]*3";
  QTest::newRow("nested groups then a comment") << "ATAN((1))/[1] (Q1)" << "ATAN[[1]]/[1]";
  QTest::newRow("only a comment") << "(PROGRAM START)" << "";
  QTest::newRow("first line with a statement") << "%\r\n(HEAD)\r\nN10 #5=1;\r\n#6=2;" << "#5=1";
  QTest::newRow("lone CR lines") << "%\r#7=3;\r" << "#7=3";
  QTest::newRow("N of a word operator stays") << "#1=1 AND 3" << "#1=1 AND 3";
  QTest::newRow("nothing") << "" << "";
  // clang-format on
}

void ProgramLineTest::becomesAStatement() {
  QFETCH(QString, line);
  QFETCH(QString, statement);
  QCOMPARE(StatementFromProgramLine(line), statement);
}

// The item stands beside Paste; what it pastes replaces the selection and calculates as
// the line would on a control.
void ProgramLineTest::contextMenuPastesAndCalculates() {
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  box->setText(QStringLiteral("OLD"));
  box->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("N20 #1=5*(2+1); (SET COUNT)"));
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(box, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu != nullptr);
  QAction* item = Find<QAction>(menu, "mnuPasteProgramLine");
  QCOMPARE(item->text(), QStringLiteral("Paste Program Line"));
  QVERIFY(item->isEnabled());
  item->trigger();
  menu->close();
  QCOMPARE(box->text(), QStringLiteral("#1=5*[2+1]"));
  PressEnter(w.get());
  QCOMPARE(Results(w.get())->toPlainText(), QStringLiteral("#1=5*[2+1]\n=15\n"));

  // A clipboard without a statement leaves the item disabled.
  QApplication::clipboard()->setText(QStringLiteral("(ONLY A COMMENT)"));
  QApplication::sendEvent(box, &event);
  menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu != nullptr);
  QVERIFY(!Find<QAction>(menu, "mnuPasteProgramLine")->isEnabled());
  menu->close();
}

QTEST_MAIN(ProgramLineTest)
#include "program_line_test.moc"
