#include "cli/eval_terminal.h"

// clang-format off: libedit's header needs <cstdio> first
#include <editline/readline.h>
#include <cstdio>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <system_error>
#include <utility>

#include "cli/eval_options.h"
#include "system/output_file.h"
#include "system/unique_fd.h"
#include "system/write_all.h"

namespace quelvar::cli {

namespace {

constexpr const char* kPrompt = "> ";
constexpr int kReplacementCharacter = 0xFFFD;  // for a byte that is not UTF-8
// Readable by its user only, as shells keep their histories.
constexpr mode_t kHistoryMode = 0600;

// Ctrl+C while a line is read; it wakes a key read waiting in poll() even when the signal
// came between two reads, where it interrupts no system call.
system::SignalPipe* interruptPipe = nullptr;

// A byte that broke off a character of several bytes, to be read again as a key of its own.
int brokenOffByte = -1;

// The next byte of the terminal's input; -1 at its end or on Ctrl+C.
int ReadByte() {
  if (brokenOffByte >= 0) {
    return std::exchange(brokenOffByte, -1);
  }
  for (;;) {
    if (interruptPipe->Caught()) {
      return -1;
    }
    pollfd ready[] = {{STDIN_FILENO, POLLIN, 0}, {interruptPipe->ReadFd(), POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (ready[1].revents != 0) {
      return -1;
    }
    unsigned char byte = 0;
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count == 1) {
      return byte;
    }
    if (count == 0 || errno != EINTR) {
      return -1;
    }
  }
}

// Reads one key as a character: libedit's own reader reads again after a signal, so
// Ctrl+C would wait for one more key before it is seen. The terminal's text is UTF-8, as
// the engine reads its lines. -1 ends the line: end of input, or Ctrl+C.
int ReadKey(std::FILE* /*input*/) {
  std::mbstate_t state{};
  bool partial = false;
  for (;;) {
    const int byte = ReadByte();
    if (byte < 0) {
      return -1;
    }
    const char text = static_cast<char>(byte);
    wchar_t character = 0;
    const std::size_t used = std::mbrtowc(&character, &text, 1, &state);
    if (used == static_cast<std::size_t>(-2)) {
      partial = true;  // a character of several bytes, not yet whole
    } else if (used == static_cast<std::size_t>(-1)) {
      if (partial) {
        brokenOffByte = byte;
      }
      return kReplacementCharacter;
    } else {
      return static_cast<int>(character);
    }
  }
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string LatestEntry() {
  const HIST_ENTRY* entry = history_get(history_base + history_length - 1);
  return entry != nullptr && entry->line != nullptr ? entry->line : "";
}

// The newest `count` lines of the file; none when it is missing or unreadable, since a
// history is a convenience and never stops a session.
std::deque<std::string> ReadNewestLines(const std::filesystem::path& path, std::size_t count) {
  std::deque<std::string> lines;
  const system::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.IsOpen()) {
    return lines;
  }
  FdLineReader reader(file.Get());
  std::string_view line;
  while (reader.Next(line) == ReadStatus::kLine) {
    if (IsBlank(line)) {
      continue;
    }
    lines.emplace_back(line);
    if (lines.size() > count) {
      lines.pop_front();
    }
  }
  return lines;
}

// Adds one line at the end of the file, which is made, readable by its user only as
// shells keep theirs, when missing. 0, or the errno of the failure.
int AppendLine(const std::filesystem::path& path, const std::string& line) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return error.value();
  }
  system::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, kHistoryMode));
  if (!file.IsOpen()) {
    return errno;
  }
  // One write, so that lines of sessions running side by side never mix.
  const int written = system::WriteAll(file.Get(), line + '\n');
  const int closed = file.Close();
  return written != 0 ? written : closed;
}

}  // namespace

TerminalLineSource::TerminalLineSource(std::ostream& out, std::ostream& err,
                                       std::filesystem::path historyFile)
    : out_(out), err_(err), historyFile_(std::move(historyFile)) {
  // libedit converts between the keys and the line with the character type's locale.
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  previousLocale_ = locale != nullptr ? locale : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  rl_getc_function = ReadKey;
  // The prompt and the line being edited are drawn on standard error, so that standard
  // output holds the results alone; set before libedit starts in using_history().
  rl_outstream = stderr;
  rl_readline_name = "quelvar-eval";  // the name ~/.editrc settings are given under
  using_history();
  stifle_history(kHistoryLines);
  // Tab would complete file names; in an expression it is a blank like any other.
  rl_bind_key('\t', rl_insert);
  LoadHistory();
  interruptPipe = &interruptPipe_;
}

TerminalLineSource::~TerminalLineSource() {
  if (keepHistory_ && linesInFile_ > kHistoryLines) {
    TrimHistoryFile();
  }
  clear_history();
  interruptPipe = nullptr;
  std::setlocale(LC_CTYPE, previousLocale_.c_str());
}

void TerminalLineSource::LoadHistory() {
  const std::deque<std::string> lines = ReadNewestLines(historyFile_, kHistoryLines + 1);
  // One line more than is kept shows that the file has grown past the bound.
  linesInFile_ = static_cast<int>(lines.size());
  for (const std::string& line : lines) {
    add_history(line.c_str());
  }
}

// Each line is added to the file at once, so that a session that is killed, or one that
// runs beside another, loses none.
void TerminalLineSource::Remember(const std::string& line) {
  if (IsBlank(line) || line == LatestEntry()) {
    return;
  }
  add_history(line.c_str());
  if (!keepHistory_) {
    return;
  }
  if (const int error = AppendLine(historyFile_, line)) {
    err_ << kEvalProgram << ": cannot write " << historyFile_.string() << ": "
         << std::strerror(error) << "; the lines typed now are not kept\n";
    keepHistory_ = false;
    return;
  }
  ++linesInFile_;
}

// Keeps the newest kHistoryLines lines of the file, as it stands now (another session may
// have added to it), and replaces it only once the shorter copy is complete on disk.
void TerminalLineSource::TrimHistoryFile() {
  std::string text;
  for (const std::string& line : ReadNewestLines(historyFile_, kHistoryLines)) {
    text += line;
    text += '\n';
  }
  // A trim that fails leaves the longer file, which the next session trims again.
  system::WriteOutputFile(historyFile_, text);
}

ReadStatus TerminalLineSource::Next(std::string_view& line) {
  out_.flush();
  char* text = nullptr;
  for (;;) {
    interruptPipe_.Drain();
    text = readline(kPrompt);
    if (text != nullptr || !interruptPipe_.Caught()) {
      break;
    }
    err_ << "\n" << std::flush;  // Ctrl+C: the line typed so far is dropped
  }
  if (text == nullptr) {
    err_ << '\n' << std::flush;  // Ctrl+D leaves the cursor after the prompt
    return ReadStatus::kEnd;
  }
  line_ = text;
  std::free(text);
  Remember(line_);
  line = line_;
  return ReadStatus::kLine;
}

std::string TerminalLineSource::Error() const {
  return {};  // libedit ends the input on a read error
}

}  // namespace quelvar::cli
