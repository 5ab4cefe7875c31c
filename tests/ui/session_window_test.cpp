// The window and its variables file when things are not as they should be: a file it
// cannot use is kept and the values go beside it; a signal closes the window through its
// closing steps, a modal window open or not, and the file is written once.

#include <sys/stat.h>

#include <QDir>
#include <QPlainTextEdit>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include "tests/ui/ui_fixture.h"
#include "ui/program_window.h"
#include "ui/session_guard.h"

using namespace quelvar;
using namespace quelvar::test;
namespace fs = std::filesystem;

class SessionWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void unusableFileIsKeptAndTheValuesGoBesideIt_data();
  void unusableFileIsKeptAndTheValuesGoBesideIt();
  void signalRunsTheClosingStepsOnce();
  void signalCloseWaitsOnNoDialog();
  void signalCloseKeepsUnsavedProgramEdits();
};

// What stands at the file's place, told apart from any other content.
static QString Picture(const fs::path& path) {
  const fs::file_status status = fs::symlink_status(path);
  if (!fs::is_regular_file(status)) {
    return QStringLiteral("type %1").arg(static_cast<int>(status.type()));
  }
  QFile file(QString::fromStdString(path.string()));
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

static QStringList RecoveryFiles(const UiFixture& fixture) {
  return QDir(fixture.dir.path())
      .entryList({QStringLiteral("variables.txt.recovered-*")}, QDir::Files);
}

void SessionWindowTest::unusableFileIsKeptAndTheValuesGoBesideIt_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("unreadable") << "unreadable";
  QTest::newRow("FIFO") << "fifo";
  QTest::newRow("folder") << "folder";
  QTest::newRow("part program") << "part program";
}

// The window opens (a FIFO does not hold it up), says at once that the file stays as it
// is, and at close names both the file and the new one that holds the values.
void SessionWindowTest::unusableFileIsKeptAndTheValuesGoBesideIt() {
  QFETCH(QString, kind);
  UiFixture fixture;
  if (kind == "unreadable") {
    fs::create_symlink(fixture.varFile.filename(), fixture.varFile);  // a link to itself
  } else if (kind == "fifo") {
    QCOMPARE(::mkfifo(fixture.varFile.c_str(), 0600), 0);
  } else if (kind == "folder") {
    fs::create_directory(fixture.varFile);
  } else {
    fixture.WriteVarFile("O1000\r\nG00 X0\r\nM30\r\n");
  }
  const QString before = Picture(fixture.varFile);
  const QString name = QString::fromStdString(fixture.varFile.string());

  auto w = fixture.Open();
  QCOMPARE(fixture.warnings.size(), 1);
  QVERIFY2(fixture.warnings[0].contains(name), qPrintable(fixture.warnings[0]));
  QVERIFY2(fixture.warnings[0].contains(QStringLiteral("will not be replaced")),
           qPrintable(fixture.warnings[0]));
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#1")), QStringLiteral("<empty>"));
  Evaluate(w.get(), QStringLiteral("#1=1"));
  w->close();

  QCOMPARE(Picture(fixture.varFile), before);
  const QStringList recovered = RecoveryFiles(fixture);
  QCOMPARE(recovered.size(), 1);
  QFile aside(fixture.dir.filePath(recovered[0]));
  QVERIFY(aside.open(QIODevice::ReadOnly));
  QCOMPARE(aside.readAll(), QByteArray("[Variable Values]\r\n#1=1\r\n"));
  QCOMPARE(fixture.warnings.size(), 2);
  QVERIFY2(fixture.warnings[1].contains(name) && fixture.warnings[1].contains(aside.fileName()),
           qPrintable(fixture.warnings[1]));
}

// SIGHUP while the modal About window is up: both windows close, the file is written.
// A later SIGTERM finds the closing steps done and writes nothing again.
void SessionWindowTest::signalRunsTheClosingStepsOnce() {
  UiFixture fixture;
  auto w = fixture.Open();
  const SessionGuard guard([&w] { w->CloseWithoutDialogs(); }, [] {});
  Evaluate(w.get(), QStringLiteral("#3=3"));
  MenuItem(w.get(), "mnuVarShow")->trigger();

  QTimer::singleShot(0, w.get(), [] { std::raise(SIGHUP); });
  MenuItem(w.get(), "mnuAbout")->trigger();  // returns once the signal has closed it
  QTRY_VERIFY(!w->isVisible());
  QVERIFY(!IsWindowLoaded("frmAbout"));
  QVERIFY(!IsWindowLoaded("vDsp"));
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#3=3\r\n"));

  fixture.WriteVarFile("[Variable Values]\r\n#3=4\r\n");
  std::raise(SIGTERM);
  QTest::qWait(100);
  w->close();
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#3=4\r\n"));
  QVERIFY(fixture.warnings.isEmpty());
}

// SIGTERM with failures due at close (a read-only variables file, a history that cannot
// be written): no message box waits for a user who may be gone; the failures are told
// without one and the program ends.
void SessionWindowTest::signalCloseWaitsOnNoDialog() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n");
  fs::permissions(fixture.varFile, fs::perms::owner_read);
  QFile plain(fixture.dir.filePath(QStringLiteral("plain")));
  QVERIFY(plain.open(QIODevice::WriteOnly));
  fixture.historyFile = plain.fileName() + QStringLiteral("/history.txt");
  auto w = fixture.Open();
  QCOMPARE(fixture.warnings.size(), 1);  // at start-up: the file will not be replaced
  const SessionGuard guard([&w] { w->CloseWithoutDialogs(); }, [] {});
  Evaluate(w.get(), QStringLiteral("#1=1"));

  std::raise(SIGTERM);
  QTRY_VERIFY(!w->isVisible());
  QCOMPARE(fixture.warnings.size(), 1);
  QCOMPARE(fixture.told.size(), 2);
  QVERIFY2(fixture.told[0].contains(QStringLiteral("were saved to")), qPrintable(fixture.told[0]));
  QVERIFY2(fixture.told[1].contains(fixture.historyFile), qPrintable(fixture.told[1]));
  QCOMPARE(RecoveryFiles(fixture).size(), 1);
}

// SIGTERM with an edited program open: no "save changes?" question waits; the edits go
// beside the program, which stays as it was, and the calculator still saves its values.
void SessionWindowTest::signalCloseKeepsUnsavedProgramEdits() {
  UiFixture fixture;
  const QString program = fixture.dir.filePath(QStringLiteral("part.nc"));
  QFile file(program);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("#1=1\nM30\n");
  file.close();
  auto w = fixture.Open();
  ProgramWindow* programWindow = w->OpenProgram(program);
  QVERIFY(programWindow != nullptr);
  auto* text = programWindow->findChild<QPlainTextEdit*>(QStringLiteral("txtProgram"));
  QVERIFY(text != nullptr);
  text->moveCursor(QTextCursor::End);
  text->insertPlainText(QStringLiteral("G00 X1.\n"));
  const SessionGuard guard([&w] { w->CloseWithoutDialogs(); }, [] {});
  Evaluate(w.get(), QStringLiteral("#5=5"));

  std::raise(SIGTERM);
  QTRY_VERIFY(!w->isVisible());
  QVERIFY(fixture.warnings.isEmpty());
  QCOMPARE(fixture.told.size(), 1);
  QVERIFY2(fixture.told[0].contains(program + QStringLiteral(".recovered")),
           qPrintable(fixture.told[0]));
  QCOMPARE(Picture((program + QStringLiteral(".recovered")).toStdString()),
           QStringLiteral("#1=1\nM30\nG00 X1.\n"));
  QCOMPARE(Picture(program.toStdString()), QStringLiteral("#1=1\nM30\n"));
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#5=5\r\n"));
}

QTEST_MAIN(SessionWindowTest)
#include "session_window_test.moc"
