// The variables file: the macro variables kept from one run to the next.
//
//   [Variable Values]
//   #1=5
//   #100=3.14159265358979
//
// One line per variable that holds a value, in ascending order, every line ended by CR LF.
#pragma once

#include <filesystem>
#include <string>

#include "engine/var_values.h"

namespace quelvar {

inline constexpr const char* kVarFileName = "variables.txt";
inline constexpr const char* kVarFileHeader = "[Variable Values]";

struct FileResult {
  bool ok = true;
  std::string error;  // what went wrong, in words for the user, when !ok
};

// Fills `varValues` from the file. A missing file leaves every variable as it is;
// lines that do not fit the format are passed over. A file that exists but cannot be
// read is reported; the variables read until then stay.
FileResult LoadVarFile(VarValues& varValues, const std::filesystem::path& path);

// Writes the table to the file. The old file is replaced only once the new one is
// complete on disk, so a failure part-way leaves the old file as it was.
FileResult SaveVarFile(const VarValues& varValues, const std::filesystem::path& path);

}  // namespace quelvar
