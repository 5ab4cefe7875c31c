// A temporary folder for a test's files, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace quelvar::test_support {

// A fresh folder under the system's temporary folder, removed with everything in it,
// whatever permissions a test gave it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Throws std::runtime_error when the file cannot be written.
void WriteFile(const std::filesystem::path& path, const std::string& text);

}  // namespace quelvar::test_support
