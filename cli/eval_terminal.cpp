#include "cli/eval_terminal.h"

// clang-format off: libedit's header needs <cstdio> first
#include <editline/readline.h>
#include <cstdio>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

namespace quelvar::cli {

namespace {

constexpr const char* kPrompt = "> ";
constexpr int kReplacementCharacter = 0xFFFD;  // for a byte that is not UTF-8

volatile std::sig_atomic_t interrupted = 0;
// Written to on Ctrl+C, so that a key read waiting in poll() wakes even when the signal
// came between two reads, where it interrupts no system call.
int interruptPipe[2] = {-1, -1};

void OnInterrupt(int) {
  interrupted = 1;
  if (interruptPipe[1] >= 0) {
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], "", 1);
    errno = savedErrno;
  }
}

void DrainInterruptPipe() {
  char bytes[16];
  while (interruptPipe[0] >= 0 && ::read(interruptPipe[0], bytes, sizeof bytes) > 0) {
  }
}

// A byte that broke off a character of several bytes, to be read again as a key of its own.
int brokenOffByte = -1;

// The next byte of the terminal's input; -1 at its end or on Ctrl+C.
int ReadByte() {
  if (brokenOffByte >= 0) {
    return std::exchange(brokenOffByte, -1);
  }
  for (;;) {
    if (interrupted != 0) {
      return -1;
    }
    pollfd ready[] = {{STDIN_FILENO, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return lines;
  }
  FdLineReader reader(fd);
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
  ::close(fd);
  return lines;
}

// Writes `text` whole; 0, or the errno of the failure.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Adds one line at the end of the file, which is made, readable by its user only as
// shells keep theirs, when missing. 0, or the errno of the failure.
int AppendLine(const std::filesystem::path& path, const std::string& line) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return error.value();
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    return errno;
  }
  // One write, so that lines of sessions running side by side never mix.
  const int written = WriteAll(fd, line + '\n');
  return ::close(fd) != 0 && written == 0 ? errno : written;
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
  rl_readline_name = "quelvar-eval";  // the name ~/.editrc settings are given under
  using_history();
  stifle_history(kHistoryLines);
  // Tab would complete file names; in an expression it is a blank like any other.
  rl_bind_key('\t', rl_insert);
  LoadHistory();
  if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    interruptPipe[0] = interruptPipe[1] = -1;  // Ctrl+C then relies on the read's EINTR
  }
  struct sigaction action {};
  action.sa_handler = OnInterrupt;  // no SA_RESTART: the read is interrupted
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previousInterrupt_);
}

TerminalLineSource::~TerminalLineSource() {
  if (keepHistory_ && linesInFile_ > kHistoryLines) {
    TrimHistoryFile();
  }
  clear_history();
  ::sigaction(SIGINT, &previousInterrupt_, nullptr);
  for (int& fd : interruptPipe) {
    if (fd >= 0) {
      ::close(fd);
    }
    fd = -1;
  }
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
    err_ << kProgram << ": cannot write " << historyFile_.string() << ": " << std::strerror(error)
         << "; the lines typed now are not kept\n";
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
  std::string temp = historyFile_.string() + ".quelvar-XXXXXX.tmp";
  const int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) {
    return;
  }
  const bool written = WriteAll(fd, text) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || std::rename(temp.c_str(), historyFile_.c_str()) != 0) {
    std::remove(temp.c_str());
  }
}

ReadStatus TerminalLineSource::Next(std::string_view& line) {
  out_.flush();
  char* text = nullptr;
  for (;;) {
    interrupted = 0;
    DrainInterruptPipe();
    text = readline(kPrompt);
    if (text != nullptr || interrupted == 0) {
      break;
    }
    out_ << "\n" << std::flush;  // Ctrl+C: the line typed so far is dropped
  }
  if (text == nullptr) {
    out_ << '\n';  // Ctrl+D leaves the cursor after the prompt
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
