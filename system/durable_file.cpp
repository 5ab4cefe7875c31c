#include "system/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "system/write_all.h"

namespace quelvar::system {

namespace {

// mkstemps puts its random characters in place of these.
constexpr std::string_view kRandomPart = "XXXXXX";

// Gives the file its mode and makes it durable before it is closed.
int FinishNewFile(UniqueFd& file, mode_t mode) {
  if (::fchmod(file.Get(), mode) != 0 || ::fsync(file.Get()) != 0) {
    return errno;
  }
  return file.Close();
}

}  // namespace

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

int FillNewFile(UniqueFd& file, std::string_view text, mode_t mode) {
  if (const int error = WriteAll(file.Get(), text); error != 0) {
    return error;
  }
  return FinishNewFile(file, mode);
}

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

int ReplaceFile(const std::filesystem::path& target, std::string_view text, mode_t mode,
                std::string_view tempPrefix, std::string_view tempSuffix) {
  return ReplaceFile(target, mode, tempPrefix, tempSuffix,
                     [text](int fd) { return WriteAll(fd, text); });
}

int ReplaceFile(const std::filesystem::path& target, mode_t mode, std::string_view tempPrefix,
                std::string_view tempSuffix, const std::function<int(int fd)>& fill) {
  const std::filesystem::path folder = FolderOf(target);
  std::string tempPath =
      (folder / (std::string(tempPrefix) + std::string(kRandomPart) + std::string(tempSuffix)))
          .string();
  UniqueFd temp(::mkstemps(tempPath.data(), static_cast<int>(tempSuffix.size())));
  if (!temp.IsOpen()) {
    return errno;
  }
  int error = fill(temp.Get());
  if (error == 0) {
    error = FinishNewFile(temp, mode);
  }
  if (error == 0 && ::rename(tempPath.c_str(), target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    temp.Close();
    ::unlink(tempPath.c_str());
    return error;
  }
  return SyncFolder(folder);
}

}  // namespace quelvar::system
