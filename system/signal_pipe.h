// Signals turned into bytes on a pipe, for a program that waits in poll() or an event loop.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <vector>

namespace quelvar::system {

// While it lives, each of its signals writes the signal's number as one byte into a
// pipe, since a handler may do next to nothing; a loop that polls the read end wakes even
// for a signal that came between two system calls, where it interrupts none. Without
// `restart` an interrupted system call fails with EINTR rather than going on.
//
// One at a time: the handler knows a single pipe. The previous handlers come back when
// it goes.
class SignalPipe {
 public:
  enum class Restart { kNo, kYes };

  SignalPipe(std::initializer_list<int> signalNumbers, Restart restart);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // False when the pipe could not be made: the signals are caught all the same, and
  // Caught() tells of them.
  bool IsOpen() const;
  // The end to poll; -1 when there is no pipe.
  int ReadFd() const;
  // Whether one of the signals came since the last Drain().
  bool Caught() const;
  // Empties the pipe and forgets the signals caught until now.
  void Drain();

 private:
  std::vector<int> signals_;
  std::vector<struct sigaction> previous_;
};

}  // namespace quelvar::system
