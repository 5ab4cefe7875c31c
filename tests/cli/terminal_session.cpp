/*
 * Runs a program on a 24-by-80 pseudo-terminal and drives it as a test's keyboard and screen. The
 * constructor forks the child onto the terminal. WaitFor and WaitForKeys read the controller side
 * into screen_ until the expected text appears, Type writes keys back, and Finish drains the
 * output and reaps the child. Each WaitFor erases screen_ through its match, so later waits see
 * only newer output. pid_ stays positive until Finish has waited, and that tells the destructor
 * whether a child is still left to kill and reap.
 */
#include "tests/cli/terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/process.h"

namespace quelvar::cli {

namespace {

constexpr int kQuietLimitMs = 10000;

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& args,
                            const TerminalSession::Environment& environment) {
  // This runs in the child after the fork, so the pairs change only the child's environment;
  // overwrite flag 1 lets them replace inherited values.
  for (const auto& [name, value] : environment) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  test_support::ExecProgram(program, args);
}

}  // namespace

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& args,
                                 const Environment& environment) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  pid_ = ::forkpty(&controller_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    throw std::runtime_error("cannot start a program on a pseudo-terminal");
  }
  // In the child, ExecChild never returns, so the child never runs the test's own code.
  if (pid_ == 0) {
    ExecChild(program, args, environment);
  }
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(controller_);
}

// False at the end of the output or after kQuietLimitMs without any; then a program
// that is still running is hung, and is ended.
bool TerminalSession::ReadSome() {
  pollfd waiting{controller_, POLLIN, 0};
  if (::poll(&waiting, 1, kQuietLimitMs) <= 0) {
    ::kill(pid_, SIGKILL);
    return false;
  }
  char buffer[4096];
  const ssize_t count = ::read(controller_, buffer, sizeof buffer);
  if (count <= 0) {
    return false;  // EIO once the program has closed the terminal
  }
  screen_.append(buffer, static_cast<std::size_t>(count));
  return true;
}

bool TerminalSession::WaitFor(std::string_view text) {
  std::size_t found;
  while ((found = screen_.find(text)) == std::string::npos) {
    if (!ReadSome()) {
      return false;
    }
  }
  screen_.erase(0, found + text.size());
  return true;
}

bool TerminalSession::WaitForKeys(std::string_view text) {
  if (!WaitFor(text)) {
    return false;
  }
  // ICANON clear means the program has left line mode and reads each key; it is checked about once
  // a millisecond, for up to kQuietLimitMs tries.
  for (int waitedMs = 0; waitedMs < kQuietLimitMs; ++waitedMs) {
    termios modes{};
    if (::tcgetattr(controller_, &modes) != 0) {
      return false;
    }
    if ((modes.c_lflag & ICANON) == 0) {
      return true;
    }
    ::usleep(1000);
  }
  return false;
}

void TerminalSession::Type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(controller_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      throw std::runtime_error("cannot type on the pseudo-terminal");
    }
    // A write can take only part of the keys; the loop sends the rest.
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

int TerminalSession::Finish() {
  while (ReadSome()) {
  }
  int status = 0;
  const pid_t waited = ::waitpid(pid_, &status, 0);
  // Reset before returning, so the destructor neither signals nor waits on a child already reaped.
  pid_ = -1;
  return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quelvar::cli
