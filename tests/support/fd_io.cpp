/*
 * Reads a descriptor to end of file in 4096-byte chunks and retries interrupted reads. Any other
 * error ends the read, keeping what arrived.
 */
#include "tests/support/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace quelvar::test_support {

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
