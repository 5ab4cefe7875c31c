/*
 * Helps the hardening tests count a folder's entries other than one name, and run a function in a
 * forked child that sends back its text result, whether it exited with 0, and its resource usage.
 */
#include "tests/hardening/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quelvar::hardening {

namespace fs = std::filesystem;

int CountOtherEntries(const fs::path& folder, const std::string& keep) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    count += entry.path().filename() != keep ? 1 : 0;
  }
  return count;
}

namespace {

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    // A failed or zero-length write ends the loop and leaves the rest of the text unsent.
    if (written <= 0) {
      return;
    }
    done += static_cast<std::size_t>(written);
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (count < 0 && errno != EINTR) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count > 0 ? count : 0));
  }
  return text;
}

}  // namespace

ChildResult RunInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    throw std::runtime_error("cannot create a pipe");
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& error) {
      // A thrown exception becomes the reported text instead of escaping into the child's copy of
      // the test process.
      text = std::string("the child threw: ") + error.what();
    }
    WriteAll(fds[1], text);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult result;
  // Everything is read before waiting, so a child writing more than the pipe holds cannot block;
  // closing the write end first lets the read see end of file.
  result.text = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::wait4(pid, &status, 0, &result.usage) < 0 && errno == EINTR) {
  }
  // A child killed by a signal or exiting nonzero reports false.
  result.exitedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace quelvar::hardening
