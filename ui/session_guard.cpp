#include "ui/session_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace quelvar {
namespace {

// The signals by which a session, a terminal or a user asks a program to end.
constexpr std::array kEndSignals{SIGTERM, SIGHUP, SIGINT};

// The pipe between the signal handler and the UI thread: read end, write end.
std::array<int, 2> signalPipe{-1, -1};
std::array<struct sigaction, kEndSignals.size()> previousActions{};
std::function<void()>* saveAtExit = nullptr;

extern "C" void WriteSignalToPipe(int signal) {
  const int savedErrno = errno;
  const char byte = static_cast<char>(signal);
  // A full pipe already holds a request to end; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

extern "C" void SaveAtExit() {
  if (saveAtExit != nullptr) {
    (*saveAtExit)();
  }
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = WriteSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    ::sigaction(kEndSignals[i], &action, &previousActions[i]);
  }
}

void RestoreHandlers() {
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    ::sigaction(kEndSignals[i], &previousActions[i], nullptr);
  }
}

}  // namespace

SessionGuard::SessionGuard(QWidget& window, std::function<void()> saveWithoutDisplay)
    : window_(window), saveWithoutDisplay_(std::move(saveWithoutDisplay)) {
  if (::pipe2(signalPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot create the pipe for end-of-session signals");
  }
  notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionGuard::OnSignal);
  InstallHandlers();
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { EndSession(); });
  saveAtExit = &saveWithoutDisplay_;
  static const bool exitHandlerRegistered = std::atexit(SaveAtExit) == 0;
  (void)exitHandlerRegistered;
}

SessionGuard::~SessionGuard() {
  saveAtExit = nullptr;
  RestoreHandlers();
  delete notifier_;
  for (int& fd : signalPipe) {
    ::close(fd);
    fd = -1;
  }
}

void SessionGuard::OnSignal() {
  std::array<char, 16> pending{};
  while (::read(signalPipe[0], pending.data(), pending.size()) > 0) {
  }
  EndSession();
}

// The window's own closing steps, then every event loop ends: a modal dialog that was
// open (the Clear All question) gives way instead of holding the program.
void SessionGuard::EndSession() {
  window_.close();
  QCoreApplication::exit(0);
}

}  // namespace quelvar
