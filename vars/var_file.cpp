#include "vars/var_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/number_text.h"

namespace quelvar {

namespace {

// The program writes lines of a few dozen characters; a line this long is junk.
constexpr std::size_t kMaxLineBytes = 1 << 20;
constexpr std::size_t kReadChunk = 1 << 16;
constexpr mode_t kNewFileMode = 0666;
constexpr std::chrono::minutes kStaleTempFileAge{1};

FileResult Failed(const std::filesystem::path& path, int error) {
  return {false, path.string() + ": " + std::generic_category().message(error)};
}

// Owns a file descriptor; Close() reports the error that close itself may bring.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Close() {
    if (fd_ < 0) {
      return 0;
    }
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Hands out a file's lines through a fixed buffer. A line longer than kMaxLineBytes is
// given as too long and empty, so junk never has to be held whole.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its LF; false at the end of the file or on a read error.
  bool Next(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool gotAny = false;
    while (begin_ < end_ || Fill()) {
      gotAny = true;
      const char* start = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const void* lineFeed = std::memchr(start, '\n', available);
      const std::size_t take =
          lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start)
                              : available;
      Append(line, tooLong, start, take);
      begin_ += take;
      if (lineFeed != nullptr) {
        ++begin_;
        return true;
      }
    }
    return gotAny && error_ == 0;
  }

  int Error() const { return error_; }

 private:
  static void Append(std::string& line, bool& tooLong, const char* start, std::size_t count) {
    if (!tooLong && count <= kMaxLineBytes - line.size()) {
      line.append(start, count);
      return;
    }
    tooLong = true;
    line.clear();
  }

  bool Fill() {
    begin_ = 0;
    end_ = 0;
    ssize_t count;
    do {
      count = ::read(fd_, buffer_.data(), buffer_.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      error_ = errno;
      return false;
    }
    end_ = static_cast<std::size_t>(count);
    return count > 0;
  }

  int fd_;
  int error_ = 0;
  std::array<char, kReadChunk> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The number part rounded to the nearest whole number, halves to the even neighbour
// (2.5 gives 2, 999.5 gives 1000); nothing unless that is a variable number. The range
// is tested on the double, so no size of number reaches the integer conversion.
std::optional<int> VariableNumber(std::string_view text) {
  const std::optional<double> number = TextToNumber(text);
  if (!number) {
    return std::nullopt;
  }
  const double rounded = std::nearbyint(*number);
  if (!(rounded >= VarValues::kFirst && rounded <= VarValues::kLast)) {
    return std::nullopt;
  }
  return static_cast<int>(rounded);
}

// "#n=value" with blanks around it sets variable n to the value's standard text; any
// other line, and one whose value lies beyond the range of a double, is passed over.
void ReadVarLine(std::string_view line, VarValues& varValues) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '#') {
    return;
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return;
  }
  const std::optional<int> number = VariableNumber(line.substr(1, equals - 1));
  const std::optional<double> value = TextToNumber(line.substr(equals + 1));
  if (number && value) {
    varValues.Set(*number, *value);
  }
}

std::string VarFileText(const VarValues& varValues) {
  std::string text = kVarFileHeader;
  text += "\r\n";
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    if (!varValues.IsEmpty(number)) {
      text += '#';
      text += std::to_string(number);
      text += '=';
      text += varValues.Text(number);
      text += "\r\n";
    }
  }
  return text;
}

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// umask can only be read by setting it; the old mask is put back at once.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The replacement keeps the old file's permission bits; a new file gets the usual ones.
mode_t ModeFor(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return status.st_mode & 07777;
  }
  return kNewFileMode & ~CurrentUmask();
}

// ".variables.txt.XXXXXX", the temporary file a save writes before it renames it.
std::string TempFilePattern(const std::filesystem::path& path) {
  return "." + path.filename().string() + ".XXXXXX";
}

// A save killed while it wrote leaves its temporary file behind. One untouched for a
// minute belongs to no save still running (a save takes milliseconds), so it goes.
void RemoveStaleTempFiles(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::string pattern = TempFilePattern(path);
  const std::string_view prefix = std::string_view(pattern).substr(0, pattern.size() - 6);
  const auto staleBefore = std::filesystem::file_time_type::clock::now() - kStaleTempFileAge;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code entryError;
    if (name.size() == pattern.size() && name.starts_with(prefix) &&
        entry.is_regular_file(entryError) && entry.last_write_time(entryError) < staleBefore &&
        !entryError) {
      std::filesystem::remove(entry.path(), entryError);
    }
  }
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Writes the whole text into the temporary file and makes it durable before it is closed.
int FillTempFile(UniqueFd& file, std::string_view text, mode_t mode) {
  if (const int error = WriteAll(file.Get(), text); error != 0) {
    return error;
  }
  if (::fchmod(file.Get(), mode) != 0 || ::fsync(file.Get()) != 0) {
    return errno;
  }
  return file.Close();
}

// Makes the rename durable. Some file systems cannot sync a folder (EINVAL); the rename
// has then been done as well as that system allows.
int SyncFolder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen()) {
    return errno;
  }
  if (::fsync(dir.Get()) != 0 && errno != EINVAL) {
    return errno;
  }
  return dir.Close();
}

}  // namespace

FileResult LoadVarFile(VarValues& varValues, const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) {
    // No file, or a folder on its path that is a plain file: nothing to read.
    return errno == ENOENT || errno == ENOTDIR ? FileResult{} : Failed(path, errno);
  }
  LineReader reader(file.Get());
  std::string line;
  bool tooLong = false;
  while (reader.Next(line, tooLong)) {
    if (!tooLong) {
      ReadVarLine(line, varValues);
    }
  }
  return reader.Error() == 0 ? FileResult{} : Failed(path, reader.Error());
}

FileResult SaveVarFile(const VarValues& varValues, const std::filesystem::path& path) {
  const std::string text = VarFileText(varValues);
  const mode_t mode = ModeFor(path);
  const std::filesystem::path folder = FolderOf(path);
  std::string tempPath = (folder / TempFilePattern(path)).string();
  UniqueFd temp(::mkstemp(tempPath.data()));
  if (!temp.IsOpen()) {
    return Failed(path, errno);
  }
  int error = FillTempFile(temp, text, mode);
  if (error == 0 && ::rename(tempPath.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    temp.Close();
    ::unlink(tempPath.c_str());
    return Failed(path, error);
  }
  if (const int syncError = SyncFolder(folder); syncError != 0) {
    return Failed(path, syncError);
  }
  RemoveStaleTempFiles(folder, path);
  return {};
}

}  // namespace quelvar
