/*
 * Reads a whole regular file into memory and refuses anything else, checking the size limit in
 * three places. ReadRegularFile stats the path, opens it without blocking, and checks the
 * descriptor again with fstat, because the path may have been replaced in between. ReadAtMost then
 * reads one byte past the limit at most. Refused and Failed build the FileRead results, and the
 * stamp comes from the fstat of the descriptor that was read.
 */
#include "system/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/unique_fd.h"

namespace quelvar::system {

namespace {

using Status = FileRead::Status;

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  // Character and block devices share one word in the message.
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  return S_ISSOCK(mode) ? "a socket" : "a special file";
}

FileRead Refused(Status status, std::string error) {
  FileRead read;
  read.status = status;
  read.error = std::move(error);
  return read;
}

// A missing file, or a path that runs through something that is not a folder, counts as missing.
// Any other errno is a plain failure carrying strerror's text.
FileRead Failed(int error) {
  return Refused(error == ENOENT || error == ENOTDIR ? Status::kMissing : Status::kFailed,
                 std::strerror(error));
}

// Why the file described by `status` is not read, or nothing.
std::optional<FileRead> Refusal(const struct stat& status, std::size_t maxBytes) {
  if (!S_ISREG(status.st_mode)) {
    return Refused(Status::kNotRegular, NotRegularFileText(status.st_mode));
  }
  if (static_cast<std::size_t>(status.st_size) > maxBytes) {
    return Refused(Status::kTooLarge, "is larger than " + SizeText(maxBytes));
  }
  return std::nullopt;
}

FileStamp StampFrom(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// Reads to the end, `maxBytes` + 1 at most so that a file grown since it was looked at
// is still found too large; 0 or the errno of the read that failed.
int ReadAtMost(int fd, std::size_t maxBytes, std::size_t expected, std::string& bytes) {
  // The stated size plus one is only a first guess. With maxBytes 100 and a file stated at 10
  // bytes that has grown to 500, the buffer goes 11, 22, 44, 88 and is then capped at 101.
  bytes.resize(std::min(expected, maxBytes) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // A full buffer already past maxBytes holds the one extra byte that proves the file too
      // large, so reading stops there.
      if (bytes.size() > maxBytes) {
        break;
      }
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    // A read interrupted by a signal is retried rather than reported.
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return errno;
    }
    if (count == 0) {
      break;
    }
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return 0;
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat status {};
  // stat follows links, and any failure, not only a missing file, gives no stamp.
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return StampFrom(status);
}

FileRead ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return Failed(errno);
  }
  if (auto refused = Refusal(status, maxBytes)) {
    return std::move(*refused);
  }
  // Replaced by a FIFO since it was looked at, it still cannot block the open.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // fstat describes what was actually opened, so the second Refusal catches a folder or FIFO
  // swapped in after the first stat.
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0) {
    return Failed(errno);
  }
  if (auto refused = Refusal(status, maxBytes)) {
    return std::move(*refused);
  }
  FileRead read;
  if (const int error =
          ReadAtMost(file.Get(), maxBytes, static_cast<std::size_t>(status.st_size), read.bytes);
      error != 0) {
    return Failed(error);
  }
  // The file grew past the limit after fstat, and the extra byte read shows it.
  if (read.bytes.size() > maxBytes) {
    return Refused(Status::kTooLarge, "is larger than " + SizeText(maxBytes));
  }
  read.status = Status::kRead;
  // The stamp is the fstat taken before reading, so its size can differ from bytes if the file
  // changed during the read.
  read.stamp = StampFrom(status);
  return read;
}

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  // 67108864 gives "64 MiB", 2048 gives "2 KiB", and 1536 gives "1536 bytes" because it is not a
  // whole KiB.
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return std::to_string(bytes / kMiB) + " MiB";
  }
  if (bytes >= kKiB && bytes % kKiB == 0) {
    return std::to_string(bytes / kKiB) + " KiB";
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string NotRegularFileText(mode_t mode) {
  return std::string("is ") + KindOf(mode) + ", not a regular file";
}

}  // namespace quelvar::system
