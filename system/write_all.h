// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelvar::system {

// Writes all of `text`, going on after short writes and interrupted ones; 0, or the errno
// of the write that failed.
int WriteAll(int fd, std::string_view text);

// Gathers many small writes into few large ones. The first failure sticks: later writes
// are dropped and Flush() gives its errno.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) {}

  void Write(std::string_view bytes);
  // Writes what is gathered; 0, or the errno of the first write that failed.
  int Flush();
  // The errno of the first write that failed, or 0.
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  int fd_;
  std::string pending_;
  int error_ = 0;
};

}  // namespace quelvar::system
