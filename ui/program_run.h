// A run session on a thread of its own: the window hands it one command at a time and
// takes, at its own pace, what the run has done since its last look: the lines written,
// the moves made and where the run stands. That hand-over is the only way between the
// two threads.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program/run_session.h"
#include "program/toolpath.h"

namespace quelvar {

enum class RunCommand { kStepInto, kStepOver, kStepOut, kRunTo, kRun };

// One line the run wrote, and the block that wrote it.
struct WrittenLine {
  std::string text;
  std::int32_t block = program::kNone;
};

// A warning as quelvar-run writes it ("part.nc:5: ..."), and the line it is about.
struct RunWarning {
  std::string text;
  program::SourceLine source;
};

// A move the run made, and the source of the block that made it.
struct SourcedMove {
  program::Move move;
  program::ToolpathSource source;
};

// One level of the call stack as the window lists it.
struct StackRow {
  int level = 0;
  std::int32_t program = program::kNone;  // kNone: no program number to show
  std::int32_t block = program::kNone;    // the block the level stands at
  program::SourceLine source;
  QString file;  // the file of that block
};

// One name and its value; `whole` is the value with every digit, `changed` draws it bold.
struct VariableRow {
  QString name;
  QString value;
  QString whole;
  bool changed = false;
};
struct VariableGroup {
  QString title;
  std::vector<VariableRow> rows;
};

// What the stack and variables views show, read from a session by whichever thread may.
struct RunViews {
  std::vector<StackRow> stack;
  std::vector<VariableGroup> variables;
};
// `level` is the stack level whose locals show (-1: the innermost); `markChanged` marks
// what the last command wrote.
RunViews RunViewsOf(const program::RunSession& session, int level, bool markChanged);

// What the run did since the window last took it: at most kMaxLines of each kind of line,
// the newest (a long run writes faster than anyone reads), and every move.
struct RunProgress {
  static constexpr std::size_t kMaxLines = 5000;
  std::deque<WrittenLine> blocks;  // NC blocks and #3006 messages
  std::deque<std::string> prints;  // DPRNT lines
  std::deque<RunWarning> warnings;
  std::vector<SourcedMove> moves;  // in order, for the toolpath
  std::uint64_t droppedBlocks = 0;
  std::uint64_t droppedPrints = 0;
  std::uint64_t droppedWarnings = 0;
  std::uint64_t executed = 0;               // blocks executed since the run started
  std::int32_t lastBlock = program::kNone;  // the block executed last
  std::optional<RunViews> views;            // where the run stood when last published
};

class ProgramRun : public QObject {
  Q_OBJECT

 public:
  explicit ProgramRun(std::unique_ptr<program::RunSession> session);
  ~ProgramRun() override;  // stops the command running and waits for it

  bool Busy() const { return busy_; }
  // Hands a command to the thread; nothing while one runs.
  void Start(RunCommand command, program::SourceLine target = {});
  void Stop() { session_->RequestStop(); }
  // The stack level whose locals the published views carry (-1: the innermost).
  void ShowLevel(int level) { shownLevel_.store(level, std::memory_order_relaxed); }
  // The session itself: only while no command runs.
  program::RunSession& Session() { return *session_; }
  // What the run did since the last call.
  RunProgress Take();

 signals:
  // On the window's thread, once the command has given control back.
  void Finished(program::StopReason reason);
  // From the run's thread: a command gave control back. It carries nothing; what the
  // command left is handed over under the progress lock.
  void CommandDone();

 private:
  void Work();
  void TakeFinished();
  program::StopReason Execute(RunCommand command, program::SourceLine target);
  void Observe(const program::StepResult& step);
  void Publish();
  void PublishAtEnd(program::StopReason reason);
  void HandOver(std::optional<RunViews> views);

  std::unique_ptr<program::RunSession> session_;
  bool busy_ = false;  // the window's thread only

  std::mutex commandMutex_;
  std::condition_variable commandReady_;
  std::optional<std::pair<RunCommand, program::SourceLine>> command_;
  bool quit_ = false;
  std::atomic<int> shownLevel_{-1};
  std::atomic<bool> viewsWanted_{true};  // the window has taken the views last published

  // Filled by the run's thread, handed over under progressMutex_ now and then.
  RunProgress pending_;
  std::uint32_t sincePublish_ = 0;
  std::mutex progressMutex_;
  RunProgress published_;
  std::optional<program::StopReason> finished_;  // the command's end, once it came

  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace quelvar
