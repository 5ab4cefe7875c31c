/*
 * A moved-from UniqueFd holds -1, so its destructor closes nothing.
 */
#include "system/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quelvar::system {

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int UniqueFd::Close() {
  if (fd_ < 0) {
    return 0;
  }
  // The descriptor is given up before close runs, so a failed close is never repeated.
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

}  // namespace quelvar::system
