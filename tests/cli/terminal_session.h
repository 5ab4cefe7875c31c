// A program run on a pseudo-terminal for its input and output alike, driven as a user at
// the keyboard drives it: wait for what the screen shows, then type.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelvar::cli {

class TerminalSession {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts `program` with `args` and, on top of this process's environment, `environment`.
  TerminalSession(const std::string& program, const std::vector<std::string>& args,
                  const Environment& environment);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads the screen until what it showed since the last WaitFor holds `text`; false when
  // the program ends first or nothing comes for 10 seconds (a hang, not a slow machine).
  bool WaitFor(std::string_view text);
  // WaitFor(text), then waits until the program reads keys one by one (a line editor shows
  // its prompt before it leaves the terminal's line mode; keys typed in between would be
  // taken by the terminal: Ctrl+D as end of input, Ctrl+R as "reprint the line").
  bool WaitForKeys(std::string_view text);
  void Type(std::string_view keys);
  // Reads to the end and waits for the program; its exit status, or -1.
  int Finish();

  // Everything the screen showed since the last WaitFor, for failure messages.
  const std::string& Screen() const { return screen_; }

 private:
  bool ReadSome();

  int controller_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

}  // namespace quelvar::cli
