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

}  // namespace quelvar::system
