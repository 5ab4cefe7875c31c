/*
 * Installs one handler for the given signals that sets a flag and writes the signal's number as a
 * byte into a non-blocking pipe. A loop polls ReadFd, checks Caught and calls Drain. The pipe ends
 * and the flag are file-scope and shared by every instance.
 */
#include "system/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace quelvar::system {

namespace {

// The pipe of the one SignalPipe that lives: read end, write end.
int pipeEnds[2] = {-1, -1};
// volatile sig_atomic_t is the type a handler may set.
volatile std::sig_atomic_t caught = 0;

extern "C" void WriteSignalToPipe(int signal) {
  caught = 1;
  if (pipeEnds[1] >= 0) {
    // write can change errno, so it is restored for the code the signal interrupted.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a signal not yet seen; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
  }
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, Restart restart)
    : signals_(signalNumbers), previous_(signalNumbers.size()) {
  // On failure both ends stay -1, so the handler skips the write but still sets the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
  }
  caught = 0;
  struct sigaction action {};
  action.sa_handler = WriteSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = restart == Restart::kYes ? SA_RESTART : 0;
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    ::sigaction(signals_[i], &action, &previous_[i]);
  }
}

// Handlers are restored before the pipe closes, so none can write to a closed or reused
// descriptor.
SignalPipe::~SignalPipe() {
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    ::sigaction(signals_[i], &previous_[i], nullptr);
  }
  for (int& fd : pipeEnds) {
    if (fd >= 0) {
      ::close(fd);
    }
    fd = -1;
  }
}

bool SignalPipe::IsOpen() const {
  return pipeEnds[0] >= 0;
}

int SignalPipe::ReadFd() const {
  return pipeEnds[0];
}

bool SignalPipe::Caught() const {
  return caught != 0;
}

void SignalPipe::Drain() {
  // The flag is cleared first, so a signal arriving during the drain stays seen.
  caught = 0;
  std::array<char, 16> pending{};
  // The read end is non-blocking, so the loop ends once the pipe is empty.
  while (pipeEnds[0] >= 0 && ::read(pipeEnds[0], pending.data(), pending.size()) > 0) {
  }
}

}  // namespace quelvar::system
