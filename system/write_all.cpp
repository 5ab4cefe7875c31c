/*
 * WriteAll loops over short and interrupted writes. BufferedWriter gathers pieces in pending_
 * below 64 KiB and sends them through WriteAll.
 */
#include "system/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace quelvar::system {

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void BufferedWriter::Write(std::string_view bytes) {
  if (error_ != 0) {
    return;
  }
  // With 60 KiB pending, a 10 KiB piece makes 70 KiB, so both go out.
  if (pending_.size() + bytes.size() < kChunkBytes) {
    pending_.append(bytes);
    return;
  }
  // A piece this large goes out at once, behind what was gathered before it.
  error_ = WriteAll(fd_, pending_);
  pending_.clear();
  if (error_ == 0) {
    error_ = WriteAll(fd_, bytes);
  }
}

int BufferedWriter::Flush() {
  if (error_ == 0) {
    error_ = WriteAll(fd_, pending_);
  }
  // After a failure the gathered bytes are dropped, not kept.
  pending_.clear();
  return error_;
}

}  // namespace quelvar::system
