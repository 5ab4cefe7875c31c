// Run Settings hold every option of quelvar-run that changes a run: kept per program,
// shown in the dialog, and copied as a command that quelvar-run runs to the same blocks.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include "engine/eval_expression.h"
#include "tests/ui/ui_fixture.h"
#include "ui/program_window.h"
#include "ui/run_settings.h"

using namespace quelvar;
using namespace quelvar::test;
using program::BlockKind;
using program::StopReason;

namespace {

// Every setting away from its default.
RunSettings AllChanged(const QString& folder) {
  RunSettings settings;
  settings.startValues = QStringLiteral("#101=3");
  settings.setupFile = folder + QStringLiteral("/setup file.txt");
  settings.blockDelete = true;
  settings.fanucAtan = false;
  settings.controlArithmetic = true;
  settings.libraryFolders = {folder + QStringLiteral("/lib 'x'")};
  settings.codeCalls = {{'M', 6, 9001, BlockKind::kCall},
                        {'G', 100, 9010, BlockKind::kMacroCall},
                        {'M', 50, 9020, BlockKind::kMacroCall},
                        {'T', program::kNone, 9000, BlockKind::kCall}};
  settings.axes = QStringLiteral("XYZB");
  settings.powerOnCodes = QStringLiteral("G01 G91");
  settings.skipPositions = {QStringLiteral("Z-12.345"), QStringLiteral("X1.")};
  settings.metricIncrement = 0.0001;
  settings.startTime = QStringLiteral("2026-12-17 08:30:00");
  settings.realClock = true;
  settings.exactWords = true;
  settings.warn = true;
  settings.cycleTime = {24000, 6.5};
  settings.maxBlocks = 5000;
  return settings;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// `command` run by /bin/sh with quelvar-run on its path: standard output and error.
std::pair<QString, QString> RunInShell(const QString& command, const QString& folder) {
  QProcess shell;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PATH"), QStringLiteral(QUELVAR_RUN_DIR ":") +
                                                 environment.value(QStringLiteral("PATH")));
  shell.setProcessEnvironment(environment);
  shell.setWorkingDirectory(folder);
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  if (!shell.waitForFinished(10000)) {
    qWarning("the shell did not finish");
  }
  return {QString::fromUtf8(shell.readAllStandardOutput()),
          QString::fromUtf8(shell.readAllStandardError())};
}

class RunSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { fixture = std::make_unique<UiFixture>(); }
  void cleanup() { fixture.reset(); }

  void keptPerProgramAndShownInTheDialog();
  void shellQuotesEveryArgument_data();
  void shellQuotesEveryArgument();
  void calculatorValuesGoOverWhole_data();
  void calculatorValuesGoOverWhole();
  void commandLineRunsAsTheWindow();
  void dialogKeepsWhatCannotRun_data();
  void dialogKeepsWhatCannotRun();

 private:
  std::unique_ptr<UiFixture> fixture;
};

// The command line names every setting, so equal command lines are equal settings.
void RunSettingsTest::keptPerProgramAndShownInTheDialog() {
  const RunSettings settings = AllChanged(fixture->dir.path());
  const VarValues none;
  const QString path = fixture->dir.filePath(QStringLiteral("part.nc"));
  const QStringList expected = settings.Arguments(path, none);
  QVERIFY(expected != RunSettings().Arguments(path, none));

  settings.Store(path);
  QCOMPARE(RunSettings::Load(path).Arguments(path, none), expected);
  QCOMPARE(RunSettings::Load(path + QStringLiteral("x")).Arguments(path, none),
           RunSettings().Arguments(path, none));
  RunSettingsDialog dialog(settings, {}, nullptr);
  QCOMPARE(dialog.Settings().Arguments(path, none), expected);
}

void RunSettingsTest::shellQuotesEveryArgument_data() {
  QTest::addColumn<QString>("argument");
  QTest::newRow("plain") << QStringLiteral("--max-blocks");
  QTest::newRow("empty") << QString();
  QTest::newRow("blank") << QStringLiteral("lib folder");
  QTest::newRow("quote") << QStringLiteral("it's");
  QTest::newRow("comment sign") << QStringLiteral("#100=5");
  QTest::newRow("expansion") << QStringLiteral("$HOME `id` $(id) *");
  QTest::newRow("backslash and double quote") << QStringLiteral("a\\\"b");
  QTest::newRow("line end") << QStringLiteral("a\nb");
  QTest::newRow("leading dash") << QStringLiteral("-n");
}

// Whatever an argument holds, the shell hands it over as it is.
void RunSettingsTest::shellQuotesEveryArgument() {
  QFETCH(QString, argument);
  const QString command =
      ShellCommand({QStringLiteral("printf"), QStringLiteral("[%s]"), argument});
  QCOMPARE(RunInShell(command, fixture->dir.path()).first, u'[' + argument + u']');
}

void RunSettingsTest::calculatorValuesGoOverWhole_data() {
  QTest::addColumn<double>("value");
  QTest::newRow("plain") << -2.5;
  QTest::newRow("large, exponent form") << 1.25e16;
  QTest::newRow("small, exponent form") << -1.5e-7;
  QTest::newRow("tiny") << 3e-300;
  QTest::newRow("huge") << 1.7976931348623157e308;
}

// The engine reads no exponent: a value the calculator shows as 1.25E+16 goes to --set
// in plain digits, and the run's variable holds the very same text.
void RunSettingsTest::calculatorValuesGoOverWhole() {
  QFETCH(double, value);
  VarValues calculator;
  calculator.Set(500, value);
  const QStringList args = RunSettings().Arguments(QStringLiteral("part.nc"), calculator);
  QCOMPARE(args.at(1), QStringLiteral("--set"));
  VarValues run;
  EvalExpression engine(run);
  engine.Evaluate(args.at(2).toStdString());
  QCOMPARE(QString::fromLatin1(run.Text(500).data(), run.Text(500).size()),
           QString::fromLatin1(calculator.Text(500).data(), calculator.Text(500).size()));
}

// A program with every kind of setting at work: a tool change macro from a library
// folder by M06, a skip touch, the increment, the start time, a setup file, a start
// value, a common of the calculator and warnings.
void RunSettingsTest::commandLineRunsAsTheWindow() {
  const QString folder = fixture->dir.path();
  QVERIFY(QDir(folder).mkdir(QStringLiteral("lib 'x'")));
  WriteFile(folder + QStringLiteral("/lib 'x'/O9001.nc"), "O9001\nG00 Z50.\n#110=#4120\nM99\n");
  WriteFile(folder + QStringLiteral("/setup file.txt"), "#5221=-200.\n");
  const QString path = fixture->dir.filePath(QStringLiteral("part.nc"));
  WriteFile(path,
            "O0001\nG21 G90 G54\n#1=#500*2\nG00 X#1 Y#101\nM06 T2\nG31 Z-20. F100.\n"
            "#102=#5063\nG01 X10 Y#102\n#103=#3011-20261200\nG00 X#103 Y#110\n#104=#105+1\n"
            "M30\n");
  RunSettings settings;
  settings.startValues = QStringLiteral("#101=3");
  settings.setupFile = folder + QStringLiteral("/setup file.txt");
  settings.libraryFolders = {folder + QStringLiteral("/lib 'x'")};
  settings.codeCalls = {{'M', 6, 9001, BlockKind::kCall}};
  settings.skipPositions = {QStringLiteral("Z-12.345")};
  settings.metricIncrement = 0.01;
  settings.startTime = QStringLiteral("2026-12-17 08:30:00");
  settings.warn = true;

  VarValues calculator;
  calculator.Set(500, 1.5);
  calculator.Set(5, 7);  // a local: the main program's start empty either way
  ProgramWindowHost host = ProgramWindowHost::Standard();
  host.variables = &calculator;
  QString copied;
  host.askSettings = [&copied](QWidget* parent, const RunSettings& now,
                               const RunSettingsDialog::CommandLine& commandLine) {
    RunSettingsDialog dialog(now, commandLine, parent);
    Find<QPushButton>(&dialog, "btnCommandLine")->click();
    copied = QApplication::clipboard()->text();
    return std::optional<RunSettings>();
  };
  ProgramWindow window(path, host);
  window.SetSettings(settings);
  QSignalSpy finished(&window, &ProgramWindow::CommandFinished);
  window.Run();
  QVERIFY(finished.wait(10000));
  QCOMPARE(finished.takeFirst().at(0).value<StopReason>(), StopReason::kEnded);
  Find<QAction>(&window, "actSettings")->trigger();
  QCOMPARE(copied, window.CommandLine(settings));

  const auto [blocks, errors] = RunInShell(copied, folder);
  const QString windowBlocks = Find<QPlainTextEdit>(&window, "lstNcBlocks")->toPlainText();
  QVERIFY(windowBlocks.contains(QStringLiteral("G01 X10 Y-12.35")));  // skip and increment
  QVERIFY(windowBlocks.contains(QStringLiteral("G00 X17. Y2.")));     // start time, macro
  QCOMPARE(windowBlocks + u'\n', blocks);

  auto* warnings = Find<QListWidget>(&window, "lstWarnings");
  QStringList shown;
  for (int i = 0; i < warnings->count(); ++i) {
    shown << warnings->item(i)->text();
  }
  QStringList written;  // the warnings among the cycle time's lines
  for (QString line : errors.split(u'\n')) {
    if (line.contains(QStringLiteral(": warning: "))) {
      written << line.remove(QStringLiteral("warning: "));
    }
  }
  QCOMPARE(shown.size(), 2);
  QCOMPARE(shown, written);
  QSignalSpy clicked(&window, &ProgramWindow::WarningClicked);
  QTest::mouseClick(warnings->viewport(), Qt::LeftButton, {},
                    warnings->visualItemRect(warnings->item(0)).center());
  QCOMPARE(clicked.size(), 1);
  QCOMPARE(clicked.at(0).at(1).toUInt(), 8U);
}

void RunSettingsTest::dialogKeepsWhatCannotRun_data() {
  QTest::addColumn<QString>("startTime");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("problem");
  QTest::newRow("start time no date")
      << QStringLiteral("tomorrow") << QStringLiteral("6") << QStringLiteral("no date and time");
  QTest::newRow("code no number") << QString() << QStringLiteral("six")
                                  << QStringLiteral("as numbers");
  QTest::newRow("code set twice") << QString() << QStringLiteral("50") << QStringLiteral("twice");
  QTest::newRow("code steers the run")
      << QString() << QStringLiteral("98") << QStringLiteral("steers the run");
}

// OK leaves the dialog open with the reason; nothing changes.
void RunSettingsTest::dialogKeepsWhatCannotRun() {
  QFETCH(QString, startTime);
  QFETCH(QString, code);
  QFETCH(QString, problem);
  RunSettings settings;
  settings.startTime = startTime;
  settings.codeCalls = {{'M', 50, 9020, BlockKind::kMacroCall}, {'M', 6, 9001, BlockKind::kCall}};
  RunSettingsDialog dialog(settings, {}, nullptr);
  Find<QTableWidget>(&dialog, "tblCodeCalls")->item(1, 1)->setText(code);
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  dialog.accept();
  QCOMPARE(accepted.size(), 0);
  QVERIFY2(Find<QLabel>(&dialog, "lblSettingsProblem")->text().contains(problem),
           qPrintable(Find<QLabel>(&dialog, "lblSettingsProblem")->text()));
}

}  // namespace

QTEST_MAIN(RunSettingsTest)
#include "run_settings_test.moc"
