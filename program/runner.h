// Runs a loaded set of macro programs block by block, with the calculator's engine for
// every expression and assignment, on a variable table that its owner hands in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/eval_expression.h"
#include "engine/macro_value.h"
#include "engine/numbers.h"
#include "engine/var_values.h"
#include "program/cutter_compensation.h"
#include "program/dprnt.h"
#include "program/nc_state.h"
#include "program/nc_word_format.h"
#include "program/program.h"
#include "program/system_variables.h"

namespace quelvar::program {

// The simulated machine's settings, as the command line or a window gives them.
struct MachineSettings {
  std::string axes = "XYZABCUVW";          // the machine's axes in their order (axis 1 first)
  std::string powerOnCodes;                // G codes that replace the power-on ones: "G01 G91"
  std::vector<std::string> skipPositions;  // where the skip signal comes: "Z-12.345", "X1,X-1"
  std::vector<std::string> part;           // the workpiece's features: "bore X0 Y0 D52"
  double probeRadius = 0;                  // the probe's ball radius that touches the part
  double metricIncrement = 0.001;          // the least input increment in G21; G20 a tenth
  std::optional<RunStart> start;           // #3011 / #3012; the local time when not given
  bool realClock = false;                  // #3001 / #3002 follow the wall clock
  std::vector<SetupEntry> presets;         // system variables set before the run (--setup, --set)
  CycleSettings cycles;                    // G73 retract, G83 clearance, G76/G87 shift
  TransformSettings transforms;            // G68 R in G91, the unit of G51's factors
  CompensationSettings compensation;       // cutter compensation where shops differ
};

struct RunOptions {
  bool blockDelete = false;        // skip the blocks that start with "/"
  bool fanucAtan = true;           // the calculator's ATAN option
  bool controlArithmetic = false;  // the control's rounding and ASIN/ACOS (the caller's
                                   // variable table keeps full doubles for it)
  bool exactWords = false;         // NC words as the calculator's texts, not rounded to increments
  bool warn = false;               // report doubtful words and vacant reads as StepResult::warning
  DprntFormat dprnt{};             // how DPRNT writes a value
  MachineSettings machine{};
};

enum class RunState : std::uint8_t { kRunning, kEnded, kAlarm };

// A variable that a block wrote, with its new text ("" when it is empty).
struct VarChange {
  int number = 0;
  std::string_view text;
};

// An argument a macro call gave: the local variable it set and the value.
struct CallArgument {
  int variable = 0;
  MacroValue value;
};

enum class CallKind : std::uint8_t {
  kNone,
  kCall,       // M98, G65 or a call by code: the run went into the program
  kModal,      // G66: the call is kept for the moves that follow
  kAfterMove,  // the block moved, and the G66 in force called its macro
};

// The call a step made.
struct StepCall {
  CallKind kind = CallKind::kNone;
  std::int32_t program = 0;  // the program's number
  std::int32_t count = 1;    // how many times it runs
  // In the order first given, each variable once with its last value.
  std::span<const CallArgument> arguments;
};

// What one step did, as data for whoever shows it. The views stay valid until the next
// step.
struct StepResult {
  RunState state = RunState::kRunning;
  std::int32_t block = kNone;  // the block executed, or the one at which the run stopped
  bool skipped = false;        // block delete passed over it
  std::int8_t condition = -1;  // IF / WHILE: 1 when the condition held, 0 when not
  std::string_view output;     // the line written: an NC block, or a #3006 message
  // DPRNT: the line written to the print output (DPRNT[] writes an empty one).
  std::optional<std::string_view> print;
  std::string_view warning;  // a warning about this block (several joined by "; ")
  std::span<const VarChange> changes;
  std::span<const Move> moves;  // the tool centre's moves the block made, in order (a sink
                                // draws them)
  // While cutter compensation is on: the moves as programmed that the block took in (the
  // tool's moves may lag behind them); empty while it is off.
  std::span<const Move> programmedMoves;
  std::int32_t jumpTo = kNone;  // where the run went on when it did not take the next block
  StepCall call;
  std::string_view alarm;  // when state is kAlarm
};

class Runner {
 public:
  static constexpr int kLocalCount = 33;  // #1 to #33

  // Starts at the first block of program `start` (the main program, usually). A call whose
  // P is known only at run time loads its program from the library into `programs`. The
  // machine settings are applied here: when one is refused the runner starts in the alarm
  // state with the reason, which the first Step() reports. `varValues` reads and writes
  // #1000 and up through this runner's system variables while it exists.
  Runner(ProgramSet& programs, VarValues& varValues, const RunOptions& options, std::int32_t start);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  const NcState& Nc() const { return nc_; }
  const SystemVariables& System() const { return system_; }

  // Executes the next block.
  StepResult Step();
  // The same, unless `maxBlocks` blocks have run: then the run stops with an alarm.
  StepResult StepWithin(std::uint64_t maxBlocks) {
    return AtBlockLimit(maxBlocks) ? StopAtLimit(maxBlocks) : Step();
  }

  RunState State() const { return state_; }
  std::uint64_t BlocksExecuted() const { return executed_; }

  // Runs until the end, an alarm or `maxBlocks` blocks in all; `onStep` sees each step.
  template <typename OnStep>
  StepResult Run(std::uint64_t maxBlocks, OnStep&& onStep);

  // Leaves every call level, putting back the main program's local variables (after an
  // alarm inside a call, before the table is saved).
  void LeaveCalls();

  // Read access for a debugger: where the run stands between two steps.
  using Locals = std::array<MacroValue, kLocalCount>;
  // A call level below the main program (0 the outermost call).
  struct CallLevel {
    std::int32_t program = 0;              // index in the program set
    std::int32_t callBlock = 0;            // the block that called it
    bool macro = false;                    // G65 or G66: the level has its own locals
    const Locals* callerLocals = nullptr;  // a macro level: its caller's, kept until return
  };
  int CallLevels() const { return static_cast<int>(frames_.size()); }
  CallLevel CallLevelAt(int index) const {
    const Frame& frame = frames_[static_cast<std::size_t>(index)];
    return {frame.program, frame.callBlock, frame.macro, &frame.saved};
  }
  std::int32_t CurrentProgram() const { return program_; }
  std::int32_t NextBlock() const { return next_; }  // may be its program's end

 private:
  // A callee's locals before its arguments are given: all empty.
  static constexpr Locals kNoArguments = [] {
    Locals locals;
    locals.fill(MacroValue{0, true});
    return locals;
  }();
  struct Frame {
    std::int32_t program = 0;
    std::int32_t callBlock = 0;
    std::int32_t repeatsLeft = 0;
    bool macro = false;
    std::int32_t modalCall = kNone;  // the G66 (its serial) that called it after a move
    std::int32_t codeCall = kNone;   // the code that called it, which is ordinary inside
    Locals saved;                    // the caller's locals, put back on return (G65)
    Locals arguments;                // the callee's locals at the start of each repetition (G65)
    // T5 M06: the M code's call, made when the T's returns.
    std::int32_t thenCodeCall = kNone;
  };
  // A call's program and arguments once evaluated.
  struct CallTarget {
    std::int32_t program = kNone;  // index in the program set
    std::int32_t number = 0;
    std::int32_t count = 1;
    Locals arguments = kNoArguments;
    std::vector<CallArgument> given;  // the arguments in the order first given
  };
  // How a number that a GOTO target, P or L computes at run time is checked.
  struct WholeWordRule {
    std::string_view name;  // "GOTO", "P", "L"
    std::string_view what;  // "a sequence number"
    std::int32_t last;
  };
  // The engine's way to the system variables; keeps the alarm of the last refusal.
  class SystemAccess final : public SystemVariableAccess {
   public:
    explicit SystemAccess(SystemVariables& system) : system_(system) {}
    bool Read(int number, MacroValue& value) override;
    bool Write(int number, MacroValue value) override;
    std::string alarm;
    std::vector<std::pair<int, double>> writes;  // since the runner last took them

   private:
    SystemVariables& system_;
  };
  struct Value : MacroValue {
    std::string_view text;  // the calculator's text of the value, until the next evaluation
  };

  void Execute(const Block& block, std::int32_t current);
  void Alarm(std::string text);
  StepResult StopAtLimit(std::uint64_t maxBlocks);
  bool AtMainProgramEnd() const {
    return frames_.empty() && next_ >= programs_.ProgramAt(program_).end;
  }
  // The end of the main program is no block: a run that reached its limit there ends.
  bool AtBlockLimit(std::uint64_t maxBlocks) const {
    return executed_ >= maxBlocks && !AtMainProgramEnd();
  }
  // Whole numbers that a program computes (GOTO targets, P, L, alarm numbers) round
  // halves as the arithmetic in force does.
  Rounding WholeNumberRounding() const {
    return options_.controlArithmetic ? Rounding::kHalfAway : Rounding::kHalfEven;
  }
  bool Evaluate(TextRef text, Value& value);
  bool EvaluateWord(const WordValue& word, Value& value);
  bool EvaluateCallWord(const Word& word, Value& value);  // an argument or a called code
  std::optional<std::int32_t> WholeWord(const WordValue& word, const WholeWordRule& rule);
  bool ConditionHolds(const Block& block);

  std::optional<std::string> ApplyMachine(const MachineSettings& machine);
  void Warn(std::string_view text);
  void WarnVacantReads(std::span<const ReadWarning> reads);
  void WarnForeignWords(std::string_view text);
  bool ExecuteNc(std::int32_t current, bool callBlock);
  bool ReadNcWords(const Block& block, bool callBlock);
  void WarnWordLeftOut(const Word& word);
  bool RoundNcWords(bool inch);
  void WriteNcWords(const Block& block, bool inch, bool callBlock);
  void AfterMove();
  bool CalledByThisCode(const Block& block) const;
  bool ResolveCall(std::int32_t current, CallTarget& target);
  bool FindProgram(CallTarget& target);
  bool ReadArguments(const Block& block, CallTarget& target);
  bool GiveTCode(const Block& block);
  bool EnterCall(std::int32_t current, const CallTarget& target, bool macro,
                 std::int32_t modalCall);
  void CallSecondCode(std::int32_t callBlock, std::int32_t codeCall);
  void ReportCall(CallKind kind, const CallTarget& target);
  void ExecuteModalCall(std::int32_t current);
  void EndModalCall(std::int32_t current);
  void ExecutePrint(const Block& block);
  void ExecuteAssign(const Block& block);
  void ExecuteSystemVariable(const Block& block);
  void ExecuteGoto(const Block& block, std::int32_t current);
  void ExecuteLoop(const Block& block);
  void ExecuteCall(std::int32_t current);
  void ExecuteReturn(const Block& block, std::int32_t current);
  void EndProgram(std::int32_t current);
  void EndOfProgram();
  void FinishMoves(bool afterBlock = false);
  void JumpToLabel(std::int32_t program, std::int32_t label, std::int32_t from,
                   std::int32_t origin);
  void JumpTo(std::int32_t block);
  Locals SaveLocals() const;
  void SetLocals(const Locals& locals);
  int CallDepth(bool macrosOnly) const;

  ProgramSet& programs_;
  VarValues& varValues_;
  NcState nc_;
  SystemVariables system_;
  SystemAccess access_;
  NcWordFormat format_;
  VariableReader reader_;
  std::vector<NcWord> ncWords_;
  std::string exactTexts_;              // --exact: the computed words' texts, one after another
  std::vector<std::size_t> exactEnds_;  // where each ends
  bool moved_ = false;                  // the last NC block commanded a move
  // The G66 calls in force, the latest last; each has a serial that the frames it calls
  // name, so that a macro does not call itself after its own moves.
  struct ModalCall {
    CallTarget target;
    std::int32_t serial = 0;
  };
  std::vector<ModalCall> modalCalls_;
  std::int32_t modalSerials_ = 0;
  bool printOpen_ = false;
  std::string print_;
  std::string warning_;
  CallTarget call_;                       // the call this step made
  std::vector<std::string> systemTexts_;  // texts of the system variables a block wrote
  EvalExpression engine_;
  RunOptions options_;
  std::int32_t start_;
  std::int32_t program_;  // the program running now
  std::int32_t next_ = 0;
  std::int32_t last_ = kNone;  // the block executed last
  RunState state_ = RunState::kRunning;
  std::uint64_t executed_ = 0;
  std::vector<Frame> frames_;
  StepResult step_;
  std::string output_;
  std::string alarm_;
  std::vector<VarChange> changes_;
  std::span<const std::int16_t> assigned_;  // by the last evaluation
};

template <typename OnStep>
StepResult Runner::Run(std::uint64_t maxBlocks, OnStep&& onStep) {
  if (state_ != RunState::kRunning) {
    return Step();
  }
  StepResult step;
  while (state_ == RunState::kRunning) {
    if (AtBlockLimit(maxBlocks)) {
      return StopAtLimit(maxBlocks);
    }
    step = Step();
    onStep(step);
  }
  return step;
}

}  // namespace quelvar::program
