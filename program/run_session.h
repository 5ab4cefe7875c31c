// A run that a person steers as in a debugger: one block at a time, over or out of calls,
// to a line or a breakpoint, or to the end, with a stop that another thread may ask for.
// Between two commands it tells where the run stands: the call stack, the locals of every
// level and the block about to run.
#pragma once

#include <atomic>
#include <bitset>
#include <compare>
#include <cstdint>
#include <functional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/var_values.h"
#include "program/program.h"
#include "program/runner.h"

namespace quelvar::program {

// A line of a file of the program set: its file index and the 1-based line.
struct SourceLine {
  std::uint32_t file = 0;
  std::uint32_t line = 0;
  friend auto operator<=>(const SourceLine&, const SourceLine&) = default;
};

// Why a command gave control back.
enum class StopReason : std::uint8_t {
  kDone,        // the step, step over, step out or run to a line got where it should
  kBreakpoint,  // the block about to run is on a breakpoint's line
  kStopped,     // another thread asked for a stop
  kEnded,       // the program ended
  kAlarm,       // the run stopped with an alarm
};

// One level of the call stack: the main program is level 0.
struct StackLevel {
  int level = 0;
  std::int32_t program = kNone;  // the program's number; kNone for one without an O
  // The block about to run (the innermost level) or the call the level waits in; kNone
  // when the innermost level has no block left.
  std::int32_t block = kNone;
  SourceLine source;
};

// A common variable and its value, as a run hands it back.
struct CommonValue {
  int number = 0;
  MacroValue value;
};

struct PreparedRun;
struct RunRequest;
PreparedRun PrepareRun(RunRequest request);

class RunSession {
 public:
  using Locals = Runner::Locals;
  using StepObserver = std::function<void(const StepResult&)>;

  // The first common variable: below it are the main program's locals.
  static constexpr int kFirstCommon = Runner::kLocalCount + 1;

  // Made by PrepareRun (program/run_request.h).
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // Sees every step, on the thread that runs the command: its moves are drawn there.
  void SetObserver(StepObserver observer) { observer_ = std::move(observer); }

  StopReason StepInto();  // one block
  StopReason StepOver();  // a call runs to its return
  StopReason StepOut();   // until the level of the block about to run returns
  StopReason RunTo(SourceLine target);
  StopReason Run();
  // Runs to the end, an alarm or the block limit with no stop, breakpoint or observer
  // between the blocks: `onStep` sees each step. The last step.
  template <typename OnStep>
  StepResult RunToEnd(OnStep&& onStep) {
    last_ = runner_.Run(maxBlocks_, std::forward<OnStep>(onStep));
    return last_;
  }

  // From any thread: the command running ends before its next block. A request made
  // while no command runs ends the next one at once, unless ClearStop() comes first.
  void RequestStop() noexcept { stop_.store(true, std::memory_order_relaxed); }
  void ClearStop() noexcept { stop_.store(false, std::memory_order_relaxed); }

  // Breakpoints stop Run, RunTo, StepOver and StepOut before the block on their line
  // (not at the first block of a command, which is where the last one stopped).
  void SetBreakpoint(SourceLine line, bool on);
  bool HasBreakpoint(SourceLine line) const { return breakpoints_.contains(line); }
  const std::set<SourceLine>& Breakpoints() const { return breakpoints_; }

  // Between commands: where the run stands. A run that ran out of memory is over with the
  // alarm that says so: what it was doing when memory failed may be half done.
  RunState State() const { return outOfMemory_ ? RunState::kAlarm : runner_.State(); }
  const StepResult& LastStep() const { return last_; }
  std::int32_t NextBlock() const;         // kNone once nothing is left to run
  std::vector<StackLevel> Stack() const;  // the main program first
  Locals LocalsOf(int level) const;       // #1 to #33 of a level of Stack()
  // The variables #1 to #999 that the last command wrote.
  const std::bitset<VarValues::kCount>& ChangedByLastCommand() const { return changed_; }
  const VarValues& Variables() const { return variables_; }
  // The commons (#34 to #999) that the setup, the start values or the run set or emptied,
  // with their values now: what goes back to the table the run started from. The main
  // program's locals never go back, as a control clears them at the end of a program;
  // nothing goes back from a run that ran out of memory.
  std::vector<CommonValue> HandBack() const;
  const ProgramSet& Programs() const { return programs_; }
  const Runner& Machine() const { return runner_; }
  SourceLine SourceOf(std::int32_t block) const;

 private:
  friend PreparedRun PrepareRun(RunRequest request);
  // Starts at program `start` with `variables` as the preparation left them.
  RunSession(ProgramSet programs, VarValues variables, const RunOptions& options,
             std::int32_t start, std::uint64_t maxBlocks);

  template <typename Done>
  StopReason Go(bool breakpoints, Done done);
  template <typename Done>
  StopReason Steps(bool breakpoints, Done done);
  StopReason OutOfMemory();
  StopReason Over() const;
  bool AtBreakpoint(std::int32_t block);

  ProgramSet programs_;
  VarValues variables_;
  std::int32_t start_;
  std::uint64_t maxBlocks_;
  Runner runner_;
  StepResult last_;
  StepObserver observer_;
  bool outOfMemory_ = false;
  std::atomic<bool> stop_{false};
  std::set<SourceLine> breakpoints_;
  std::vector<bool> blockBreaks_;  // by block index; rebuilt when the set grows
  std::bitset<VarValues::kCount> changed_;
};

}  // namespace quelvar::program
