/*
 * Gathers result lines in a fixed block and hands them to the stream in one write when the block
 * fills or on Flush; WriteLine instead puts a single line straight into the stream's buffer.
 */
#include "cli/output_buffer.h"

namespace quelvar::cli {

void WriteLine(std::ostream& out, std::string_view text) {
  std::streambuf* const buffer = out.rdbuf();
  const auto size = static_cast<std::streamsize>(text.size());
  if (!out.good() || buffer->sputn(text.data(), size) != size ||
      buffer->sputc('\n') == std::char_traits<char>::eof()) {
    out.setstate(std::ios_base::badbit);
  }
}

void OutputBuffer::Write() {
  // Once the stream is bad the pending lines are dropped, but pendingSize_ is reset either way, so
  // Line always finds room again.
  if (pendingSize_ > 0 && out_.good()) {
    out_.write(pending_.data(), static_cast<std::streamsize>(pendingSize_));
  }
  pendingSize_ = 0;
}

bool OutputBuffer::Flush() {
  Write();
  return static_cast<bool>(out_.flush());
}

void OutputBuffer::WriteBlock(std::string_view text) {
  Write();
  // With the 64 KiB block, a text of 65535 bytes plus its newline fills the block exactly and is
  // buffered, while 65536 bytes go out alone.
  if (text.size() + 1 > pending_.size()) {
    WriteLine(out_, text);  // a line longer than a block goes out alone
    return;
  }
  Line(text);
}

}  // namespace quelvar::cli
