// Standard output of a batch, written a block at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string_view>
#include <vector>

namespace quelvar::cli {

// Result lines gathered and written a block at a time: the stream's checks on every line
// would cost as much as a short statement's evaluation. A failed write marks the stream
// bad, and nothing more is written after it; the owner reports it at the end.
class OutputBuffer {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  explicit OutputBuffer(std::ostream& out) : out_(out) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer() { Write(); }

  // `text` and a newline; inline, as a batch writes one per line.
  void Line(std::string_view text) {
    if (pendingSize_ + text.size() + 1 > pending_.size()) {
      WriteBlock(text);
      return;
    }
    char* const end = std::copy(text.begin(), text.end(), pending_.data() + pendingSize_);
    *end = '\n';
    pendingSize_ += text.size() + 1;
  }
  // Hands the pending lines to the stream, in one write.
  void Write();
  // Writes the pending lines and flushes the stream, so that what goes to another stream
  // next comes after them; false once a write has failed.
  bool Flush();

 private:
  // The pending lines go out to make room for `text`, which follows them.
  void WriteBlock(std::string_view text);

  std::ostream& out_;
  std::vector<char> pending_ = std::vector<char>(kBlockSize);
  std::size_t pendingSize_ = 0;
};

// A line straight into the stream's buffer, for output shown as it comes. A short write
// marks the stream bad, as an insertion would.
void WriteLine(std::ostream& out, std::string_view text);

}  // namespace quelvar::cli
