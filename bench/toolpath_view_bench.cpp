// Speed of the toolpath view on the path of the million-pass loop, in a view of 1000 by
// 750 pixels: drawn for the first time, drawn again after one step of the wheel, and the
// moves a run hands over between two refreshes at 30 a second added and drawn on top; and
// on a compensated pocket of a million tool-centre moves beside their programmed path,
// drawn for the first time and again after each step of an orbit.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <cmath>
#include <cstdlib>

#include "bench/loop_program.h"
#include "engine/var_values.h"
#include "program/nc_state.h"
#include "program/program.h"
#include "program/runner.h"
#include "ui/toolpath_view.h"

namespace {

using quelvar::ToolpathView;
using quelvar::VarValues;
using quelvar::program::Move;
using quelvar::program::MoveKind;
using quelvar::program::PlotView;
using quelvar::program::ProgramSet;
using quelvar::program::Runner;
using quelvar::program::StepResult;
using quelvar::program::Toolpath;

using quelvar::bench::kLoopProgram;

constexpr int kWidth = 1000;
constexpr int kHeight = 750;
// The moves the loop makes in a thirtieth of a second at about 900,000 a second.
constexpr int kMovesPerRefresh = 30'000;

const Toolpath& LoopToolpath() {
  static const Toolpath path = [] {
    ProgramSet programs;
    if (programs.AddText("loop.nc", kLoopProgram)) {
      std::abort();
    }
    VarValues varValues;
    Runner runner(programs, varValues, {}, programs.MainProgram());
    Toolpath made;
    runner.Run(10'000'000, [&](const StepResult& step) {
      const quelvar::program::Block& block = programs.BlockAt(step.block);
      for (const quelvar::program::Move& move : step.moves) {
        made.Add(move, {block.file, block.line});
      }
    });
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
  const Toolpath& path = LoopToolpath();
  ShownView shown;
  for (auto _ : state) {
    state.PauseTiming();
    Toolpath copy(path);
    state.ResumeTiming();
    shown.view.SetToolpath(std::move(copy), {"loop.nc"});
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
  state.counters["moves"] = static_cast<double>(path.size());
}
BENCHMARK(BM_FirstDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// What an SVG export takes on the window's thread: the copy it then writes from.
void BM_CopyForExport(benchmark::State& state) {
  ShownView shown;
  shown.view.SetToolpath(LoopToolpath(), {"loop.nc"});
  for (auto _ : state) {
    const Toolpath copy(shown.view.Path());
    benchmark::DoNotOptimize(copy.size());
  }
}
BENCHMARK(BM_CopyForExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// Closer and back by turns, at a point of the path a third of the way along.
void BM_RedrawAfterZoom(benchmark::State& state) {
  ShownView shown;
  shown.view.SetToolpath(LoopToolpath(), {"loop.nc"});
  shown.view.grab();
  const QPointF at = shown.view.PixelOf({333, 11100, 0});
  bool closer = true;
  for (auto _ : state) {
    shown.view.ZoomAt(closer ? 1.25 : 0.8, at);
    closer = !closer;
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}
BENCHMARK(BM_RedrawAfterZoom)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on the path: every move is measured against the point.
void BM_ClickOnMove(benchmark::State& state) {
  ShownView shown;
  shown.view.SetToolpath(LoopToolpath(), {"loop.nc"});
  shown.view.grab();
  const QPointF at = shown.view.PixelOf({333, 11100, 0});
  std::uint32_t line = 0;
  QObject::connect(&shown.view, &ToolpathView::MoveClicked,
                   [&line](std::uint32_t, std::uint32_t clicked) { line = clicked; });
  for (auto _ : state) {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, shown.view.mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&shown.view, &event);
    }
  }
  if (line == 0) {
    state.SkipWithError("the click found no move");
  }
}
BENCHMARK(BM_ClickOnMove)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pocket cleared in rings of feeds and corner arcs stepping down in Z, the tool centre
// 3 mm inside the programmed wall: `count` moves of each path.
const Toolpath& CompensatedPocket() {
  constexpr int kCount = 1'000'000;
  constexpr double kRadius = 3;
  static const Toolpath path = [] {
    Toolpath made("XYZ");
    for (int i = 0; i < kCount; ++i) {
      const double ring = i / 4000;  // rings of a thousand sides of four moves
      const double size = 100 - std::fmod(ring, 40);
      const double z = -0.1 * std::floor(ring / 40);
      const double t = (i % 4000) / 4000.0 * 2 * 3.14159265358979;
      const double next = (i % 4000 + 1) / 4000.0 * 2 * 3.14159265358979;
      for (const double offset : {0.0, kRadius}) {
        Move move;
        move.kind = i % 4 == 3 ? MoveKind::kCounterClockwise : MoveKind::kLinear;
        const double r = size - offset;
        move.start = {r * std::cos(t), r * std::sin(t), z};
        move.end = {r * std::cos(next), r * std::sin(next), z};
        move.centre = {0, 0, z};
        const std::uint32_t line = static_cast<std::uint32_t>(i % 100'000 + 1);
        if (offset == 0) {
          made.AddProgrammed(move, {0, line});
        } else {
          made.Add(move, {0, line});
        }
      }
    }
    return made;
  }();
  return path;
}

void BM_FirstDrawCompensated(benchmark::State& state) {
  const Toolpath& path = CompensatedPocket();
  ShownView shown;
  shown.view.SetView(static_cast<PlotView>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Toolpath copy(path);
    state.ResumeTiming();
    shown.view.SetToolpath(std::move(copy), {"pocket.nc"});
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
  state.counters["moves"] = static_cast<double>(path.size());
}
BENCHMARK(BM_FirstDrawCompensated)
    ->Arg(static_cast<int>(PlotView::kTop))
    ->Arg(static_cast<int>(PlotView::kIso))
    ->ArgName("view")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One step of a drag with the right button, as the mouse sends them: the view turned and
// redrawn, a sketch of the path while the drag goes on.
void BM_OrbitStep(benchmark::State& state) {
  ShownView shown;
  shown.view.SetView(PlotView::kIso);
  shown.view.SetToolpath(CompensatedPocket(), {"pocket.nc"});
  shown.view.grab();
  QPointF at(kWidth / 2.0, kHeight / 2.0);
  const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, shown.view.mapToGlobal(at), Qt::RightButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&shown.view, &event);
  };
  send(QEvent::MouseButtonPress, Qt::RightButton);
  for (auto _ : state) {
    at += QPointF(3, 1);
    send(QEvent::MouseMove, Qt::RightButton);
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  state.counters["moves"] = static_cast<double>(shown.view.Path().size());
}
BENCHMARK(BM_OrbitStep)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Refreshes as the window makes them during the loop's run: each adds the moves of a
// thirtieth of a second and draws them, from half way through the run to its end.
void BM_RefreshNewMoves(benchmark::State& state) {
  constexpr int kStart = 500'000;
  constexpr int kEnd = 1'000'000;
  ShownView shown;
  int next = 1;
  const auto addMoves = [&](int count) {
    for (const int last = next + count; next < last; ++next) {
      shown.view.Add(LoopMove(next), {0, static_cast<std::uint32_t>(next)});
    }
  };
  for (auto _ : state) {
    if (next == 1 || next + kMovesPerRefresh > kEnd) {
      state.PauseTiming();
      shown.view.SetToolpath(Toolpath(), {"loop.nc"});
      next = 1;
      addMoves(kStart);
      shown.view.Fit();
      shown.view.grab();
      state.ResumeTiming();
    }
    addMoves(kMovesPerRefresh);
    shown.view.Refresh();
    const QPixmap picture = shown.view.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
}
BENCHMARK(BM_RefreshNewMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
