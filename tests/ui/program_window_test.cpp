// The program window beside the calculator: a program opened, run, stepped and stopped
// with its keys, and what its views show between commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run/run_programs.h"
#include "program/run_request.h"
#include "tests/ui/ui_fixture.h"
#include "ui/program_editor.h"
#include "ui/program_window.h"
#include "ui/toolpath_view.h"
#include "vars/var_file.h"

using namespace quelvar;
using namespace quelvar::test;
using program::StopReason;

namespace {

// A main program that calls a macro with arguments and prints; the line numbers matter.
constexpr const char* kProgram =
    "O0001\n"                   // 1
    "#1=5\n"                    // 2
    "G00 X0 Y0\n"               // 3
    "G65 P9010 A10. B20.\n"     // 4
    "#101=#101+1\n"             // 5
    "POPEN\n"                   // 6
    "DPRNT[RESULT*#102[33]]\n"  // 7
    "PCLOS\n"                   // 8
    "M30\n"                     // 9
    "O9010\n"                   // 10
    "G01 X#1 Y#2 F100.\n"       // 11
    "#102=#1+#2\n"              // 12
    "M99\n";                    // 13

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

ProgramEditor* Editor(ProgramWindow* w) {
  return Find<ProgramEditor>(w, "txtProgram");
}
QString RunState(ProgramWindow* w) {
  return Find<QLabel>(w, "lblRunState")->text();
}
int CurrentLine(ProgramWindow* w) {
  return Editor(w)->CursorLine();
}

// The rows of the call stack as "level|program|line".
QStringList StackRows(ProgramWindow* w) {
  return Rows(Find<QTreeWidget>(w, "lstStack"));
}

// A variable's row in the variables view: "value|bold" in the tab whose title starts
// with `tab`; a local is named by its number alone ("#1" for "#1 A").
QString VariableRow(ProgramWindow* w, const QString& tab, const QString& name) {
  auto* tabs = Find<QTabWidget>(w, "tabVariables");
  const char* trees[] = {"lstLocals", "lstCommons", "lstPositions", "lstModal"};
  for (int t = 0; t < 4; ++t) {
    if (!tabs->tabText(t).startsWith(tab)) {
      continue;
    }
    auto* tree = Find<QTreeWidget>(w, trees[t]);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = tree->topLevelItem(i);
      if (row->text(0).section(u' ', 0, 0) == name || row->text(0) == name) {
        return row->text(1) + (row->font(1).bold() ? "|bold" : "");
      }
    }
  }
  return QStringLiteral("<none>");
}

class ProgramWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    fixture = std::make_unique<UiFixture>();
    main = fixture->Open();
    path = fixture->dir.filePath(QStringLiteral("part.nc"));
    WriteFile(path, kProgram);
  }
  void cleanup() {
    main.reset();
    fixture.reset();
  }

  void opensFromTheProgramMenu();
  void runWritesBlocksAndOutputAndLeavesTheCalculatorAlone();
  void windowAndCommandLineHandBackAlike();
  void runSettingsAreKeptPerProgram();
  void stepsWithTheKeysAndShowsStackAndLocals();
  void breakpointsStopTheRun();
  void alarmIsMarkedAtItsLine();
  void loadErrorIsMarkedAndNothingRuns();
  void stopEndsALongRunAtOnce();
  void blockLimitEndsAnEndlessLoop();
  void runKeepsTheNewestLinesAndCountsTheRest();
  void exportRunsBesideTheWindow();
  void stackAndVariablesFollowALongRun();
  void clickOnAnNcBlockShowsItsLine();
  void reloadsWhenTheFileChangesUnlessEdited();
  void highlightsWordsByKind_data();
  void highlightsWordsByKind();

 private:
  // Presses a key in the window and waits for the command to give control back.
  StopReason Press(ProgramWindow* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QSignalSpy finished(w, &ProgramWindow::CommandFinished);
    QTest::keyClick(Editor(w), static_cast<Qt::Key>(key), modifiers);
    if (!finished.wait(10000)) {
      qWarning("no command finished");
      return StopReason::kAlarm;
    }
    if (!w->ViewsCurrent()) {
      QSignalSpy shown(w, &ProgramWindow::ViewsShown);
      if (!shown.wait(1000)) {
        qWarning("the views did not follow");
      }
    }
    return finished.takeFirst().at(0).value<StopReason>();
  }
  // Program > Open Program..., the file question answered with `path`.
  ProgramWindow* Open() {
    fixture->programAnswer = path;
    MenuItem(main.get(), "mnuOpenProgram")->trigger();
    auto* w = main->findChild<ProgramWindow*>(QStringLiteral("frmProgram"));
    if (w == nullptr) {
      qFatal("no program window");
    }
    if (!QTest::qWaitForWindowExposed(w)) {
      qWarning("the program window was not shown");
    }
    w->activateWindow();
    Editor(w)->setFocus();
    return w;
  }

  std::unique_ptr<UiFixture> fixture;
  std::unique_ptr<MainWindow> main;
  QString path;
};

void ProgramWindowTest::opensFromTheProgramMenu() {
  const QList<QAction*> menus = main->menuBar()->actions();
  QCOMPARE(menus.last()->menu()->objectName(), QStringLiteral("mnuProgram"));
  QCOMPARE(MenuItem(main.get(), "mnuOpenProgram")->shortcut(), QKeySequence(QKeySequence::Open));
  ProgramWindow* w = Open();
  QCOMPARE(Editor(w)->toPlainText(), QString::fromLatin1(kProgram));
  QCOMPARE(main->OpenProgram(path), w);  // the same file raises its window
  QCOMPARE(fixture->StoredSetting(QStringLiteral("ProgramWindow/recent")).toStringList(),
           QStringList{path});
}

void ProgramWindowTest::runWritesBlocksAndOutputAndLeavesTheCalculatorAlone() {
  Evaluate(main.get(), QStringLiteral("#101=41"));
  ProgramWindow* w = Open();
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kEnded);
  QCOMPARE(Find<QPlainTextEdit>(w, "lstNcBlocks")->toPlainText(),
           QStringLiteral("G00 X0 Y0\nG01 X10. Y20. F100.\nM30"));
  QCOMPARE(Find<QPlainTextEdit>(w, "lstOutput")->toPlainText(), QStringLiteral("RESULT   30.000"));
  QCOMPARE(Evaluate(main.get(), QStringLiteral("#101")), QStringLiteral("41"));
  QVERIFY(RunState(w).startsWith(QStringLiteral("Ended")));
  // Another run starts afresh from the calculator's variables.
  QCOMPARE(Evaluate(main.get(), QStringLiteral("#101=50")), QStringLiteral("50"));
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kEnded);
  QCOMPARE(VariableRow(w, QStringLiteral("Commons"), QStringLiteral("#101")),
           QStringLiteral("51|bold"));
  QCOMPARE(Evaluate(main.get(), QStringLiteral("#101")), QStringLiteral("50"));
}

// The window and quelvar-run start a run by one rule: from the same table, start values
// and program each hands back the same variables, the window's when they are copied. The main
// program's locals start empty and stay out of the table; every common the run set or emptied goes
// back.
void ProgramWindowTest::windowAndCommandLineHandBackAlike() {
  WriteFile(path, "#50=#1\n#60=#0\n#150=7\n#151=#70\nM30\n");
  const char* startValue = "#70=#1+1";
  const QString varsPath = fixture->dir.filePath(QStringLiteral("vars.txt"));
  WriteFile(varsPath, "[Variable Values]\n#1=5\n#50=3\n#60=9\n");

  VarValues calculator;
  QVERIFY(LoadVarFile(calculator, varsPath.toStdString()).ok);
  ProgramWindowHost host = ProgramWindowHost::Standard();
  host.variables = &calculator;
  host.confirmCopy = nullptr;
  host.copyVariables = [&calculator](std::vector<VariableChange> changes) {
    CopyVariablesCommand(calculator, std::move(changes), [] {}).redo();
  };
  auto window = std::make_unique<ProgramWindow>(path, host);
  RunSettings settings;
  settings.startValues = QString::fromLatin1(startValue);
  window->SetSettings(settings);
  QSignalSpy finished(window.get(), &ProgramWindow::CommandFinished);
  window->Run();
  QVERIFY(finished.wait(10000));
  QCOMPARE(finished.takeFirst().at(0).value<StopReason>(), StopReason::kEnded);
  window->CopyVariablesToCalculator();

  std::vector<std::string> words = {"--vars", varsPath.toStdString(), "--set", startValue,
                                    path.toStdString()};
  std::vector<char*> args;
  for (std::string& word : words) {
    args.push_back(word.data());
  }
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  QCOMPARE(cli::RunMain(args, in, out, err), 0);
  VarValues file;
  QVERIFY(LoadVarFile(file, words[1]).ok);

  const std::pair<int, const char*> expected[] = {{1, "5"},  {50, ""},   {60, ""},
                                                  {70, "1"}, {150, "7"}, {151, "1"}};
  for (const auto& [number, text] : expected) {
    QCOMPARE(std::string(calculator.Text(number)), std::string(text));
    QCOMPARE(std::string(file.Text(number)), std::string(text));
  }
}

void ProgramWindowTest::runSettingsAreKeptPerProgram() {
  Evaluate(main.get(), QStringLiteral("#101=41"));
  ProgramWindow* w = Open();
  RunSettings settings;
  settings.startValues = QStringLiteral("#500=2 #101=7");
  w->SetSettings(settings);
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kEnded);
  QCOMPARE(Evaluate(main.get(), QStringLiteral("#101")), QStringLiteral("41"));
  // Bold: the run was the last command.
  QCOMPARE(VariableRow(w, QStringLiteral("Commons"), QStringLiteral("#101")),
           QStringLiteral("8|bold"));
  // Remembered for this program.
  QCOMPARE(RunSettings::Load(path).startValues, settings.startValues);
}

void ProgramWindowTest::stepsWithTheKeysAndShowsStackAndLocals() {
  ProgramWindow* w = Open();
  QCOMPARE(Press(w, Qt::Key_F11), StopReason::kDone);  // #1=5
  QCOMPARE(CurrentLine(w), 3);
  QCOMPARE(VariableRow(w, QStringLiteral("Locals"), QStringLiteral("#1")),
           QStringLiteral("5|bold"));
  QCOMPARE(VariableRow(w, QStringLiteral("Locals"), QStringLiteral("#2")),
           QStringLiteral("<none>"));  // vacant
  QCOMPARE(Press(w, Qt::Key_F10), StopReason::kDone);
  QCOMPARE(VariableRow(w, QStringLiteral("Locals"), QStringLiteral("#1")), QStringLiteral("5"));
  QCOMPARE(Press(w, Qt::Key_F11), StopReason::kDone);  // into the macro
  QCOMPARE(CurrentLine(w), 11);
  QCOMPARE(StackRows(w), (QStringList{"0|O0001|4", "1|O9010|11"}));
  // The call gave the macro's level its arguments.
  QCOMPARE(VariableRow(w, QStringLiteral("Locals"), QStringLiteral("#1")),
           QStringLiteral("10|bold"));
  QCOMPARE(VariableRow(w, QStringLiteral("Positions"), QStringLiteral("X")), QStringLiteral("0"));
  QCOMPARE(Press(w, Qt::Key_F11), StopReason::kDone);  // the feed move
  QCOMPARE(VariableRow(w, QStringLiteral("Positions"), QStringLiteral("X")),
           QStringLiteral("10|bold"));
  QCOMPARE(VariableRow(w, QStringLiteral("Modal"), QStringLiteral("Group 1")),
           QStringLiteral("G01|bold"));

  // A click on the caller's level shows its line and its locals.
  auto* stack = Find<QTreeWidget>(w, "lstStack");
  const QRect first = stack->visualItemRect(stack->topLevelItem(0));
  QTest::mouseClick(stack->viewport(), Qt::LeftButton, {}, first.center());
  QCOMPARE(CurrentLine(w), 4);
  QCOMPARE(VariableRow(w, QStringLiteral("Locals (level 0)"), QStringLiteral("#1")),
           QStringLiteral("5"));

  QCOMPARE(Press(w, Qt::Key_F11, Qt::ShiftModifier), StopReason::kDone);  // out
  QCOMPARE(CurrentLine(w), 5);
  QCOMPARE(StackRows(w), QStringList{"0|O0001|5"});
}

void ProgramWindowTest::breakpointsStopTheRun() {
  ProgramWindow* w = Open();
  Editor(w)->ShowLine(12);
  QTest::keyClick(Editor(w), Qt::Key_F9);
  QCOMPARE(Editor(w)->Breakpoints(), QSet<int>{12});
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kBreakpoint);
  QCOMPARE(CurrentLine(w), 12);
  QCOMPARE(Find<QPlainTextEdit>(w, "lstNcBlocks")->toPlainText(),
           QStringLiteral("G00 X0 Y0\nG01 X10. Y20. F100."));
  // Off again with F9: the run goes to its end.
  QTest::keyClick(Editor(w), Qt::Key_F9);
  QVERIFY(Editor(w)->Breakpoints().isEmpty());
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kEnded);
  // Run to Cursor stops where the cursor stands.
  Editor(w)->ShowLine(7);
  QCOMPARE(Press(w, Qt::Key_F10, Qt::ControlModifier), StopReason::kDone);
  QCOMPARE(CurrentLine(w), 7);
}

void ProgramWindowTest::alarmIsMarkedAtItsLine() {
  WriteFile(path, "#1=1\nG65 P9000\nM30\nO9000\n#3000=7(PROBE FAILED)\nM99\n");
  ProgramWindow* w = Open();
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kAlarm);
  auto* alarm = Find<QLabel>(w, "lblAlarm");
  QVERIFY(alarm->isVisible());
  QCOMPARE(alarm->text(), QStringLiteral("Line 5: Alarm: 3007 PROBE FAILED"));
  const QList<QTextEdit::ExtraSelection> marks = Editor(w)->extraSelections();
  QVERIFY(std::any_of(marks.begin(), marks.end(), [](const QTextEdit::ExtraSelection& mark) {
    return mark.cursor.blockNumber() == 4 && mark.format.toolTip().contains("PROBE FAILED");
  }));
  QCOMPARE(StackRows(w), (QStringList{"0|-|2", "1|O9000|5"}));
}

void ProgramWindowTest::loadErrorIsMarkedAndNothingRuns() {
  WriteFile(path, "#1=1\nWHILE[#1LT3]DO1\n#1=#1+1\nM30\n");
  ProgramWindow* w = Open();
  QTest::keyClick(Editor(w), Qt::Key_F5);
  QVERIFY(!w->Busy());
  auto* alarm = Find<QLabel>(w, "lblAlarm");
  QVERIFY(alarm->isVisible());
  QVERIFY2(alarm->text().startsWith(path + QStringLiteral(":2: ")), qPrintable(alarm->text()));
  const QList<QTextEdit::ExtraSelection> marks = Editor(w)->extraSelections();
  QVERIFY(std::any_of(marks.begin(), marks.end(), [](const QTextEdit::ExtraSelection& mark) {
    return mark.cursor.blockNumber() == 1;
  }));
}

void ProgramWindowTest::stopEndsALongRunAtOnce() {
  WriteFile(path,
            "#1=0\n"
            "WHILE[#1LT10000000]DO1\n"
            "G01 X[#1MOD1000] F100.\n"  // within the eight digits a word holds
            "#1=#1+1\n"
            "END1\n"
            "M30\n");
  ProgramWindow* w = Open();
  QSignalSpy finished(w, &ProgramWindow::CommandFinished);
  QTest::keyClick(Editor(w), Qt::Key_F5);
  // The window answers while the run goes on, and shows its progress.
  QTRY_VERIFY_WITH_TIMEOUT(RunState(w).startsWith(QStringLiteral("Running: ")), 5000);
  QTRY_VERIFY(Find<QPlainTextEdit>(w, "lstNcBlocks")->blockCount() > 10);
  QVERIFY(finished.isEmpty());
  QVERIFY(w->Busy());
  // The toolpath drawn while the run holds its moves.
  auto* view = Find<QWidget>(w, "toolpathView");
  Find<QTabWidget>(w, "tabViews")->setCurrentWidget(view);
  QVERIFY(!view->grab().isNull());
  QVERIFY(w->Busy());
  const auto asked = std::chrono::steady_clock::now();
  QTest::keyClick(Editor(w), Qt::Key_F5, Qt::ShiftModifier);
  QVERIFY(finished.wait(1000));
  QVERIFY(std::chrono::steady_clock::now() - asked < std::chrono::seconds(1));
  QCOMPARE(finished.takeFirst().at(0).value<StopReason>(), StopReason::kStopped);
  QTRY_VERIFY(w->ViewsCurrent());
  QVERIFY(RunState(w).startsWith(QStringLiteral("Stopped by the user")));
  // It stands at a block of the loop and can step on.
  QVERIFY(CurrentLine(w) >= 2 && CurrentLine(w) <= 5);
  QCOMPARE(Press(w, Qt::Key_F11), StopReason::kDone);
}

// The Run Settings' block limit ends a loop that never ends by itself, as quelvar-run's
// --max-blocks does, with the same alarm.
void ProgramWindowTest::blockLimitEndsAnEndlessLoop() {
  WriteFile(path, "N1 G91 G01 X1 F100.\nGOTO 1\n");
  ProgramWindow* w = Open();
  QCOMPARE(RunSettings::Load(path).maxBlocks, qulonglong{10'000'000});
  RunSettings settings;
  settings.maxBlocks = 1001;
  w->SetSettings(settings);
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kAlarm);
  QCOMPARE(Find<QLabel>(w, "lblAlarm")->text(),
           QStringLiteral("Line 2: Alarm: block limit of 1001 blocks reached"));
  QCOMPARE(RunState(w), QStringLiteral("Alarm after 1,001 blocks"));
  QCOMPARE(RunSettings::Load(path).maxBlocks, qulonglong{1001});
  // The Run Settings dialog shows the limit and takes a new one.
  RunSettingsDialog dialog(RunSettings::Load(path), {}, w);
  auto* limit = Find<QSpinBox>(&dialog, "spnMaxBlocks");
  QCOMPARE(limit->value(), 1001);
  limit->setValue(250);
  QCOMPARE(dialog.Settings().maxBlocks, qulonglong{250});
}

// A run writes faster than anyone reads: between two looks the newest lines are kept,
// exactly as many as the bound, and every older one is counted, none twice.
void ProgramWindowTest::runKeepsTheNewestLinesAndCountsTheRest() {
  program::RunRequest request;
  // No M30: its block would be one more line.
  request.programs.push_back(
      {"lines.nc", std::string("#1=0\nWHILE[#1LT6000]DO1\nG01 X#1 F100.\n#1=#1+1\nEND1\n")});
  program::PreparedRun prepared = program::PrepareRun(std::move(request));
  QVERIFY(prepared.session);
  ProgramRun run(std::move(prepared.session));
  QSignalSpy finished(&run, &ProgramRun::Finished);
  run.Start(RunCommand::kRun);
  QVERIFY(finished.wait(10000));
  const RunProgress progress = run.Take();
  QCOMPARE(progress.blocks.size(), RunProgress::kMaxLines);
  QCOMPARE(progress.droppedBlocks, std::uint64_t{6000 - RunProgress::kMaxLines});
  QCOMPARE(QString::fromStdString(progress.blocks.front().text),
           QStringLiteral("G01 X1000. F100."));
  QCOMPARE(QString::fromStdString(progress.blocks.back().text), QStringLiteral("G01 X5999. F100."));
}

// Export Toolpath asks through the host where to write, and writes the page beside the
// window: here into a FIFO that the test reads only after looking at the window, which
// goes on meanwhile and shows how far the page has got.
void ProgramWindowTest::exportRunsBesideTheWindow() {
  WriteFile(path, "#1=0\nWHILE[#1LT3000]DO1\nG01 X[#1MOD100] Y#1 F100.\n#1=#1+1\nEND1\nM30\n");
  const QString fifo = fixture->dir.filePath(QStringLiteral("path.svg"));
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  VarValues calculator;
  ProgramWindowHost host = ProgramWindowHost::Standard();
  host.variables = &calculator;
  QStringList asked;
  QString answer = fifo;
  host.askSavePath = [&](QWidget*, const QString& caption, const QString& suggested,
                         const QString&) {
    asked << caption << suggested;
    return answer;
  };
  QStringList warnings;
  host.warn = [&warnings](QWidget*, const QString& text) { warnings << text; };
  auto window = std::make_unique<ProgramWindow>(path, host);
  QSignalSpy finished(window.get(), &ProgramWindow::CommandFinished);
  window->Run();
  QVERIFY(finished.wait(10000));
  const std::size_t moves = Find<ToolpathView>(window.get(), "toolpathView")->Path().size();
  QVERIFY(moves >= 3000);

  const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
  QVERIFY(reader >= 0);
  QSignalSpy exported(window.get(), &ProgramWindow::ToolpathExported);
  window->ExportToolpath();
  QCOMPARE(asked, (QStringList{QStringLiteral("Export Toolpath"),
                               fixture->dir.filePath(QStringLiteral("part.svg"))}));
  auto* bar = Find<QProgressBar>(window.get(), "barExport");
  QVERIFY(!bar->isHidden());
  QTest::qWait(300);
  QVERIFY(window->Exporting());
  QVERIFY(exported.isEmpty());
  QVERIFY(bar->value() < 100);

  QByteArray page;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    QCoreApplication::processEvents();
    char chunk[65536];
    const ssize_t got = ::read(reader, chunk, sizeof chunk);
    if (got > 0) {
      page.append(chunk, got);
    } else if (got == 0 && !exported.isEmpty()) {
      break;  // the page is whole: the writer closed before it told
    } else if (waited.elapsed() > 10000) {
      QFAIL("the page did not come");
    } else {
      QTest::qWait(1);
    }
  }
  ::close(reader);
  QCOMPARE(exported.takeFirst().at(0).toString(), QString());
  QVERIFY(bar->isHidden());
  QVERIFY(!window->Exporting());
  QVERIFY(page.startsWith("<?xml") && page.endsWith("</svg>\n"));
  QCOMPARE(static_cast<std::size_t>(page.count("data-line=")), moves);

  // A page that cannot be written says why, naming the file.
  answer = fixture->dir.filePath(QStringLiteral("missing/path.svg"));
  window->ExportToolpath();
  QVERIFY(exported.wait(10000));
  QVERIFY(!exported.takeFirst().at(0).toString().isEmpty());
  QCOMPARE(warnings.size(), 1);
  QVERIFY2(warnings.first().startsWith(answer + QStringLiteral(": ")),
           qPrintable(warnings.first()));
}

void ProgramWindowTest::stackAndVariablesFollowALongRun() {
  WriteFile(path,
            "O0001\n"                     // 1
            "#1=7\n"                      // 2
            "G65 P9020\n"                 // 3
            "M30\n"                       // 4
            "O9020\n"                     // 5
            "#100=0\n"                    // 6
            "WHILE[#100LT10000000]DO1\n"  // 7
            "#100=#100+1\n"               // 8
            "END1\n"                      // 9
            "M99\n");                     // 10
  ProgramWindow* w = Open();
  QSignalSpy finished(w, &ProgramWindow::CommandFinished);
  QTest::keyClick(Editor(w), Qt::Key_F5);
  const QString commons = QStringLiteral("Commons");
  const QString counter = QStringLiteral("#100");
  QTRY_VERIFY_WITH_TIMEOUT(VariableRow(w, commons, counter) != QStringLiteral("<none>"), 5000);
  const QString before = VariableRow(w, commons, counter);
  QTest::qWait(100);
  const QString after = VariableRow(w, commons, counter);
  QVERIFY(w->Busy());
  QVERIFY2(before != after, qPrintable(before + u' ' + after));
  QVERIFY(!after.endsWith(QStringLiteral("|bold")));
  // The macro's level runs the loop, under the call in the main program.
  const QStringList stack = StackRows(w);
  QCOMPARE(stack.size(), 2);
  QCOMPARE(stack.at(0), QStringLiteral("0|O0001|3"));
  QVERIFY2(stack.at(1).startsWith(QStringLiteral("1|O9020|")), qPrintable(stack.at(1)));
  const int line = stack.at(1).section(u'|', 2).toInt();
  QVERIFY(line >= 7 && line <= 9);

  // The caller's level chosen while the run goes on: its locals follow.
  auto* tree = Find<QTreeWidget>(w, "lstStack");
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                    tree->visualItemRect(tree->topLevelItem(0)).center());
  QTRY_COMPARE(VariableRow(w, QStringLiteral("Locals (level 0)"), QStringLiteral("#1")),
               QStringLiteral("7"));
  QVERIFY(w->Busy());

  QTest::keyClick(Editor(w), Qt::Key_F5, Qt::ShiftModifier);
  QVERIFY(finished.wait(1000));
  QCOMPARE(finished.takeFirst().at(0).value<StopReason>(), StopReason::kStopped);
  QTRY_VERIFY(w->ViewsCurrent());
  QCOMPARE(StackRows(w).size(), 2);
}

void ProgramWindowTest::clickOnAnNcBlockShowsItsLine() {
  ProgramWindow* w = Open();
  QCOMPARE(Press(w, Qt::Key_F5), StopReason::kEnded);
  auto* blocks = Find<QPlainTextEdit>(w, "lstNcBlocks");
  const QTextBlock second = blocks->document()->findBlockByNumber(1);
  QTest::mouseClick(blocks->viewport(), Qt::LeftButton, {},
                    blocks->cursorRect(QTextCursor(second)).center());
  QCOMPARE(CurrentLine(w), 11);
  QCOMPARE(Editor(w)->ShownLine(), 11);  // highlighted, not just the caret moved
}

void ProgramWindowTest::reloadsWhenTheFileChangesUnlessEdited() {
  ProgramWindow* w = Open();
  WriteFile(path, "G00 X1\nM30\n");
  QTRY_COMPARE(Editor(w)->toPlainText(), QStringLiteral("G00 X1\nM30\n"));
  QTest::keyClicks(Editor(w), "(EDIT)");
  WriteFile(path, "G00 X2\nM30\n");
  QTest::qWait(300);
  QVERIFY(Editor(w)->toPlainText().contains("(EDIT)"));
  // Save now asks before it writes over the newer file (program_document_test).
  QVERIFY(Find<QAction>(w, "actSave")->isEnabled());
}

// Each case: a line, a piece of it, and the piece's colour as another piece that is
// surely of that kind ("" for plain text).
void ProgramWindowTest::highlightsWordsByKind_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("piece");
  QTest::addColumn<QString>("like");
  QTest::newRow("loop number after DO") << "WHILE[#1LT#2]DO1"
                                        << "DO"
                                        << "WHILE";
  QTest::newRow("operator between variables") << "WHILE[#1LT#2]DO1"
                                              << "LT"
                                              << "WHILE";
  QTest::newRow("END with its number") << "END1\nWHILE"
                                       << "END"
                                       << "WHILE";
  QTest::newRow("variable") << "G01 X#24 Y[#1]"
                            << "#24"
                            << "#1";
  QTest::newRow("address") << "G01 X#24 F100."
                           << "X"
                           << "F";
  QTest::newRow("word in a comment") << "G00 X1 (DO1 WHILE)"
                                     << "WHILE"
                                     << "(";
  QTest::newRow("letters of a word are no address") << "COS[30]"
                                                    << "S"
                                                    << "C";
  // The calculator's short forms are no words of the control: no colour, and none of
  // their letters is taken for an address either.
  QTest::newRow("SQR is no control word") << "#1=SQR[4]"
                                          << "SQR"
                                          << "";
  QTest::newRow("R of SQR is no address") << "#1=SQR[4]"
                                          << "R["
                                          << "";
  QTest::newRow("RND is no control word") << "#1=RND[4.5]"
                                          << "ND"
                                          << "";
  QTest::newRow("ATN is no control word") << "#1=ATN[1]/[1]"
                                          << "TN"
                                          << "";
  QTest::newRow("SQRT is") << "WHILE[SQRT[#1]GT2]DO1"
                           << "SQRT"
                           << "WHILE";
  QTest::newRow("after the closing %") << "%\nO1\nG00 X1\n%\nG01 X#1 (NOTE)\n"
                                       << "X#1"
                                       << "NOTE";
  QTest::newRow("plain") << "#1=2"
                         << "="
                         << "";
}

void ProgramWindowTest::highlightsWordsByKind() {
  QFETCH(QString, line);
  QFETCH(QString, piece);
  QFETCH(QString, like);
  QTextDocument document;
  NcHighlighter highlighter(&document);
  document.setPlainText(line);
  auto colourAt = [&](const QString& text) -> QColor {
    const int at = static_cast<int>(document.toPlainText().indexOf(text));
    if (at < 0) {
      return QColor(Qt::transparent);
    }
    const QTextBlock block = document.findBlock(at);
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
      const int inBlock = at - block.position();
      if (inBlock >= range.start && inBlock < range.start + range.length) {
        return range.format.foreground().color();
      }
    }
    return QColor();  // plain
  };
  QVERIFY(document.toPlainText().contains(piece));
  QCOMPARE(colourAt(piece), like.isEmpty() ? QColor() : colourAt(like));
}

}  // namespace

QTEST_MAIN(ProgramWindowTest)
#include "program_window_test.moc"
