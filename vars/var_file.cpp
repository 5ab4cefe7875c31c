#include "vars/var_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/number_text.h"
#include "system/durable_file.h"
#include "system/line_reader.h"
#include "system/unique_fd.h"

namespace quelvar {

namespace {

using system::FolderOf;
using system::UniqueFd;

// The program writes lines of a few dozen characters; a line this long is junk.
constexpr std::size_t kMaxLineBytes = 1 << 20;
constexpr mode_t kNewFileMode = 0666;
constexpr std::chrono::minutes kStaleTempFileAge{1};
// A chain of symbolic links longer than this is a loop, as the kernel counts it.
constexpr int kMaxLinkHops = 40;
// Recovery files of one second that already stand get "-2", "-3"... up to this.
constexpr int kMaxRecoveryTries = 100;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The temporary file a save writes before it renames it: ".variables.txt.quelvar-"
// with six random letters or digits and ".tmp", a name no user would choose.
constexpr std::string_view kTempInfix = ".quelvar-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomChars = 6;

FileResult Failed(const std::filesystem::path& path, int error) {
  return {false, path.string() + ": " + std::generic_category().message(error)};
}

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

// What one line of the file is.
enum class LineKind { Blank, Header, Record, Other };

// "#n=value" with blanks around it sets variable n to the value's standard text; any
// other line, and one whose value lies beyond the range of a double, is passed over.
LineKind ReadVarLine(std::string_view line, VarValues& varValues) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  line = TrimBlanks(line);
  if (line.empty()) {
    return LineKind::Blank;
  }
  if (line == kVarFileHeader) {
    return LineKind::Header;
  }
  const std::size_t equals = line.find('=');
  if (line.front() != '#' || equals == std::string_view::npos) {
    return LineKind::Other;
  }
  const std::optional<int> number = VariableNumber(line.substr(1, equals - 1));
  const std::optional<double> value = TextToNumber(line.substr(equals + 1));
  if (!number || !value) {
    return LineKind::Other;
  }
  varValues.Set(*number, *value);
  return LineKind::Record;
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

std::string TempFilePattern(const std::filesystem::path& path) {
  return "." + path.filename().string() + std::string(kTempInfix) +
         std::string(kTempRandomChars, 'X') + std::string(kTempSuffix);
}

// A name that mkstemps could have made from the pattern: the fixed parts, and letters
// or digits in place of the X's. A user's ".variables.txt.backup" is never one.
bool IsTempFileName(std::string_view name, std::string_view pattern) {
  const std::size_t randomAt = pattern.size() - kTempSuffix.size() - kTempRandomChars;
  if (name.size() != pattern.size() || !name.starts_with(pattern.substr(0, randomAt)) ||
      !name.ends_with(kTempSuffix)) {
    return false;
  }
  for (const char c : name.substr(randomAt, kTempRandomChars)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

// A save killed while it wrote leaves its temporary file behind. One untouched for a
// minute belongs to no save still running (a save takes milliseconds), so it goes.
void RemoveStaleTempFiles(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::string pattern = TempFilePattern(path);
  const auto staleBefore = std::filesystem::file_time_type::clock::now() - kStaleTempFileAge;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code entryError;
    if (IsTempFileName(entry.path().filename().string(), pattern) &&
        entry.is_regular_file(entryError) && entry.last_write_time(entryError) < staleBefore &&
        !entryError) {
      std::filesystem::remove(entry.path(), entryError);
    }
  }
}

// The file that a symbolic link finally names, so that a save replaces the link's
// target and the link stays a link. A path that is no link is its own target.
std::filesystem::path ResolveLinks(std::filesystem::path path, int& error) {
  error = 0;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code status;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, status))) {
      return path;
    }
    const std::filesystem::path target = std::filesystem::read_symlink(path, status);
    if (status) {
      error = status.value();
      return path;
    }
    path = target.is_absolute() ? target : FolderOf(path) / target;
  }
  error = ELOOP;
  return path;
}

// An exclusive lock on the folder that holds the file, for as long as it lives. The
// file itself cannot carry the lock: a save replaces it by another one.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : dir_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!dir_.IsOpen()) {
      error_ = errno;
      return;
    }
    while (::flock(dir_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }

  int Error() const { return error_; }

 private:
  UniqueFd dir_;
  int error_ = 0;
};

const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  return S_ISSOCK(mode) ? "a socket" : "a special file";
}

std::string NotRegularText(mode_t mode) {
  return std::string("is ") + FileKind(mode) + ", not a regular file";
}

LoadResult Refused(VarFileState state, const std::filesystem::path& path,
                   const std::string& reason) {
  return {state, false, path.string() + ": " + reason};
}

LoadResult Unreadable(const std::filesystem::path& path, int error) {
  return Refused(VarFileState::Unreadable, path, std::generic_category().message(error));
}

// Reads the lines of an open regular file into the table and tells what the file was.
LoadResult ReadLines(int fd, VarValues& varValues, const std::filesystem::path& path) {
  system::BoundedLine longLine(kMaxLineBytes);
  system::LineReader reader(fd, longLine);
  std::string_view text;
  bool first = true;
  bool sawText = false;
  bool sawOwnLine = false;
  while (reader.Next(text) == system::LineReader::Status::kLine) {
    const bool tooLong = longLine.TooLong();
    // Editors on other systems may start a UTF-8 file with a byte-order mark.
    if (first && text.starts_with(kByteOrderMark)) {
      text.remove_prefix(kByteOrderMark.size());
    }
    first = false;
    const LineKind kind = tooLong ? LineKind::Other : ReadVarLine(text, varValues);
    sawText = sawText || kind != LineKind::Blank;
    sawOwnLine = sawOwnLine || kind == LineKind::Header || kind == LineKind::Record;
  }
  if (reader.Error() != 0) {
    return Unreadable(path, reader.Error());
  }
  if (sawText && !sawOwnLine) {
    return Refused(VarFileState::NotVariablesFile, path,
                   std::string("holds neither the line ") + kVarFileHeader +
                       " nor a line #n=value, so it is not a variables file");
  }
  return {VarFileState::Loaded, true, {}};
}

// Writes `text` to a temporary file beside `target` and renames it over the target.
FileResult ReplaceFile(const std::filesystem::path& target, std::string_view text,
                       const std::filesystem::path& shownPath) {
  const std::string tempPattern = TempFilePattern(target);
  const std::string_view tempPrefix(tempPattern.data(),
                                    tempPattern.size() - kTempRandomChars - kTempSuffix.size());
  if (const int error = system::ReplaceFile(target, text, ModeFor(target), tempPrefix, kTempSuffix);
      error != 0) {
    return Failed(shownPath, error);
  }
  RemoveStaleTempFiles(FolderOf(target), target);
  return {};
}

// Runs `write` with the link-resolved target of `path` while holding its folder's lock.
template <typename Write>
FileResult UnderLock(const std::filesystem::path& path, Write write) {
  int error = 0;
  const std::filesystem::path target = ResolveLinks(path, error);
  if (error != 0) {
    return Failed(path, error);
  }
  const FolderLock lock(FolderOf(target));
  if (lock.Error() != 0) {
    return Failed(path, lock.Error());
  }
  return write(target);
}

// "20261217-034500": the local date and time, for the name of a recovery file.
std::string DateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
  return std::string(text.data(), length);
}

// Creates a file that did not exist before, holding `text`: its name, or nothing and
// the error.
std::optional<std::filesystem::path> WriteRecoveryFile(const std::filesystem::path& path,
                                                       std::string_view text, int& error) {
  const std::string base = path.string() + ".recovered-" + DateTimeText();
  for (int attempt = 1; attempt <= kMaxRecoveryTries; ++attempt) {
    const std::filesystem::path name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    UniqueFd file(
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kNewFileMode));
    if (!file.IsOpen()) {
      error = errno;
      if (error == EEXIST) {
        continue;
      }
      return std::nullopt;
    }
    error = system::FillNewFile(file, text, kNewFileMode & ~CurrentUmask());
    if (error == 0) {
      error = system::SyncFolder(FolderOf(name));
    }
    if (error != 0) {
      ::unlink(name.c_str());
      return std::nullopt;
    }
    return name;
  }
  return std::nullopt;
}

bool HasChanges(const VarValues& varValues) {
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    if (varValues.IsChanged(number)) {
      return true;
    }
  }
  return false;
}

// The file's current table with this session's changes written over it.
void MergeChanges(const VarValues& changes, VarValues& merged) {
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    if (!changes.IsChanged(number)) {
      continue;
    }
    if (const std::optional<double> value = TextToNumber(changes.Text(number));
        value && !changes.IsEmpty(number)) {
      merged.Set(number, *value);
    } else {
      merged.SetEmpty(number);
    }
  }
}

}  // namespace

LoadResult LoadVarFile(VarValues& varValues, const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) {
    // No file, or a folder on its path that is a plain file: nothing to read.
    if (errno == ENOENT || errno == ENOTDIR) {
      return {};
    }
    return Unreadable(path, errno);
  }
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    return Unreadable(path, errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return Refused(VarFileState::NotRegular, path, NotRegularText(status.st_mode));
  }
  return ReadLines(file.Get(), varValues, path);
}

FileResult SaveVarFile(const VarValues& varValues, const std::filesystem::path& path) {
  const std::string text = VarFileText(varValues);
  return UnderLock(path, [&](const std::filesystem::path& target) {
    // Anything but a regular file (a device, a FIFO) is never replaced.
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return FileResult{false, path.string() + ": " + NotRegularText(status.st_mode)};
    }
    return ReplaceFile(target, text, path);
  });
}

FileResult CheckCanSave(const std::filesystem::path& path) {
  int error = 0;
  const std::filesystem::path folder = FolderOf(ResolveLinks(path, error));
  struct stat status {};
  if (error == 0 && ::stat(folder.c_str(), &status) != 0) {
    error = errno;
  } else if (error == 0 && !S_ISDIR(status.st_mode)) {
    error = ENOTDIR;
  } else if (error == 0 && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    error = errno;
  }
  if (error == 0) {
    return {};
  }
  return {false, path.string() + ": the folder " + folder.string() +
                     " cannot be written: " + std::generic_category().message(error)};
}

LoadResult VarFileSession::Load(VarValues& varValues) {
  LoadResult result = LoadVarFile(varValues, path_);
  varValues.ForgetChanges();
  mayReplace_ = result.ok;
  loadError_ = result.error;
  return result;
}

SaveOutcome VarFileSession::Save(const VarValues& varValues) {
  if (!outcome_) {
    outcome_ = mayReplace_ ? SaveChanges(varValues) : SaveAside(varValues, loadError_);
  }
  return *outcome_;
}

SaveOutcome VarFileSession::SaveChanges(const VarValues& varValues) const {
  std::optional<std::string> unusable;
  const FileResult written = UnderLock(path_, [&](const std::filesystem::path& target) {
    // What the file holds now, other programs' saves included. It is replaced only
    // when it is still a readable variables file.
    VarValues merged;
    merged.KeepFullDoubles(varValues.KeepsFullDoubles());
    if (const LoadResult current = LoadVarFile(merged, target); !current.ok) {
      unusable = current.error;
      return FileResult{false, current.error};
    }
    MergeChanges(varValues, merged);
    return ReplaceFile(target, VarFileText(merged), path_);
  });
  if (unusable) {
    return SaveAside(varValues, *unusable);
  }
  return {written.ok, written.ok ? path_ : std::filesystem::path(), false, written.error};
}

// The user's file stays as it is; the table goes to a new file beside it. A session
// that changed nothing has nothing to keep: its values are those the file still holds.
SaveOutcome VarFileSession::SaveAside(const VarValues& varValues, const std::string& reason) const {
  if (!HasChanges(varValues)) {
    return {true, {}, false, reason};
  }
  int error = 0;
  const std::optional<std::filesystem::path> aside =
      WriteRecoveryFile(path_, VarFileText(varValues), error);
  if (!aside) {
    return {false,
            {},
            true,
            reason + "; the values could not be saved beside it either: " +
                std::generic_category().message(error)};
  }
  return {true, *aside, true, reason};
}

}  // namespace quelvar
