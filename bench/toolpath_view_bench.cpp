// Speed of the toolpath view on the path of the million-pass loop, in a view of 1000 by
// 750 pixels: drawn for the first time, drawn again after one step of the wheel, and the
// moves a run adds between two refreshes at 30 a second drawn on top.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/var_values.h"
#include "program/nc_state.h"
#include "program/program.h"
#include "program/runner.h"
#include "ui/toolpath_view.h"

namespace {

using quelvar::GuardedToolpath;
using quelvar::ToolpathView;
using quelvar::VarValues;
using quelvar::program::Move;
using quelvar::program::MoveKind;
using quelvar::program::ProgramSet;
using quelvar::program::Runner;
using quelvar::program::StepResult;
using quelvar::program::Toolpath;

// The loop of program_bench: a million G01 blocks, each a move of a micrometre in X and a
// thirtieth of a millimetre in Y.
constexpr const char* kLoopProgram =
    "O1000 (LOOP)\n"
    "#1 = 0\n"
    "WHILE [#1 LT 1000000] DO1\n"
    "  #1 = #1 + 1\n"
    "  G01 X[#1 * 0.001] Y[#1 / 30] F200\n"
    "END1\n"
    "M30\n";

constexpr int kWidth = 1000;
constexpr int kHeight = 750;
// The moves the loop makes in a thirtieth of a second at about 900,000 a second.
constexpr int kMovesPerRefresh = 30'000;

void RunLoop(GuardedToolpath& path) {
  ProgramSet programs;
  if (programs.AddText("loop.nc", kLoopProgram)) {
    std::abort();
  }
  VarValues varValues;
  Runner runner(programs, varValues, {}, programs.MainProgram());
  const std::lock_guard lock(path.mutex);
  runner.SetToolpath(&path.toolpath);
  runner.Run(10'000'000, [](const StepResult&) {});
}

const std::shared_ptr<GuardedToolpath>& LoopToolpath() {
  static const auto path = [] {
    auto made = std::make_shared<GuardedToolpath>();
    RunLoop(*made);
    return made;
  }();
  return path;
}

struct ShownView {
  ShownView() {
    view.resize(kWidth, kHeight);
    view.show();
  }
  ToolpathView view;
};

void BM_FirstDraw(benchmark::State& state) {
  const auto& path = LoopToolpath();
  ShownView shown;
  for (auto _ : state) {
    shown.view.SetToolpath(path, {"loop.nc"});
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
  state.counters["moves"] = static_cast<double>(path->toolpath.size());
}
BENCHMARK(BM_FirstDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// Closer and back by turns, at a point of the path a third of the way along.
void BM_RedrawAfterZoom(benchmark::State& state) {
  const auto& path = LoopToolpath();
  ShownView shown;
  shown.view.SetToolpath(path, {"loop.nc"});
  shown.view.grab();
  const QPointF at = shown.view.PixelOf(333, 11100);
  bool closer = true;
  for (auto _ : state) {
    shown.view.ZoomAt(closer ? 1.25 : 0.8, at);
    closer = !closer;
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}
BENCHMARK(BM_RedrawAfterZoom)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loop's i-th move, as the NC state makes it from "G01 X[#1 * 0.001] Y[#1 / 30]".
Move LoopMove(int i) {
  Move move;
  move.kind = MoveKind::kLinear;
  move.start[0] = (i - 1) * 0.001;
  move.start[1] = std::round((i - 1) / 30.0 * 1000) / 1000;
  move.end[0] = i * 0.001;
  move.end[1] = std::round(i / 30.0 * 1000) / 1000;
  return move;
}

// Refreshes as the window makes them during the loop's run: each finds the moves of a
// thirtieth of a second new, from half way through the run to its end.
void BM_RefreshNewMoves(benchmark::State& state) {
  constexpr int kStart = 500'000;
  constexpr int kEnd = 1'000'000;
  const auto path = std::make_shared<GuardedToolpath>();
  int next = 1;
  const auto addMoves = [&](int count) {
    const std::lock_guard lock(path->mutex);
    for (const int last = next + count; next < last; ++next) {
      if (path->toolpath.Add(LoopMove(next), {0, static_cast<std::uint32_t>(next)}, 0.001)) {
        std::abort();
      }
    }
  };
  ShownView shown;
  shown.view.SetToolpath(path, {"loop.nc"});
  for (auto _ : state) {
    state.PauseTiming();
    if (next == 1 || next + kMovesPerRefresh > kEnd) {
      {
        const std::lock_guard lock(path->mutex);
        path->toolpath = Toolpath();
      }
      next = 1;
      addMoves(kStart);
      shown.view.Fit();
      shown.view.grab();
    }
    addMoves(kMovesPerRefresh);
    state.ResumeTiming();
    shown.view.Refresh();
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}
BENCHMARK(BM_RefreshNewMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
