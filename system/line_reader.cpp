#include "system/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelvar::system {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void BoundedLine::Clear() {
  text_.clear();
  tooLong_ = false;
}

void BoundedLine::Add(std::string_view bytes) {
  if (!tooLong_ && bytes.size() <= maxBytes_ - text_.size()) {
    text_.append(bytes);
    return;
  }
  tooLong_ = true;
  text_.clear();
}

LineReader::LineReader(int fd, LongLine& longLine, bool skipByteOrderMark)
    : fd_(fd), longLine_(longLine), atStart_(skipByteOrderMark), buffer_(kBufferSize) {}

// Reads more after the unread bytes; false at the end of the input or on an error.
bool LineReader::Fill() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    readHoldsCarriageReturn_ = false;
  }
  for (;;) {
    char* const into = buffer_.data() + end_;
    const ssize_t count = ::read(fd_, into, buffer_.size() - end_);
    if (count > 0) {
      end_ += static_cast<std::size_t>(count);
      readHoldsCarriageReturn_ =
          readHoldsCarriageReturn_ ||
          std::memchr(into, '\r', static_cast<std::size_t>(count)) != nullptr;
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
void LineReader::SkipByteOrderMark() {
  while (end_ - begin_ < kByteOrderMark.size() &&
         kByteOrderMark.starts_with(std::string_view(buffer_.data() + begin_, end_ - begin_)) &&
         Fill()) {
  }
  if (std::string_view(buffer_.data() + begin_, end_ - begin_).starts_with(kByteOrderMark)) {
    begin_ += kByteOrderMark.size();
  }
  atStart_ = false;
}

void LineReader::Keep(std::string_view bytes) {
  if (!bytes.empty()) {
    longLine_.Add(bytes);
    spanned_ = true;
  }
}

// A line that is not waiting whole in the buffer: the first, one that spans reads, or
// the one after such a line.
LineReader::Status LineReader::NextAfterReads(std::string_view& line) {
  endedByLineFeed_ = true;
  if (spanned_) {
    longLine_.Clear();
    spanned_ = false;
  }
  if (atStart_ && (end_ > begin_ || Fill())) {
    SkipByteOrderMark();
  }
  for (;;) {
    std::string_view rest;
    if (TakeToLineFeed(rest)) {
      if (!spanned_) {
        line = rest;
        return Status::kLine;
      }
      longLine_.Add(rest);
      line = longLine_.Text();
      return Status::kLine;
    }
    Keep(std::string_view(buffer_.data() + begin_, end_ - begin_));
    begin_ = end_;
    if (atEnd_ || !Fill()) {
      break;
    }
  }
  if (errno_ != 0) {
    return Status::kError;
  }
  if (spanned_) {
    line = longLine_.Text();
    endedByLineFeed_ = false;
    return Status::kLine;
  }
  return Status::kEnd;
}

TextLines::TextLines(std::string_view text)
    : text_(text), start_(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0) {}

bool TextLines::Next(std::string_view& line) {
  if (start_ >= text_.size()) {
    return false;
  }
  const std::size_t end = text_.find_first_of("\r\n", start_);
  line =
      text_.substr(start_, end == std::string_view::npos ? std::string_view::npos : end - start_);
  if (end == std::string_view::npos) {
    start_ = text_.size();
  } else {
    start_ = end + (text_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return true;
}

}  // namespace quelvar::system
