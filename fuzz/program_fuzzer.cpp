// Fuzzes the program reader and the runner: whatever a program file holds, the load ends
// with programs or an error, and the run ends, raises an alarm or meets the block limit,
// with every step naming a real block and writing whole lines.
//
// Input: the first byte chooses the options (bit 0: Fanuc ATAN, bit 1: block delete,
// bit 2: exact words, bit 3: warnings, bit 4: G100, M06 and T codes call programs and the
// skip signal comes at Z-12.345, bit 5: the moves are drawn, with cutter compensation on
// (D1 of 2.5 and a G41 D1 ahead of the program, type B and corner arcs when bit 1 is
// set too, no interference check when bit 2 is) under a rotation, a scaling and a mirror
// that the main program's first blocks turn on, bit 6: the control's
// arithmetic, bit 7: a four-axis machine in G91 G20 with a least increment of 0.0001); the
// other bytes are the program file. After the run, the setup text of its system variables
// is made as --setup-out makes it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/run/run_trace.h"
#include "engine/var_values.h"
#include "program/program.h"
#include "program/runner.h"
#include "program/system_variables.h"
#include "program/toolpath.h"

namespace {

using quelvar::VarValues;
using quelvar::program::ProgramSet;
using quelvar::program::Runner;
using quelvar::program::RunState;
using quelvar::program::StepResult;

constexpr std::uint64_t kMaxBlocks = 500;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// What --setup-out writes, read by --setup on a new machine, gives the same text again.
void CheckSetupCarries(const std::string& setup, const std::string& axes) {
  const quelvar::program::SetupFile parsed = quelvar::program::ParseSetup(setup);
  Check(parsed.error.empty(), "the setup text reads back");
  quelvar::program::NcState nc;
  Check(!nc.SetAxes(axes), "the axes hold");
  quelvar::program::SystemVariables next(nc);
  for (const quelvar::program::SetupEntry& entry : parsed.entries) {
    Check(!next.Preset(entry.number, entry.value.value_or(0)), "a setup line is accepted");
  }
  Check(next.SetupText() == setup, "the setup text carries to the next run");
}

// Bit 5: rotation, scaling and mirror, then G41 D1, as the first blocks of the first
// program: after a leading "%" line and the program's O line, if it has them.
void TurnCompensationAndTransformsOn(std::string& text) {
  std::size_t at = 0;
  const auto skipLineStartingWith = [&](std::string_view starts) {
    if (at < text.size() && starts.find(text[at]) != std::string_view::npos) {
      const std::size_t end = text.find('\n', at);
      at = end == std::string::npos ? text.size() : end + 1;
    }
  };
  skipLineStartingWith("%");
  skipLineStartingWith("Oo:");
  const std::string_view blocks = "G68 X1. Y2. R30.\nG51 X0 Y0 I1.5 J1.5 K1.\nG51.1 X5.\nG41 D1\n";
  if (at == text.size() && at > 0 && text.back() != '\n') {
    text += '\n';
    at = text.size();
  }
  text.insert(at, blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  using quelvar::program::BlockKind;
  const bool codeCalls = (data[0] & 16) != 0;
  quelvar::program::LoadSettings settings;
  if (codeCalls) {
    settings.codeCalls = {{'G', 100, 9010, BlockKind::kMacroCall},
                          {'M', 6, 9001, BlockKind::kCall},
                          {'T', quelvar::program::kNone, 9000, BlockKind::kCall}};
  }
  ProgramSet programs(settings);
  const bool plot = (data[0] & 32) != 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (plot) {
    TurnCompensationAndTransformsOn(text);
  }
  const auto error = programs.AddText("fuzz.nc", text);
  if (error) {
    Check(!error->text.empty(), "a load error says why");
    return 0;
  }
  if (programs.MainProgram() == quelvar::program::kNone) {
    return 0;
  }
  const bool controlArithmetic = (data[0] & 64) != 0;
  VarValues varValues;
  varValues.KeepFullDoubles(controlArithmetic);
  quelvar::program::RunOptions options{.blockDelete = (data[0] & 2) != 0,
                                       .fanucAtan = (data[0] & 1) != 0,
                                       .controlArithmetic = controlArithmetic,
                                       .exactWords = (data[0] & 4) != 0,
                                       .warn = (data[0] & 8) != 0};
  if (codeCalls) {
    options.machine.skipPositions = {"Z-12.345"};
  }
  if ((data[0] & 128) != 0) {
    options.machine.axes = "XYZB";
    options.machine.powerOnCodes = "G91 G20";
    options.machine.metricIncrement = 0.0001;
  }
  if (plot) {
    options.machine.presets = {{13001, 2.5}};
    options.machine.compensation = {
        (data[0] & 2) != 0 ? quelvar::program::StartUpType::kB : quelvar::program::StartUpType::kA,
        (data[0] & 4) == 0,
        (data[0] & 2) != 0 ? quelvar::program::OutsideCorner::kArc
                           : quelvar::program::OutsideCorner::kLines};
  }
  Runner runner(programs, varValues, options, programs.MainProgram());
  quelvar::program::Toolpath toolpath;
  const StepResult last = runner.Run(kMaxBlocks, [&](const StepResult& step) {
    for (const quelvar::program::Move& move : plot ? step.moves : decltype(step.moves)()) {
      const quelvar::program::Block& block = programs.BlockAt(step.block);
      toolpath.Add(move, {block.file, block.line});
    }
    Check(step.block == quelvar::program::kNone ||
              (step.block >= 0 && step.block < programs.BlockCount()),
          "a step names a block of the set");
    Check(step.output.find('\n') == std::string::npos, "an output line is one line");
    Check(step.print.value_or("").find('\n') == std::string::npos, "a DPRNT line is one line");
    Check(step.jumpTo == quelvar::program::kNone ||
              (step.jumpTo >= 0 && step.jumpTo <= programs.BlockCount()),
          "a jump goes to a block of the set");
    quelvar::cli::TraceText(programs, step);
  });
  Check(runner.State() != RunState::kRunning, "the run stops");
  Check(runner.BlocksExecuted() <= kMaxBlocks, "the block limit holds");
  Check(last.state != RunState::kAlarm || !last.alarm.empty(), "an alarm says why");
  runner.LeaveCalls();
  CheckSetupCarries(runner.System().SetupText(), options.machine.axes);
  return 0;
}
