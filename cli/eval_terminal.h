// Lines typed at a terminal with line editing (libedit): the cursor keys move in the line,
// Up and Down recall earlier lines, Ctrl+R searches them, and the lines are kept in a
// history file for the next session: plain text, one statement per line, oldest first.
#pragma once

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/eval_input.h"
#include "system/signal_pipe.h"

namespace quelvar::cli {

class TerminalLineSource final : public LineSource {
 public:
  // The most lines the history file keeps; older ones are dropped at the end of a session.
  static constexpr int kHistoryLines = 1000;

  // `out` is flushed before each prompt, so that every result shows before it; the prompt
  // and the line being edited go to standard error, which `err` writes to too. Only one
  // may exist at a time: libedit's readline interface keeps its state in the library.
  TerminalLineSource(std::ostream& out, std::ostream& err, std::filesystem::path historyFile);
  ~TerminalLineSource() override;
  TerminalLineSource(const TerminalLineSource&) = delete;
  TerminalLineSource& operator=(const TerminalLineSource&) = delete;

  ReadStatus Next(std::string_view& line) override;
  std::string Error() const override;

 private:
  void LoadHistory();
  void Remember(const std::string& line);
  void TrimHistoryFile();

  std::ostream& out_;
  std::ostream& err_;
  std::filesystem::path historyFile_;
  bool keepHistory_ = true;
  int linesInFile_ = 0;
  std::string line_;
  // Ctrl+C: no SA_RESTART, so that a read waiting for a key is interrupted.
  system::SignalPipe interruptPipe_{{SIGINT}, system::SignalPipe::Restart::kNo};
  std::string previousLocale_;
};

}  // namespace quelvar::cli
