#include "cli/eval_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelvar::cli {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A line ended by CR LF is the same input as one ended by LF.
std::string_view WithoutCr(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

bool IsCharacterStart(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

}  // namespace

FdLineReader::FdLineReader(int fd) : fd_(fd), buffer_(kBufferSize) {}

std::string FdLineReader::Error() const {
  return std::strerror(errno_);
}

// Reads more after the unread bytes; false at the end of the input or on an error.
bool FdLineReader::Fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  }
  for (;;) {
    const ssize_t count = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (count > 0) {
      end_ += static_cast<std::size_t>(count);
      return true;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    errno_ = count < 0 ? errno : 0;
    atEnd_ = true;
    return false;
  }
}

// A terminal or a pipe may hand over the first bytes one at a time, so the mark is
// looked for once three bytes are in or the input has ended.
void FdLineReader::SkipByteOrderMark() {
  while (end_ - begin_ < kByteOrderMark.size() &&
         kByteOrderMark.starts_with(std::string_view(buffer_.data() + begin_, end_ - begin_)) &&
         Fill()) {
  }
  if (std::string_view(buffer_.data() + begin_, end_ - begin_).starts_with(kByteOrderMark)) {
    begin_ += kByteOrderMark.size();
  }
  atStart_ = false;
}

void FdLineReader::Keep(std::string_view bytes) {
  for (const char c : bytes) {
    if (IsCharacterStart(c)) {
      if (longChars_ == kKeptChars) {
        continue;
      }
      ++longChars_;
    } else if (long_.size() >= kKeptBytes) {
      continue;
    }
    long_ += c;
  }
}

// The end of a line that began in an earlier read.
std::string_view FdLineReader::Finish(std::string_view line) {
  Keep(line);
  return WithoutCr(long_);
}

ReadStatus FdLineReader::Next(std::string_view& line) {
  long_.clear();
  longChars_ = 0;
  if (atStart_ && (end_ > begin_ || Fill())) {
    SkipByteOrderMark();
  }
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (lineFeed != nullptr) {
      begin_ += static_cast<std::size_t>(lineFeed - start) + 1;
      const std::string_view rest(start, lineFeed);
      line = long_.empty() && longChars_ == 0 ? WithoutCr(rest) : Finish(rest);
      return ReadStatus::kLine;
    }
    Keep(std::string_view(start, end_ - begin_));
    begin_ = end_;
    if (atEnd_ || !Fill()) {
      break;
    }
  }
  if (errno_ != 0) {
    return ReadStatus::kError;
  }
  // The last line may lack its line feed.
  if (!long_.empty()) {
    line = WithoutCr(long_);
    return ReadStatus::kLine;
  }
  return ReadStatus::kEnd;
}

}  // namespace quelvar::cli
