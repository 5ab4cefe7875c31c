// Fuzzes the variables file: any file contents load into a table whose every text is
// empty or a number's standard text, every table saves and loads back unchanged, and a
// session's save over a variables file keeps every line that holds no variable, in order,
// and loads back as the file's table with the session's changes.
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
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Whether every line of `before` that holds no "#" comes in `after` too, in the same order.
// A last line without its end gets the file's line end when a line is added after it.
bool KeepsOtherLines(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> kept = Lines(after);
  const std::vector<std::string_view> lines = Lines(before);
  auto next = kept.begin();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.find('#') != std::string_view::npos) {
      continue;
    }
    const bool openLast = i + 1 == lines.size() && !before.ends_with('\n');
    next = std::find_if(next, kept.end(), [&](std::string_view keptLine) {
      return keptLine == line || (openLast && keptLine.size() == line.size() + 1 &&
                                  keptLine.starts_with(line) && keptLine.ends_with('\r'));
    });
    if (next == kept.end()) {
      return false;
    }
    ++next;
  }
  return true;
}

void CheckMergedSave(const std::uint8_t* data, std::size_t size, const VarValues& changes) {
  const std::string before(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(savedFile, std::ios::binary | std::ios::trunc);
    out << before;
  }
  quelvar::VarFileSession session(savedFile);
  VarValues table;
  if (!session.Load(table).ok) {
    return;  // not a variables file: it is never replaced
  }
  VarValues expected = table;
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    if (changes.IsChanged(number)) {
      table.Set(number, changes.Get(number));
      expected.Set(number, changes.Get(number));
    }
  }
  const quelvar::SaveOutcome saved = session.Save(table);
  if (!saved.ok || saved.setAside) {
    Fail("a session's save failed:", saved.error);
  }
  CheckNoTempFiles();
  std::ifstream in(savedFile, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!KeepsOtherLines(before, after)) {
    Fail("a session's save lost or moved a line that holds no variable");
  }
  if (!(Load(savedFile) == expected)) {
    Fail("a session's save did not load back as the file with the changes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size);
  const VarValues loaded = Load(inputFile);
  CheckStandardTexts(loaded);
  CheckRoundTrip(loaded);
  const VarValues fromBytes = TableFromBytes(data, size);
  CheckRoundTrip(fromBytes);
  CheckMergedSave(data, size, fromBytes);
  return 0;
}
