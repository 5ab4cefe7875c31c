// Where the variables file lives: beside the program only as a portable copy that
// already stands there, otherwise in the user's data folder.

#include "vars/var_file_location.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"
#include "vars/var_file.h"

namespace quelvar {
namespace {

namespace fs = std::filesystem;

class LocationTest : public ::testing::Test {
 protected:
  const test_support::TempFolder temp_;
  const fs::path program_ = temp_.Path() / "bin";
  const fs::path userData_ = temp_.Path() / "share" / "Quelvar";

  void SetUp() override { fs::create_directory(program_); }
};

// A writable program folder (a build folder) is no place for the user's values.
TEST_F(LocationTest, UserDataFolderByDefaultAndCreated) {
  EXPECT_EQ(VarFileLocation(program_, userData_), userData_ / kVarFileName);
  EXPECT_TRUE(fs::is_directory(userData_));
}

// Whatever stands beside the program under the file's name is the user's portable copy,
// even when it cannot be read: it is never silently passed over for another file.
TEST_F(LocationTest, PortableCopyBesideTheProgramWhateverItIs) {
  const fs::path portable = program_ / kVarFileName;
  const auto makers = {
      +[](const fs::path& path) { test_support::WriteFile(path, "[Variable Values]\r\n"); },
      +[](const fs::path& path) { fs::create_directory(path); },
      +[](const fs::path& path) { fs::create_symlink("nowhere", path); },
  };
  for (const auto make : makers) {
    fs::remove_all(portable);
    make(portable);
    EXPECT_EQ(VarFileLocation(program_, userData_), portable);
  }
}

// Sets an environment variable for the test's length, or unsets it for nothing.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
    value ? ::setenv(name_, value->c_str(), 1) : ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserDataFolder, FollowsTheDesktopsBaseFolders) {
  const ScopedEnv home("HOME", "/home/ann");
  {
    const ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(UserDataFolder(), "/home/ann/.local/share/Quelvar");
  }
  {
    const ScopedEnv data("XDG_DATA_HOME", "/data/ann");
    EXPECT_EQ(UserDataFolder(), "/data/ann/Quelvar");
  }
  {
    const ScopedEnv data("XDG_DATA_HOME", "relative/data");  // invalid, so ignored
    EXPECT_EQ(UserDataFolder(), "/home/ann/.local/share/Quelvar");
  }
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  EXPECT_TRUE(fs::exists(ProgramFolder() / "var_file_location_test"));
}

}  // namespace
}  // namespace quelvar
