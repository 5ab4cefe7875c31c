// Ends the program through the main window's closing steps when the session around it
// ends: a logout, a shutdown, a terminal closed, Ctrl+C, the X server gone.
#pragma once

#include <QObject>
#include <csignal>
#include <functional>

#include "system/signal_pipe.h"

class QSocketNotifier;

namespace quelvar {

// SIGTERM, SIGHUP and SIGINT, and the desktop session's request to save before it ends,
// run `closeWindow` on the UI thread and end every event loop, a modal dialog's included.
// No one may be there to answer a dialog then: `closeWindow` closes without any.
// A signal handler may do next to nothing, so it only writes the signal's number into a
// pipe; the UI thread reads it there like any other event.
//
// When the X connection breaks, Qt ends the process with exit() from inside the event
// loop, and no Qt code may run any more: then `saveWithoutDisplay` runs from an exit
// handler, writing the variables from what the program holds.
//
// One guard at a time; the previous signal handlers come back when it goes.
class SessionGuard : public QObject {
  Q_OBJECT

 public:
  SessionGuard(std::function<void()> closeWindow, std::function<void()> saveWithoutDisplay);
  ~SessionGuard() override;

  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

 private:
  void OnSignal();
  void EndSession();

  std::function<void()> closeWindow_;
  std::function<void()> saveWithoutDisplay_;
  // The signals by which a session, a terminal or a user asks a program to end.
  system::SignalPipe signalPipe_{{SIGTERM, SIGHUP, SIGINT}, system::SignalPipe::Restart::kYes};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quelvar
