// The program window's file: loaded without blocking or not at all, saved byte for byte
// in the form it came in, never over a newer file unasked, and edits kept aside in a new
// file when the window must close without asking.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "tests/ui/ui_fixture.h"
#include "ui/program_editor.h"
#include "ui/program_window.h"
#include "ui/run_settings.h"
#include "ui/var_transfer.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Every `patience` until it ends, opens the FIFO for writing and closes it again: a reader
// stuck in open() then reads end of file, so a faulty opener that waits on the FIFO comes
// back late and fails the test's time limit instead of holding the test until it is killed.
class FifoRelease {
 public:
  FifoRelease(const QString& fifo, std::chrono::milliseconds patience)
      : thread_([path = QFile::encodeName(fifo), patience](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          while (!wake.wait_for(lock, stop, patience, [&stop] { return stop.stop_requested(); })) {
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);  // no reader: ENXIO
            if (fd >= 0) {
              ::close(fd);
            }
          }
        }) {}

 private:
  std::jthread thread_;
};

ProgramEditor* Editor(QWidget* w) {
  return Find<ProgramEditor>(w, "txtProgram");
}

// Changes the text and changes it back: the document is edited, its text as loaded.
void EditAndUndo(ProgramWindow* w) {
  Editor(w)->moveCursor(QTextCursor::Start);
  QTest::keyClicks(Editor(w), QStringLiteral("Z"));
  QTest::keyClick(Editor(w), Qt::Key_Backspace);
}

class ProgramDocumentTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    fixture = std::make_unique<UiFixture>();
    path = fixture->dir.filePath(QStringLiteral("part.nc"));
    questions.clear();
    answer = false;
  }
  void cleanup() {
    windows.clear();
    fixture.reset();
  }

  void roundTripsByteForByte_data();
  void roundTripsByteForByte();
  void mixedLineEndsAreSaidAndSavedAsMost();
  void refusesWhatCannotBeLoaded_data();
  void refusesWhatCannotBeLoaded();
  void everyOpenerRefusesAFifoAtOnce();
  void saveAsksBeforeWritingOverANewerFile();
  void latin1SaveAsksBeforeUtf8();
  void changeDuringARunIsOfferedAfterIt();
  void touchedFileKeepsTheRunsViews();
  void recoveredFileNeverReplacesOrFollows();
  void recoveredFileGoesToTheDataFolderWhenRefused();
  void largeProgramLoadsInPiecesReadOnly();

 private:
  ProgramWindow* OpenWindow(const QString& file) {
    ProgramWindowHost host;
    host.variables = &variables;
    host.warn = [this](QWidget*, const QString& text) { fixture->warnings.append(text); };
    host.confirm = [this](QWidget*, const QString& question) {
      questions.append(question);
      return answer;
    };
    windows.push_back(std::make_unique<ProgramWindow>(file, std::move(host)));
    ProgramWindow* w = windows.back().get();
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    return w;
  }
  // Closes for a signal: no dialog, the edits kept aside; what the window told.
  QString CloseForASignal(ProgramWindow* w) {
    QString told;
    w->CloseWithoutDialogs([&told](const QString& text) { told = text; });
    return told;
  }

  std::unique_ptr<UiFixture> fixture;
  VarValues variables;
  std::vector<std::unique_ptr<ProgramWindow>> windows;
  QString path;
  QStringList questions;
  bool answer = false;
};

// Each file is opened, edited, saved: the bytes on disk are those it had, and the status
// bar names the form.
void ProgramDocumentTest::roundTripsByteForByte_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("form");
  QTest::newRow("UTF-8, LF") << QByteArray("O0001\n#1=1\nM30\n") << "UTF-8, LF";
  QTest::newRow("CR LF") << QByteArray("O0001\r\nG00 X1\r\nM30\r\n") << "UTF-8, CR LF";
  QTest::newRow("lone CR") << QByteArray("O0001\rG00 X1\rM30\r") << "UTF-8, CR";
  QTest::newRow("Latin-1 comments, CR LF") << QByteArray(
                                                  "(\xD8"
                                                  "10 BORE, 90\xB0)\r\nG00 X1\r\n")
                                           << "Latin-1, CR LF";
  QTest::newRow("Latin-1 no-break space") << QByteArray(
                                                 "(A\xA0"
                                                 "B)\nM30\n")
                                          << "Latin-1, LF";
  QTest::newRow("UTF-8 no-break space and degree") << QByteArray(
                                                          "(A\xC2\xA0"
                                                          "B 90\xC2\xB0)\nM30\n")
                                                   << "UTF-8, LF";
  QTest::newRow("byte-order mark")
      << QByteArray("\xEF\xBB\xBFO0001\r\nM30\r\n") << "UTF-8 with BOM, CR LF";
  QTest::newRow("no line end at the end") << QByteArray("O0001\nM30") << "UTF-8, LF";
  QTest::newRow("blank lines") << QByteArray("\n\nM30\n\n") << "UTF-8, LF";
}

void ProgramDocumentTest::roundTripsByteForByte() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, form);
  WriteBytes(path, bytes);
  ProgramWindow* w = OpenWindow(path);
  QCOMPARE(Find<QLabel>(w, "lblTextForm")->text(), form);
  EditAndUndo(w);
  QVERIFY(Find<QAction>(w, "actSave")->isEnabled());
  QVERIFY(w->Save());
  QCOMPARE(BytesOf(path), bytes);
  QVERIFY(questions.isEmpty());
}

// No form gives such a file back as it was: the status bar says so before any save.
void ProgramDocumentTest::mixedLineEndsAreSaidAndSavedAsMost() {
  WriteBytes(path, "O0001\r\nG00 X1\nM30\r\n");
  ProgramWindow* w = OpenWindow(path);
  QCOMPARE(Find<QLabel>(w, "lblTextForm")->text(),
           QStringLiteral("UTF-8, CR LF (line ends mixed: saved as CR LF)"));
  EditAndUndo(w);
  QVERIFY(w->Save());
  QCOMPARE(BytesOf(path), QByteArray("O0001\r\nG00 X1\r\nM30\r\n"));
}

// Nothing is shown that Save could write over the file, and the window opened at once.
void ProgramDocumentTest::refusesWhatCannotBeLoaded_data() {
  QTest::addColumn<QString>("make");
  QTest::addColumn<QString>("reason");
  QTest::newRow("FIFO") << "fifo"
                        << "it is a FIFO, not a regular file";
  QTest::newRow("folder") << "folder"
                          << "it is a folder, not a regular file";
  QTest::newRow("device") << "/dev/zero"
                          << "it is a device, not a regular file";
  QTest::newRow("over 64 MiB") << "large"
                               << "it is larger than 64 MiB";
  QTest::newRow("missing") << "missing"
                           << "No such file or directory";
}

void ProgramDocumentTest::refusesWhatCannotBeLoaded() {
  QFETCH(QString, make);
  QFETCH(QString, reason);
  QString file = path;
  if (make == QLatin1String("fifo")) {
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  } else if (make == QLatin1String("folder")) {
    QVERIFY(QDir(fixture->dir.path()).mkdir(QStringLiteral("part.nc")));
  } else if (make == QLatin1String("large")) {
    WriteBytes(path, "O0001\n");
    QVERIFY(QFile::resize(path, (qint64{64} << 20) + 1));  // sparse: no disk taken
  } else if (make.startsWith(u'/')) {
    file = make;
  }
  const auto start = std::chrono::steady_clock::now();
  ProgramWindow* w = OpenWindow(file);
  QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
  auto* alarm = Find<QLabel>(w, "lblAlarm");
  QVERIFY(alarm->isVisibleTo(w));
  QCOMPARE(alarm->text(), QStringLiteral("%1 cannot be loaded: %2").arg(file, reason));
  QCOMPARE(Find<QLabel>(w, "lblTextForm")->text(), QStringLiteral("Not loaded"));
  QVERIFY(Editor(w)->isReadOnly());
  QTest::keyClicks(Editor(w), QStringLiteral("M30"));
  QCOMPARE(Editor(w)->toPlainText(), QString());
  QVERIFY(!Find<QAction>(w, "actSave")->isEnabled());
  QVERIFY(!Find<QAction>(w, "actRun")->isEnabled());
  QVERIFY(!w->Save());
  QCOMPARE(CloseForASignal(w), QString());  // no edits to keep
  if (make == QLatin1String("large")) {
    QCOMPARE(QFileInfo(path).size(), (qint64{64} << 20) + 1);
  }
}

// The command line and Recent Programs, Import Variables and the setup file: a FIFO
// answers at once with its kind; an import file of megabytes is refused unread.
void ProgramDocumentTest::everyOpenerRefusesAFifoAtOnce() {
  QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const FifoRelease release(path, std::chrono::seconds(5));
  const auto start = std::chrono::steady_clock::now();
  auto main = fixture->Open();
  ProgramWindow* w = main->OpenProgram(path);
  QVERIFY(Find<QLabel>(w, "lblAlarm")->text().contains(QStringLiteral("is a FIFO")));

  fixture->importAnswer = path;
  MenuItem(main.get(), "mnuImportVars")->trigger();
  QCOMPARE(
      fixture->warnings,
      QStringList{
          QStringLiteral("No variable was changed:\n%1: is a FIFO, not a regular file").arg(path)});

  // An import file far larger than any program of assignments: refused unread.
  const QString large = fixture->dir.filePath(QStringLiteral("large.nc"));
  WriteBytes(large, "#1=1\n");
  QVERIFY(QFile::resize(large, 5400000));
  QCOMPARE(ImportVariables(variables, large),
           large + QStringLiteral(": too large for a program of assignments (over 4 MiB)"));

  RunSettings settings;
  settings.setupFile = path;
  QString error;
  QVERIFY(!settings.Request(path, QString(), VarValues(), error));
  QCOMPARE(
      error,
      QStringLiteral("The setup file %1 cannot be read: is a FIFO, not a regular file").arg(path));
  QVERIFY2(std::chrono::steady_clock::now() - start < std::chrono::seconds(5),
           "an opener waited on the FIFO");
  main->close();
}

void ProgramDocumentTest::saveAsksBeforeWritingOverANewerFile() {
  WriteBytes(path, "G00 X1\n");
  ProgramWindow* w = OpenWindow(path);
  QTest::keyClicks(Editor(w), QStringLiteral("(MINE)"));
  // Another editor replaces the file meanwhile.
  const QString other = fixture->dir.filePath(QStringLiteral("other.nc"));
  WriteBytes(other, "G00 X2\n");
  QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
  QTest::qWait(200);
  QVERIFY(Editor(w)->toPlainText().contains(QStringLiteral("(MINE)")));  // edits win

  answer = false;
  QVERIFY(!w->Save());
  QCOMPARE(questions.size(), 1);
  QVERIFY2(questions[0].contains(QStringLiteral("changed on disk")), qPrintable(questions[0]));
  QCOMPARE(BytesOf(path), QByteArray("G00 X2\n"));

  answer = true;
  QVERIFY(w->Save());
  QCOMPARE(BytesOf(path), QByteArray("(MINE)G00 X1\n"));
  // The version saved is the one known now: the next save asks nothing.
  QTest::keyClicks(Editor(w), QStringLiteral("(AGAIN)"));
  QVERIFY(w->Save());
  QCOMPARE(questions.size(), 2);
}

void ProgramDocumentTest::latin1SaveAsksBeforeUtf8() {
  WriteBytes(path,
             "(\xD8"
             "10)\nM30\n");
  ProgramWindow* w = OpenWindow(path);
  Editor(w)->moveCursor(QTextCursor::End);
  Editor(w)->insertPlainText(QStringLiteral("(12 \u20AC)"));
  answer = false;
  QVERIFY(!w->Save());
  QCOMPARE(questions, QStringList{path + QStringLiteral(" is Latin-1, which cannot hold \u20AC on "
                                                        "line 3. Save the file as UTF-8?")});
  QCOMPARE(BytesOf(path), QByteArray("(\xD8"
                                     "10)\nM30\n"));
  answer = true;
  QVERIFY(w->Save());
  QCOMPARE(BytesOf(path), QByteArray("(\xC3\x98"
                                     "10)\nM30\n(12 \xE2\x82\xAC)"));
  QCOMPARE(Find<QLabel>(w, "lblTextForm")->text(), QStringLiteral("UTF-8, LF"));
}

// The run goes on with the text it read; afterwards the new file is offered, and taken
// when the user says so.
void ProgramDocumentTest::changeDuringARunIsOfferedAfterIt() {
  WriteBytes(path,
             "#1=0\n"
             "WHILE[#1LT10000000]DO1\n"
             "#1=#1+1\n"
             "END1\n"
             "M30\n");
  ProgramWindow* w = OpenWindow(path);
  QSignalSpy finished(w, &ProgramWindow::CommandFinished);
  w->Run();
  QTRY_VERIFY(w->Busy());
  WriteBytes(path, "G00 X5\nM30\n");
  QTest::qWait(300);
  QVERIFY(Editor(w)->toPlainText().startsWith(QStringLiteral("#1=0")));
  QVERIFY(questions.isEmpty());
  answer = true;
  w->Stop();
  QVERIFY(finished.wait(2000));
  QTRY_COMPARE(questions.size(), 1);
  QVERIFY2(questions[0].contains(QStringLiteral("changed on disk during the run")),
           qPrintable(questions[0]));
  QTRY_COMPARE(Editor(w)->toPlainText(), QStringLiteral("G00 X5\nM30\n"));
}

// A build tool that rewrites the same bytes is no change: what the run showed stays.
void ProgramDocumentTest::touchedFileKeepsTheRunsViews() {
  WriteBytes(path, "G00 X1\nM30\n");
  ProgramWindow* w = OpenWindow(path);
  QSignalSpy finished(w, &ProgramWindow::CommandFinished);
  w->Run();
  QVERIFY(finished.wait(5000));
  auto* blocks = Find<QPlainTextEdit>(w, "lstNcBlocks");
  QTRY_COMPARE(blocks->toPlainText(), QStringLiteral("G00 X1\nM30"));
  const QString other = fixture->dir.filePath(QStringLiteral("other.nc"));
  WriteBytes(other, "G00 X1\nM30\n");
  QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
  QTest::qWait(300);
  QCOMPARE(blocks->toPlainText(), QStringLiteral("G00 X1\nM30"));
  WriteBytes(path, "G00 X2\nM30\n");
  QTRY_COMPARE(Editor(w)->toPlainText(), QStringLiteral("G00 X2\nM30\n"));
  QCOMPARE(blocks->toPlainText(), QString());
  QVERIFY(questions.isEmpty());
}

void ProgramDocumentTest::recoveredFileNeverReplacesOrFollows() {
  WriteBytes(path, "M30\n");
  const QString recovered = path + QStringLiteral(".recovered");
  WriteBytes(recovered, "EARLIER EDITS\n");
  const QString target = fixture->dir.filePath(QStringLiteral("target"));
  WriteBytes(target, "KEEP\n");
  QVERIFY(QFile::link(target, recovered + QStringLiteral("-2")));

  ProgramWindow* w = OpenWindow(path);
  QTest::keyClicks(Editor(w), QStringLiteral("(EDIT)"));
  QCOMPARE(CloseForASignal(w),
           QStringLiteral("The unsaved edits of %1 were written to %2-3").arg(path, recovered));
  QCOMPARE(BytesOf(recovered + QStringLiteral("-3")), QByteArray("(EDIT)M30\n"));
  QCOMPARE(BytesOf(recovered), QByteArray("EARLIER EDITS\n"));
  QCOMPARE(BytesOf(target), QByteArray("KEEP\n"));
  QCOMPARE(BytesOf(path), QByteArray("M30\n"));
}

// Nothing can be made in /proc, whoever runs the test: the edits go to the data folder.
void ProgramDocumentTest::recoveredFileGoesToTheDataFolderWhenRefused() {
  const QString data = fixture->dir.filePath(QStringLiteral("data"));
  qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  const QString program = QStringLiteral("/proc/version");
  ProgramWindow* w = OpenWindow(program);
  QVERIFY(!Editor(w)->isReadOnly());
  QTest::keyClicks(Editor(w), QStringLiteral("(EDIT)"));
  const QString told = CloseForASignal(w);
  qunsetenv("XDG_DATA_HOME");
  const QString kept = data + QStringLiteral("/Quelvar/version.recovered");
  QCOMPARE(told, QStringLiteral("The unsaved edits of %1 were written to %2").arg(program, kept));
  QVERIFY(BytesOf(kept).startsWith("(EDIT)"));
}

// Over the editable size: the text goes in by pieces with a progress bar, then stands
// read-only and whole.
void ProgramDocumentTest::largeProgramLoadsInPiecesReadOnly() {
  QByteArray bytes("O0001\n");
  while (bytes.size() <= static_cast<qsizetype>(ProgramDocument::kMaxEditableBytes)) {
    bytes += "X123.456 Y789.012\n";
  }
  bytes += "M30\n";
  WriteBytes(path, bytes);
  ProgramWindow* w = OpenWindow(path);
  QSignalSpy progress(Editor(w), &ProgramEditor::TextLoading);
  QSignalSpy shown(Editor(w), &ProgramEditor::TextShown);
  QVERIFY(Find<QProgressBar>(w, "prgLoad")->isVisibleTo(w));
  QVERIFY(!Find<QAction>(w, "actRun")->isEnabled());
  QVERIFY(shown.wait(60000));
  QVERIFY(progress.size() > 10);
  QVERIFY(!Find<QProgressBar>(w, "prgLoad")->isVisibleTo(w));
  QVERIFY(Editor(w)->isReadOnly());
  QVERIFY(Find<QLabel>(w, "lblTextForm")
              ->text()
              .endsWith(QStringLiteral("read-only: larger than 8 MiB")));
  QCOMPARE(Editor(w)->blockCount(), bytes.count('\n') + 1);
  QCOMPARE(Editor(w)->Text().toLatin1(), bytes);
  QVERIFY(Find<QAction>(w, "actRun")->isEnabled());
  QVERIFY(!Find<QAction>(w, "actSave")->isEnabled());
}

}  // namespace

QTEST_MAIN(ProgramDocumentTest)
#include "program_document_test.moc"
