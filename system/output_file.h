// One rule for every file a program writes, so that writing never loses what the user had:
//
//   - a regular file is replaced crash-safely: the new content goes into a temporary file
//     beside it, which takes the file's name, mode and (where this user may) owner only
//     once it is complete on disk; a failure part-way leaves the old file as it was;
//   - a regular file without write permission for this user is refused, never replaced;
//   - a symbolic link is followed: its target is replaced and the link stays a link;
//   - a FIFO, a terminal or another character device, and a standard stream named as a
//     file (/dev/stdout, /dev/fd/1), are written in place, streamed, never replaced;
//   - a folder, a block device and a socket are refused;
//   - a temporary file goes on every exit, SIGINT, SIGTERM and SIGHUP included; one that a
//     killed writer left (its name carries the writer's process number) goes at the next
//     write of the same file.
//
// Every reason given is in words for the user and names the folder when the folder is
// the cause; callers put the file's name before it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "system/unique_fd.h"

namespace quelvar::system {

// A file that a run reads or writes, for the check before anything runs.
struct RunFile {
  std::filesystem::path path;
  std::string name;  // how a message names the file's part: "--dprnt", "the program"
  // An output may be the input of its own role (--setup-out over --setup, the variables
  // file that a run saves), since that input is read whole before the run; "" for none.
  std::string role;
};

// Why the outputs cannot be written where they are named: an output that is one of the
// inputs or another output (the same device and inode, or the same path), naming both;
// "" when none is. A terminal or /dev/null may be named any number of times.
std::string FindOutputClash(std::span<const RunFile> inputs, std::span<const RunFile> outputs);

// Why a new file cannot be made in `folder` (the errno of the attempt), naming the folder:
// "the folder out does not exist", "the folder out cannot be written: Permission denied".
std::string FolderProblem(const std::filesystem::path& folder, int error);

// Whether a regular file is kept from being written: its owner's write permission is off
// (root passes every permission test, so that bit is looked at too), or this user has none.
bool IsWriteProtected(const struct stat& status, const std::filesystem::path& path);

// The way into one output while it is written. A regular file is written into a temporary
// file beside it, which Commit() renames over it; a stream is written in place. An output
// that is not committed leaves the target as it was and no temporary file.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Whether the output could be opened; Problem() says why not.
  bool IsOpen() const { return fd_.IsOpen(); }
  const std::string& Problem() const { return problem_; }
  // Where the content goes: the temporary file or the stream itself.
  int Fd() const { return fd_.Get(); }
  // Whether the content goes into the target itself.
  bool InPlace() const { return temp_.empty(); }

  // Makes the content durable and gives it the target's name; "" or the reason. Once only.
  std::string Commit();

 private:
  void OpenInPlace(const std::filesystem::path& path);
  void OpenTemporary(const std::filesystem::path& target, const struct stat* existing);
  void Abandon();

  std::filesystem::path target_;
  std::string temp_;  // empty when written in place
  int slot_ = -1;     // the temporary file's place in the list removed on a signal
  mode_t mode_ = 0;
  UniqueFd fd_;
  std::string problem_;
};

// Writes `text` as the whole content of `target` by the rule above; "" or the reason.
std::string WriteOutputFile(const std::filesystem::path& target, std::string_view text);

// The same for content too large to hold: `fill` writes it into the descriptor and gives
// 0, or an errno that abandons the output (the target then stays as it was, unless it is
// a stream, which keeps what was written).
std::string WriteOutputFile(const std::filesystem::path& target,
                            const std::function<int(int fd)>& fill);

struct RecoveryFile {
  std::filesystem::path path;  // the file written; empty when none could be
  std::string problem;         // why none could be, when none was
};

// Keeps `text`, which could not be saved to `original`, in a new file: `original` with
// `suffix` (".recovered") beside it, numbered "-2", "-3"... when that name is taken, never
// following a link that stands there; where the folder refuses it, the same name in
// `fallbackFolder` (the per-user data folder), made if missing.
RecoveryFile WriteRecoveryFile(const std::filesystem::path& original, std::string_view text,
                               const std::filesystem::path& fallbackFolder,
                               std::string_view suffix = ".recovered");

}  // namespace quelvar::system
