/*
 * Starts a program in a forked child. Its standard input comes from a temporary file, a
 * pseudo-terminal or a given path, and its standard output and error go to unnamed temporary
 * files. The parent collects the exit status and peak resident set through wait4. Only after that
 * wait does it rewind and read the output files, so they hold everything the child wrote. With
 * terminal input, the parent writes the input to the controller side while the child runs.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "system/write_all.h"
#include "tests/support/fd_io.h"

namespace quelvar::test_support {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// tmpfile's file is removed when it is closed, so the File owner leaves nothing on disk.
File TempFile() {
  File file(std::tmpfile());
  if (!file) {
    throw std::runtime_error("cannot create a temporary file");
  }
  return file;
}

std::string ReadAll(std::FILE* file) {
  // The child wrote through a copy of this descriptor, which shares the file offset and leaves it
  // at the end, so reading starts with a rewind.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, count);
  }
  return text;
}

// A pseudo-terminal whose controller side the test writes to; the child opens the other side.
struct Terminal {
  int controller = -1;
  std::string deviceName;
};

Terminal OpenTerminal() {
  Terminal terminal;
  terminal.controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal.controller < 0 || ::grantpt(terminal.controller) != 0 ||
      ::unlockpt(terminal.controller) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  terminal.deviceName = ::ptsname(terminal.controller);
  return terminal;
}

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& args,
                            int inputFd, int outFd, int errFd) {
  // A failed redirection exits with 127, the same status as a program that cannot be started.
  if (::dup2(inputFd, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
      ::dup2(errFd, STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  ExecProgram(program, args);
}

// Opens the terminal in the child as its controlling terminal and standard input.
int ChildTerminalInput(const std::string& deviceName) {
  ::setsid();
  // setsid left the child without a controlling terminal, so this open, made without O_NOCTTY,
  // makes the device its controlling terminal.
  return ::open(deviceName.c_str(), O_RDWR);
}

void WaitForExit(pid_t pid, ProcessResult& result) {
  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = ::wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  // A failed wait or a death by a signal gives -1.
  result.exitStatus = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // On Linux, ru_maxrss is in kilobytes.
  result.peakKb = usage.ru_maxrss;
}

}  // namespace

void ExecProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv[0] is the program path itself, and the list ends with the null pointer that execv needs.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, bool terminalInput) {
  File in = TempFile();
  File out = TempFile();
  File err = TempFile();
  // fputs stops at the first NUL byte, so input holding one is cut there. The rewind that follows
  // moves the shared offset back, so the child reads from the first byte.
  std::fputs(input.c_str(), in.get());
  std::fflush(in.get());
  std::rewind(in.get());
  // The terminal is opened before fork, so that the child knows the device name and the parent
  // keeps the controller.
  Terminal terminal = terminalInput ? OpenTerminal() : Terminal{};

  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (pid == 0) {
    const int inputFd =
        terminalInput ? ChildTerminalInput(terminal.deviceName) : ::fileno(in.get());
    ExecChild(program, args, inputFd, ::fileno(out.get()), ::fileno(err.get()));
  }
  if (terminalInput) {
    // The input is written after fork, while the child can already read the terminal and drain it.
    if (system::WriteAll(terminal.controller, input + "\x04") != 0) {
      throw std::runtime_error("cannot write the child's input");
    }
  }
  ProcessResult result;
  WaitForExit(pid, result);
  // The controller is closed only after the child has exited, so the terminal stays open for as
  // long as the child reads it.
  if (terminalInput) {
    ::close(terminal.controller);
  }
  // The files are read after the wait, so they hold all of the child's output.
  result.out = ReadAll(out.get());
  result.err = ReadAll(err.get());
  return result;
}

ProcessResult RunProcessOnFile(const std::string& program, const std::vector<std::string>& args,
                               const std::string& inputPath) {
  File out = TempFile();
  File err = TempFile();
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (pid == 0) {
    // When the open fails it passes -1, so dup2 fails and the child exits with 127.
    ExecChild(program, args, ::open(inputPath.c_str(), O_RDONLY), ::fileno(out.get()),
              ::fileno(err.get()));
  }
  ProcessResult result;
  WaitForExit(pid, result);
  result.out = ReadAll(out.get());
  result.err = ReadAll(err.get());
  return result;
}

}  // namespace quelvar::test_support
