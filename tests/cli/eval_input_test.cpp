/*
 * Tests FdLineReader, the reader that splits a file descriptor into lines. MemoryFile puts a text
 * in an anonymous in-memory file. ReadLines collects lines until Next returns anything but kLine.
 * Long-line cases feed both the kept part and the whole line to a fresh EvalExpression and expect
 * the same answer, within the reader's bound on kept size. Other cases check CR, CRLF and LF
 * endings, byte order marks and lines crossing the buffer boundary. One case checks that reading
 * in small socket packets gives the same lines as reading a file. The last checks that a read
 * error reports its reason.
 */
#include "cli/eval_input.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/eval_expression.h"
#include "engine/var_values.h"

namespace quelvar::cli {
namespace {

// An open file holding `text`, read from its start.
class MemoryFile {
 public:
  // Throws if creation, the full write or the rewind fails, so no test reads a partial file or
  // starts at its end.
  explicit MemoryFile(const std::string& text) : fd_(::memfd_create("input", MFD_CLOEXEC)) {
    if (fd_ < 0 || ::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::lseek(fd_, 0, SEEK_SET) != 0) {
      throw std::runtime_error("cannot make the input file");
    }
  }
  ~MemoryFile() { ::close(fd_); }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// End of input and a read error both stop the loop, so an error shows only as a shorter list.
std::vector<std::string> ReadLines(int fd) {
  FdLineReader reader(fd);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line) == ReadStatus::kLine) {
    lines.emplace_back(line);
  }
  return lines;
}

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

// A fresh VarValues per call keeps variables set by one line from affecting another's result.
std::string Result(std::string_view line) {
  VarValues varValues;
  EvalExpression engine(varValues);
  return engine.EvalStatement(line);
}

struct LongLineCase {
  const char* name;
  std::string line;  // without its line feed
  friend void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }
};

class LongLines : public ::testing::TestWithParam<LongLineCase> {};

// The reader keeps only part of a long line; the engine must answer exactly as it does
// for the whole line, within the bound on what is kept.
TEST_P(LongLines, KeptPartGivesTheWholeLinesResult) {
  const std::string& line = GetParam().line;
  // The trailing "1+1" line shows the reader resumes at the right place after cutting a long line.
  const MemoryFile file(line + "\n1+1\n");
  const std::vector<std::string> lines = ReadLines(file.Fd());
  ASSERT_EQ(lines.size(), 2u);
  // A trailing CR is dropped from the whole line too, since the reader treats it as part of the
  // line end.
  EXPECT_EQ(Result(lines[0]),
            Result(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line));
  EXPECT_LE(lines[0].size(), FdLineReader::kKeptBytes + FdLineReader::kKeptChars);
  EXPECT_EQ(lines[1], "1+1");
}

// With kLimit - 3 spaces plus "1+2", AtLimit is exactly kLimit characters long and OneOverLimit is
// kLimit + 1.
constexpr std::size_t kLimit = EvalExpression::kMaxLineLength;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reader, LongLines,
    ::testing::Values(
        LongLineCase{"AtLimit", Repeat(" ", kLimit - 3) + "1+2"},
        LongLineCase{"OneOverLimit", Repeat(" ", kLimit - 2) + "1+2"},
        LongLineCase{"AtLimitWithCr", Repeat(" ", kLimit - 3) + "1+2\r"},
        LongLineCase{"OneOverLimitWithCr", Repeat(" ", kLimit - 2) + "1+2\r"},
        LongLineCase{"FarOverLimit", "#1=1" + Repeat(" ", 5 * kLimit) + "1"},

        LongLineCase{"TwoByteCharactersAtLimit", Repeat("\xC3\xA9", kLimit)},
        LongLineCase{"TwoByteCharactersOverLimit", Repeat("\xC3\xA9", kLimit + 1)},
        LongLineCase{"FourByteCharactersOverLimit", Repeat("\xF0\x9F\x98\x80", kLimit + 5)},
        LongLineCase{"StrayContinuationBytesUnderLimit", "1+2" + Repeat("\x80", 8 * kLimit) + "3"},
        LongLineCase{"StrayContinuationBytesThenOverLimit",
                     "1+2" + Repeat("\x80", 8 * kLimit) + Repeat("3", kLimit)}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Short lines that cross the reader's buffer boundaries come back whole.
TEST(Reader, ManyShortLinesComeBackExactly) {
  std::vector<std::string> expected;
  std::string text;
  // Every third line ends in CRLF, so both endings land on buffer boundaries among 30000 lines.
  for (int i = 0; i < 30000; ++i) {
    std::string& line = expected.emplace_back(1, '#');
    // i % 999 + 1 keeps the variable number between 1 and 999.
    line += std::to_string(i % 999 + 1);
    line += '=';
    line += std::to_string(i);
    text += line;
    text += i % 3 == 0 ? "\r\n" : "\n";
  }
  const MemoryFile file(text);
  EXPECT_EQ(ReadLines(file.Fd()), expected);
}

// clang-format off
struct LineEndCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  friend void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

constexpr std::size_t kRead = system::LineReader::kBufferSize;

// `count` lines `line`, then `last`.
std::vector<std::string> Lines(std::size_t count, const std::string& line,
                               const std::vector<std::string>& last) {
  // Builds count copies of line, then appends the lines of last.
  std::vector<std::string> lines(count, line);
  lines.insert(lines.end(), last.begin(), last.end());
  return lines;
}

TEST_P(LineEnds, SplitAsTyped) {
  const MemoryFile file(GetParam().text);
  EXPECT_EQ(ReadLines(file.Fd()), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, LineEnds,
    ::testing::Values(
        LineEndCase{"Empty", "", {}},
        LineEndCase{"LastLineWithoutLineFeed", "1\n2", {"1", "2"}},
        LineEndCase{"EmptyLinesKept", "\n\r\n\n", {"", "", ""}},
        LineEndCase{"LoneCrEndsALine", "1+1\r2+2\r3+3", {"1+1", "2+2", "3+3"}},
        LineEndCase{"CrThenCrLfAreTwoLineEnds", "1\r\r\n2", {"1", "", "2"}},
        LineEndCase{"CrAtTheEndIsOneLineEnd", "1\r", {"1"}},
        LineEndCase{"LoneCrInsideALineOverTheLimit", Repeat(" ", kLimit + 1) + "\r2\r\n",
                    {Repeat(" ", kLimit + 1), "2"}},
        // The reader looks for a lone CR only in lines from a read that holds one.
        LineEndCase{"LoneCrOnlyInALaterRead", Repeat("12\n", kRead / 2) + "2\r3\n",
                    Lines(kRead / 2, "12", {"2", "3"})},
        LineEndCase{"LoneCrInTheReadBeforeTheRestOfItsLine",
                    Repeat("1\n", kRead / 2 - 1) + "4\r5\n",
                    Lines(kRead / 2 - 1, "1", {"4", "5"})},
        LineEndCase{"NulByteKept", std::string("1\0002\n", 4), {std::string("1\0002", 3)}},
        LineEndCase{"ByteOrderMarkDropped", "\xEF\xBB\xBF" "1\n", {"1"}},
        LineEndCase{"PartOfAByteOrderMarkKept", "\xEF\xBB" "1\n", {"\xEF\xBB" "1"}},
        LineEndCase{"SecondByteOrderMarkKept", "\xEF\xBB\xBF\xEF\xBB\xBF", {"\xEF\xBB\xBF"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Lines waiting whole in the buffer are taken by a shorter path than those that span
// reads. A socket of packets hands the reader a few bytes a read, so nearly every line
// goes the long way; the lines must be those of the same text read from a file.
TEST(Reader, LinesReadInPiecesAreTheLinesReadWhole) {
  // The text starts with a byte order mark, which the check that the first whole line is "#1=0"
  // shows was dropped.
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < 400; ++i) {
    // The ends rotate through five forms. "\r\r\n" gives a line then an empty line, and "\n\n"
    // adds an empty line.
    static const char* const kEnds[] = {"\n", "\r\n", "\r", "\r\r\n", "\n\n"};
    text += "#" + std::to_string(i % 999 + 1) + "=" + std::to_string(i) + kEnds[i % 5];
  }
  // A line far over the limit ends in a lone CR, and the text ends with "3\r", a CR with nothing
  // after it.
  text += Repeat("1+", kLimit) + "1\r2\n" + "3\r";

  int sockets[2];
  // SOCK_SEQPACKET keeps each send a separate packet, so one read returns at most one piece.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets), 0);
  std::thread writer([&text, fd = sockets[1]] {
    // Piece sizes cycle 1, 2, ..., 13, then back to 1.
    for (std::size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece % 13 + 1) {
      const std::size_t size = std::min(piece, text.size() - at);
      // MSG_NOSIGNAL turns a closed reader into a failed send instead of SIGPIPE, and the writer
      // then stops.
      if (::send(fd, text.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        break;
      }
    }
    ::close(fd);
  });
  // Closing the writer's end gives the reader its end of input.
  const std::vector<std::string> inPieces = ReadLines(sockets[0]);
  ::close(sockets[0]);
  writer.join();

  const MemoryFile file(text);
  const std::vector<std::string> whole = ReadLines(file.Fd());
  // More than 400 lines, since the "\n\n" ends and the long line's parts add lines.
  ASSERT_GT(whole.size(), 400u);
  EXPECT_EQ(whole.front(), "#1=0");
  EXPECT_EQ(whole.back(), "3");
  EXPECT_EQ(inPieces, whole);
}

TEST(Reader, ReadErrorIsReportedWithItsReason) {
  // Opening a directory succeeds; only reading it fails, with EISDIR, whose message is "Is a
  // directory".
  const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  FdLineReader reader(folder);
  std::string_view line;
  EXPECT_EQ(reader.Next(line), ReadStatus::kError);
  EXPECT_EQ(reader.Error(), "Is a directory");
  ::close(folder);
}

}  // namespace
}  // namespace quelvar::cli
