#include "tests/support/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace quelvar::test_support {

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

}  // namespace quelvar::test_support
