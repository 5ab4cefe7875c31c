#include "ui/program_run.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <string_view>

#include "engine/number_text.h"
#include "program/call_arguments.h"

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

template <typename T>
void PushKeepingNewest(std::deque<T>& into, T item, std::uint64_t& dropped) {
  into.push_back(std::move(item));
  if (into.size() > RunProgress::kMaxLines) {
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

VariableRow ValueRow(const QString& name, MacroValue value) {
  return {name,
          {value.empty ? QString() : NumberOf(value.number)},
          {value.empty ? QStringLiteral("vacant") : WholeNumberOf(value.number)}};
}

VariableRow NumbersRow(const QString& name, std::initializer_list<double> values) {
  VariableRow row{name, {}, {}};
  for (const double value : values) {
    row.values << NumberOf(value);
    row.wholes << WholeNumberOf(value);
  }
  return row;
}

// "#24 X": a local with the address whose argument fills it.
std::vector<VariableRow> LocalsOf(const program::RunSession::Locals& values) {
  std::vector<VariableRow> rows;
  for (int i = 0; i < program::Runner::kLocalCount; ++i) {
    const char address = program::ArgumentLetter(i + 1);
    const QString name = address == 0
                             ? QStringLiteral("#%1").arg(i + 1)
                             : QStringLiteral("#%1 %2").arg(i + 1).arg(QLatin1Char(address));
    rows.push_back(ValueRow(name, values[static_cast<std::size_t>(i)]));
  }
  return rows;
}

std::vector<VariableRow> CommonsOf(const VarValues& variables) {
  std::vector<VariableRow> rows;
  for (int number = program::RunSession::kFirstCommon; number <= VarValues::kLast; ++number) {
    if (!variables.IsEmpty(number)) {
      rows.push_back(ValueRow(QStringLiteral("#%1").arg(number), variables.Get(number)));
    }
  }
  return rows;
}

// The programmed point differs from the tool's only while compensation moves the tool.
std::vector<VariableRow> PositionsOf(const program::NcState& nc) {
  const std::span<const program::Move> programmed = nc.ProgrammedMoves();
  std::vector<VariableRow> rows;
  for (int slot = 0; slot < nc.AxisCount(); ++slot) {
    const double work = nc.WorkPosition(slot);
    const double point =
        programmed.empty() ? work : programmed.back().end[static_cast<std::size_t>(slot)];
    rows.push_back(NumbersRow(QString(QLatin1Char(nc.AxisLetter(slot))),
                              {point, work, nc.MachinePosition(slot)}));
  }
  return rows;
}

std::vector<VariableRow> ModalOf(const program::NcState& nc) {
  std::vector<VariableRow> rows;
  for (int number = 1; number < program::kModalGroups; ++number) {
    if (const program::GCode code = nc.Modal(number); code >= 0) {
      rows.push_back(
          {QStringLiteral("Group %1").arg(number), {GCodeText(code)}, {GCodeText(code)}});
    }
  }
  for (const char letter : {'F', 'S', 'T', 'D', 'H'}) {
    rows.push_back(NumbersRow(QString(QLatin1Char(letter)), {nc.LastValue(letter)}));
  }
  return rows;
}

QString SystemName(int system) {
  if (system == program::kExternalSystem) {
    return QStringLiteral("External");
  }
  return system < program::kFirstAdditionalSystem
             ? QStringLiteral("G%1").arg(53 + system)
             : QStringLiteral("G54.1 P%1").arg(system - program::kFirstAdditionalSystem + 1);
}

// The external offset and G54 to G59 always; of G54.1 P1 to P48 those set.
std::vector<VariableRow> WorkOffsetsOf(const program::NcState& nc) {
  std::vector<VariableRow> rows;
  for (int system = 0; system < program::kWorkSystems; ++system) {
    VariableRow row{SystemName(system), {}, {}};
    bool set = system < program::kFirstAdditionalSystem;
    for (int slot = 0; slot < nc.AxisCount(); ++slot) {
      const double value = nc.WorkOffset(system, slot);
      set = set || value != 0;
      row.values << NumberOf(value);
      row.wholes << WholeNumberOf(value);
    }
    if (set) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::vector<VariableRow> ToolOffsetsOf(const program::NcState& nc) {
  using Kind = program::ToolOffsetKind;
  std::vector<VariableRow> rows;
  for (int number = 1; number <= program::kToolOffsets; ++number) {
    const std::initializer_list<double> values = {
        nc.ToolOffset(Kind::kHGeometry, number), nc.ToolOffset(Kind::kHWear, number),
        nc.ToolOffset(Kind::kDGeometry, number), nc.ToolOffset(Kind::kDWear, number)};
    if (std::any_of(values.begin(), values.end(), [](double value) { return value != 0; })) {
      rows.push_back(NumbersRow(QString::number(number), values));
    }
  }
  return rows;
}

}  // namespace

RunViews RunViewsOf(const program::RunSession& session) {
  RunViews views{StackOf(session), {}};
  RunVariables& variables = views.variables;
  for (std::size_t level = 0; level < views.stack.size(); ++level) {
    variables.locals.push_back(LocalsOf(session.LocalsOf(static_cast<int>(level))));
  }
  const program::NcState& nc = session.Machine().Nc();
  variables.commons = CommonsOf(session.Variables());
  variables.positions = PositionsOf(nc);
  variables.modal = ModalOf(nc);
  variables.workOffsets = WorkOffsetsOf(nc);
  variables.toolOffsets = ToolOffsetsOf(nc);
  for (int slot = 0; slot < nc.AxisCount(); ++slot) {
    variables.axes << QString(QLatin1Char(nc.AxisLetter(slot)));
  }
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
    PushKeepingNewest(pending_.blocks, {std::string(step.output), step.block},
                      pending_.droppedBlocks);
  }
  if (step.print) {
    PushKeepingNewest(pending_.prints, std::string(*step.print), pending_.droppedPrints);
  }
  if (!step.warning.empty()) {
    const program::SourceLine source = session_->SourceOf(step.block);
    const std::string& file =
        session_->Programs().FileName(session_->Programs().BlockAt(step.block));
    PushKeepingNewest(
        pending_.warnings,
        {file + ':' + std::to_string(source.line) + ": " + std::string(step.warning), source},
        pending_.droppedWarnings);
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
    views = RunViewsOf(*session_);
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
  AppendKeepingNewest(published_.warnings, pending_.warnings, published_.droppedWarnings);
  published_.droppedBlocks += std::exchange(pending_.droppedBlocks, 0);
  published_.droppedPrints += std::exchange(pending_.droppedPrints, 0);
  published_.droppedWarnings += std::exchange(pending_.droppedWarnings, 0);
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
