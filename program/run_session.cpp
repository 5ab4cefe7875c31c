#include "program/run_session.h"

#include <new>

namespace quelvar::program {

RunSession::RunSession(ProgramSet programs, VarValues variables, const RunOptions& options,
                       std::int32_t start, std::uint64_t maxBlocks)
    : programs_(std::move(programs)),
      variables_(std::move(variables)),
      start_(start),
      maxBlocks_(maxBlocks),
      runner_(programs_, variables_, options, start_) {}

StopReason RunSession::StepInto() {
  return Go(false, [] { return true; });
}

StopReason RunSession::StepOver() {
  const int depth = runner_.CallLevels();
  return Go(true, [this, depth] { return runner_.CallLevels() <= depth; });
}

StopReason RunSession::StepOut() {
  const int depth = runner_.CallLevels();
  return Go(true, [this, depth] { return runner_.CallLevels() < depth; });
}

StopReason RunSession::RunTo(SourceLine target) {
  return Go(true, [this, target] {
    const std::int32_t next = NextBlock();
    return next != kNone && SourceOf(next) == target;
  });
}

StopReason RunSession::Run() {
  return Go(true, [] { return false; });
}

// A run that needs more memory than there is ends; whoever started it goes on.
template <typename Done>
StopReason RunSession::Go(bool breakpoints, Done done) {
  changed_.reset();
  try {
    return Steps(breakpoints, done);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

StopReason RunSession::OutOfMemory() {
  outOfMemory_ = true;
  last_ = StepResult{};
  last_.state = RunState::kAlarm;
  last_.alarm = "out of memory";
  return StopReason::kAlarm;
}

// Steps until `done` holds after a step, a breakpoint comes up, a stop is asked for or the
// run is over.
template <typename Done>
StopReason RunSession::Steps(bool breakpoints, Done done) {
  for (bool first = true;; first = false) {
    if (State() != RunState::kRunning) {
      return Over();
    }
    if (stop_.load(std::memory_order_relaxed)) {
      stop_.store(false, std::memory_order_relaxed);
      return StopReason::kStopped;
    }
    if (breakpoints && !first && AtBreakpoint(NextBlock())) {
      return StopReason::kBreakpoint;
    }
    last_ = runner_.StepWithin(maxBlocks_);
    for (const VarChange& change : last_.changes) {
      if (VarValues::IsVariableNumber(change.number)) {
        changed_.set(static_cast<std::size_t>(change.number));
      }
    }
    if (observer_) {
      observer_(last_);
    }
    if (last_.state != RunState::kRunning) {
      return Over();
    }
    if (done()) {
      return StopReason::kDone;
    }
  }
}

StopReason RunSession::Over() const {
  return State() == RunState::kAlarm ? StopReason::kAlarm : StopReason::kEnded;
}

std::vector<CommonValue> RunSession::HandBack() const {
  std::vector<CommonValue> commons;
  if (outOfMemory_) {
    return commons;
  }
  for (int number = kFirstCommon; number <= VarValues::kLast; ++number) {
    if (variables_.IsChanged(number)) {
      commons.push_back({number, variables_.Get(number)});
    }
  }
  return commons;
}

void RunSession::SetBreakpoint(SourceLine line, bool on) {
  if (on) {
    breakpoints_.insert(line);
  } else {
    breakpoints_.erase(line);
  }
  blockBreaks_.clear();
}

bool RunSession::AtBreakpoint(std::int32_t block) {
  if (block == kNone || breakpoints_.empty()) {
    return false;
  }
  // A call may have loaded a program from the library since the flags were made.
  if (blockBreaks_.size() != static_cast<std::size_t>(programs_.BlockCount())) {
    blockBreaks_.assign(static_cast<std::size_t>(programs_.BlockCount()), false);
    for (std::int32_t i = 0; i < programs_.BlockCount(); ++i) {
      blockBreaks_[static_cast<std::size_t>(i)] = breakpoints_.contains(SourceOf(i));
    }
  }
  return blockBreaks_[static_cast<std::size_t>(block)];
}

SourceLine RunSession::SourceOf(std::int32_t block) const {
  const Block& b = programs_.BlockAt(block);
  return {b.file, b.line};
}

std::int32_t RunSession::NextBlock() const {
  if (State() != RunState::kRunning) {
    return kNone;
  }
  const std::int32_t next = runner_.NextBlock();
  return next < programs_.ProgramAt(runner_.CurrentProgram()).end ? next : kNone;
}

std::vector<StackLevel> RunSession::Stack() const {
  std::vector<StackLevel> stack;
  const int calls = runner_.CallLevels();
  for (int level = 0; level <= calls; ++level) {
    StackLevel entry;
    entry.level = level;
    const std::int32_t program = level == 0 ? start_ : runner_.CallLevelAt(level - 1).program;
    entry.program = programs_.ProgramAt(program).number;
    entry.block = level < calls ? runner_.CallLevelAt(level).callBlock : NextBlock();
    if (entry.block == kNone && level == calls) {
      entry.block = last_.block;  // the run is over: where it stopped
    }
    if (entry.block != kNone) {
      entry.source = SourceOf(entry.block);
    }
    stack.push_back(entry);
  }
  return stack;
}

// M98 shares its caller's locals; a macro call keeps its caller's until it returns. So a
// level's locals are those the first macro call above it keeps, or the table's own.
RunSession::Locals RunSession::LocalsOf(int level) const {
  for (int call = level; call < runner_.CallLevels(); ++call) {
    const Runner::CallLevel above = runner_.CallLevelAt(call);
    if (above.macro) {
      return *above.callerLocals;
    }
  }
  Locals locals;
  for (int i = 0; i < Runner::kLocalCount; ++i) {
    locals[static_cast<std::size_t>(i)] = variables_.Get(i + 1);
  }
  return locals;
}

}  // namespace quelvar::program
