#include "ui/program_run.h"

#include <bitset>
#include <new>
#include <string_view>

#include "engine/number_text.h"

namespace quelvar {
namespace {

// Steps between two hand-overs: often enough for 30 looks a second, rare enough that the
// lock costs nothing next to the blocks.
constexpr std::uint32_t kStepsPerPublish = 4096;

template <typename T>
void AppendKeepingNewest(std::deque<T>& into, std::deque<T>& from, std::uint64_t& dropped) {
  for (T& item : from) {
    into.push_back(std::move(item));
  }
  from.clear();
  while (into.size() > RunProgress::kMaxLines) {
    into.pop_front();
    ++dropped;
  }
}

QString TextOf(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString NumberOf(double value) {
  return TextOf(NumberText(value).View());
}
QString WholeNumberOf(double value) {
  return TextOf(RoundTripNumberText(value).View());
}

// A G code as ten times its number: 10 is G01, 541 is G54.1.
QString GCodeText(program::GCode code) {
  return code % 10 == 0 ? QStringLiteral("G%1").arg(code / 10, 2, 10, QLatin1Char('0'))
                        : QStringLiteral("G%1.%2").arg(code / 10).arg(code % 10);
}

std::vector<StackRow> StackOf(const program::RunSession& session) {
  std::vector<StackRow> rows;
  for (const program::StackLevel& level : session.Stack()) {
    StackRow& row = rows.emplace_back(
        StackRow{level.level, level.program, level.block, level.source, QString()});
    if (level.block != program::kNone) {
      const program::Block& block = session.Programs().BlockAt(level.block);
      row.file = QString::fromStdString(session.Programs().FileName(block));
    }
  }
  return rows;
}

VariableGroup LocalsOf(const program::RunSession& session, int level, bool innermost,
                       const std::bitset<VarValues::kCount>* changed) {
  VariableGroup group{QStringLiteral("Locals (level %1)").arg(level), {}};
  const program::RunSession::Locals values = session.LocalsOf(level);
  for (int i = 0; i < program::Runner::kLocalCount; ++i) {
    const MacroValue& value = values[static_cast<std::size_t>(i)];
    group.rows.push_back(
        {QStringLiteral("#%1").arg(i + 1), value.empty ? QString() : NumberOf(value.number),
         value.empty ? QStringLiteral("vacant") : WholeNumberOf(value.number),
         changed != nullptr && innermost && changed->test(static_cast<std::size_t>(i + 1))});
  }
  return group;
}

VariableGroup CommonsOf(const program::RunSession& session,
                        const std::bitset<VarValues::kCount>* changed) {
  VariableGroup group{QStringLiteral("Commons changed"), {}};
  const VarValues& variables = session.Variables();
  for (int number = program::RunSession::kFirstCommon; number <= VarValues::kLast; ++number) {
    if (variables.IsChanged(number)) {
      const bool empty = variables.IsEmpty(number);
      group.rows.push_back(
          {QStringLiteral("#%1").arg(number), TextOf(variables.Text(number)),
           empty ? QStringLiteral("vacant") : WholeNumberOf(variables.Value(number)),
           changed != nullptr && changed->test(static_cast<std::size_t>(number))});
    }
  }
  return group;
}

VariableGroup PositionsOf(const program::NcState& nc) {
  VariableGroup group{QStringLiteral("Positions"), {}};
  for (int slot = 0; slot < nc.AxisCount(); ++slot) {
    const double work = nc.WorkPosition(slot);
    group.rows.push_back({QString(QLatin1Char(nc.AxisLetter(slot))), NumberOf(work),
                          QStringLiteral("%1 (machine %2)")
                              .arg(WholeNumberOf(work), WholeNumberOf(nc.MachinePosition(slot))),
                          false});
  }
  return group;
}

VariableGroup ModalOf(const program::NcState& nc) {
  VariableGroup group{QStringLiteral("Modal"), {}};
  for (int number = 1; number < program::kModalGroups; ++number) {
    if (const program::GCode code = nc.Modal(number); code >= 0) {
      group.rows.push_back(
          {QStringLiteral("Group %1").arg(number), GCodeText(code), GCodeText(code), false});
    }
  }
  for (const char letter : {'F', 'S', 'T', 'D', 'H'}) {
    const double value = nc.LastValue(letter);
    group.rows.push_back(
        {QString(QLatin1Char(letter)), NumberOf(value), WholeNumberOf(value), false});
  }
  return group;
}

}  // namespace

RunViews RunViewsOf(const program::RunSession& session, int level, bool markChanged) {
  RunViews views{StackOf(session), {}};
  const int levels = static_cast<int>(views.stack.size());
  const int shown = level >= 0 && level < levels ? level : levels - 1;
  const auto* changed = markChanged ? &session.ChangedByLastCommand() : nullptr;
  const program::NcState& nc = session.Machine().Nc();
  views.variables = {LocalsOf(session, shown, shown == levels - 1, changed),
                     CommonsOf(session, changed), PositionsOf(nc), ModalOf(nc)};
  return views;
}

ProgramRun::ProgramRun(std::unique_ptr<program::RunSession> session)
    : session_(std::move(session)) {
  session_->SetObserver([this](const program::StepResult& step) { Observe(step); });
  connect(this, &ProgramRun::CommandDone, this, &ProgramRun::TakeFinished, Qt::QueuedConnection);
  thread_ = std::thread([this] { Work(); });
}

ProgramRun::~ProgramRun() {
  session_->RequestStop();
  {
    const std::lock_guard<std::mutex> lock(commandMutex_);
    quit_ = true;
  }
  commandReady_.notify_one();
  thread_.join();
}

void ProgramRun::Start(RunCommand command, program::SourceLine target) {
  if (busy_) {
    return;
  }
  busy_ = true;
  session_->ClearStop();
  {
    const std::lock_guard<std::mutex> lock(commandMutex_);
    command_.emplace(command, target);
  }
  commandReady_.notify_one();
}

void ProgramRun::Work() {
  for (;;) {
    std::pair<RunCommand, program::SourceLine> command;
    {
      std::unique_lock<std::mutex> lock(commandMutex_);
      commandReady_.wait(lock, [this] { return quit_ || command_.has_value(); });
      if (quit_) {
        return;
      }
      command = *command_;
      command_.reset();
    }
    const program::StopReason reason = Execute(command.first, command.second);
    PublishAtEnd(reason);
    emit CommandDone();
  }
}

// On the window's thread: the lock that handed over the command's end makes all that the
// run's thread wrote visible here. busy_ is cleared before anyone hears of the end.
void ProgramRun::TakeFinished() {
  std::optional<program::StopReason> reason;
  {
    const std::lock_guard<std::mutex> lock(progressMutex_);
    reason = std::exchange(finished_, std::nullopt);
  }
  if (reason) {
    busy_ = false;
    emit Finished(*reason);
  }
}

program::StopReason ProgramRun::Execute(RunCommand command, program::SourceLine target) {
  switch (command) {
    case RunCommand::kStepInto:
      return session_->StepInto();
    case RunCommand::kStepOver:
      return session_->StepOver();
    case RunCommand::kStepOut:
      return session_->StepOut();
    case RunCommand::kRunTo:
      return session_->RunTo(target);
    case RunCommand::kRun:
      return session_->Run();
  }
  return program::StopReason::kDone;
}

void ProgramRun::Observe(const program::StepResult& step) {
  pending_.executed = session_->Machine().BlocksExecuted();
  pending_.lastBlock = step.block;
  if (!step.output.empty()) {
    pending_.blocks.push_back({std::string(step.output), step.block});
    if (pending_.blocks.size() > RunProgress::kMaxLines) {
      pending_.blocks.pop_front();
      ++pending_.droppedBlocks;
    }
  }
  if (step.print) {
    pending_.prints.emplace_back(*step.print);
    if (pending_.prints.size() > RunProgress::kMaxLines) {
      pending_.prints.pop_front();
      ++pending_.droppedPrints;
    }
  }
  if (!step.moves.empty()) {
    const program::Block& block = session_->Programs().BlockAt(step.block);
    for (const program::Move& move : step.moves) {
      pending_.moves.push_back({move, {block.file, block.line}});
    }
  }
  if (++sincePublish_ >= kStepsPerPublish) {
    Publish();
  }
}

// Between two blocks, where the worker may read the session; the views only once the
// window has taken the last ones, as it looks far less often than this runs. While a
// command runs nothing is marked changed: "the last command" is the one still running.
void ProgramRun::Publish() {
  sincePublish_ = 0;
  std::optional<RunViews> views;
  if (viewsWanted_.exchange(false)) {
    views = RunViewsOf(*session_, shownLevel_.load(std::memory_order_relaxed),
                       /*markChanged=*/false);
  }
  const std::lock_guard<std::mutex> lock(progressMutex_);
  HandOver(std::move(views));
}

// The last of a command's progress and its end, handed over together. Memory that runs
// out here costs the last look at the views, not the end.
void ProgramRun::PublishAtEnd(program::StopReason reason) {
  try {
    Publish();
  } catch (const std::bad_alloc&) {
    pending_ = RunProgress{};
  }
  const std::lock_guard<std::mutex> lock(progressMutex_);
  finished_ = reason;
}

void ProgramRun::HandOver(std::optional<RunViews> views) {
  if (views) {
    published_.views = std::move(views);
  }
  if (published_.moves.empty()) {
    published_.moves = std::move(pending_.moves);
  } else {
    published_.moves.insert(published_.moves.end(), pending_.moves.begin(), pending_.moves.end());
  }
  pending_.moves.clear();
  AppendKeepingNewest(published_.blocks, pending_.blocks, published_.droppedBlocks);
  AppendKeepingNewest(published_.prints, pending_.prints, published_.droppedPrints);
  published_.droppedBlocks += std::exchange(pending_.droppedBlocks, 0);
  published_.droppedPrints += std::exchange(pending_.droppedPrints, 0);
  published_.executed = pending_.executed;
  published_.lastBlock = pending_.lastBlock;
}

RunProgress ProgramRun::Take() {
  const std::lock_guard<std::mutex> lock(progressMutex_);
  viewsWanted_.store(true);
  RunProgress taken = std::move(published_);
  published_ = RunProgress{};
  published_.executed = taken.executed;
  published_.lastBlock = taken.lastBlock;
  return taken;
}

}  // namespace quelvar
