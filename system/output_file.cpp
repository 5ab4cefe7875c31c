#include "system/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "system/durable_file.h"
#include "system/write_all.h"

namespace quelvar::system {

namespace {

constexpr mode_t kNewFileMode = 0666;
// A chain of symbolic links longer than this is a loop, as the kernel counts it.
constexpr int kMaxLinkHops = 40;
// Recovery files that already stand get "-2", "-3"... up to this.
constexpr int kMaxRecoveryTries = 100;
// ".plot.svg.quelvar-4242-Ab12Cd.tmp": the writer's process number tells whether the
// file is still being written; the rest is a name no user would choose.
constexpr std::string_view kTempInfix = ".quelvar-";
constexpr std::string_view kRandomPart = "XXXXXX";
constexpr std::string_view kTempSuffix = ".tmp";
// A temporary name must stay within the file system's 255 bytes a name.
constexpr std::size_t kMaxNameInTemp = 200;
constexpr std::string_view kProcFolder = "/proc/";
constexpr std::string_view kReadOnlyText = "is read-only, so it is not replaced";

std::string Reason(int error) {
  return std::generic_category().message(error);
}

// umask can only be read by setting it; the old mask is put back at once.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The temporary files being written, for the handler of a signal that ends the program:
// it may only read what is already in place, so each entry is a fixed buffer whose state
// says when its path is complete.
struct TempEntry {
  std::atomic<int> state{0};  // kFree, kFilling or kHeld
  std::array<char, PATH_MAX> path{};
};
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kHeld = 2;
// Outputs written at one time: a handful; one beyond these is still removed on every
// exit but a signal's.
std::array<TempEntry, 32> tempFiles;
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTempFilesAndEnd(int signal) {
  const int savedErrno = errno;
  for (TempEntry& entry : tempFiles) {
    if (entry.state.load(std::memory_order_acquire) == kHeld) {
      ::unlink(entry.path.data());
    }
  }
  // The signal is blocked while its handler runs: it ends the program on the return.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

// Catches the signals that end a program where nothing else handles them; a program with
// handlers of its own ends through its own path, which removes the files as it goes.
void CatchEndingSignals() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTempFilesAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) {
      sigaddset(&action.sa_mask, other);
    }
    ::sigaction(signal, &action, nullptr);
  }
}

// Holds the signals that end the program back while it lives, so that none comes
// between a temporary file's making and its entry in the list.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    static std::once_flag catching;
    std::call_once(catching, CatchEndingSignals);
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) {
      sigaddset(&ending, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The entry now holding `path`, or -1 when all are taken or the path is too long.
int HoldTempFile(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  for (std::size_t i = 0; i < tempFiles.size(); ++i) {
    int expected = kFree;
    if (tempFiles[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(tempFiles[i].path.data(), path.c_str(), path.size() + 1);
      tempFiles[i].state.store(kHeld, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Called once the file is gone or renamed: a signal between the two finds nothing to
// remove, which does no harm.
void ReleaseTempFile(int slot) {
  if (slot >= 0) {
    tempFiles[static_cast<std::size_t>(slot)].state.store(kFree, std::memory_order_release);
  }
}

std::string TempNamePrefix(const std::filesystem::path& target) {
  return "." + target.filename().string().substr(0, kMaxNameInTemp) + std::string(kTempInfix);
}

// The process number in a name made from `prefix`, the number, "-", six letters or
// digits and ".tmp"; nothing when the name is not one.
std::optional<pid_t> WriterOf(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(kTempSuffix)) {
    return std::nullopt;
  }
  name = name.substr(prefix.size(), name.size() - prefix.size() - kTempSuffix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  const std::string_view rest(end, name.data() + name.size());
  if (error != std::errc() || pid <= 0 || rest.size() != kRandomPart.size() + 1 ||
      rest.front() != '-') {
    return std::nullopt;
  }
  for (const char c : rest.substr(1)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      return std::nullopt;
    }
  }
  return pid;
}

// A writer killed part-way leaves its temporary file; once its process is gone, no one
// will finish it.
void RemoveStaleTempFiles(const std::filesystem::path& target) {
  const std::string prefix = TempNamePrefix(target);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FolderOf(target), error)) {
    const std::optional<pid_t> writer = WriterOf(entry.path().filename().string(), prefix);
    std::error_code entryError;
    if (writer && *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH &&
        entry.is_regular_file(entryError)) {
      std::filesystem::remove(entry.path(), entryError);
    }
  }
}

// Whether `path` lies in the kernel's process folder, where /dev/stdout and /dev/fd/1
// lead: those name an open stream, written where it stands.
bool NamesOpenStream(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(FolderOf(std::filesystem::absolute(path, error)), error);
  return !error && (folder.string() + "/").starts_with(kProcFolder);
}

// The descriptor of this program that `path` names, as /proc/self/fd/1 does.
std::optional<int> OwnDescriptor(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(FolderOf(std::filesystem::absolute(path, error)), error);
  if (error || folder != std::filesystem::canonical("/proc/self/fd", error) || error) {
    return std::nullopt;
  }
  const std::string name = path.filename().string();
  int fd = -1;
  const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), fd);
  if (parsed != std::errc() || end != name.data() + name.size() || fd < 0) {
    return std::nullopt;
  }
  return fd;
}

// Where the content of `path` goes: the file that its symbolic links finally name.
struct Target {
  std::filesystem::path path;
  bool openStream = false;
  int error = 0;
};

Target ResolveTarget(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (NamesOpenStream(path)) {
      return {path, true};
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return {path};
    }
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) {
      return {path, false, error.value()};
    }
    path = next.is_absolute() ? next : FolderOf(path) / next;
  }
  return {path, false, ELOOP};
}

// Why a file of this kind is never written.
std::optional<std::string> RefusedKind(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "is a folder";
  }
  if (S_ISBLK(mode)) {
    return "is a block device, not a file";
  }
  if (S_ISSOCK(mode)) {
    return "is a socket, not a file";
  }
  return std::nullopt;
}

struct Identity {
  bool exists = false;
  bool characterDevice = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path where;  // the path with its links and dots resolved, as far as it exists
};

Identity Identify(const std::filesystem::path& path) {
  Identity identity;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    identity = {true, S_ISCHR(status.st_mode), status.st_dev, status.st_ino, {}};
  }
  std::error_code error;
  identity.where = std::filesystem::weakly_canonical(path, error);
  if (error) {
    identity.where = std::filesystem::absolute(path, error).lexically_normal();
  }
  return identity;
}

bool SameFile(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) {
    return a.device == b.device && a.inode == b.inode;
  }
  return a.where == b.where;
}

std::string Named(const RunFile& file) {
  return file.name + " " + file.path.string();
}

// Creates `base` (or "base-2", "base-3"...) without following a link and fills it with
// `text`; its name, or nothing and the errno.
std::optional<std::filesystem::path> CreateNumbered(const std::string& base, std::string_view text,
                                                    int& error) {
  for (int attempt = 1; attempt <= kMaxRecoveryTries; ++attempt) {
    const std::filesystem::path name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    UniqueFd file(
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
    if (!file.IsOpen()) {
      error = errno;
      if (error == EEXIST) {
        continue;
      }
      return std::nullopt;
    }
    error = FillNewFile(file, text, kNewFileMode & ~CurrentUmask());
    if (error == 0) {
      error = SyncFolder(FolderOf(name));
    }
    if (error != 0) {
      ::unlink(name.c_str());
      return std::nullopt;
    }
    return name;
  }
  return std::nullopt;
}

}  // namespace

std::string FindOutputClash(std::span<const RunFile> inputs, std::span<const RunFile> outputs) {
  std::vector<Identity> inputIds;
  for (const RunFile& input : inputs) {
    inputIds.push_back(Identify(input.path));
  }
  std::vector<Identity> outputIds;
  for (const RunFile& output : outputs) {
    const Identity id = Identify(output.path);
    for (std::size_t i = 0; i < inputs.size() && !id.characterDevice; ++i) {
      const bool ownRole = !output.role.empty() && output.role == inputs[i].role;
      if (!ownRole && SameFile(id, inputIds[i])) {
        return Named(output) + " is the same file as " + Named(inputs[i]);
      }
    }
    for (std::size_t i = 0; i < outputIds.size() && !id.characterDevice; ++i) {
      if (SameFile(id, outputIds[i])) {
        return Named(output) + " is the same file as " + Named(outputs[i]);
      }
    }
    outputIds.push_back(id);
  }
  return {};
}

std::string FolderProblem(const std::filesystem::path& folder, int error) {
  if (error == ENOENT) {
    return "the folder " + folder.string() + " does not exist";
  }
  if (error == ENOTDIR) {
    return folder.string() + " is not a folder";
  }
  return "the folder " + folder.string() + " cannot be written: " + Reason(error);
}

bool IsWriteProtected(const struct stat& status, const std::filesystem::path& path) {
  return (status.st_mode & S_IWUSR) == 0 ||
         (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES);
}

OutputFile::OutputFile(const std::filesystem::path& target) {
  const Target resolved = ResolveTarget(target);
  target_ = resolved.path;
  if (resolved.error != 0) {
    problem_ = Reason(resolved.error);
    return;
  }
  struct stat status {};
  if (::stat(target_.c_str(), &status) != 0) {
    if (errno == ENOENT && !resolved.openStream) {
      OpenTemporary(target_, nullptr);
    } else {
      problem_ = errno == EACCES ? FolderProblem(FolderOf(target_), errno) : Reason(errno);
    }
    return;
  }
  if (const auto refused = RefusedKind(status.st_mode)) {
    problem_ = *refused;
  } else if (resolved.openStream || S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
    OpenInPlace(target_);
  } else if (IsWriteProtected(status, target_)) {
    problem_ = kReadOnlyText;
  } else {
    OpenTemporary(target_, &status);
  }
}

OutputFile::~OutputFile() {
  Abandon();
}

// Never waits: a FIFO that no program reads is refused rather than blocking the run. A
// descriptor of this program (/dev/stdout) is shared, not opened again, so that what is
// written goes on where the program's own writes stand.
void OutputFile::OpenInPlace(const std::filesystem::path& path) {
  if (const std::optional<int> own = OwnDescriptor(path)) {
    fd_ = UniqueFd(::fcntl(*own, F_DUPFD_CLOEXEC, 0));
    if (!fd_.IsOpen()) {
      problem_ = Reason(errno);
    }
    return;
  }
  fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd_.IsOpen()) {
    problem_ = errno == ENXIO ? "is a FIFO that no program reads" : Reason(errno);
    return;
  }
  const int flags = ::fcntl(fd_.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd_.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    problem_ = Reason(errno);
    fd_.Close();
  }
}

void OutputFile::OpenTemporary(const std::filesystem::path& target, const struct stat* existing) {
  RemoveStaleTempFiles(target);
  const std::filesystem::path folder = FolderOf(target);
  std::string path = (folder / (TempNamePrefix(target) + std::to_string(::getpid()) + "-" +
                                std::string(kRandomPart) + std::string(kTempSuffix)))
                         .string();
  const EndingSignalsHeld held;
  fd_ = UniqueFd(::mkstemps(path.data(), static_cast<int>(kTempSuffix.size())));
  if (!fd_.IsOpen()) {
    problem_ = FolderProblem(folder, errno);
    return;
  }
  temp_ = std::move(path);
  slot_ = HoldTempFile(temp_);
  mode_ = existing != nullptr ? existing->st_mode & 07777 : kNewFileMode & ~CurrentUmask();
  // The file keeps its owner where this user may give it one; root always may.
  if (existing != nullptr) {
    [[maybe_unused]] const int kept = ::fchown(fd_.Get(), existing->st_uid, existing->st_gid);
  }
}

std::string OutputFile::Commit() {
  if (!fd_.IsOpen()) {
    return problem_.empty() ? Reason(EBADF) : problem_;
  }
  if (InPlace()) {
    const int error = fd_.Close();
    return error == 0 ? "" : Reason(error);
  }
  int error = FillNewFile(fd_, {}, mode_);
  if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    Abandon();
    return Reason(error);
  }
  temp_.clear();
  ReleaseTempFile(std::exchange(slot_, -1));
  error = SyncFolder(FolderOf(target_));
  return error == 0 ? "" : Reason(error);
}

void OutputFile::Abandon() {
  fd_.Close();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  ReleaseTempFile(std::exchange(slot_, -1));
}

std::string WriteOutputFile(const std::filesystem::path& target, std::string_view text) {
  return WriteOutputFile(target, [text](int fd) { return WriteAll(fd, text); });
}

std::string WriteOutputFile(const std::filesystem::path& target,
                            const std::function<int(int fd)>& fill) {
  OutputFile output(target);
  if (!output.IsOpen()) {
    return output.Problem();
  }
  if (const int error = fill(output.Fd()); error != 0) {
    return Reason(error);
  }
  return output.Commit();
}

RecoveryFile WriteRecoveryFile(const std::filesystem::path& original, std::string_view text,
                               const std::filesystem::path& fallbackFolder,
                               std::string_view suffix) {
  int error = 0;
  if (auto beside = CreateNumbered(original.string() + std::string(suffix), text, error)) {
    return {*beside, {}};
  }
  const std::string besideProblem = FolderProblem(FolderOf(original), error);
  if (fallbackFolder.empty()) {
    return {{}, besideProblem};
  }
  std::error_code made;
  std::filesystem::create_directories(fallbackFolder, made);
  const std::string name = original.filename().string() + std::string(suffix);
  if (auto kept = CreateNumbered((fallbackFolder / name).string(), text, error)) {
    return {*kept, {}};
  }
  return {{}, besideProblem + "; " + FolderProblem(fallbackFolder, error)};
}

}  // namespace quelvar::system
