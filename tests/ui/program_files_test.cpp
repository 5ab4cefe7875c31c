// The program window across files: a macro from a library folder followed into its own
// tab by the steps, the call stack and its breakpoints; the editor's commands (Save As,
// Find, Replace, Go to Line), the marks of edits and of the program's end, and the keys
// and names that reach every command and view.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>

#include "tests/ui/ui_fixture.h"
#include "ui/called_file.h"
#include "ui/program_editor.h"
#include "ui/program_window.h"

using namespace quelvar;
using namespace quelvar::test;
using program::StopReason;

namespace {

// A main program that calls a macro kept in a library folder; the line numbers matter.
constexpr const char* kMain =
    "O0001\n"            // 1
    "#1=5\n"             // 2
    "G65 P9010 A10.\n"   // 3
    "#101=#1\n"          // 4
    "M30\n"              // 5
    "%\n"                // 6: the end of the program
    "(NOTES: X1 X1)\n";  // 7
constexpr const char* kMacro =
    "O9010\n"          // 1
    "#100=#1\n"        // 2
    "G01 X#1 F100.\n"  // 3
    "#102=#100+1\n"    // 4
    "M99\n";           // 5

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

class ProgramFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    fixture = std::make_unique<UiFixture>();
    path = fixture->dir.filePath(QStringLiteral("part.nc"));
    QVERIFY(QDir(fixture->dir.path()).mkdir(QStringLiteral("lib")));
    macroPath = fixture->dir.filePath(QStringLiteral("lib/O9010.nc"));
    WriteFile(path, kMain);
    WriteFile(macroPath, kMacro);
    RunSettings settings;
    settings.libraryFolders = {fixture->dir.filePath(QStringLiteral("lib"))};
    settings.Store(path);
  }
  void cleanup() {
    window.reset();
    fixture.reset();
  }

  void stepsIntoALibraryMacroAndOut();
  void breakpointsInALibraryFileAreKeptPerProgram();
  void callStackRowsOpenTheirFileAtTheirLine();
  void calledFileChangedOnDiskIsReadAgainForTheNextRun();
  void calledFileIsEditedAndSavedByTheMainFilesRules();
  void titleMarksEditsAndSaveAsMovesTheWindow();
  void findMarksMatchesAndReplaceAllIsOneUndo();
  void goToLineHighlightsTheLine();
  void textAfterTheClosingPercentIsMarked_data();
  void textAfterTheClosingPercentIsMarked();
  void everyCommandHasKeysAndEveryViewAName();
  void sizeAndSplittersAreKept();
  void endToEndWithKeys();

 private:
  ProgramWindow* Open() {
    ProgramWindowHost host = ProgramWindowHost::Standard();
    host.warn = [this](QWidget*, const QString& text) { fixture->warnings.append(text); };
    host.confirm = [this](QWidget*, const QString& question) {
      questions.append(question);
      return fixture->answerYes;
    };
    host.askSave = [](QWidget*, const QString&) { return QMessageBox::Discard; };
    host.askSavePath = [this](QWidget*, const QString&, const QString&, const QString&) {
      return saveAsAnswer;
    };
    host.askLine = [this](QWidget*, int, int) { return lineAnswer; };
    window = std::make_unique<ProgramWindow>(path, host);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) {
      qWarning("the program window did not become active");
    }
    window->CurrentEditor()->setFocus();
    return window.get();
  }
  // Presses a key in the window and waits for the command and the views.
  StopReason Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QSignalSpy finished(window.get(), &ProgramWindow::CommandFinished);
    QTest::keyClick(window->CurrentEditor(), static_cast<Qt::Key>(key), modifiers);
    if (!finished.wait(10000)) {
      qWarning("no command finished");
      return StopReason::kAlarm;
    }
    if (!window->ViewsCurrent()) {
      QSignalSpy shown(window.get(), &ProgramWindow::ViewsShown);
      if (!shown.wait(1000)) {
        qWarning("the views did not follow");
      }
    }
    return finished.takeFirst().at(0).value<StopReason>();
  }
  QTabWidget* Tabs() { return Find<QTabWidget>(window.get(), "tabFiles"); }
  QString FrontFile() { return Tabs()->tabToolTip(Tabs()->currentIndex()); }
  ProgramEditor* Main() { return window->EditorOf(path); }
  ProgramEditor* Macro() { return window->EditorOf(macroPath); }

  std::unique_ptr<UiFixture> fixture;
  std::unique_ptr<ProgramWindow> window;
  QString path;
  QString macroPath;
  QString saveAsAnswer;
  std::optional<int> lineAnswer;
  QStringList questions;
};

void ProgramFilesTest::stepsIntoALibraryMacroAndOut() {
  Open();
  QCOMPARE(Macro(), nullptr);  // not open before the run reaches it
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Main()->CurrentLine(), 3);
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);  // into O9010
  QVERIFY(Macro() != nullptr);
  QCOMPARE(FrontFile(), macroPath);
  QCOMPARE(Macro()->CurrentLine(), 2);
  QCOMPARE(Main()->CurrentLine(), 0);
  QVERIFY(Macro()->isReadOnly());
  QCOMPARE(Macro()->toPlainText(), QString::fromLatin1(kMacro));
  QCOMPARE(Press(Qt::Key_F10), StopReason::kDone);
  QCOMPARE(Macro()->CurrentLine(), 3);
  QCOMPARE(Press(Qt::Key_F11, Qt::ShiftModifier), StopReason::kDone);  // out
  QCOMPARE(FrontFile(), path);
  QCOMPARE(Main()->CurrentLine(), 4);
  QCOMPARE(Macro()->CurrentLine(), 0);
  QCOMPARE(Tabs()->count(), 2);  // the macro's tab stays, once
}

void ProgramFilesTest::breakpointsInALibraryFileAreKeptPerProgram() {
  Open();
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  Macro()->ToggleBreakpoint(4);
  Main()->ToggleBreakpoint(4);
  QCOMPARE(Press(Qt::Key_F5), StopReason::kBreakpoint);
  QCOMPARE(FrontFile(), macroPath);
  QCOMPARE(Macro()->CurrentLine(), 4);
  QCOMPARE(Press(Qt::Key_F5), StopReason::kBreakpoint);
  QCOMPARE(FrontFile(), path);
  QCOMPARE(Main()->CurrentLine(), 4);

  // A new window on the program opens the macro's file with its breakpoint, and a run
  // from the start stops there without a step into it first.
  window->close();
  window.reset();
  Open();
  QVERIFY(Macro() != nullptr);
  QCOMPARE(Macro()->Breakpoints(), QSet<int>{4});
  QCOMPARE(Main()->Breakpoints(), QSet<int>{4});
  Main()->ToggleBreakpoint(4);
  QCOMPARE(Press(Qt::Key_F5), StopReason::kBreakpoint);
  QCOMPARE(Macro()->CurrentLine(), 4);
  QCOMPARE(Press(Qt::Key_F5), StopReason::kEnded);
  window->close();
  window.reset();
  Open();
  QCOMPARE(Main()->Breakpoints(), QSet<int>{});  // the one cleared stays cleared
}

void ProgramFilesTest::callStackRowsOpenTheirFileAtTheirLine() {
  Open();
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  auto* stack = Find<QTreeWidget>(window.get(), "lstStack");
  QCOMPARE(stack->topLevelItemCount(), 2);
  const struct {
    int row;
    QString file;
    int line;
  } cases[] = {{0, path, 3}, {1, macroPath, 2}};
  for (const auto& c : cases) {
    QTreeWidgetItem* item = stack->topLevelItem(c.row);
    QTest::mouseClick(stack->viewport(), Qt::LeftButton, {}, stack->visualItemRect(item).center());
    QCOMPARE(FrontFile(), c.file);
    QCOMPARE(window->EditorOf(c.file)->ShownLine(), c.line);
  }
}

// The run reads the macro from disk: its tab must show that text, or the highlighted
// block would be a line off.
void ProgramFilesTest::calledFileChangedOnDiskIsReadAgainForTheNextRun() {
  Open();
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Macro()->CurrentLine(), 2);
  QTest::qWait(20);
  WriteFile(macroPath, QByteArray("(REV 2)\n") + kMacro);
  QTest::keyClick(Macro(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);  // reset
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Macro()->toPlainText(), QStringLiteral("(REV 2)\n") + QString::fromLatin1(kMacro));
  QCOMPARE(Macro()->CurrentLine(), 3);
}

// Edits to a called file need a click first; Save then keeps its form and asks before
// it writes over a file changed on disk, as for the main program.
void ProgramFilesTest::calledFileIsEditedAndSavedByTheMainFilesRules() {
  Open();
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  auto* page = qobject_cast<CalledFilePage*>(Tabs()->currentWidget());
  QVERIFY(page != nullptr);
  QTest::keyClicks(Macro(), "(X)");
  QCOMPARE(Macro()->toPlainText(), QString::fromLatin1(kMacro));  // read-only
  QTest::mouseClick(Find<QAbstractButton>(page, "btnEditFile"), Qt::LeftButton);
  QVERIFY(!Macro()->isReadOnly());
  Macro()->moveCursor(QTextCursor::Start);
  QTest::keyClicks(Macro(), "(X)");
  QCOMPARE(Tabs()->tabText(1), QStringLiteral("O9010.nc*"));
  QVERIFY(window->windowTitle().contains(u'*'));

  QTest::qWait(20);
  WriteFile(macroPath, QByteArray(kMacro) + "(NEWER)\n");
  fixture->answerYes = false;
  QTest::keyClick(Macro(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(questions.size(), 1);
  QVERIFY(ReadFile(macroPath).endsWith("(NEWER)\n"));
  fixture->answerYes = true;
  QTest::keyClick(Macro(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(ReadFile(macroPath), QByteArray("(X)") + kMacro);
  QCOMPARE(Tabs()->tabText(1), QStringLiteral("O9010.nc"));
  QVERIFY(!window->windowTitle().contains(u'*'));
  QCOMPARE(ReadFile(path), QByteArray(kMain));  // the main program untouched
}

void ProgramFilesTest::titleMarksEditsAndSaveAsMovesTheWindow() {
  Open();
  QCOMPARE(window->windowTitle(), QStringLiteral("part.nc - Program"));
  QTest::keyClicks(Main(), "(A)");
  QCOMPARE(window->windowTitle(), QStringLiteral("part.nc* - Program"));
  Main()->document()->undo();
  QCOMPARE(window->windowTitle(), QStringLiteral("part.nc - Program"));

  QTest::keyClicks(Main(), "(B)");
  Main()->ToggleBreakpoint(4);
  saveAsAnswer = fixture->dir.filePath(QStringLiteral("copy.nc"));
  QTest::keyClick(Main(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(ReadFile(saveAsAnswer), QByteArray("(B)") + kMain);
  QCOMPARE(ReadFile(path), QByteArray(kMain));
  QCOMPARE(window->Path(), saveAsAnswer);
  QCOMPARE(window->windowTitle(), QStringLiteral("copy.nc - Program"));
  // The settings and the breakpoint went with it: the copy still finds the library.
  QCOMPARE(Press(Qt::Key_F5), StopReason::kBreakpoint);
  QCOMPARE(Press(Qt::Key_F5), StopReason::kEnded);
  QCOMPARE(RunSettings::Load(saveAsAnswer).libraryFolders, RunSettings::Load(path).libraryFolders);
  // Its breakpoints too, and the old file is no called file of the new one.
  window->close();
  window.reset();
  path = saveAsAnswer;
  Open();
  QCOMPARE(Main()->Breakpoints(), QSet<int>{4});
  QCOMPARE(Tabs()->count(), 1);
}

void ProgramFilesTest::findMarksMatchesAndReplaceAllIsOneUndo() {
  Open();
  QTest::keyClick(Main(), Qt::Key_F, Qt::ControlModifier);
  auto* find = Find<QLineEdit>(window.get(), "txtFind");
  QVERIFY(find->hasFocus());
  QTest::keyClicks(find, "x1");
  QCOMPARE(Find<QLabel>(window.get(), "lblMatches")->text(), QStringLiteral("2 matches"));
  // Marked in the text beside the lines the editor marks of its own.
  int marked = 0;
  for (const QTextEdit::ExtraSelection& mark : Main()->extraSelections()) {
    marked += mark.cursor.selectedText().compare(QStringLiteral("X1"), Qt::CaseInsensitive) == 0;
  }
  QCOMPARE(marked, 2);
  QTest::keyClick(find, Qt::Key_Return);
  QCOMPARE(Main()->CursorLine(), 7);
  QCOMPARE(Main()->textCursor().selectedText(), QStringLiteral("X1"));

  QTest::keyClick(Main(), Qt::Key_H, Qt::ControlModifier);
  auto* replace = Find<QLineEdit>(window.get(), "txtReplace");
  QVERIFY(replace->isVisible());
  QTest::keyClicks(replace, "Y2");
  QTest::mouseClick(Find<QAbstractButton>(window.get(), "btnReplaceAll"), Qt::LeftButton);
  QCOMPARE(Main()->toPlainText(), QString::fromLatin1(kMain).replace("X1", "Y2"));
  QCOMPARE(Find<QLabel>(window.get(), "lblMatches")->text(), QStringLiteral("2 replaced"));
  Main()->document()->undo();
  QCOMPARE(Main()->toPlainText(), QString::fromLatin1(kMain));
  QTest::keyClick(find, Qt::Key_Escape);
  QVERIFY(!find->isVisible());
}

void ProgramFilesTest::goToLineHighlightsTheLine() {
  Open();
  lineAnswer = 4;
  QTest::keyClick(Main(), Qt::Key_G, Qt::ControlModifier);
  QCOMPARE(Main()->CursorLine(), 4);
  QCOMPARE(Main()->ShownLine(), 4);
  lineAnswer.reset();  // cancelled: nothing moves
  QTest::keyClick(Main(), Qt::Key_G, Qt::ControlModifier);
  QCOMPARE(Main()->CursorLine(), 4);
}

// Each case: a program's text and the line of the "%" after which a run reads nothing.
void ProgramFilesTest::textAfterTheClosingPercentIsMarked_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("end");
  QTest::newRow("tape start and end") << "%\nO1\nM30\n%\nNOTES\n" << 4;
  QTest::newRow("no end") << "O1\nM30\n" << 0;
  QTest::newRow("a % after comments only starts") << "%\n(HEAD)\n%\nG00 X1\n%\nX\n" << 5;
  QTest::newRow("a % with blanks and a comment") << "O1\nM30\n % (END)\nX\n" << 3;
  QTest::newRow("a % inside a block is none") << "O1\n#1=1 (50%)\n%\n" << 3;
}

void ProgramFilesTest::textAfterTheClosingPercentIsMarked() {
  QFETCH(QString, text);
  QFETCH(int, end);
  ProgramEditor editor;
  editor.resize(400, 300);
  editor.ShowText(text, true);
  QCOMPARE(editor.TapeEndLine(), end);
  if (end > 0) {
    const QTextBlock block = editor.document()->findBlockByNumber(end - 1);
    const int y = editor.cursorRect(QTextCursor(block)).center().y();
    QCOMPARE(editor.GutterTip(y), QStringLiteral("The run reads nothing after this %"));
  }
}

// Each menu item has a key of its own or a letter in its menu; each view a name that a
// screen reader says.
void ProgramFilesTest::everyCommandHasKeysAndEveryViewAName() {
  Open();
  for (QAction* menu : window->menuBar()->actions()) {
    QVERIFY2(menu->text().contains(u'&'), qPrintable(menu->text()));
    for (QAction* item : menu->menu()->actions()) {
      if (!item->isSeparator()) {
        QVERIFY2(item->text().contains(u'&') || !item->shortcut().isEmpty(),
                 qPrintable(item->text()));
      }
    }
  }
  for (const char* name : {"txtProgram", "lstNcBlocks", "lstOutput", "toolpathView", "lstStack",
                           "tabVariables", "lstWarnings", "tabFiles", "tabViews"}) {
    QVERIFY2(!Find<QWidget>(window.get(), name)->accessibleName().isEmpty(), name);
  }
  // Alt+5 puts the keys in the call stack, Alt+1 back in the text.
  QTest::keyClick(Main(), Qt::Key_5, Qt::AltModifier);
  QVERIFY(Find<QWidget>(window.get(), "lstStack")->hasFocus());
  QTest::keyClick(Find<QWidget>(window.get(), "lstStack"), Qt::Key_1, Qt::AltModifier);
  QVERIFY(Main()->hasFocus());
  QTest::keyClick(Main(), Qt::Key_Tab);  // Tab leaves the text for the next view
  QVERIFY(!Main()->hasFocus());
  QVERIFY(!Main()->toPlainText().contains(u'\t'));
}

void ProgramFilesTest::sizeAndSplittersAreKept() {
  Open();
  window->resize(900, 640);
  auto* split = Find<QSplitter>(window.get(), "splitMain");
  split->setSizes({300, 600});
  const QList<int> sizes = split->sizes();
  const QSize size = window->size();
  window->close();
  window.reset();
  Open();
  QCOMPARE(window->size(), size);
  QCOMPARE(Find<QSplitter>(window.get(), "splitMain")->sizes(), sizes);
}

// Real keys only: a breakpoint set with F9 in the macro's tab, a search, Save As.
void ProgramFilesTest::endToEndWithKeys() {
  Open();
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Press(Qt::Key_F11), StopReason::kDone);
  QCOMPARE(Macro()->CursorLine(), 2);
  QTest::keyClick(Macro(), Qt::Key_Down);
  QTest::keyClick(Macro(), Qt::Key_Down);
  QTest::keyClick(Macro(), Qt::Key_F9);
  QCOMPARE(Macro()->Breakpoints(), QSet<int>{4});
  QTest::keyClick(Macro(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);  // reset
  QCOMPARE(Press(Qt::Key_F5), StopReason::kBreakpoint);
  QCOMPARE(FrontFile(), macroPath);
  QCOMPARE(Macro()->CurrentLine(), 4);

  QTest::keyClick(Macro(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "#100");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(Macro()->CursorLine(), 4);  // the next after the cursor, in the file in front
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(Macro()->CursorLine(), 2);  // round from the start
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QVERIFY(Macro()->hasFocus());

  QTest::keyClick(Macro(), Qt::Key_PageUp, Qt::ControlModifier);
  QCOMPARE(FrontFile(), path);
  saveAsAnswer = fixture->dir.filePath(QStringLiteral("renamed.nc"));
  QTest::keyClick(Main(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(ReadFile(saveAsAnswer), QByteArray(kMain));
  QCOMPARE(window->windowTitle(), QStringLiteral("renamed.nc - Program"));
}

}  // namespace

QTEST_MAIN(ProgramFilesTest)
#include "program_files_test.moc"
