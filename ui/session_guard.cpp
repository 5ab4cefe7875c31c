#include "ui/session_guard.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cstdlib>
#include <stdexcept>

namespace quelvar {
namespace {

std::function<void()>* saveAtExit = nullptr;

extern "C" void SaveAtExit() {
  if (saveAtExit != nullptr) {
    (*saveAtExit)();
  }
}

}  // namespace

SessionGuard::SessionGuard(std::function<void()> closeWindow,
                           std::function<void()> saveWithoutDisplay)
    : closeWindow_(std::move(closeWindow)), saveWithoutDisplay_(std::move(saveWithoutDisplay)) {
  if (!signalPipe_.IsOpen()) {
    throw std::runtime_error("cannot create the pipe for end-of-session signals");
  }
  notifier_ = new QSocketNotifier(signalPipe_.ReadFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionGuard::OnSignal);
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { EndSession(); });
  saveAtExit = &saveWithoutDisplay_;
  static const bool exitHandlerRegistered = std::atexit(SaveAtExit) == 0;
  (void)exitHandlerRegistered;
}

SessionGuard::~SessionGuard() {
  saveAtExit = nullptr;
  delete notifier_;
}

void SessionGuard::OnSignal() {
  signalPipe_.Drain();
  EndSession();
}

// The window's own closing steps, then every event loop ends: a modal dialog that was
// open (the Clear All question) gives way instead of holding the program.
void SessionGuard::EndSession() {
  closeWindow_();
  QCoreApplication::exit(0);
}

}  // namespace quelvar
