// quelvar-eval's input: the lines of a file or of standard input, read in bounded memory.
#pragma once

#include <string>
#include <string_view>

#include "engine/eval_expression.h"
#include "system/line_reader.h"

namespace quelvar::cli {

enum class ReadStatus { kLine, kEnd, kError };

// Where the lines of a run come from, one after another.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line, without its line end, in `line` (valid until the next call).
  virtual ReadStatus Next(std::string_view& line) = 0;
  // The reason of a kError, in words for the user.
  virtual std::string Error() const = 0;
};

// The lines of an open file descriptor, which it does not own. A line ends in LF, CR LF
// or a lone CR, as the variables file and the runner read them. A UTF-8 byte-order mark
// before the first line is skipped, as the editors that write one mean it.
//
// A line of any length takes bounded memory: the engine answers "Overflow" for a line of
// more than EvalExpression::kMaxLineLength characters whatever it holds, and stops at the
// first byte outside ASCII, so only the start of a long line and its count of characters
// decide the result. The reader keeps the first kKeptBytes bytes, and after them only the
// first byte of each character (up to kKeptChars characters); every line gives the engine
// the same answer as the whole line would. A lone CR splits what is kept of a line, so
// in a line past those bounds only the CRs among its first characters end lines.
class FdLineReader final : public LineSource {
 public:
  static constexpr std::size_t kKeptChars = EvalExpression::kMaxLineLength + 2;
  static constexpr std::size_t kKeptBytes = 4 * kKeptChars;  // UTF-8: at most 4 per character

  explicit FdLineReader(int fd);

  ReadStatus Next(std::string_view& line) override;
  std::string Error() const override;

 private:
  // A line that spans more than one read, bounded as above.
  class KeptLine final : public system::LongLine {
   public:
    void Clear() override;
    void Add(std::string_view bytes) override;
    std::string_view Text() const override { return text_; }

   private:
    std::string text_;
    std::size_t chars_ = 0;
  };

  KeptLine kept_;
  system::LineReader reader_;
  std::string_view rest_;  // what follows a lone CR in the line the reader gave last
  bool hasRest_ = false;
};

}  // namespace quelvar::cli
