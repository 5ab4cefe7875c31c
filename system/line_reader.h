// Reading the lines of a file descriptor in bounded memory.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::system {

// Holds what its owner wants of a line that spans more than one read, so that a line of
// any length takes bounded memory: each owner decides what of a long line matters.
class LongLine {
 public:
  virtual ~LongLine() = default;
  virtual void Clear() = 0;
  virtual void Add(std::string_view bytes) = 0;
  virtual std::string_view Text() const = 0;
};

// Keeps a line up to `maxBytes`; a longer one is given as too long and empty, so junk
// never has to be held whole.
class BoundedLine final : public LongLine {
 public:
  explicit BoundedLine(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  void Clear() override;
  void Add(std::string_view bytes) override;
  std::string_view Text() const override { return text_; }
  bool TooLong() const { return tooLong_; }

 private:
  std::size_t maxBytes_;
  std::string text_;
  bool tooLong_ = false;
};

// The lines of an open file descriptor, which it does not own, read through a fixed
// buffer. A line that fits the buffer is handed out as it stands there; a longer one
// goes through `longLine`. The end of the input is remembered, so a terminal's Ctrl+D
// is read once.
class LineReader {
 public:
  enum class Status { kLine, kEnd, kError };

  static constexpr std::size_t kBufferSize = 64 * 1024;

  // With `skipByteOrderMark`, a UTF-8 byte-order mark before the first line is skipped,
  // as the editors that write one mean it.
  LineReader(int fd, LongLine& longLine, bool skipByteOrderMark = false);

  // The next line without its LF (a CR before it stays), valid until the next call.
  // The last line may lack its LF. kError drops the line that the failed read broke.
  Status Next(std::string_view& line) {
    // Most lines lie whole in the buffer, after a line that did too.
    if (!spanned_ && !atStart_ && TakeToLineFeed(line)) {
      return Status::kLine;
    }
    return NextAfterReads(line);
  }

  // The errno of a kError.
  int Error() const { return errno_; }

  // Whether the line last given ended with a LF: false only for a last line without one.
  bool EndedByLineFeed() const { return endedByLineFeed_; }

  // Whether the line last given may hold a CR. False only when none came in the read it
  // was taken from: a reader that splits at a lone CR is then spared a search a line.
  bool MayHoldCarriageReturn() const { return spanned_ || readHoldsCarriageReturn_; }

 private:
  // The bytes before the buffer's next LF, which is taken with them; false when the
  // buffer holds no LF.
  bool TakeToLineFeed(std::string_view& bytes) {
    const char* start = buffer_.data() + begin_;
    const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (lineFeed == nullptr) {
      return false;
    }
    begin_ += static_cast<std::size_t>(lineFeed - start) + 1;
    bytes = std::string_view(start, lineFeed);
    return true;
  }
  Status NextAfterReads(std::string_view& line);
  bool Fill();
  void SkipByteOrderMark();
  void Keep(std::string_view bytes);

  int fd_;
  LongLine& longLine_;
  bool atStart_;
  bool atEnd_ = false;
  int errno_ = 0;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // the unread part of buffer_
  std::size_t end_ = 0;
  bool spanned_ = false;  // the current line began in an earlier read; longLine_ holds it
  bool endedByLineFeed_ = true;
  bool readHoldsCarriageReturn_ = false;  // some byte of the buffer, read or not, is a CR
};

// The lines of a text held whole, each without its end: LF, CR LF or a lone CR, as the
// editors of every system write them. A UTF-8 byte-order mark before the first line is
// skipped. A text that ends with a line end has no empty line after it.
class TextLines {
 public:
  explicit TextLines(std::string_view text);

  // The next line; false after the last.
  bool Next(std::string_view& line);

 private:
  std::string_view text_;
  std::size_t start_ = 0;
};

}  // namespace quelvar::system
