// The owner of a file descriptor.
#pragma once

namespace quelvar::system {

// Owns a file descriptor (or none, as -1) and closes it when it goes; Close() reports
// the error that close itself may bring, which a write may only show there.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // 0, or the errno of close; nothing to do when no descriptor is held.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace quelvar::system
