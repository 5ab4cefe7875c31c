// Speed of the toolpath: building it from a million executed moves, and writing the SVG
// page of a hundred thousand in the top and the isometric view.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "program/nc_state.h"
#include "program/toolpath.h"
#include "program/toolpath_svg.h"

namespace {

using quelvar::program::Move;
using quelvar::program::MoveKind;
using quelvar::program::NcState;
using quelvar::program::NcWord;
using quelvar::program::PlotProjection;
using quelvar::program::PlotView;
using quelvar::program::Toolpath;

// A pocket-like pattern: three feeds and a quarter circle by I J in each group of four
// moves, a plunge every hundredth move, stepping across the part.
std::vector<Move> Moves(int count) {
  std::vector<Move> moves;
  moves.reserve(static_cast<std::size_t>(count));
  Move move;
  for (int i = 0; i < count; ++i) {
    move.start = move.end;
    const double x = move.start[0];
    const double y = move.start[1];
    if (i % 100 == 99) {
      move.kind = MoveKind::kLinear;
      move.end[2] = move.start[2] == 0 ? -5 : 0;
    } else if (i % 4 == 3) {
      move.kind = MoveKind::kCounterClockwise;
      move.centre = {x - 2, y, 0};
      move.end[0] = x - 2;
      move.end[1] = y + 2;
    } else {
      move.kind = MoveKind::kLinear;
      move.end[0] = x + 0.5;
      move.end[1] = y + (i % 2 == 0 ? 0.25 : -0.25);
    }
    if (move.end[0] > 500) {
      move.end[0] = 0;
      move.end[1] += 10;
    }
    moves.push_back(move);
  }
  return moves;
}

void BM_ToolpathAdd(benchmark::State& state) {
  const std::vector<Move> moves = Moves(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    Toolpath path;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      path.Add(moves[i], {0, static_cast<std::uint32_t>(i + 1)});
    }
    bytes = path.MemoryBytes();
    benchmark::DoNotOptimize(path.Bounds(PlotProjection()));
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(moves.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/move"] = static_cast<double>(bytes) / static_cast<double>(moves.size());
}
BENCHMARK(BM_ToolpathAdd)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The runner's path for a block of the million-pass loop: the NC state executes
// "G01 X... Y..." and the toolpath takes its move.
void BM_ToolpathFromNcState(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  for (auto _ : state) {
    NcState nc;
    Toolpath path;
    for (int i = 1; i <= blocks; ++i) {
      const NcWord words[] = {{'G', 1, true, "G01"},
                              {'X', i * 0.001, false, {}},
                              {'Y', std::round(i / 3.0 * 1000) / 1000, false, {}}};
      const auto result = nc.Execute(words);
      for (const Move& move : nc.Moves()) {
        path.Add(move, {0, static_cast<std::uint32_t>(i)});
      }
      benchmark::DoNotOptimize(result.motion);
    }
    benchmark::DoNotOptimize(path.size());
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ToolpathFromNcState)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_WriteSvg(benchmark::State& state) {
  const std::vector<Move> moves = Moves(static_cast<int>(state.range(0)));
  Toolpath path;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    path.Add(moves[i], {0, static_cast<std::uint32_t>(i + 1)});
  }
  const std::vector<std::string> files = {"pocket.nc"};
  quelvar::program::ToolpathSvgOptions page;
  page.projection = PlotProjection::Of(static_cast<PlotView>(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state) {
    std::string svg;
    quelvar::program::AppendToolpathSvg(svg, path, files, page);
    size = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["moves"] = static_cast<double>(path.size());
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_WriteSvg)
    ->Args({100'000, static_cast<int>(PlotView::kTop)})
    ->Args({100'000, static_cast<int>(PlotView::kIso)})
    ->ArgNames({"moves", "view"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
