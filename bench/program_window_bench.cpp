// Stepping in the program window with its views open, offscreen: each step goes to the
// run's thread and back, the views follow at most 30 times a second. Opening a 1 MB
// program, and a key typed into it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include "ui/program_editor.h"
#include "ui/program_window.h"

namespace {

using quelvar::ProgramWindow;

// A loop long enough never to end under the benchmark, with a move and a macro call in
// each pass, so that the stack, the locals and the toolpath all change as it steps.
constexpr const char* kProgram =
    "O0001\n"
    "#1=0\n"
    "WHILE[#1LT100000000]DO1\n"
    "G01 X[#1MOD100] Y#1 F100.\n"
    "G65 P9000 A#1\n"
    "#1=#1+1\n"
    "END1\n"
    "M30\n"
    "O9000\n"
    "#100=#1*2\n"
    "M99\n";

// Writes `text` as `name` in `dir`, whose folder also keeps the window's settings.
QString WriteProgram(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0) {
    qFatal("cannot write %s", qPrintable(path));
  }
  return path;
}

struct OpenWindow {
  QTemporaryDir dir;
  quelvar::VarValues variables;
  std::unique_ptr<ProgramWindow> window;

  // `view`: the object name of the view in front, "lstNcBlocks" or "toolpathView".
  explicit OpenWindow(const char* view) {
    const QString path = WriteProgram(dir, QStringLiteral("loop.nc"), kProgram);
    quelvar::ProgramWindowHost host;
    host.variables = &variables;
    window = std::make_unique<ProgramWindow>(path, std::move(host));
    QWidget* front = window->findChild<QWidget*>(QLatin1String(view));
    if (front == nullptr) {
      qFatal("the window has no view %s", view);
    }
    window->findChild<QTabWidget*>(QStringLiteral("tabViews"))->setCurrentWidget(front);
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
  }

  void WaitForCommand() const {
    while (window->Busy()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
};

template <typename Command>
void StepWithViewsOpen(benchmark::State& state, Command command) {
  OpenWindow open(state.range(0) == 0 ? "lstNcBlocks" : "toolpathView");
  for (auto _ : state) {
    command(*open.window);
    open.WaitForCommand();
  }
  state.SetItemsProcessed(state.iterations());
}

// Argument 0: the NC blocks in front; 1: the toolpath.
void BM_StepInto(benchmark::State& state) {
  StepWithViewsOpen(state, [](ProgramWindow& w) { w.StepInto(); });
}
BENCHMARK(BM_StepInto)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

void BM_StepOver(benchmark::State& state) {
  StepWithViewsOpen(state, [](ProgramWindow& w) { w.Step(); });
}
BENCHMARK(BM_StepOver)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

// Some 1 MB of macro text: blocks of every kind the editor colours.
QByteArray MegabyteProgram() {
  QByteArray text = "%\nO0001\n";
  for (int n = 1; text.size() < (1 << 20); ++n) {
    text += "N" + QByteArray::number(n) + " G01 X[#1+" + QByteArray::number(n % 97) +
            ".5] Y-12.25 F200. (PASS)\n#100=SQRT[#1*#1+#2*#2]\n";
  }
  return text + "M30\n%\n";
}

// A window on the text, its text all in the editor.
std::unique_ptr<ProgramWindow> OpenLarge(const QString& path) {
  auto window = std::make_unique<ProgramWindow>(path, quelvar::ProgramWindowHost());
  window->resize(1200, 800);
  window->show();
  auto* editor = window->findChild<quelvar::ProgramEditor*>(QStringLiteral("txtProgram"));
  while (editor->IsFilling() || editor->isReadOnly()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QApplication::processEvents();  // laid out and painted once
  return window;
}

void BM_Open1MB(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray text = MegabyteProgram();
  const QString path = WriteProgram(dir, QStringLiteral("large.nc"), text);
  for (auto _ : state) {
    OpenLarge(path);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Open1MB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A letter typed in the middle of the text, coloured, laid out and painted.
void BM_KeyPressIn1MB(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray text = MegabyteProgram();
  const QString path = WriteProgram(dir, QStringLiteral("large.nc"), text);
  const std::unique_ptr<ProgramWindow> window = OpenLarge(path);
  auto* editor = window->findChild<quelvar::ProgramEditor*>(QStringLiteral("txtProgram"));
  QTextCursor middle(editor->document()->findBlockByNumber(editor->blockCount() / 2));
  editor->setTextCursor(middle);
  editor->setFocus();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
    QApplication::sendEvent(editor, &press);
    editor->viewport()->repaint();
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyPressIn1MB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
