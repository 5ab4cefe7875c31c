// Reading a whole regular file without ever blocking on something that is not one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace quelvar::system {

// One version of a file: where it lives, how large it is and when it was last written.
// An editor that replaces a file gives it a new inode; one that writes in place, a new
// time or size.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  friend bool operator==(const FileStamp& a, const FileStamp& b);
};

// The stamp of the file at `path` now, links followed; nothing when there is none.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

struct FileRead {
  enum class Status { kRead, kMissing, kNotRegular, kTooLarge, kFailed };

  Status status = Status::kFailed;
  std::string bytes;  // kRead: the whole file
  FileStamp stamp;    // kRead: the version read
  std::string error;  // otherwise why, in words: "is a FIFO, not a regular file"
};

// Reads the regular file at `path` whole when it holds at most `maxBytes`. The file is
// looked at before it is opened and opened without blocking: opening a FIFO would wait
// for a writer for ever, and a device might never end. A folder, a FIFO, a device or a
// socket is refused, as is a file larger than `maxBytes`, before any of it is read.
FileRead ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Why a file of `mode` is not read, for a message: "is a FIFO, not a regular file" (a
// folder, a FIFO, a device, a socket or a special file).
std::string NotRegularFileText(mode_t mode);

// "64 MiB", "4 KiB" or "100 bytes": a size as a limit is stated to the user.
std::string SizeText(std::size_t bytes);

}  // namespace quelvar::system
