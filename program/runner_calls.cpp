// The runner's calls: M98, G65, G66 and calls by code into their programs, with their
// arguments, and the returns out of them.
#include <algorithm>

#include "program/concat.h"
#include "program/limits.h"
#include "program/runner.h"

namespace quelvar::program {
namespace {

constexpr int kTCodeVariable = 149;  // a T code's value, for the subprogram it calls

}  // namespace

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
  CallTarget& target = call_;
  target = CallTarget{};
  if (!ResolveCall(current, target)) {
    return;
  }
  const Block& block = programs_.BlockAt(current);  // the library may have grown the set
  if (macro ? !ReadArguments(block, target) : !GiveTCode(block)) {
    return;
  }
  if (EnterCall(current, target, macro, kNone)) {
    frames_.back().thenCodeCall = block.thenCodeCall;
    ReportCall(CallKind::kCall, target);
  }
}

// T5 M06: once the T's program has returned, the M's is called from the same block.
void Runner::CallSecondCode(std::int32_t callBlock, std::int32_t codeCall) {
  CallTarget& target = call_;
  target = CallTarget{};
  target.number = programs_.CodeCalls()[static_cast<std::size_t>(codeCall)].program;
  if (FindProgram(target) && EnterCall(callBlock, target, false, kNone)) {
    frames_.back().codeCall = codeCall;
    ReportCall(CallKind::kCall, target);
  }
}

// A literal word's text starts with its letter ("A10."); a computed one's is its expression.
bool Runner::EvaluateCallWord(const Word& word, Value& value) {
  if (word.value.kind == ValueKind::kLiteral) {
    return Evaluate({word.value.text.offset + 1, word.value.text.size - 1}, value);
  }
  return EvaluateWord(word.value, value);
}

// A T code that calls a subprogram gives its value to #149.
bool Runner::GiveTCode(const Block& block) {
  if (block.codeCall == kNone) {
    return true;
  }
  for (const Word& word : programs_.Words(block)) {
    if (word.role != WordRole::kCallCode || word.letter != 'T') {
      continue;
    }
    Value value;
    if (!EvaluateCallWord(word, value)) {
      return false;
    }
    varValues_.Set(kTCodeVariable, value);
  }
  return true;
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
  modalCalls_.push_back({std::move(target), modalSerials_++});
  ReportCall(CallKind::kModal, modalCalls_.back().target);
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
  if (EnterCall(step_.block, call->target, true, call->serial)) {
    ReportCall(CallKind::kAfterMove, call->target);
  }
}

void Runner::ReportCall(CallKind kind, const CallTarget& target) {
  step_.call = {kind, target.number, target.count, target.given};
}

// The program a call names (P, from an expression too, loaded from the library when no
// file held it) and how many times.
bool Runner::ResolveCall(std::int32_t current, CallTarget& target) {
  constexpr WholeWordRule kProgramRule{"P", "a program number", kMaxProgram};
  constexpr WholeWordRule kCountRule{"L", "a repeat count", kMaxCount};
  const Block& block = programs_.BlockAt(current);
  target.number = block.number;
  target.count = block.count;
  if (block.codeCall == kNone && block.programValue.kind != ValueKind::kLiteral) {
    const std::optional<std::int32_t> number = WholeWord(block.programValue, kProgramRule);
    if (!number) {
      return false;
    }
    target.number = *number;
  }
  if (block.countValue.text.size != 0 && block.countValue.kind != ValueKind::kLiteral) {
    const std::optional<std::int32_t> count = WholeWord(block.countValue, kCountRule);
    if (!count) {
      return false;
    }
    target.count = *count;
  }
  return FindProgram(target);
}

bool Runner::FindProgram(CallTarget& target) {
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
  return true;
}

// Arguments are evaluated with the caller's variables, before the new level exists; the
// loader has given each its local variable.
bool Runner::ReadArguments(const Block& block, CallTarget& target) {
  for (const Word& word : programs_.Words(block)) {
    if (word.role != WordRole::kArgument) {
      continue;
    }
    Value value;
    if (!EvaluateCallWord(word, value)) {
      return false;
    }
    if (options_.warn && word.value.kind == ValueKind::kLiteral) {
      const NcWord literal{word.letter, value.number, true, programs_.Text(word.value.text)};
      if (std::optional<std::string> warning = format_.MissingPointWarning(literal, nc_.Inch())) {
        Warn(*warning);
      }
    }
    target.arguments[static_cast<std::size_t>(word.variable - 1)] = value;
    const auto given =
        std::find_if(target.given.begin(), target.given.end(),
                     [&](const CallArgument& a) { return a.variable == word.variable; });
    if (given == target.given.end()) {
      target.given.push_back({word.variable, value});
    } else {
      given->value = value;
    }
  }
  return true;
}

bool Runner::EnterCall(std::int32_t current, const CallTarget& target, bool macro,
                       std::int32_t modalCall) {
  if (CallDepth(false) >= kMaxCallLevels) {
    Alarm(Concat("calls nested more than ", kMaxCallLevels, " deep"));
    return false;
  }
  if (macro && CallDepth(true) >= kMaxMacroLevels) {
    Alarm(Concat("macro calls (", modalCall == kNone ? "G65" : "G66", ") nested more than ",
                 kMaxMacroLevels, " deep"));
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

// M99 after the rest of its block. In the main program it ends the run and its block is
// written whole, M99 too, as the end block; in a called one only the NC words are.
void Runner::ExecuteReturn(const Block& block, std::int32_t current) {
  if (!ExecuteNc(current, !frames_.empty())) {
    return;
  }
  if (frames_.empty()) {
    state_ = RunState::kEnded;
    FinishMoves(true);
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
  const std::int32_t thenCodeCall = frame.thenCodeCall;
  if (frame.macro) {
    SetLocals(frame.saved);
  }
  frames_.pop_back();
  program_ = frames_.empty() ? start_ : frames_.back().program;
  if (thenCodeCall != kNone) {
    CallSecondCode(callBlock, thenCodeCall);
    return;
  }
  if (block.number == kNone) {
    JumpTo(callBlock + 1);
  } else {
    JumpToLabel(program_, block.number, callBlock + 1, callBlock);
  }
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

}  // namespace quelvar::program
