#include "vars/var_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/number_text.h"
#include "system/durable_file.h"
#include "system/line_reader.h"
#include "system/output_file.h"
#include "system/regular_file.h"
#include "system/unique_fd.h"
#include "system/write_all.h"

namespace quelvar {

namespace {

using system::FolderOf;
using system::UniqueFd;

// The program writes lines of a few dozen characters; a line this long is junk.
constexpr std::size_t kMaxLineBytes = 1 << 20;
// A chain of symbolic links longer than this is a loop, as the kernel counts it.
constexpr int kMaxLinkHops = 40;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";
// A locked run waits this long in silence for another program's lock, then says why it
// does not go on; meanwhile it asks again at short intervals.
constexpr std::chrono::seconds kQuietWait{1};
constexpr std::chrono::milliseconds kLockRetry{5};
constexpr const char* kNotVariablesFileText =
    "holds lines other than #n=value and no line [Variable Values], so it is not a "
    "variables file";
constexpr const char* kReadOnlyText = "is read-only, so it is not replaced";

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

struct ParsedLine {
  LineKind kind = LineKind::Other;
  int number = 0;  // of a record
  double value = 0;
};

// "#n=value" with blanks around it is a record of variable n; any other line, and one
// whose value lies beyond the range of a double, is passed over.
ParsedLine ParseLine(std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  line = TrimBlanks(line);
  if (line.empty()) {
    return {LineKind::Blank};
  }
  if (line == kVarFileHeader) {
    return {LineKind::Header};
  }
  const std::size_t equals = line.find('=');
  if (line.front() != '#' || equals == std::string_view::npos) {
    return {LineKind::Other};
  }
  const std::optional<int> number = VariableNumber(line.substr(1, equals - 1));
  const std::optional<double> value = TextToNumber(line.substr(equals + 1));
  if (!number || !value) {
    return {LineKind::Other};
  }
  return {LineKind::Record, *number, *value};
}

// Whether the lines seen so far make a variables file: one with the header line, or one
// in which every line that is not blank is a record. A part program holds "#100=5" lines
// too, and must never be taken for one.
class Verdict {
 public:
  void Add(LineKind kind) {
    sawHeader_ = sawHeader_ || kind == LineKind::Header;
    sawOther_ = sawOther_ || kind == LineKind::Other;
  }
  bool IsVariablesFile() const { return sawHeader_ || !sawOther_; }

 private:
  bool sawHeader_ = false;
  bool sawOther_ = false;
};

std::string RecordLine(int number, std::string_view text) {
  return "#" + std::to_string(number) + "=" + std::string(text);
}

std::string VarFileText(const VarValues& varValues) {
  std::string text = kVarFileHeader;
  text += kCrLf;
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    if (!varValues.IsEmpty(number)) {
      text += RecordLine(number, varValues.Text(number));
      text += kCrLf;
    }
  }
  return text;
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
  // Waits for as long as another program holds the lock; `onLongWait`, when given, is
  // called once the wait has lasted a second.
  explicit FolderLock(const std::filesystem::path& folder,
                      const std::function<void()>& onLongWait = {})
      : dir_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!dir_.IsOpen()) {
      error_ = errno;
      return;
    }
    if (onLongWait && (TryQuietly() || error_ != 0)) {
      return;
    }
    if (onLongWait) {
      onLongWait();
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
  // Asks for the lock again and again for a second; true once it is taken.
  bool TryQuietly() {
    const auto quietUntil = std::chrono::steady_clock::now() + kQuietWait;
    for (;;) {
      if (::flock(dir_.Get(), LOCK_EX | LOCK_NB) == 0) {
        return true;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = errno;
        return false;
      }
      if (std::chrono::steady_clock::now() >= quietUntil) {
        return false;
      }
      std::this_thread::sleep_for(kLockRetry);
    }
  }

  UniqueFd dir_;
  int error_ = 0;
};

LoadResult Refused(VarFileState state, const std::filesystem::path& path,
                   const std::string& reason) {
  return {state, false, path.string() + ": " + reason};
}

LoadResult Unreadable(const std::filesystem::path& path, int error) {
  return Refused(VarFileState::Unreadable, path, std::generic_category().message(error));
}

// Opens the file without ever blocking: without O_NONBLOCK, opening a FIFO would wait
// for a writer for ever. Missing (nothing open) or Loaded (a regular file open), or why
// the file cannot be used.
LoadResult OpenVarFile(const std::filesystem::path& path, UniqueFd& file, struct stat& status,
                       const std::filesystem::path& shownPath) {
  file = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) {
    // No file, or a folder on its path that is a plain file: nothing to read.
    if (errno == ENOENT || errno == ENOTDIR) {
      return {};
    }
    // What is not a file is refused as such, also where this user may not open it.
    const int error = errno;
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return Refused(VarFileState::NotRegular, shownPath,
                     system::NotRegularFileText(status.st_mode));
    }
    return Unreadable(shownPath, error);
  }
  if (::fstat(file.Get(), &status) != 0) {
    return Unreadable(shownPath, errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return Refused(VarFileState::NotRegular, shownPath, system::NotRegularFileText(status.st_mode));
  }
  return {VarFileState::Loaded, true, {}};
}

// The variables that the reading set go into the table, as later lines overwrite earlier
// ones.
void Apply(const VarValues& read, VarValues& varValues) {
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    if (read.IsChanged(number)) {
      varValues.Set(number, read.Value(number));
    }
  }
}

// Reads the lines of an open regular file into the table and tells what the file was.
LoadResult ReadLines(int fd, VarValues& varValues, const std::filesystem::path& path) {
  system::BoundedLine longLine(kMaxLineBytes);
  system::LineReader reader(fd, longLine, /*skipByteOrderMark=*/true);
  VarValues read;  // reaches the table only from a variables file
  read.KeepFullDoubles(varValues.KeepsFullDoubles());
  Verdict verdict;
  std::string_view text;
  while (reader.Next(text) == system::LineReader::Status::kLine) {
    const ParsedLine line = longLine.TooLong() ? ParsedLine{} : ParseLine(text);
    verdict.Add(line.kind);
    if (line.kind == LineKind::Record) {
      read.Set(line.number, line.value);
    }
  }
  if (reader.Error() != 0) {
    Apply(read, varValues);
    return Unreadable(path, reader.Error());
  }
  if (!verdict.IsVariablesFile()) {
    return Refused(VarFileState::NotVariablesFile, path, kNotVariablesFileText);
  }
  Apply(read, varValues);
  return {VarFileState::Loaded, true, {}};
}

// Holds a line up to kMaxLineBytes as the reader does. A longer one cannot be a record
// and goes to the new file unchanged, copied as it comes instead of being held.
class CopiedLongLine final : public system::LongLine {
 public:
  explicit CopiedLongLine(system::BufferedWriter& out) : out_(out) {}

  void Clear() override {
    text_.clear();
    copied_ = false;
  }
  void Add(std::string_view bytes) override {
    if (!copied_ && bytes.size() <= kMaxLineBytes - text_.size()) {
      text_.append(bytes);
      return;
    }
    if (!copied_) {
      out_.Write(text_);
      text_.clear();
      copied_ = true;
    }
    out_.Write(bytes);
    if (!bytes.empty()) {
      endsWithCr_ = bytes.back() == '\r';
    }
  }
  std::string_view Text() const override { return text_; }

  bool Copied() const { return copied_; }
  bool CopiedEndsWithCr() const { return endsWithCr_; }

 private:
  system::BufferedWriter& out_;
  std::string text_;
  bool copied_ = false;
  bool endsWithCr_ = false;
};

using VariableSet = std::bitset<VarValues::kCount>;

// The variables that have a line in the file, read from its start; the file is read
// from its start again after. 0, or the errno of the read that failed.
int VariablesWithLines(int source, VariableSet& hasLine) {
  system::BoundedLine longLine(kMaxLineBytes);
  system::LineReader reader(source, longLine, /*skipByteOrderMark=*/true);
  std::string_view text;
  while (reader.Next(text) == system::LineReader::Status::kLine) {
    const ParsedLine line = longLine.TooLong() ? ParsedLine{} : ParseLine(text);
    if (line.kind == LineKind::Record) {
      hasLine.set(static_cast<std::size_t>(line.number));
    }
  }
  if (reader.Error() != 0) {
    return reader.Error();
  }
  return ::lseek(source, 0, SEEK_SET) == 0 ? 0 : errno;
}

// Writes the file with the changes of a session: the lines of the variables it set are
// rewritten with their new values, keeping their line ends; those of the variables it
// emptied are left out; every other line is copied byte for byte. A variable it set that
// has no line gets one before the first line of a higher number, or at the end, so that
// the numbers keep ascending where the file had them ascending.
class ChangedCopy {
 public:
  ChangedCopy(const VarValues& changes, const VariableSet& hasLine, system::BufferedWriter& out)
      : changes_(changes), hasLine_(hasLine), out_(out) {}

  // One line of the file as it was, without its LF; `mark` is a byte-order mark before it.
  void Line(std::string_view mark, std::string_view line, const ParsedLine& parsed, bool endsWithCr,
            bool copied, bool endedByLineFeed) {
    out_.Write(mark);
    if (parsed.kind == LineKind::Record) {
      AddNewBelow(parsed.number, endsWithCr ? kCrLf : kLf);
    }
    if (parsed.kind == LineKind::Record && changes_.IsChanged(parsed.number)) {
      if (changes_.IsEmpty(parsed.number)) {
        return;  // an emptied variable has no line
      }
      out_.Write(RecordLine(parsed.number, changes_.Text(parsed.number)));
      out_.Write(endsWithCr ? "\r" : "");
    } else if (!copied) {
      out_.Write(line);
    }
    if (endedByLineFeed) {
      out_.Write(kLf);
      lineEnd_ = endsWithCr ? kCrLf : kLf;
    }
    lastLineOpen_ = !endedByLineFeed;
    lastLineEndsWithCr_ = endsWithCr;
  }

  // The new variables left, after the last line, in the line end the file uses.
  void Finish(bool sawBytes) {
    if (!sawBytes) {
      out_.Write(kVarFileHeader);
      out_.Write(kCrLf);
    }
    if (lastLineOpen_ && HasNewBelow(VarValues::kLast + 1)) {
      out_.Write(lastLineEndsWithCr_ ? kLf : lineEnd_);
    }
    AddNewBelow(VarValues::kLast + 1, lineEnd_);
  }

 private:
  bool IsNew(int number) const {
    return changes_.IsChanged(number) && !changes_.IsEmpty(number) &&
           !hasLine_.test(static_cast<std::size_t>(number));
  }
  bool HasNewBelow(int limit) const {
    for (int number = nextNew_; number < limit; ++number) {
      if (IsNew(number)) {
        return true;
      }
    }
    return false;
  }
  void AddNewBelow(int limit, std::string_view lineEnd) {
    for (; nextNew_ < limit; ++nextNew_) {
      if (IsNew(nextNew_)) {
        out_.Write(RecordLine(nextNew_, changes_.Text(nextNew_)));
        out_.Write(lineEnd);
      }
    }
  }

  const VarValues& changes_;
  const VariableSet& hasLine_;
  system::BufferedWriter& out_;
  int nextNew_ = VarValues::kFirst;
  std::string_view lineEnd_ = kCrLf;
  bool lastLineOpen_ = false;  // the last line written has no line end
  bool lastLineEndsWithCr_ = false;
};

// Writes the file that `source` holds (-1: none) with the changes of `changes` into
// `out`, as ChangedCopy does. A file with no bytes starts with the header. Loaded, or
// why the file may not be replaced.
LoadResult WriteWithChanges(int source, const VarValues& changes, system::BufferedWriter& out,
                            const std::filesystem::path& shownPath) {
  VariableSet hasLine;
  if (source >= 0) {
    if (const int error = VariablesWithLines(source, hasLine); error != 0) {
      return Unreadable(shownPath, error);
    }
  }
  ChangedCopy copy(changes, hasLine, out);
  bool sawBytes = false;
  if (source >= 0) {
    CopiedLongLine longLine(out);
    system::LineReader reader(source, longLine);
    Verdict verdict;
    std::string_view line;
    while (reader.Next(line) == system::LineReader::Status::kLine) {
      const std::string_view mark =
          !sawBytes && line.starts_with(kByteOrderMark) ? kByteOrderMark : std::string_view();
      sawBytes = true;
      const ParsedLine parsed =
          longLine.Copied() ? ParsedLine{} : ParseLine(line.substr(mark.size()));
      verdict.Add(parsed.kind);
      const bool endsWithCr =
          longLine.Copied() ? longLine.CopiedEndsWithCr() : line.ends_with('\r');
      copy.Line(mark, line.substr(mark.size()), parsed, endsWithCr, longLine.Copied(),
                reader.EndedByLineFeed());
    }
    if (reader.Error() != 0) {
      return Unreadable(shownPath, reader.Error());
    }
    if (!verdict.IsVariablesFile()) {
      return Refused(VarFileState::NotVariablesFile, shownPath, kNotVariablesFileText);
    }
  }
  copy.Finish(sawBytes);
  return {VarFileState::Loaded, true, {}};
}

// The reason an output of the system layer gives, after the name of the user's file.
FileResult Written(const std::filesystem::path& shownPath, const std::string& problem) {
  return problem.empty() ? FileResult{} : FileResult{false, shownPath.string() + ": " + problem};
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
    return Written(path, system::FolderProblem(FolderOf(target), lock.Error()));
  }
  return write(target);
}

// Whether the session set or emptied any variable.
bool HasChanges(const VarValues& varValues) {
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    if (varValues.IsChanged(number)) {
      return true;
    }
  }
  return false;
}

// Replaces `target` by its own content with the changes of `changes`, under a lock that
// the caller holds. A file that is no longer a variables file, or became read-only, is
// left as it is: `unusable` then says why.
FileResult WriteChanges(const std::filesystem::path& target, const VarValues& changes,
                        const std::filesystem::path& shownPath,
                        std::optional<std::string>& unusable) {
  UniqueFd source;
  struct stat status {};
  LoadResult opened = OpenVarFile(target, source, status, shownPath);
  if (opened.ok && source.IsOpen() && system::IsWriteProtected(status, target)) {
    opened = Refused(VarFileState::ReadOnly, shownPath, kReadOnlyText);
  }
  if (!opened.ok) {
    unusable = opened.error;
    return {false, opened.error};
  }
  // The file already holds every value: nothing to write.
  if (source.IsOpen() && !HasChanges(changes)) {
    return {};
  }
  system::OutputFile output(target);
  if (!output.IsOpen()) {
    return Written(shownPath, output.Problem());
  }
  system::BufferedWriter out(output.Fd());
  const LoadResult edited = WriteWithChanges(source.Get(), changes, out, shownPath);
  if (!edited.ok) {
    unusable = edited.error;
    return {false, *unusable};
  }
  if (const int error = out.Flush(); error != 0) {
    return Failed(shownPath, error);
  }
  return Written(shownPath, output.Commit());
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

}  // namespace

LoadResult LoadVarFile(VarValues& varValues, const std::filesystem::path& path) {
  UniqueFd file;
  struct stat status {};
  const LoadResult opened = OpenVarFile(path, file, status, path);
  if (!opened.ok || !file.IsOpen()) {
    return opened;
  }
  return ReadLines(file.Get(), varValues, path);
}

FileResult SaveVarFile(const VarValues& varValues, const std::filesystem::path& path) {
  const std::string text = VarFileText(varValues);
  return UnderLock(path, [&](const std::filesystem::path& target) {
    // Anything but a regular file (a device, a FIFO) is never replaced.
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return FileResult{false, path.string() + ": " + system::NotRegularFileText(status.st_mode)};
    }
    return Written(path, system::WriteOutputFile(target, text));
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

// The lock a locked run holds from its load to its save, and the file it locked for.
class VarFileSession::HeldLock {
 public:
  HeldLock(std::filesystem::path target, const std::function<void()>& onLongWait)
      : target_(std::move(target)), lock_(FolderOf(target_), onLongWait) {}

  const std::filesystem::path& Target() const { return target_; }
  bool Held() const { return lock_.Error() == 0; }

 private:
  std::filesystem::path target_;
  FolderLock lock_;
};

VarFileSession::VarFileSession(std::filesystem::path path, VarFileUse use, WaitNotice waitNotice)
    : path_(std::move(path)), use_(use), waitNotice_(std::move(waitNotice)) {}

VarFileSession::~VarFileSession() = default;

LoadResult VarFileSession::Load(VarValues& varValues) {
  if (use_ == VarFileUse::kLockedRun) {
    // A lock that cannot be had (no such folder) is asked for again by the save, which
    // then tells why it failed.
    int error = 0;
    std::filesystem::path target = ResolveLinks(path_, error);
    if (error == 0) {
      heldLock_ = std::make_unique<HeldLock>(std::move(target), [this] {
        if (waitNotice_) {
          waitNotice_("waiting for " + path_.string() + ", which another program is using");
        }
      });
      if (!heldLock_->Held()) {
        heldLock_.reset();
      }
    }
  }
  LoadResult result = LoadVarFile(varValues, path_);
  struct stat status {};
  if (result.ok && use_ != VarFileUse::kRead && ::stat(path_.c_str(), &status) == 0 &&
      S_ISREG(status.st_mode) && system::IsWriteProtected(status, path_)) {
    result = Refused(VarFileState::ReadOnly, path_, kReadOnlyText);
  }
  varValues.ForgetChanges();
  mayReplace_ = result.ok;
  loadError_ = result.error;
  if (!result.ok) {
    heldLock_.reset();
  }
  return result;
}

SaveOutcome VarFileSession::Save(const VarValues& varValues) {
  if (!outcome_) {
    outcome_ = mayReplace_ ? SaveChanges(varValues) : SaveAside(varValues, loadError_);
    heldLock_.reset();
  }
  return *outcome_;
}

SaveOutcome VarFileSession::SaveChanges(const VarValues& varValues) {
  std::optional<std::string> unusable;
  const auto write = [&](const std::filesystem::path& target) {
    return WriteChanges(target, varValues, path_, unusable);
  };
  const FileResult written = heldLock_ ? write(heldLock_->Target()) : UnderLock(path_, write);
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
  const system::RecoveryFile aside =
      system::WriteRecoveryFile(path_, VarFileText(varValues), {}, ".recovered-" + DateTimeText());
  if (aside.path.empty()) {
    return {false,
            {},
            true,
            reason + "; the values could not be saved beside it either: " + aside.problem};
  }
  return {true, aside.path, true, reason};
}

}  // namespace quelvar
