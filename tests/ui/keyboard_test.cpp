// The expression box at the keyboard: the focus stays in it when keys are clicked,
// chords type nothing, Escape empties it, and Up and Down bring back the statements
// calculated before, in this run and the ones before.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>

#include "tests/ui/ui_fixture.h"
#include "ui/statement_history.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// One statement a line, the numbers from `first` to `last`.
QByteArray NumberedLines(int first, int last) {
  QByteArray lines;
  for (int i = first; i <= last; ++i) {
    lines += QByteArray::number(i) + '\n';
  }
  return lines;
}

void PressKey(QWidget* w, Qt::Key key) {
  QTest::keyClick(Expression(w), key);
}

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void clickedKeysLeaveTheFocusInTheBox_data();
  void clickedKeysLeaveTheFocusInTheBox();
  void tabSkipsTheKeys();
  void altCClearsTheResultsAndKeepsTheFocus();
  void chordsTypeNothing_data();
  void chordsTypeNothing();
  void editingShortcutsStillWork();
  void escapeEmptiesTheBox();
  void upAndDownWalkThroughEarlierStatements();
  void recalledStatementCanBeEditedAndCalculatedAgain();
  void repeatsAreKeptOnceAndEscapeStartsTheWalkAgain();
  void failingCharacterIsSelectedInTheKeptStatement_data();
  void failingCharacterIsSelectedInTheKeptStatement();
  void failingCharacterIsSelectedWhenRecalled();
  void historySurvivesARestartUpToAThousandStatements();
  void historyKeepsExactlyAThousandStatements_data();
  void historyKeepsExactlyAThousandStatements();
  void damagedHistoryFileIsSkipped();
  void historyFileOfAnyKindOrSizeOpensAtOnce_data();
  void historyFileOfAnyKindOrSizeOpensAtOnce();
  void unwritableHistoryIsReportedAndTheVariablesAreStillSaved();
};

// The "=" key, a keypad key, a function key and Clear Results, each clicked while the
// user is typing: the next keystrokes must still reach the box.
void KeyboardTest::clickedKeysLeaveTheFocusInTheBox_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("box");  // after the click and the typed "1"
  QTest::newRow("=") << "="
                     << "1";
  QTest::newRow("7") << "7"
                     << "2+71";
  QTest::newRow("SIN") << "SIN"
                       << "2+SIN[1";
  QTest::newRow("Clear Results") << "Clear Results"
                                 << "2+1";
}

void KeyboardTest::clickedKeysLeaveTheFocusInTheBox() {
  QFETCH(QString, key);
  QFETCH(QString, box);
  UiFixture fixture;
  auto w = fixture.Open();
  Type(w.get(), QStringLiteral("2+"));
  QAbstractButton* button = nullptr;
  for (auto* candidate : w->findChildren<QPushButton*>()) {
    if (candidate->text().remove(u'&') == key) {
      button = candidate;
    }
  }
  QVERIFY(button != nullptr);
  Click(button);
  QVERIFY2(Expression(w.get())->hasFocus(), qPrintable(key));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
  QCOMPARE(Expression(w.get())->text(), box);
}

// Tab goes round the box, the pane and Exit, not through the forty keys.
void KeyboardTest::tabSkipsTheKeys() {
  UiFixture fixture;
  auto w = fixture.Open();
  QStringList chain;
  for (int i = 0; i < 50 && (chain.isEmpty() || !Expression(w.get())->hasFocus()); ++i) {
    chain.append(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(chain, (QStringList{"txtExpression", "rtResult", "cmdClose"}));
}

void KeyboardTest::altCClearsTheResultsAndKeepsTheFocus() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("1"));
  Type(w.get(), QStringLiteral("2"));
  QTest::keyClick(Expression(w.get()), Qt::Key_C, Qt::AltModifier);
  QTRY_COMPARE(Results(w.get())->toPlainText(), QString());  // after the key's short flash
  QVERIFY(Expression(w.get())->hasFocus());
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("2"));
}

void KeyboardTest::chordsTypeNothing_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QString>("box");
  const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
  QTest::newRow("Alt+F") << int(Qt::Key_F) << alt << "1";
  QTest::newRow("Alt+V") << int(Qt::Key_V) << alt << "1";
  QTest::newRow("Alt+O") << int(Qt::Key_O) << alt << "1";
  QTest::newRow("Alt+H") << int(Qt::Key_H) << alt << "1";
  QTest::newRow("Alt+Shift+F") << int(Qt::Key_F) << (Qt::AltModifier | Qt::ShiftModifier) << "1";
  QTest::newRow("Meta+S") << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::MetaModifier) << "1";
  QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::ControlModifier) << "1";
  // Windows reports AltGr, with which many keyboards type "[", as Ctrl+Alt.
  QTest::newRow("AltGr+[") << int(Qt::Key_BracketLeft) << (Qt::ControlModifier | Qt::AltModifier)
                           << "1[";
}

void KeyboardTest::chordsTypeNothing() {
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QString, box);
  UiFixture fixture;
  auto w = fixture.Open();
  Type(w.get(), QStringLiteral("1"));
  QTest::keyClick(Expression(w.get()), Qt::Key(key), modifiers);
  QCOMPARE(Expression(w.get())->text(), box);
  PressEnter(w.get());
  QCOMPARE(Results(w.get())->toPlainText().section(u'\n', 0, 0), box);
}

void KeyboardTest::editingShortcutsStillWork() {
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  Type(w.get(), QStringLiteral("12+3"));
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12+3"));
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(box->text(), QStringLiteral("12+312+3"));
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(box->text(), QStringLiteral("12+3"));
}

void KeyboardTest::escapeEmptiesTheBox() {
  UiFixture fixture;
  auto w = fixture.Open();
  Type(w.get(), QStringLiteral("#1=2"));
  PressKey(w.get(), Qt::Key_Escape);
  QCOMPARE(Expression(w.get())->text(), QString());
  QVERIFY(w->isVisible());
  QCOMPARE(Results(w.get())->toPlainText(), QString());
}

void KeyboardTest::upAndDownWalkThroughEarlierStatements() {
  UiFixture fixture;
  auto w = fixture.Open();
  for (const char* statement : {"1+1", "2*3", "#1=5"}) {
    Evaluate(w.get(), QString::fromLatin1(statement));
  }
  Type(w.get(), QStringLiteral("7-"));  // being edited: kept for the way back
  QStringList seen;
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down,
                      Qt::Key_Down, Qt::Key_Down}) {
    PressKey(w.get(), key);
    seen.append(Expression(w.get())->text());
  }
  QCOMPARE(seen, (QStringList{"#1=5", "2*3", "1+1", "1+1", "2*3", "#1=5", "7-", "7-"}));
}

void KeyboardTest::recalledStatementCanBeEditedAndCalculatedAgain() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#2=1.5*4"));
  Evaluate(w.get(), QStringLiteral("#2"));
  PressKey(w.get(), Qt::Key_Up);
  PressKey(w.get(), Qt::Key_Up);
  PressKey(w.get(), Qt::Key_End);
  Type(w.get(), QStringLiteral("+1"));
  PressEnter(w.get());
  QVERIFY(Results(w.get())->toPlainText().endsWith(QStringLiteral("#2=1.5*4+1\n=7\n")));
  PressKey(w.get(), Qt::Key_Up);
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("#2=1.5*4+1"));
  PressKey(w.get(), Qt::Key_Up);
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("#2"));
}

void KeyboardTest::repeatsAreKeptOnceAndEscapeStartsTheWalkAgain() {
  UiFixture fixture;
  auto w = fixture.Open();
  for (const char* statement : {"5", "5", "5", "6", "6", ""}) {
    Evaluate(w.get(), QString::fromLatin1(statement));
  }
  QStringList seen;
  for (int i = 0; i < 3; ++i) {
    PressKey(w.get(), Qt::Key_Up);
    seen.append(Expression(w.get())->text());
  }
  QCOMPARE(seen, (QStringList{"6", "5", "5"}));
  PressKey(w.get(), Qt::Key_Escape);
  PressKey(w.get(), Qt::Key_Up);
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("6"));
}

// With "Clear expression on calc" off the statement stays, its fault selected: typing
// then replaces just that character. Blanks typed in the box count.
void KeyboardTest::failingCharacterIsSelectedInTheKeptStatement_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("start");
  QTest::addColumn<QString>("selected");
  QTest::newRow("division by zero") << "1/0" << 1 << "/";
  QTest::newRow("blanks before it") << "  1 /  0" << 4 << "/";
  QTest::newRow("bracket left open") << "2+3*[4-1" << 4 << "[";
  QTest::newRow("bracket closing nothing") << "2]+1" << 1 << "]";
  QTest::newRow("character not read") << "#1=5A" << 4 << "A";
  QTest::newRow("letter outside ASCII") << "1+2 \u00e9 3" << 4 << "\u00e9";
  QTest::newRow("value missing") << "#1=" << 2 << "=";
  QTest::newRow("function") << "7+sqrt[-1]" << 2 << "s";
  QTest::newRow("run-time failure") << "acos[2]" << 0 << "a";
}

void KeyboardTest::failingCharacterIsSelectedInTheKeptStatement() {
  QFETCH(QString, typed);
  QFETCH(int, start);
  QFETCH(QString, selected);
  UiFixture fixture;
  auto w = fixture.Open();
  MenuItem(w.get(), "mnuClrExpression")->trigger();
  Expression(w.get())->insert(typed);  // as pasted: the keys of the test type ASCII only
  PressEnter(w.get());
  QCOMPARE(Expression(w.get())->selectedText(), selected);
  QCOMPARE(Expression(w.get())->selectionStart(), start);
  Type(w.get(), QStringLiteral("+"));
  QCOMPARE(Expression(w.get())->text().size(), typed.size());  // only the fault replaced
}

void KeyboardTest::failingCharacterIsSelectedWhenRecalled() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#1=2*[3"));
  Evaluate(w.get(), QStringLiteral("#1=2*3"));
  PressKey(w.get(), Qt::Key_Up);
  QCOMPARE(Expression(w.get())->selectedText(), QString());
  PressKey(w.get(), Qt::Key_Up);
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("#1=2*[3"));
  QCOMPARE(Expression(w.get())->selectedText(), QStringLiteral("["));
  QCOMPARE(Expression(w.get())->selectionStart(), 5);
}

void KeyboardTest::historySurvivesARestartUpToAThousandStatements() {
  UiFixture fixture;
  QByteArray earlier;
  for (int i = 0; i < 1005; ++i) {
    earlier += "1+" + QByteArray::number(i) + "\n";
  }
  WriteFile(fixture.historyFile, earlier);
  {
    auto w = fixture.Open();
    PressKey(w.get(), Qt::Key_Up);
    QCOMPARE(Expression(w.get())->text(), QStringLiteral("1+1004"));
    Evaluate(w.get(), QStringLiteral("#1=sin(30)"));
    w->close();
  }
  const QList<QByteArray> lines = FileBytes(fixture.historyFile).split('\n');
  QCOMPARE(lines.size(), 1001);  // and the empty text after the last line break
  QCOMPARE(lines[0], QByteArray("1+6"));
  QCOMPARE(lines[999], QByteArray("#1=SIN[30]"));
  auto w = fixture.Open();
  PressKey(w.get(), Qt::Key_Up);
  QCOMPARE(Expression(w.get())->text(), QStringLiteral("#1=SIN[30]"));
}

// The newest thousand statements are kept, read from the file or calculated: not one
// fewer, not one more.
void KeyboardTest::historyKeepsExactlyAThousandStatements_data() {
  QTest::addColumn<int>("inFile");
  QTest::addColumn<int>("calculated");
  QTest::newRow("read") << 1001 << 0;
  QTest::newRow("calculated") << 999 << 2;
}

void KeyboardTest::historyKeepsExactlyAThousandStatements() {
  QFETCH(int, inFile);
  QFETCH(int, calculated);
  UiFixture fixture;
  WriteFile(fixture.historyFile, NumberedLines(1, inFile));
  {
    auto w = fixture.Open();
    for (int i = inFile + 1; i <= inFile + calculated; ++i) {
      Evaluate(w.get(), QString::number(i));
    }
    w->close();
  }
  const QByteArray kept = FileBytes(fixture.historyFile);
  QCOMPARE(kept.count('\n'), 1000);
  QCOMPARE(kept, NumberedLines(2, 1001));
}

// Lines that are not UTF-8 or far too long are passed over; the rest comes back.
void KeyboardTest::damagedHistoryFileIsSkipped() {
  UiFixture fixture;
  WriteFile(fixture.historyFile,
            "1+2\n\xff\xfe\x80junk\n" + QByteArray(40000, '9') + "\r\n\n3*4\r\n");
  auto w = fixture.Open();
  QStringList seen;
  for (int i = 0; i < 3; ++i) {
    PressKey(w.get(), Qt::Key_Up);
    seen.append(Expression(w.get())->text());
  }
  QCOMPARE(seen, (QStringList{"3*4", "1+2", "1+2"}));
  QCOMPARE(fixture.warnings.size(), 1);  // once, for both lines
  QVERIFY2(fixture.warnings[0].contains(QStringLiteral("2 lines that are no statement")),
           qPrintable(fixture.warnings[0]));
}

namespace {

// The process's resident memory in KiB: now ("VmRSS") or at its peak ("VmHWM").
qint64 ResidentKiB(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field + ':')) {
      return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
  }
  return -1;
}

// Starts the peak of resident memory afresh at what is resident now; false where the
// kernel cannot.
bool ResetMemoryPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

// Whatever stands where the history should be, the window opens at once and holds no
// more than the last thousand statements: the file is read from its end, a line too long
// to be a statement is skipped without being held, and anything but a regular file is
// neither read nor replaced. The time is printed; the bound only catches a hang.
void KeyboardTest::historyFileOfAnyKindOrSizeOpensAtOnce_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("newest");  // what Up brings back
  QTest::addColumn<QString>("told");    // what the one warning says
  QTest::newRow("98 MB of short lines") << "short lines"
                                        << "2+2"
                                        << "only the last 1000";
  QTest::newRow("100 MB line after a statement") << "long line"
                                                 << "1+2"
                                                 << "1 line that is";
  QTest::newRow("FIFO") << "fifo"
                        << ""
                        << "is a FIFO";
  QTest::newRow("link to /dev/zero") << "dev zero"
                                     << ""
                                     << "is a device";
  QTest::newRow("folder") << "folder"
                          << ""
                          << "is a folder";
  QTest::newRow("variables file with a 100 MB line") << "variables"
                                                     << ""
                                                     << "";
}

void KeyboardTest::historyFileOfAnyKindOrSizeOpensAtOnce() {
  QFETCH(QString, kind);
  QFETCH(QString, newest);
  QFETCH(QString, told);
  UiFixture fixture;
  const QByteArray path = QFile::encodeName(fixture.historyFile);
  if (kind == "short lines") {
    WriteFile(fixture.historyFile, QByteArray("1+1\n").repeated(98 << 18) + "2+2\n");
  } else if (kind == "long line") {
    WriteFile(fixture.historyFile, "1+2\n");
    QVERIFY(QFile::resize(fixture.historyFile, 100 << 20));  // sparse: no disk used
  } else if (kind == "fifo") {
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
  } else if (kind == "variables") {
    fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n" + QByteArray(100 << 20, '7') + "\r\n");
  } else if (kind == "dev zero") {
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), fixture.historyFile));
  } else {
    QVERIFY(QDir(fixture.dir.path()).mkdir(QStringLiteral("history.txt")));
  }
  const bool peakReset = ResetMemoryPeak();
  const qint64 residentBefore = ResidentKiB("VmRSS");
  QElapsedTimer clock;
  clock.start();
  auto w = fixture.Open();
  qInfo("%s: window open after %lld ms", qPrintable(kind), clock.elapsed());
  QVERIFY(clock.elapsed() < 10000);
  // A line too long to be a statement is skipped, never held whole: the 100 MB line
  // costs far less memory than itself.
  if (peakReset && residentBefore > 0 && (kind == "long line" || kind == "variables")) {
    const qint64 grownKiB = ResidentKiB("VmHWM") - residentBefore;
    qInfo("%s: resident memory grew by %lld KiB at most", qPrintable(kind), grownKiB);
    QVERIFY2(grownKiB < 32 * 1024, qPrintable(QString::number(grownKiB)));
  }
  PressKey(w.get(), Qt::Key_Up);
  QCOMPARE(Expression(w.get())->text(), newest);
  const qsizetype warned = told.isEmpty() ? 0 : 1;
  QCOMPARE(fixture.warnings.size(), warned);
  if (warned > 0) {
    QVERIFY2(fixture.warnings[0].contains(told), qPrintable(fixture.warnings[0]));
  }
  const QFileInfo before(fixture.historyFile);
  w->close();
  QCOMPARE(fixture.warnings.size(), warned);
  if (!before.isFile()) {
    QVERIFY(!QFileInfo(fixture.historyFile).isFile());  // left as it was
  }
}

void KeyboardTest::unwritableHistoryIsReportedAndTheVariablesAreStillSaved() {
  UiFixture fixture;
  WriteFile(fixture.dir.filePath(QStringLiteral("plain")), "");
  fixture.historyFile = fixture.dir.filePath(QStringLiteral("plain/history.txt"));
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#1=1"));
  w->close();
  QVERIFY(!w->isVisible());
  QCOMPARE(fixture.warnings.size(), 1);
  QVERIFY2(fixture.warnings[0].contains(fixture.historyFile), qPrintable(fixture.warnings[0]));
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#1=1\r\n"));
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
