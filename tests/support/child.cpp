/*
 * Runs a test body in a forked child and carries the text it returns back over a pipe, together
 * with the child's own resource use from wait4. It also counts the entries a save leaves beside a
 * kept file. The parent reads the pipe to end of file before it waits, so a child writing more
 * than the pipe holds is not left blocked while the parent waits.
 */
#include "tests/support/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "system/write_all.h"
#include "tests/support/fd_io.h"

namespace quelvar::test_support {

namespace fs = std::filesystem;

int CountOtherEntries(const fs::path& folder, const std::string& keep) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Every entry counts, folders included, when its file name differs from `keep`.
    count += entry.path().filename() != keep ? 1 : 0;
  }
  return count;
}

ChildResult RunInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    throw std::runtime_error("cannot create a pipe");
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("cannot fork");
  }
  // The child turns an exception into text, and ends with _exit so that the parent's atexit
  // handlers and stdio buffers are not run a second time.
  if (pid == 0) {
    ::close(fds[0]);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& error) {
      text = std::string("the child threw: ") + error.what();
    }
    system::WriteAll(fds[1], text);  // a parent that stopped reading learns from the short text
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult result;
  // End of file comes only once the child has closed its write end, because the parent closed its
  // own copy just above.
  result.text = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::wait4(pid, &status, 0, &result.usage) < 0 && errno == EINTR) {
  }
  // A nonzero exit or a death by a signal counts as abnormal.
  result.exitedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace quelvar::test_support
