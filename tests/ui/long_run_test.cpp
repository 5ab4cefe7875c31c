// A day's work through the window: thousands of statements typed and entered, the
// time per calculation printed block by block and the resident memory at the start,
// the middle and the end, so that a pane that slows down or leaks as it fills shows.
#include <malloc.h>
#include <time.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextDocument>

#include "tests/ui/ui_fixture.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

// Assignments, plain expressions and failing ones, as a user mixes them.
struct Step {
  const char* typed;
  const char* shown;   // as the box holds it: typed letters upper-cased, "(" as "["
  const char* result;  // nullptr: the cycle's count times `perCycle`
  int perCycle = 0;
};

constexpr Step kCycle[] = {
    {"#1=1+2", "#1=1+2", "3"},
    {"#2=#1*3.5", "#2=#1*3.5", "10.5"},
    {"sin(30)+#2", "SIN[30]+#2", "11"},
    {"1/0", "1/0", "Division by Zero"},
    {"#40000", "#40000", "Overflow"},
    {"sqrt(-1)", "SQRT[-1]", "Sqr Operand Is Negative"},
    {"2+*3", "2+*3", "Expression Syntax Error"},
    {"#3=#3+1", "#3=#3+1", nullptr, 1},
    {"acos(2)", "ACOS[2]", "Invalid argument"},
    {"#3*2", "#3*2", nullptr, 2},
};
constexpr int kCycleLength = static_cast<int>(std::size(kCycle));
constexpr int kBlock = 500;  // 1,000 lines in the pane

constexpr int kCalculations = 10000;

// The processor time of this thread: unlike the time on the clock it does not count
// the time other programs of a busy machine take.
double ThreadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

double ResidentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : 0;
}

// The bytes that malloc has handed out and not had back, large blocks included: unlike
// the resident size, free memory that the allocator keeps does not count.
double HeapInUseMiB() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

}  // namespace

class LongRunTest : public QObject {
  Q_OBJECT

 private slots:
  void tenThousandCalculationsKeepTheirPaceAndEveryLine();
};

// Every pair must be in the pane, in order, with its result; the figures are printed.
void LongRunTest::tenThousandCalculationsKeepTheirPaceAndEveryLine() {
  UiFixture fixture;
  auto w = fixture.Open();
  QLineEdit* box = Expression(w.get());
  QTextEdit* pane = Results(w.get());
  // Types statement `i` of the run and presses Enter; gives the two lines it must add.
  auto calculate = [&](int i) {
    const Step& step = kCycle[i % kCycleLength];
    const int cycles = i / kCycleLength + 1;
    box->clear();
    QTest::keyClicks(box, QString::fromLatin1(step.typed));
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents();  // layout and paint, as the user sees each result
    return QString::fromLatin1(step.shown) + QStringLiteral("\n=") +
           (step.result ? QString::fromLatin1(step.result)
                        : QString::number(cycles * step.perCycle)) +
           u'\n';
  };

  const double startMiB = ResidentMiB();
  const double startHeapMiB = HeapInUseMiB();
  qInfo("%d calculations; resident memory at the start %.1f MiB", kCalculations, startMiB);
  QString expected;
  QElapsedTimer block;
  block.start();
  double blockCpuStart = ThreadCpuMicroseconds();
  for (int i = 0; i < kCalculations; ++i) {
    expected += calculate(i);
    if ((i + 1) % kBlock == 0 || i + 1 == kCalculations) {
      const int done = (i + 1) % kBlock == 0 ? kBlock : (i + 1) % kBlock;
      const double cpuNow = ThreadCpuMicroseconds();
      qInfo("calculations %5d-%5d: %7.1f us each, %7.1f us of processor time, pane %6d lines",
            i + 2 - done, i + 1, block.nsecsElapsed() / 1000.0 / done,
            (cpuNow - blockCpuStart) / done, pane->document()->blockCount() - 1);
      block.restart();
      blockCpuStart = cpuNow;
    }
    if (i + 1 == kCalculations / 2) {
      qInfo("resident memory in the middle %.1f MiB", ResidentMiB());
    }
  }
  const double endMiB = ResidentMiB();
  const qsizetype paneChars = pane->document()->characterCount();
  qInfo("resident memory at the end %.1f MiB; the pane holds %lld characters (%.1f MiB as text)",
        endMiB, static_cast<long long>(paneChars), paneChars * 2 / (1024.0 * 1024.0));
  QCOMPARE(pane->toPlainText(), expected);
  QCOMPARE(pane->textCursor().position(), pane->document()->characterCount() - 1);
#ifndef QUELVAR_SANITIZE  // the sanitizer's allocator holds freed memory back
  // A generous bound: the text, its layout and allocator slack, never a copy per line.
  QVERIFY2(endMiB - startMiB < 64 + kCalculations / 100.0,
           qPrintable(QStringLiteral("grew by %1 MiB").arg(endMiB - startMiB)));
#endif

  // With the pane emptied the heap in use should be nearly back where it started. The
  // emptied pane keeps the capacity of its undo records, some 230 bytes a calculation;
  // more than that was kept outside the pane, by an edit history or a cache.
  expected = QString();
  QTest::mouseClick(Find<QAbstractButton>(w.get(), "cmdClearResults"), Qt::LeftButton);
  QCoreApplication::processEvents();
  const double keptMiB = HeapInUseMiB() - startHeapMiB;
  qInfo("heap in use with the pane emptied: %+.2f MiB against the start", keptMiB);
#ifndef QUELVAR_SANITIZE  // nor does it report its heap to mallinfo2
  const double allowedMiB = 0.5 + kCalculations * 300 / (1024.0 * 1024.0);
  QVERIFY2(keptMiB < allowedMiB, qPrintable(QStringLiteral("kept %1 MiB").arg(keptMiB)));
#endif
}

QTEST_MAIN(LongRunTest)
#include "long_run_test.moc"
