// Fuzzes the variables file: any file contents load into a table whose every text is
// empty or a number's standard text, and every table saves and loads back unchanged.
//
// Input: the file's contents. The same bytes, taken ten at a time as a variable number
// (two bytes) and a double (eight bytes), also build a table for the round trip, so the
// fuzzer reaches values and exponents that a text file seldom holds.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/number_text.h"
#include "vars/var_file.h"

namespace {

namespace fs = std::filesystem;
using quelvar::VarValues;

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "%s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// A folder of its own, in memory where the machine has /dev/shm, so that the save's
// fsync calls cost nothing. Removed when the run ends normally.
struct Folder {
  Folder() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "quelvar-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      Fail("cannot create a temporary folder");
    }
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const Folder folder;
const fs::path inputFile = folder.path / "input.txt";
const fs::path savedFile = folder.path / quelvar::kVarFileName;

void WriteInput(const std::uint8_t* data, std::size_t size) {
  std::ofstream out(inputFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out.flush()) {
    Fail("cannot write the input file");
  }
}

void CheckStandardTexts(const VarValues& table) {
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    const std::string_view text = table.Text(number);
    if (text.empty()) {
      continue;
    }
    const auto value = quelvar::TextToNumber(text);
    if (!value || quelvar::NumberText(*value).View() != text) {
      Fail("a loaded variable is not a number's standard text:", text);
    }
  }
}

VarValues Load(const fs::path& path) {
  VarValues table;
  // Bytes that hold no variables-file line are told apart, never an error of reading.
  const quelvar::LoadResult result = quelvar::LoadVarFile(table, path);
  if (!result.ok && result.state != quelvar::VarFileState::NotVariablesFile) {
    Fail("LoadVarFile failed on a readable file:", result.error);
  }
  return table;
}

// A successful save leaves the saved file and the input file, nothing else.
void CheckNoTempFiles() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path)) {
    ++count;
  }
  if (count != 2) {
    Fail("a save left a temporary file behind");
  }
}

void CheckRoundTrip(const VarValues& table) {
  const quelvar::FileResult saved = quelvar::SaveVarFile(table, savedFile);
  if (!saved.ok) {
    Fail("SaveVarFile failed:", saved.error);
  }
  CheckNoTempFiles();
  if (!(Load(savedFile) == table)) {
    Fail("the saved table did not load back unchanged");
  }
}

VarValues TableFromBytes(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kRecord = 2 + sizeof(double);
  // Later records only overwrite earlier ones; a megabyte of them would cost the run
  // its speed and find nothing new.
  constexpr std::size_t kMaxRecords = 4 * VarValues::kLast;
  size = std::min(size, kMaxRecords * kRecord);
  VarValues table;
  for (std::size_t at = 0; at + kRecord <= size; at += kRecord) {
    const int number = (data[at] | (data[at + 1] << 8)) % VarValues::kLast + 1;
    double value;
    std::memcpy(&value, data + at + 2, sizeof value);
    if (std::isfinite(value)) {
      table.Set(number, value);
    }
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size);
  const VarValues loaded = Load(inputFile);
  CheckStandardTexts(loaded);
  CheckRoundTrip(loaded);
  CheckRoundTrip(TableFromBytes(data, size));
  return 0;
}
