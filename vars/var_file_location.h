// Where the variables file lives.
#pragma once

#include <QString>
#include <filesystem>

namespace quelvar {

// "variables.txt" in the program's folder. A folder its user cannot write (an
// installed copy in /usr/bin, say) would lose the variables at every close, so then
// the file lives in the per-user data folder instead, which is created when missing.
std::filesystem::path VarFileLocation(const QString& programFolder);

// The same for the running program's own folder.
std::filesystem::path VarFileLocation();

}  // namespace quelvar
