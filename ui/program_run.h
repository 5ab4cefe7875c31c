// A run session on a thread of its own: the window hands it one command at a time and
// takes, at its own pace, what the run has done since its last look: the lines written,
// the moves made and where the run stands. That hand-over is the only way between the
// two threads.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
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

// One row of a variables view: a name, its values one a column, and each value with
// every digit for its tooltip.
struct VariableRow {
  QString name;
  QStringList values;
  QStringList wholes;
};

// The variables and the machine's state at one moment, as rows for the variables views.
struct RunVariables {
  std::vector<std::vector<VariableRow>> locals;  // #1 to #33 of each stack level, main first
  std::vector<VariableRow> commons;              // the ones that hold a value
  std::vector<VariableRow> positions;            // by axis: programmed, workpiece, machine
  std::vector<VariableRow> modal;
  std::vector<VariableRow> workOffsets;  // by system, a value an axis
  std::vector<VariableRow> toolOffsets;  // the numbers set: H and D, geometry and wear
  QStringList axes;                      // the machine's axis letters, in order
};

// What the stack and variables views show, read from a session by whichever thread may.
struct RunViews {
  std::vector<StackRow> stack;
  RunVariables variables;
};
RunViews RunViewsOf(const program::RunSession& session);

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
