#include "program/runner.h"

#include <algorithm>
#include <charconv>

#include "engine/number_text.h"
#include "engine/numbers.h"
#include "program/block_parser.h"
#include "program/call_arguments.h"
#include "program/concat.h"
#include "program/limits.h"

namespace quelvar::program {

namespace {

constexpr int kMaxAlarmNumber = 999;
constexpr std::string_view kEmptyText = EvalExpression::kEmptyText;
constexpr int kMaxProgramNumber = 9999;
constexpr int kMaxCallCount = 9999;
constexpr int kTCodeVariable = 149;  // a T code's value, for the subprogram it calls

// The value of a literal word ("X-.5", "G54.1", "M06"), from the text after its letter.
std::optional<double> LiteralValue(std::string_view word) {
  std::string_view digits = word.substr(1);
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  // Most literal words are whole numbers ("G01", "M30", "F200"): up to 15 digits, exact
  // in a double, read without the general parse, which a run would do for every block.
  constexpr std::size_t kExactDigits = 15;
  if (!digits.empty() && digits.size() <= kExactDigits &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t whole = 0;
    for (const char c : digits) {
      whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return static_cast<double>(whole);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// A stored value as a control shows it: with a decimal point ("10.", "-2.5").
std::string StoredText(const MacroValue& value) {
  if (value.empty) {
    return std::string(kEmptyText);
  }
  std::string text(NumberText(value.number).View());
  if (text.find_first_of(".E") == std::string::npos) {
    text += '.';
  }
  return text;
}

}  // namespace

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
  if (auto alarm = nc_.SetAxes(machine.axes)) {
    return alarm;
  }
  if (!machine.powerOnCodes.empty()) {
    if (auto alarm = nc_.SetPowerOnCodes(machine.powerOnCodes)) {
      return alarm;
    }
  }
  for (const std::string& skip : machine.skipPositions) {
    if (auto alarm = nc_.AddSkipPosition(skip)) {
      return alarm;
    }
  }
  const std::optional<NcWordFormat> format =
      NcWordFormat::WithMetricIncrement(machine.metricIncrement);
  if (!format) {
    return Concat("the least input increment must be one of 0.1, 0.01 ... 0.000001, not ",
                  NumberText(machine.metricIncrement).View());
  }
  format_ = *format;
  nc_.SetLeastIncrement(machine.metricIncrement);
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
  callText_.clear();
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
      ExecuteReturn(block);
      break;
    case BlockKind::kProgramEnd:
      system_.CountPart();
      state_ = RunState::kEnded;
      break;
    case BlockKind::kBad:
      Alarm(std::string(programs_.Text(block.message)));
      break;
  }
  step_.state = state_;
  step_.warning = warning_;
  return step_;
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

bool Runner::Evaluate(TextRef text, Value& value) {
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

// The block's NC words through the NC state, then written out. In a call block only its
// NC words (and the G code of G65, G66 or G67, for its modal group) reach the NC state,
// and only the NC words are written. False after an alarm.
bool Runner::ExecuteNc(std::int32_t current, bool callBlock) {
  const Block& block = programs_.BlockAt(current);
  if (block.label != kNone) {
    nc_.Record('N', block.label);
  }
  if (!ReadNcWords(block, callBlock)) {
    return false;
  }
  const bool inch = nc_.InchFor(ncWords_);
  if (!options_.exactWords && !RoundNcWords(inch)) {
    return false;
  }
  const NcBlockResult result = nc_.Execute(ncWords_);
  if (!result.alarm.empty()) {
    Alarm(result.alarm);
    return false;
  }
  if (!result.warning.empty()) {
    Warn(result.warning);
  }
  step_.moves = nc_.Moves();
  WriteNcWords(block, inch);
  moved_ = result.motion;
  return true;
}

// Evaluates the words. In exact mode a computed word keeps the calculator's text, which
// `text` then holds (in exactTexts_).
bool Runner::ReadNcWords(const Block& block, bool callBlock) {
  ncWords_.clear();
  exactTexts_.clear();
  exactEnds_.clear();
  moved_ = false;
  for (const Word& word : programs_.Words(block)) {
    const bool written = !callBlock || word.role == WordRole::kNc;
    const bool gOfCall =
        word.role == WordRole::kCallCode && word.letter == 'G' && block.codeCall == kNone;
    if (!written && !gOfCall) {
      continue;
    }
    if (word.value.kind == ValueKind::kLiteral) {
      const std::string_view text = programs_.Text(word.value.text);
      const std::optional<double> value = LiteralValue(text);
      if (!value) {
        Alarm(Concat("the value of ", text, " cannot be read"));
        return false;
      }
      ncWords_.push_back({word.letter, *value, true, written ? text : std::string_view()});
      continue;
    }
    Value value;
    if (!EvaluateWord(word.value, value)) {
      return false;
    }
    if (value.empty) {
      continue;  // the control ignores an address whose value is empty
    }
    ncWords_.push_back({word.letter, value.number, false, {}});
    if (options_.exactWords) {
      exactTexts_ += word.letter;
      exactTexts_ += word.value.negate ? NumberText(value.number).View() : value.text;
      exactEnds_.push_back(exactTexts_.size());
    }
  }
  std::size_t start = 0;
  auto end = exactEnds_.begin();
  for (NcWord& word : ncWords_) {
    if (!word.literal && end != exactEnds_.end()) {
      word.text = std::string_view(exactTexts_).substr(start, *end - start);
      start = *end++;
    }
  }
  return true;
}

// A computed value becomes what the control holds once the word is written.
bool Runner::RoundNcWords(bool inch) {
  for (NcWord& word : ncWords_) {
    if (word.literal) {
      continue;
    }
    const std::optional<double> rounded = format_.Rounded(word.letter, word.value, inch);
    if (!rounded) {
      std::string unused;
      Alarm(format_.Append(unused, word.letter, word.value, inch).value_or("value out of range"));
      return false;
    }
    word.value = *rounded;
  }
  return true;
}

void Runner::WriteNcWords(const Block& block, bool inch) {
  output_.clear();
  if (block.label != kNone && block.kind == BlockKind::kNc) {
    output_ += programs_.Text(block.labelText);
  }
  for (const NcWord& word : ncWords_) {
    if (word.literal && word.text.empty()) {
      continue;  // the code of a call block: not written
    }
    output_ += output_.empty() ? "" : " ";
    if (word.literal || options_.exactWords) {
      output_ += word.text;
    } else {
      format_.AppendRounded(output_, word.letter, word.value, inch);
    }
    if (options_.warn) {
      if (std::optional<std::string> warning = format_.MissingPointWarning(word, inch)) {
        Warn(*warning);
      }
    }
  }
  step_.output = output_;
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

// Inside a program that a code called, the same code is an ordinary code.
bool Runner::CalledByThisCode(const Block& block) const {
  return block.codeCall != kNone &&
         std::any_of(frames_.begin(), frames_.end(),
                     [&](const Frame& frame) { return frame.codeCall == block.codeCall; });
}

// M98, G65 or a call by code: the block's NC words first, then the call.
void Runner::ExecuteCall(std::int32_t current) {
  if (CalledByThisCode(programs_.BlockAt(current))) {
    if (ExecuteNc(current, false)) {
      AfterMove();
    }
    return;
  }
  const bool macro = programs_.BlockAt(current).kind == BlockKind::kMacroCall;
  if (!macro && !ExecuteNc(current, true)) {
    return;
  }
  CallTarget target;
  if (!ResolveCall(current, target)) {
    return;
  }
  const Block& block = programs_.BlockAt(current);  // the library may have grown the set
  if (macro && !ReadArguments(block, target)) {
    return;
  }
  if (!macro && block.codeCall != kNone) {
    // a T code that calls: its value goes to #149
    for (const Word& word : programs_.Words(block)) {
      if (word.role != WordRole::kCallCode || word.letter != 'T') {
        continue;
      }
      Value value;
      const bool ok = word.value.kind == ValueKind::kLiteral
                          ? Evaluate({word.value.text.offset + 1, word.value.text.size - 1}, value)
                          : EvaluateWord(word.value, value);
      if (!ok) {
        return;
      }
      varValues_.Set(kTCodeVariable, value);
    }
  }
  if (EnterCall(current, target, macro, kNone)) {
    callText_ = std::move(target.text);
  }
}

// G66: the call is kept for the moves that follow.
void Runner::ExecuteModalCall(std::int32_t current) {
  if (!ExecuteNc(current, true)) {
    return;
  }
  CallTarget target;
  if (!ResolveCall(current, target) || !ReadArguments(programs_.BlockAt(current), target)) {
    return;
  }
  callText_ = "modal " + target.text;
  modalCalls_.push_back({std::move(target), modalSerials_++});
}

// G67 ends the latest G66; an earlier one stays in force, and its modal group with it.
void Runner::EndModalCall(std::int32_t current) {
  if (!ExecuteNc(current, true) || modalCalls_.empty()) {
    return;
  }
  modalCalls_.pop_back();
  if (!modalCalls_.empty()) {
    nc_.ResumeModalCall();
  }
}

// After a block that moved: the latest G66 macro that is not running, after the move. So
// a program's moves call the latest G66, that macro's moves the one given before it, and
// so on; a G66 given inside a macro that G66 called is called for that macro's own moves.
void Runner::AfterMove() {
  if (!moved_ || modalCalls_.empty() || state_ != RunState::kRunning) {
    return;
  }
  const auto running = [this](const ModalCall& call) {
    return std::any_of(frames_.begin(), frames_.end(),
                       [&](const Frame& frame) { return frame.modalCall == call.serial; });
  };
  const auto call = std::find_if_not(modalCalls_.rbegin(), modalCalls_.rend(), running);
  if (call == modalCalls_.rend()) {
    return;
  }
  CallTarget target = call->target;
  if (EnterCall(step_.block, target, true, call->serial)) {
    callText_ = Concat("; ", target.text, " (G66)");
  }
}

// The program a call names (P, from an expression too, loaded from the library when no
// file held it) and how many times.
bool Runner::ResolveCall(std::int32_t current, CallTarget& target) {
  const Block& block = programs_.BlockAt(current);
  target.number = block.number;
  target.count = block.count;
  if (block.codeCall == kNone && block.programValue.kind != ValueKind::kLiteral) {
    Value value;
    if (!EvaluateWord(block.programValue, value)) {
      return false;
    }
    const double number = RoundHalfEven(value.number);
    if (value.empty || !(number >= 1 && number <= kMaxProgramNumber)) {
      Alarm(Concat("P ", programs_.Text(block.programValue.text), " is ",
                   value.empty ? kEmptyText : NumberText(value.number).View(),
                   ", not a program number from 1 to ", kMaxProgramNumber));
      return false;
    }
    target.number = static_cast<std::int32_t>(number);
  }
  if (block.countValue.text.size != 0 && block.countValue.kind != ValueKind::kLiteral) {
    Value value;
    if (!EvaluateWord(block.countValue, value)) {
      return false;
    }
    const double count = RoundHalfEven(value.number);
    if (value.empty || !(count >= 1 && count <= kMaxCallCount)) {
      Alarm(Concat("L ", programs_.Text(block.countValue.text), " is ",
                   value.empty ? kEmptyText : NumberText(value.number).View(),
                   ", not a repeat count from 1 to ", kMaxCallCount));
      return false;
    }
    target.count = static_cast<std::int32_t>(count);
  }
  target.program = programs_.FindProgram(target.number);
  if (target.program == kNone) {
    if (std::optional<LoadError> error = programs_.AddFromLibrary(target.number)) {
      Alarm(error->line > 0 ? Concat(error->file, ":", error->line, ": ", error->text)
                            : Concat(error->file, ": ", error->text));
      return false;
    }
    target.program = programs_.FindProgram(target.number);
  }
  if (target.program == kNone) {
    Alarm(programs_.ProgramNotFound(target.number));
    return false;
  }
  target.text = target.count > 1
                    ? Concat("call ", ProgramName(target.number), ", ", target.count, " times")
                    : Concat("call ", ProgramName(target.number));
  return true;
}

// Arguments are evaluated with the caller's variables, before the new level exists.
bool Runner::ReadArguments(const Block& block, CallTarget& target) {
  ArgumentAssignment assignment;
  std::vector<int> order;
  for (const Word& word : programs_.Words(block)) {
    if (word.role != WordRole::kArgument) {
      continue;
    }
    const ArgumentTarget argument = assignment.Next(word.letter);
    if (!argument.alarm.empty()) {
      Alarm(argument.alarm);
      return false;
    }
    Value value;
    const bool ok = word.value.kind == ValueKind::kLiteral
                        ? Evaluate({word.value.text.offset + 1, word.value.text.size - 1}, value)
                        : EvaluateWord(word.value, value);
    if (!ok) {
      return false;
    }
    if (options_.warn && word.value.kind == ValueKind::kLiteral) {
      const NcWord literal{word.letter, value.number, true, programs_.Text(word.value.text)};
      if (std::optional<std::string> warning = format_.MissingPointWarning(literal, nc_.Inch())) {
        Warn(*warning);
      }
    }
    target.arguments[static_cast<std::size_t>(argument.variable - 1)] = value;
    if (std::find(order.begin(), order.end(), argument.variable) == order.end()) {
      order.push_back(argument.variable);
    }
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const MacroValue& value = target.arguments[static_cast<std::size_t>(order[i] - 1)];
    target.text += Concat(i == 0 ? ": #" : " #", order[i], "=", StoredText(value));
  }
  return true;
}

bool Runner::EnterCall(std::int32_t current, CallTarget& target, bool macro,
                       std::int32_t modalCall) {
  if (CallDepth(false) >= kMaxCallLevels) {
    Alarm(Concat("calls nested more than ", kMaxCallLevels, " deep"));
    return false;
  }
  if (macro && CallDepth(true) >= kMaxMacroLevels) {
    Alarm(Concat("macro calls (G65) nested more than ", kMaxMacroLevels, " deep"));
    return false;
  }
  Frame frame{target.program,
              current,
              target.count - 1,
              macro,
              modalCall,
              programs_.BlockAt(current).codeCall,
              {},
              target.arguments};
  if (macro) {
    frame.saved = SaveLocals();
    SetLocals(frame.arguments);
  }
  frames_.push_back(frame);
  program_ = target.program;
  nc_.Record('O', target.number);
  JumpTo(programs_.ProgramAt(target.program).first);
  return true;
}

// DPRNT writes one line to the print output, which POPEN must have opened.
void Runner::ExecutePrint(const Block& block) {
  if (!printOpen_) {
    Alarm("DPRNT before POPEN: the print output is not open");
    return;
  }
  print_.clear();
  if (std::optional<std::string> alarm =
          AppendDprnt(print_, programs_.Text(block.statement), reader_)) {
    Alarm(std::move(*alarm));
    return;
  }
  step_.print = print_;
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
      return Concat(step.output.empty() ? "no words left" : step.output, callText_);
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
      if (callText_.empty() || callText_.starts_with(";")) {
        return Concat(step.output.empty() ? "no words left" : step.output, callText_);
      }
      return step.output.empty() ? callText_ : Concat(step.output, "; ", callText_);
    case BlockKind::kModalCall:
      return callText_;
    case BlockKind::kModalCallEnd:
      return step.output.empty() ? "modal call ended" : Concat(step.output, "; modal call ended");
    case BlockKind::kPrintOpen:
      return "print output opened";
    case BlockKind::kPrint:
      return Concat("DPRNT: ", step.print);
    case BlockKind::kPrintClose:
      return "print output closed";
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
