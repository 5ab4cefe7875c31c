/*
 * Turns a file descriptor into lines for quelvar-eval. system::LineReader does the reading and
 * hands any line longer than one read to KeptLine, which keeps only a bounded start of it. Next
 * then splits what the reader gave at each lone CR, handing out one part per call and keeping the
 * remainder in rest_ until it is used up.
 */
#include "cli/eval_input.h"

#include <cstring>

namespace quelvar::cli {

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx, so any other byte starts a character.
bool IsCharacterStart(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

}  // namespace

void FdLineReader::KeptLine::Clear() {
  text_.clear();
  chars_ = 0;
}

void FdLineReader::KeptLine::Add(std::string_view bytes) {
  for (const char c : bytes) {
    if (IsCharacterStart(c)) {
      // Past kKeptChars characters a character's first byte is dropped, while other bytes are
      // dropped only past kKeptBytes bytes.
      if (chars_ == kKeptChars) {
        continue;
      }
      ++chars_;
    } else if (text_.size() >= kKeptBytes) {
      continue;
    }
    text_ += c;
  }
}

FdLineReader::FdLineReader(int fd) : reader_(fd, kept_, /*skipByteOrderMark=*/true) {}

std::string FdLineReader::Error() const {
  return std::strerror(reader_.Error());
}

ReadStatus FdLineReader::Next(std::string_view& line) {
  // Text left after a lone CR is handed out before the reader is asked for more.
  if (!hasRest_) {
    switch (reader_.Next(rest_)) {
      case system::LineReader::Status::kLine:
        break;
      case system::LineReader::Status::kEnd:
        return ReadStatus::kEnd;
      case system::LineReader::Status::kError:
        return ReadStatus::kError;
    }
    // When the reader rules out a CR in this line, the line is returned whole without a search.
    if (!reader_.MayHoldCarriageReturn()) {
      line = rest_;
      return ReadStatus::kLine;
    }
  }
  const std::size_t cr = rest_.find('\r');
  if (cr == std::string_view::npos) {
    line = rest_;
    hasRest_ = false;
    return ReadStatus::kLine;
  }
  line = std::string_view(rest_.data(), cr);
  // A CR that ends what the reader gave is the CR of a CR LF, or the input's last byte.
  rest_.remove_prefix(cr + 1);
  hasRest_ = !rest_.empty();
  return ReadStatus::kLine;
}

}  // namespace quelvar::cli
