#include "vars/var_file_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "vars/var_file.h"

namespace quelvar {
namespace {

constexpr const char* kAppFolderName = "Quelvar";

// $HOME, or the home folder of the password database when it is not set.
std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

}  // namespace

std::filesystem::path UserDataFolder() {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path base = dataHome != nullptr && dataHome[0] == '/'
                                         ? std::filesystem::path(dataHome)
                                         : HomeFolder() / ".local" / "share";
  return base / kAppFolderName;
}

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path(error) : program.parent_path();
}

std::filesystem::path VarFileLocation(const std::filesystem::path& programFolder,
                                      const std::filesystem::path& userDataFolder) {
  const std::filesystem::path portable = programFolder / kVarFileName;
  struct stat status {};
  if (::lstat(portable.c_str(), &status) == 0) {
    return portable;
  }
  std::error_code ignored;  // a folder that cannot be made shows as the save's error
  std::filesystem::create_directories(userDataFolder, ignored);
  return userDataFolder / kVarFileName;
}

std::filesystem::path VarFileLocation() {
  return VarFileLocation(ProgramFolder(), UserDataFolder());
}

}  // namespace quelvar
