#include "cli/eval_input.h"

#include <cstring>

namespace quelvar::cli {

namespace {

// A line ended by CR LF is the same input as one ended by LF.
std::string_view WithoutCr(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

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
  switch (reader_.Next(line)) {
    case system::LineReader::Status::kLine:
      line = WithoutCr(line);
      return ReadStatus::kLine;
    case system::LineReader::Status::kEnd:
      return ReadStatus::kEnd;
    case system::LineReader::Status::kError:
      break;
  }
  return ReadStatus::kError;
}

}  // namespace quelvar::cli
