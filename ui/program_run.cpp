#include "ui/program_run.h"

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

}  // namespace

ProgramRun::ProgramRun(std::unique_ptr<program::RunSession> session,
                       std::shared_ptr<GuardedToolpath> toolpath)
    : session_(std::move(session)), toolpath_(std::move(toolpath)) {
  session_->SetToolpath(&toolpath_->toolpath, &toolpath_->mutex);
  session_->SetObserver([this](const program::StepResult& step) { Observe(step); });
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
    Publish();
    // Queued to the window's thread, where busy_ is cleared before anyone hears of it.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
          busy_ = false;
          emit Finished(reason);
        },
        Qt::QueuedConnection);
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
  ++pending_.executed;
  pending_.lastBlock = step.block;
  if (!step.output.empty()) {
    pending_.blocks.push_back({std::string(step.output), step.block});
    if (pending_.blocks.size() > RunProgress::kMaxLines) {
      pending_.blocks.pop_front();
      ++pending_.droppedBlocks;
    }
  }
  if (!step.print.empty()) {
    pending_.prints.emplace_back(step.print);
    if (pending_.prints.size() > RunProgress::kMaxLines) {
      pending_.prints.pop_front();
      ++pending_.droppedPrints;
    }
  }
  if (++sincePublish_ >= kStepsPerPublish) {
    Publish();
  }
}

void ProgramRun::Publish() {
  sincePublish_ = 0;
  const std::lock_guard<std::mutex> lock(progressMutex_);
  AppendKeepingNewest(published_.blocks, pending_.blocks, published_.droppedBlocks);
  AppendKeepingNewest(published_.prints, pending_.prints, published_.droppedPrints);
  published_.droppedBlocks += std::exchange(pending_.droppedBlocks, 0);
  published_.droppedPrints += std::exchange(pending_.droppedPrints, 0);
  published_.executed = pending_.executed;
  published_.lastBlock = pending_.lastBlock;
}

RunProgress ProgramRun::Take() {
  const std::lock_guard<std::mutex> lock(progressMutex_);
  RunProgress taken = std::move(published_);
  published_ = RunProgress{};
  published_.executed = taken.executed;
  published_.lastBlock = taken.lastBlock;
  return taken;
}

}  // namespace quelvar
