// The runner's loop and its control flow: each block's kind to its step, the
// assignments, GOTO, the loops, #3000 and #3006, DPRNT and the end of the run. The calls
// are in runner_calls.cpp, the NC words in runner_nc.cpp.
#include "program/runner.h"

#include "engine/number_text.h"
#include "engine/numbers.h"
#include "program/concat.h"
#include "program/limits.h"

namespace quelvar::program {

bool Runner::SystemAccess::Read(int number, MacroValue& value) {
  VariableRead read = system_.Read(number);
  if (!read.alarm.empty()) {
    alarm = std::move(read.alarm);
    return false;
  }
  value = MacroValue{read.value, read.empty};
  return true;
}

bool Runner::SystemAccess::Write(int number, MacroValue value) {
  if (std::optional<std::string> refused = system_.Write(number, value.empty ? 0 : value.number)) {
    alarm = std::move(*refused);
    return false;
  }
  writes.emplace_back(number, value.empty ? 0 : value.number);
  return true;
}

Runner::Runner(ProgramSet& programs, VarValues& varValues, const RunOptions& options,
               std::int32_t start)
    : programs_(programs),
      varValues_(varValues),
      system_(nc_, options.machine.start ? *options.machine.start : RunStart::Now(),
              options.machine.realClock),
      access_(system_),
      engine_(varValues),
      options_(options),
      start_(start),
      program_(start) {
  engine_.FanucAtan = options.fanucAtan;
  engine_.ControlArithmetic = options.controlArithmetic;
  engine_.WarnReads = options.warn;
  next_ = programs_.ProgramAt(start).first;
  varValues_.SetSystemVariables(&access_);
  reader_ = [this](int number) -> VariableRead {
    if (number >= SystemVariables::kFirst) {
      return system_.Read(number);
    }
    if (number >= 0 && number < SystemVariables::kFirst) {
      const MacroValue value = number == 0 ? MacroValue{0, true} : varValues_.Get(number);
      return VariableRead{value.number, value.empty, {}};
    }
    return VariableRead{0, false, Concat("#", number, " is no variable")};
  };
  if (std::optional<std::string> alarm = ApplyMachine(options.machine)) {
    alarm_ = std::move(*alarm);
    state_ = RunState::kAlarm;
  }
  if (const std::int32_t number = programs_.ProgramAt(start).number; number != kNone) {
    nc_.Record('O', number);
  }
}

Runner::~Runner() {
  if (varValues_.SystemVariables() == &access_) {
    varValues_.SetSystemVariables(nullptr);  // the table reads as the calculator's again
  }
}

std::optional<std::string> Runner::ApplyMachine(const MachineSettings& machine) {
  nc_.SetCompensationSettings(machine.compensation);
  if (auto alarm = nc_.SetAxes(machine.axes)) {
    return alarm;
  }
  if (!machine.powerOnCodes.empty()) {
    if (auto alarm = nc_.SetPowerOnCodes(machine.powerOnCodes)) {
      return alarm;
    }
  }
  for (const std::string& skip : machine.skipPositions) {
    if (auto alarm = nc_.AddSkipPositions(skip)) {
      return alarm;
    }
  }
  for (const std::string& feature : machine.part) {
    if (auto alarm = nc_.AddPartFeature(feature)) {
      return Concat("part '", feature, "': ", *alarm);
    }
  }
  if (auto alarm = nc_.SetProbeRadius(machine.probeRadius)) {
    return alarm;
  }
  const std::optional<NcWordFormat> format =
      NcWordFormat::WithMetricIncrement(machine.metricIncrement);
  if (!format) {
    return Concat("the least input increment must be one of 0.1, 0.01 ... 0.000001, not ",
                  NumberText(machine.metricIncrement).View());
  }
  format_ = *format;
  nc_.SetLeastIncrement(machine.metricIncrement);
  nc_.SetCycleSettings(machine.cycles);
  nc_.SetTransformSettings(machine.transforms);
  for (const SetupEntry& preset : machine.presets) {
    if (VarValues::IsVariableNumber(preset.number)) {
      varValues_.Set(preset.number, MacroValue{preset.value.value_or(0), !preset.value});
    } else if (preset.value) {
      if (auto alarm = system_.Preset(preset.number, *preset.value)) {
        return alarm;
      }
    }
  }
  return std::nullopt;
}

StepResult Runner::Step() {
  step_ = StepResult{};
  output_.clear();
  changes_.clear();
  warning_.clear();
  if (state_ != RunState::kRunning) {
    step_.state = state_;
    step_.alarm = state_ == RunState::kAlarm ? std::string_view(alarm_) : std::string_view();
    return step_;
  }
  if (next_ >= programs_.ProgramAt(program_).end) {
    EndOfProgram();
    return step_;
  }
  const std::int32_t current = next_++;
  const Block& block = programs_.BlockAt(current);
  step_.block = current;
  last_ = current;
  if (executed_++ == 0 && options_.warn) {
    for (const std::string& place : programs_.TextAfterEnd()) {
      Warn(Concat("the text after the % at ", place, " is not read: the control stops there"));
    }
  }
  if (block.blockDelete && options_.blockDelete) {
    step_.skipped = true;
    return step_;
  }
  Execute(block, current);
  step_.state = state_;
  step_.warning = warning_;
  return step_;
}

void Runner::Execute(const Block& block, std::int32_t current) {
  switch (block.kind) {
    case BlockKind::kEmpty:
      break;
    case BlockKind::kNc:
      if (ExecuteNc(current, false)) {
        AfterMove();
      }
      break;
    case BlockKind::kAssign:
      ExecuteAssign(block);
      break;
    case BlockKind::kAlarm:
    case BlockKind::kStopMessage:
      ExecuteSystemVariable(block);
      break;
    case BlockKind::kGoto:
      ExecuteGoto(block, current);
      break;
    case BlockKind::kWhile:
    case BlockKind::kDo:
    case BlockKind::kEnd:
      ExecuteLoop(block);
      break;
    case BlockKind::kCall:
    case BlockKind::kMacroCall:
      ExecuteCall(current);
      break;
    case BlockKind::kModalCall:
      ExecuteModalCall(current);
      break;
    case BlockKind::kModalCallEnd:
      EndModalCall(current);
      break;
    case BlockKind::kPrintOpen:
      printOpen_ = true;
      break;
    case BlockKind::kPrint:
      ExecutePrint(block);
      break;
    case BlockKind::kPrintClose:
      printOpen_ = false;
      break;
    case BlockKind::kReturn:
      ExecuteReturn(block, current);
      break;
    case BlockKind::kProgramEnd:
      EndProgram(current);
      break;
    case BlockKind::kBad:
      Alarm(std::string(programs_.Text(block.message)));
      break;
  }
}

void Runner::Warn(std::string_view text) {
  warning_ += warning_.empty() ? "" : "; ";
  warning_ += text;
}

// A vacant variable that arithmetic took as 0, once per block however often it was read.
void Runner::WarnVacantReads(std::span<const ReadWarning> reads) {
  for (const ReadWarning& read : reads) {
    const std::string text = ReadWarningsText({&read, 1});
    if (warning_.find(text) == std::string::npos) {
      Warn(text);
    }
  }
}

void Runner::Alarm(std::string text) {
  alarm_ = std::move(text);
  state_ = RunState::kAlarm;
  step_.state = state_;
  step_.alarm = alarm_;
}

// The run stops at the block it would execute next, as an endless loop would be stopped.
StepResult Runner::StopAtLimit(std::uint64_t maxBlocks) {
  step_ = StepResult{};
  step_.block = next_ < programs_.ProgramAt(program_).end ? next_ : last_;
  Alarm(Concat("block limit of ", maxBlocks, " blocks reached"));
  return step_;
}

namespace {

// The calculator's words that a control's macro language lacks: a program that uses them
// runs here and stops with an alarm on the machine.
struct ForeignWord {
  std::string_view text;
  std::string_view warning;
};
constexpr ForeignWord kForeignWords[] = {
    {"SQR[", "SQR is no function of this control: write SQRT"},
    {"RND[", "RND is no function of this control: write ROUND"},
    {"ATN[", "ATN is no function of this control: write ATAN"},
    {"^", "^ is no operator of this control: write a product, or EXP[LN[a]*b]"},
};

}  // namespace

void Runner::WarnForeignWords(std::string_view text) {
  for (const ForeignWord& word : kForeignWords) {
    if (text.find(word.text) != std::string_view::npos &&
        warning_.find(word.warning) == std::string::npos) {
      Warn(word.warning);
    }
  }
}

bool Runner::Evaluate(TextRef text, Value& value) {
  if (options_.warn) {
    WarnForeignWords(programs_.Text(text));
  }
  const EvalExpression::StatementResult result = engine_.Evaluate(programs_.Text(text));
  assigned_ = result.assigned;
  if (!result.warnings.empty()) {
    WarnVacantReads(result.warnings);
  }
  switch (result.kind) {
    case EvalExpression::ResultKind::kNumber:
      value = Value{{result.value, false}, result.text};
      return true;
    case EvalExpression::ResultKind::kEmpty:
      value = Value{{0, true}, result.text};
      return true;
    default:
      if (!access_.alarm.empty()) {
        Alarm(std::move(access_.alarm));  // a system variable refused: its own reason
        access_.alarm.clear();
        return false;
      }
      Alarm(result.text.empty() ? std::string("no value") : std::string(result.text));
      return false;
  }
}

// "-#i" and "-[..]" subtract from 0 as the calculator's leading minus does; an empty
// value stays empty, so that the control leaves the address out.
bool Runner::EvaluateWord(const WordValue& word, Value& value) {
  if (!Evaluate(word.text, value)) {
    return false;
  }
  if (word.negate && !value.empty) {
    value.number = 0 - value.number;
  }
  return true;
}

// A GOTO target, P or L that the program computes: rounded as the arithmetic in force
// rounds, then within 1 and the rule's last.
std::optional<std::int32_t> Runner::WholeWord(const WordValue& word, const WholeWordRule& rule) {
  Value value;
  if (!EvaluateWord(word, value)) {
    return std::nullopt;
  }
  const double rounded = RoundToWhole(value.number, WholeNumberRounding());
  if (value.empty || !(rounded >= 1 && rounded <= rule.last)) {
    Alarm(Concat(rule.name, " ", programs_.Text(word.text), " is ",
                 value.empty ? EvalExpression::kEmptyText : NumberText(value.number).View(),
                 ", not ", rule.what, " from 1 to ", rule.last));
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

bool Runner::ConditionHolds(const Block& block) {
  if (block.condition.size == 0) {
    return true;
  }
  Value value;
  if (!Evaluate(block.condition, value)) {
    return false;
  }
  const bool holds = !value.empty && value.number != 0;
  step_.condition = holds ? 1 : 0;
  return holds;
}

void Runner::ExecuteAssign(const Block& block) {
  if (!ConditionHolds(block)) {
    return;
  }
  access_.writes.clear();
  Value value;
  const bool done = Evaluate(block.statement, value);
  for (const std::int16_t number : assigned_) {
    changes_.push_back({number, varValues_.Text(number)});
  }
  // System variables written, by number after the macro variables; their texts first, so
  // that the views stay put.
  systemTexts_.clear();
  for (const auto& [number, written] : access_.writes) {
    systemTexts_.emplace_back(NumberText(written).View());
  }
  for (std::size_t i = 0; i < access_.writes.size(); ++i) {
    changes_.push_back({access_.writes[i].first, systemTexts_[i]});
  }
  if (done) {
    step_.changes = changes_;
  }
}

// #3000=n (TEXT) stops the run with alarm 3000+n; #3006=n (TEXT) shows the text and goes on.
void Runner::ExecuteSystemVariable(const Block& block) {
  if (!ConditionHolds(block)) {
    return;
  }
  Value value;
  if (!Evaluate(block.statement, value)) {
    return;
  }
  const double number = value.empty ? 0 : RoundToWhole(value.number, WholeNumberRounding());
  if (!(number >= 0 && number <= kMaxAlarmNumber)) {
    Alarm(Concat("#3000 and #3006 take a number from 0 to ", kMaxAlarmNumber));
    return;
  }
  const std::string_view message = programs_.Text(block.message);
  if (block.kind == BlockKind::kAlarm) {
    Alarm(Concat(3000 + static_cast<int>(number), message.empty() ? "" : " ", message));
    return;
  }
  output_ = Concat("(", message, ")");
  step_.output = output_;
}

void Runner::ExecuteGoto(const Block& block, std::int32_t current) {
  if (!ConditionHolds(block)) {
    return;
  }
  constexpr WholeWordRule kTargetRule{"GOTO", "a sequence number", kMaxLabel};
  std::int32_t label = block.number;
  if (block.target.kind != ValueKind::kLiteral) {
    const std::optional<std::int32_t> target = WholeWord(block.target, kTargetRule);
    if (!target) {
      return;
    }
    label = *target;
  }
  JumpToLabel(program_, label, current + 1, current);
}

void Runner::ExecuteLoop(const Block& block) {
  if (block.kind == BlockKind::kEnd) {
    JumpTo(block.partner);
  } else if (!ConditionHolds(block) && state_ == RunState::kRunning) {
    JumpTo(block.partner + 1);
  }
}

// DPRNT writes one line to the print output, which POPEN must have opened.
void Runner::ExecutePrint(const Block& block) {
  if (!printOpen_) {
    Alarm("DPRNT before POPEN: the print output is not open");
    return;
  }
  print_.clear();
  if (std::optional<std::string> alarm =
          AppendDprnt(print_, programs_.Text(block.statement), reader_, options_.dprnt)) {
    Alarm(std::move(*alarm));
    return;
  }
  step_.print = print_;
}

// M30 or M02 ends the run wherever it stands, once the rest of its block has run; the
// block is written whole, so that the output ends as the control's block sequence does.
void Runner::EndProgram(std::int32_t current) {
  if (!ExecuteNc(current, false)) {
    return;
  }
  system_.CountPart();
  state_ = RunState::kEnded;
  FinishMoves(true);
}

// Running past a program's last block ends the main program; a called one must return.
void Runner::EndOfProgram() {
  if (frames_.empty()) {
    state_ = step_.state = RunState::kEnded;
    FinishMoves();
    return;
  }
  const Program& program = programs_.ProgramAt(program_);
  step_.block = program.end > program.first ? program.end - 1 : frames_.back().callBlock;
  Alarm(Concat("program ", ProgramName(program.number), " ends without M99"));
}

// The run's last step draws the move that cutter compensation still holds: after the
// block that ends the run (M30, M02, M99), beside that block's own moves; at the end of
// the main program without one of them the moves are the last block's.
void Runner::FinishMoves(bool afterBlock) {
  nc_.FinishMoves(afterBlock);
  step_.moves = nc_.Moves();
  if (!step_.moves.empty() && step_.block == kNone) {
    step_.block = last_;
  }
}

// A jump may leave loops but not enter one: the target's innermost loop must hold the
// block the jump comes from.
void Runner::JumpToLabel(std::int32_t program, std::int32_t label, std::int32_t from,
                         std::int32_t origin) {
  const std::int32_t target = programs_.FindLabel(program, label, from);
  if (target == kNone) {
    Alarm(Concat("sequence number N", label, " not found"));
    return;
  }
  const std::int32_t loop = programs_.BlockAt(target).loop;
  if (loop != kNone && !(loop < origin && origin <= programs_.BlockAt(loop).partner)) {
    const Block& start = programs_.BlockAt(loop);
    Alarm(Concat("N", label, " lies inside the range of DO", int{start.loopNumber}, " (line ",
                 start.line, "), which cannot be entered from outside"));
    return;
  }
  JumpTo(target);
}

void Runner::JumpTo(std::int32_t block) {
  next_ = block;
  step_.jumpTo = block;
}

}  // namespace quelvar::program
