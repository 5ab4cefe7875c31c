// A run leaves the calculator's variables alone; Copy Run Variables to Calculator shows
// what changes, copies it, and Ctrl+Z in the variable table gives the old values back.
#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "tests/ui/ui_fixture.h"
#include "ui/program_window.h"

using namespace quelvar;
using namespace quelvar::test;
using program::StopReason;

namespace {

constexpr const char* kProgram =
    "#101=#101+1\n"
    "#102=30\n"
    "#103=#0\n"
    "#104=5\n"
    "M30\n";

class VariablesCopyTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    fixture = std::make_unique<UiFixture>();
    main = fixture->Open();
    fixture->programAnswer = fixture->dir.filePath(QStringLiteral("part.nc"));
    QFile file(fixture->programAnswer);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kProgram);
  }
  void cleanup() {
    main.reset();
    fixture.reset();
  }

  void runLeavesTheCalculatorAndTheCopyIsUndone();
  void cancelChangesNothing();
  void undoKeepsWhatChangedSince();

 private:
  // #101=41, #102=7, #103=2, #104=5, then the program run to its end in its window.
  ProgramWindow* RunProgram() {
    for (const char* statement : {"#101=41", "#102=7", "#103=2", "#104=5"}) {
      Evaluate(main.get(), QString::fromLatin1(statement));
    }
    MenuItem(main.get(), "mnuOpenProgram")->trigger();
    auto* w = main->findChild<ProgramWindow*>(QStringLiteral("frmProgram"));
    if (w == nullptr) {
      qFatal("no program window");
    }
    QSignalSpy finished(w, &ProgramWindow::CommandFinished);
    w->Run();
    if (!finished.wait(10000) || finished.at(0).at(0).value<StopReason>() != StopReason::kEnded) {
      qWarning("the run did not end");
    }
    return w;
  }
  // Run > Copy Run Variables to Calculator..., the dialog's rows read and answered.
  QStringList Copy(ProgramWindow* w, bool answer) {
    QStringList rows;
    QTimer::singleShot(0, this, [&rows, answer] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog->objectName() != QLatin1String("dlgCopyVariables")) {
        qWarning("no copy dialog");
        return;
      }
      rows = Rows(Find<QTreeWidget>(dialog, "lstChanges"));
      answer ? dialog->accept() : dialog->reject();
    });
    MenuItem(w, "actCopyVariables")->trigger();
    return rows;
  }
  QString Value(const char* variable) {
    return Evaluate(main.get(), QString::fromLatin1(variable));
  }
  // A key pressed in the calculator's variable table.
  void PressInTable(QKeySequence::StandardKey key) {
    MenuItem(main.get(), "mnuVarTable")->trigger();
    auto* table = Find<QTableView>(main.get(), "tblVars");
    table->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(table->window())) {
      qWarning("the variable table did not become active");
    }
    table->setFocus();
    const QKeyCombination keys = QKeySequence(key)[0];
    QTest::keyClick(table, keys.key(), keys.keyboardModifiers());
  }

  std::unique_ptr<UiFixture> fixture;
  std::unique_ptr<MainWindow> main;
};

void VariablesCopyTest::runLeavesTheCalculatorAndTheCopyIsUndone() {
  ProgramWindow* w = RunProgram();
  QCOMPARE(Value("#101"), QStringLiteral("41"));
  QCOMPARE(Value("#103"), QStringLiteral("2"));

  // #104 is set by the run to what the calculator holds: nothing to change there.
  QCOMPARE(Copy(w, true), (QStringList{"#101|41|42", "#102|7|30", "#103|2|vacant"}));
  QCOMPARE(Value("#101"), QStringLiteral("42"));
  QCOMPARE(Value("#102"), QStringLiteral("30"));
  QCOMPARE(Value("#103+0"), QStringLiteral("0"));  // vacant reads as 0

  PressInTable(QKeySequence::Undo);
  QCOMPARE(Value("#101"), QStringLiteral("41"));
  QCOMPARE(Value("#102"), QStringLiteral("7"));
  QCOMPARE(Value("#103"), QStringLiteral("2"));
  PressInTable(QKeySequence::Redo);
  QCOMPARE(Value("#101"), QStringLiteral("42"));
}

void VariablesCopyTest::cancelChangesNothing() {
  ProgramWindow* w = RunProgram();
  QCOMPARE(Copy(w, false).size(), 3);
  QCOMPARE(Value("#101"), QStringLiteral("41"));
  QCOMPARE(Value("#102"), QStringLiteral("7"));
}

// A value the user calculated after the copy is newer than both the copy and what the
// copy replaced: undo leaves it.
void VariablesCopyTest::undoKeepsWhatChangedSince() {
  ProgramWindow* w = RunProgram();
  Copy(w, true);
  QCOMPARE(Value("#102=99"), QStringLiteral("99"));
  PressInTable(QKeySequence::Undo);
  QCOMPARE(Value("#101"), QStringLiteral("41"));
  QCOMPARE(Value("#102"), QStringLiteral("99"));
}

}  // namespace

QTEST_MAIN(VariablesCopyTest)
#include "variables_copy_test.moc"
