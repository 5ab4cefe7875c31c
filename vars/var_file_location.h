// Where the variables file lives.
#pragma once

#include <filesystem>

namespace quelvar {

// The per-user data folder of the program, as the desktop's conventions place it:
// $XDG_DATA_HOME/Quelvar, or ~/.local/share/Quelvar when that is not set. Qt's
// QStandardPaths::AppDataLocation gives the same folder for an application "Quelvar".
std::filesystem::path UserDataFolder();

// The folder that holds the running program.
std::filesystem::path ProgramFolder();

// "variables.txt" in the program's folder when one stands there, whatever it is (a
// portable copy: the user's file even when it cannot be read or written); otherwise
// "variables.txt" in the per-user data folder, which is created when missing.
std::filesystem::path VarFileLocation(const std::filesystem::path& programFolder,
                                      const std::filesystem::path& userDataFolder);

// The same for the running program and its user.
std::filesystem::path VarFileLocation();

}  // namespace quelvar
