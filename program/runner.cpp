#include "program/runner.h"

#include "engine/number_text.h"
#include "engine/numbers.h"
#include "program/block_parser.h"
#include "program/concat.h"
#include "program/limits.h"

namespace quelvar::program {

namespace {

constexpr int kMaxAlarmNumber = 999;
constexpr std::string_view kEmptyText = EvalExpression::kEmptyText;

}  // namespace

Runner::Runner(const ProgramSet& programs, VarValues& varValues, const RunOptions& options,
               std::int32_t start)
    : programs_(programs),
      varValues_(varValues),
      engine_(varValues),
      options_(options),
      start_(start),
      program_(start) {
  engine_.FanucAtan = options.fanucAtan;
  engine_.ControlArithmetic = options.controlArithmetic;
  next_ = programs_.ProgramAt(start).first;
}

StepResult Runner::Step() {
  step_ = StepResult{};
  output_.clear();
  changes_.clear();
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
  ++executed_;
  if (block.blockDelete && options_.blockDelete) {
    step_.skipped = true;
    return step_;
  }
  switch (block.kind) {
    case BlockKind::kEmpty:
      break;
    case BlockKind::kNc:
      ExecuteNc(block);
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
      ExecuteCall(block, current);
      break;
    case BlockKind::kReturn:
      ExecuteReturn(block);
      break;
    case BlockKind::kProgramEnd:
      state_ = RunState::kEnded;
      break;
    case BlockKind::kBad:
      Alarm(std::string(programs_.Text(block.message)));
      break;
  }
  step_.state = state_;
  return step_;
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

bool Runner::Evaluate(TextRef text, Value& value) {
  const EvalExpression::StatementResult result = engine_.Evaluate(programs_.Text(text));
  assigned_ = result.assigned;
  switch (result.kind) {
    case EvalExpression::ResultKind::kNumber:
      value = Value{{result.value, false}, result.text};
      return true;
    case EvalExpression::ResultKind::kEmpty:
      value = Value{{0, true}, result.text};
      return true;
    default:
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

void Runner::ExecuteNc(const Block& block) {
  if (block.label != kNone) {
    output_ += programs_.Text(block.labelText);
  }
  for (const Word& word : programs_.Words(block)) {
    if (word.value.kind == ValueKind::kLiteral) {
      output_ += output_.empty() ? "" : " ";
      output_ += programs_.Text(word.value.text);
      continue;
    }
    Value value;
    if (!EvaluateWord(word.value, value)) {
      return;
    }
    if (value.empty) {
      continue;  // the control ignores an address whose value is empty
    }
    output_ += output_.empty() ? "" : " ";
    output_ += word.letter;
    output_ += word.value.negate ? NumberText(value.number).View() : value.text;
  }
  step_.output = output_;
}

void Runner::ExecuteAssign(const Block& block) {
  if (!ConditionHolds(block)) {
    return;
  }
  Value value;
  if (!Evaluate(block.statement, value)) {
    return;
  }
  for (const std::int16_t number : assigned_) {
    changes_.push_back({number, varValues_.Text(number)});
  }
  step_.changes = changes_;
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
    Alarm(Concat(3000 + static_cast<int>(number), " ", message));
    return;
  }
  output_ = Concat("(", message, ")");
  step_.output = output_;
}

void Runner::ExecuteGoto(const Block& block, std::int32_t current) {
  if (!ConditionHolds(block)) {
    return;
  }
  std::int32_t label = block.number;
  if (block.target.kind != ValueKind::kLiteral) {
    Value value;
    if (!EvaluateWord(block.target, value)) {
      return;
    }
    const double rounded = RoundToWhole(value.number, WholeNumberRounding());
    if (value.empty || !(rounded >= 1 && rounded <= kMaxLabel)) {
      Alarm(Concat("GOTO ", programs_.Text(block.target.text), " is ",
                   value.empty ? kEmptyText : NumberText(value.number).View(),
                   ", not a sequence number from 1 to ", kMaxLabel));
      return;
    }
    label = static_cast<std::int32_t>(rounded);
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

void Runner::ExecuteCall(const Block& block, std::int32_t current) {
  const std::int32_t callee = programs_.FindProgram(block.number);
  const bool macro = block.kind == BlockKind::kMacroCall;
  if (callee == kNone) {
    Alarm(Concat("program ", ProgramName(block.number), " not found"));
    return;
  }
  if (CallDepth(false) >= kMaxCallLevels) {
    Alarm(Concat("calls nested more than ", kMaxCallLevels, " deep"));
    return;
  }
  if (macro && CallDepth(true) >= kMaxMacroLevels) {
    Alarm(Concat("macro calls (G65) nested more than ", kMaxMacroLevels, " deep"));
    return;
  }
  Frame frame{callee, current, block.count - 1, macro, {}, kNoArguments};
  if (macro) {
    // Arguments are evaluated with the caller's variables, before the new level exists.
    for (const Word& word : programs_.Words(block)) {
      const int variable = ArgumentVariable(word.letter);
      if (variable == 0) {
        continue;
      }
      Value value;
      const bool ok = word.value.kind == ValueKind::kLiteral
                          ? Evaluate({word.value.text.offset + 1, word.value.text.size - 1}, value)
                          : EvaluateWord(word.value, value);
      if (!ok) {
        return;
      }
      frame.arguments[static_cast<std::size_t>(variable - 1)] = value;
    }
    frame.saved = SaveLocals();
    SetLocals(frame.arguments);
  }
  frames_.push_back(frame);
  program_ = callee;
  JumpTo(programs_.ProgramAt(callee).first);
}

void Runner::ExecuteReturn(const Block& block) {
  if (frames_.empty()) {
    state_ = RunState::kEnded;  // M99 in the main program ends the run
    return;
  }
  Frame& frame = frames_.back();
  if (frame.repeatsLeft > 0) {
    --frame.repeatsLeft;
    if (frame.macro) {
      SetLocals(frame.arguments);
    }
    JumpTo(programs_.ProgramAt(frame.program).first);
    return;
  }
  const std::int32_t callBlock = frame.callBlock;
  if (frame.macro) {
    SetLocals(frame.saved);
  }
  frames_.pop_back();
  program_ = frames_.empty() ? start_ : frames_.back().program;
  if (block.number == kNone) {
    JumpTo(callBlock + 1);
  } else {
    JumpToLabel(program_, block.number, callBlock + 1, callBlock);
  }
}

// Running past a program's last block ends the main program; a called one must return.
void Runner::EndOfProgram() {
  if (frames_.empty()) {
    state_ = step_.state = RunState::kEnded;
    return;
  }
  const Program& program = programs_.ProgramAt(program_);
  step_.block = program.end > program.first ? program.end - 1 : frames_.back().callBlock;
  Alarm(Concat("program ", ProgramName(program.number), " ends without M99"));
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

Runner::Locals Runner::SaveLocals() const {
  Locals locals;
  for (int i = 0; i < kLocalCount; ++i) {
    locals[static_cast<std::size_t>(i)] = varValues_.Get(i + 1);
  }
  return locals;
}

void Runner::SetLocals(const Locals& locals) {
  for (int i = 0; i < kLocalCount; ++i) {
    varValues_.Set(i + 1, locals[static_cast<std::size_t>(i)]);
  }
}

int Runner::CallDepth(bool macrosOnly) const {
  int depth = 0;
  for (const Frame& frame : frames_) {
    depth += !macrosOnly || frame.macro ? 1 : 0;
  }
  return depth;
}

void Runner::LeaveCalls() {
  while (!frames_.empty()) {
    if (frames_.back().macro) {
      SetLocals(frames_.back().saved);
    }
    frames_.pop_back();
  }
  program_ = start_;
}

std::string Runner::Describe(const StepResult& step) const {
  if (step.block == kNone) {
    return step.state == RunState::kEnded ? "end of the main program" : "";
  }
  const Block& block = programs_.BlockAt(step.block);
  if (step.skipped) {
    return "skipped (block delete)";
  }
  if (step.state == RunState::kAlarm) {
    return Concat("alarm: ", step.alarm);
  }
  const std::string_view condition = programs_.Text(block.condition);
  switch (block.kind) {
    case BlockKind::kEmpty:
      return "nothing";
    case BlockKind::kNc:
      return step.output.empty() ? "no words left" : std::string(step.output);
    case BlockKind::kAssign: {
      if (step.condition == 0) {
        return Concat("IF ", condition, " false");
      }
      std::string text;
      for (const VarChange& change : step.changes) {
        text += Concat(text.empty() ? "#" : " #", change.number, "=",
                       change.text.empty() ? kEmptyText : change.text);
      }
      return text.empty() ? "no variable changed" : text;
    }
    case BlockKind::kAlarm:
    case BlockKind::kStopMessage:
      return step.condition == 0 ? Concat("IF ", condition, " false") : std::string(step.output);
    case BlockKind::kGoto:
      return step.condition == 0
                 ? Concat("IF ", condition, " false, GOTO not taken")
                 : Concat("GOTO ", programs_.Text(programs_.BlockAt(step.jumpTo).labelText),
                          " taken");
    case BlockKind::kWhile:
      return Concat("WHILE ", condition, " DO", int{block.loopNumber},
                    step.condition == 1 ? " true" : " false");
    case BlockKind::kDo:
      return Concat("DO", int{block.loopNumber});
    case BlockKind::kEnd:
      return Concat("END", int{block.loopNumber}, ": back to line ",
                    programs_.BlockAt(block.partner).line);
    case BlockKind::kCall:
    case BlockKind::kMacroCall:
      return block.count > 1
                 ? Concat("call ", ProgramName(block.number), ", ", block.count, " times")
                 : Concat("call ", ProgramName(block.number));
    case BlockKind::kReturn:
      if (step.state == RunState::kEnded) {
        return "end of the main program";
      }
      return Concat("return to line ", programs_.BlockAt(step.jumpTo).line,
                    step.jumpTo == programs_.ProgramAt(block.program).first ? " (repeat)" : "");
    case BlockKind::kProgramEnd:
      return "end of the run";
    case BlockKind::kBad:
      break;
  }
  return "";
}

}  // namespace quelvar::program
