// A session's save writes what it changed over what the file holds at that moment,
// once; a file it could not use at start-up stays as it is and the values go beside it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_folder.h"
#include "vars/var_file.h"

namespace quelvar {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

class SessionTest : public ::testing::Test {
 protected:
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const test_support::TempFolder temp_;
  const fs::path folder_ = temp_.Path();
  const fs::path file_ = folder_ / kVarFileName;
};

// Two programs on one file: each keeps the other's values; where both changed the same
// variable, the later save wins.
TEST_F(SessionTest, SavesMergeChangesIntoTheFilesCurrentContent) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n#2=2\r\n#3=3\r\n#4=4\r\n");
  VarFileSession first(file_);
  VarFileSession second(file_);
  VarValues firstTable;
  VarValues secondTable;
  ASSERT_TRUE(first.Load(firstTable).ok);
  ASSERT_TRUE(second.Load(secondTable).ok);

  firstTable.Set(1, 10);
  firstTable.SetEmpty(2);
  firstTable.Set(4, 40);
  secondTable.Set(3, 30);
  secondTable.Set(4, 41);
  secondTable.Set(5, 50);
  ASSERT_TRUE(second.Save(secondTable).ok);
  const SaveOutcome saved = first.Save(firstTable);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.savedTo, file_);
  EXPECT_FALSE(saved.setAside);
  EXPECT_EQ(ReadFile(file_), "[Variable Values]\r\n#1=10\r\n#3=30\r\n#4=40\r\n#5=50\r\n");
}

// Clear All empties every variable, those another program saved meanwhile too.
TEST_F(SessionTest, ClearAllEmptiesTheWholeFile) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n");
  VarFileSession session(file_);
  VarValues table;
  ASSERT_TRUE(session.Load(table).ok);
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n#2=2\r\n");
  table.ClearAll();
  table.Set(3, 3);
  ASSERT_TRUE(session.Save(table).ok);
  EXPECT_EQ(ReadFile(file_), "[Variable Values]\r\n#3=3\r\n");
}

// The values loaded are not changes: a save of an untouched table keeps what another
// program wrote meanwhile. An assignment of the value already held is a change.
TEST_F(SessionTest, LoadedValuesAreNotChangesButEveryAssignmentIs) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n#2=2\r\n");
  VarFileSession session(file_);
  VarValues table;
  ASSERT_TRUE(session.Load(table).ok);
  WriteFile(file_, "[Variable Values]\r\n#1=7\r\n#2=8\r\n");
  table.Set(2, 2);
  ASSERT_TRUE(session.Save(table).ok);
  EXPECT_EQ(ReadFile(file_), "[Variable Values]\r\n#1=7\r\n#2=2\r\n");
}

TEST_F(SessionTest, SavesOnceHoweverOftenAsked) {
  VarFileSession session(file_);
  VarValues table;
  ASSERT_TRUE(session.Load(table).ok);
  table.Set(1, 5);
  ASSERT_TRUE(session.Save(table).ok);
  EXPECT_TRUE(session.HasSaved());
  WriteFile(file_, "changed by the user\r\n");
  table.Set(1, 6);
  const SaveOutcome again = session.Save(table);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.savedTo, file_);
  EXPECT_EQ(ReadFile(file_), "changed by the user\r\n");
}

// The things that may stand where the file should be and must never be replaced.
struct UnusableCase {
  const char* name;
  void (*make)(const fs::path& file);
  VarFileState state;
  friend void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }
};

void MakePartProgram(const fs::path& file) {
  WriteFile(file, "O1000\r\nG00 X0\r\nM30\r\n");
}
void MakeFolder(const fs::path& file) {
  fs::create_directory(file);
}
void MakeFifo(const fs::path& file) {
  ::mkfifo(file.c_str(), 0600);
}
void MakeLinkLoop(const fs::path& file) {
  fs::create_symlink(file.filename(), file);
}

class UnusableFile : public SessionTest, public ::testing::WithParamInterface<UnusableCase> {
 protected:
  // What stands at the file's place, told apart from any other content.
  std::string Picture() const {
    const fs::file_status status = fs::symlink_status(file_);
    if (fs::is_regular_file(status)) {
      return "file:" + ReadFile(file_);
    }
    return "type:" + std::to_string(static_cast<int>(status.type()));
  }
};

TEST_P(UnusableFile, IsKeptAndTheChangedTableGoesBesideIt) {
  GetParam().make(file_);
  const std::string before = Picture();
  VarFileSession session(file_);
  VarValues table;
  const LoadResult loaded = session.Load(table);
  EXPECT_EQ(loaded.state, GetParam().state);
  ASSERT_FALSE(loaded.ok);
  table.Set(1, 2);

  const SaveOutcome saved = session.Save(table);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(saved.setAside);
  EXPECT_EQ(saved.error, loaded.error);
  EXPECT_TRUE(std::regex_match(saved.savedTo.string(),
                               std::regex(file_.string() + R"(\.recovered-\d{8}-\d{6})")))
      << saved.savedTo;
  EXPECT_EQ(ReadFile(saved.savedTo), "[Variable Values]\r\n#1=2\r\n");
  EXPECT_EQ(Picture(), before);
}

INSTANTIATE_TEST_SUITE_P(
    VarFile, UnusableFile,
    ::testing::Values(UnusableCase{"PartProgram", MakePartProgram, VarFileState::NotVariablesFile},
                      UnusableCase{"Folder", MakeFolder, VarFileState::NotRegular},
                      UnusableCase{"Fifo", MakeFifo, VarFileState::NotRegular},
                      UnusableCase{"LinkLoop", MakeLinkLoop, VarFileState::Unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, UnusableFileAndNothingChangedWritesNothing) {
  MakePartProgram(file_);
  VarFileSession session(file_);
  VarValues table;
  ASSERT_FALSE(session.Load(table).ok);
  const SaveOutcome saved = session.Save(table);
  EXPECT_TRUE(saved.ok);
  EXPECT_TRUE(saved.savedTo.empty());
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kVarFileName});
}

// A recovery file never replaces another: two in the same second get different names.
TEST_F(SessionTest, RecoveryFilesNeverReplaceEachOther) {
  MakeFolder(file_);
  std::vector<fs::path> written;
  for (int run = 1; run <= 3; ++run) {
    VarFileSession session(file_);
    VarValues table;
    session.Load(table);
    table.Set(run, run);
    written.push_back(session.Save(table).savedTo);
  }
  EXPECT_NE(written[0], written[1]);
  EXPECT_NE(written[1], written[2]);
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(ReadFile(written[static_cast<std::size_t>(run - 1)]),
              "[Variable Values]\r\n#" + std::to_string(run) + "=" + std::to_string(run) + "\r\n");
  }
}

// The file was fine at start-up and became another program's before the save.
TEST_F(SessionTest, FileThatBecameUnusableIsKeptToo) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n");
  VarFileSession session(file_);
  VarValues table;
  ASSERT_TRUE(session.Load(table).ok);
  MakePartProgram(fs::path(file_.string() + ".new"));
  fs::rename(file_.string() + ".new", file_);
  table.Set(2, 2);
  const SaveOutcome saved = session.Save(table);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(saved.setAside);
  EXPECT_EQ(ReadFile(file_), "O1000\r\nG00 X0\r\nM30\r\n");
  EXPECT_EQ(ReadFile(saved.savedTo), "[Variable Values]\r\n#1=1\r\n#2=2\r\n");
}

// The user hears at start-up, not only at close, that the values cannot be kept.
TEST_F(SessionTest, CheckCanSaveFindsAFolderThatCannotBeWritten) {
  EXPECT_TRUE(CheckCanSave(file_).ok);
  WriteFile(folder_ / "plain", "x");
  const fs::path below = folder_ / "plain" / kVarFileName;
  EXPECT_EQ(CheckCanSave(below).error, below.string() + ": the folder " +
                                           (folder_ / "plain").string() +
                                           " cannot be written: Not a directory");

  // Root writes anywhere, so a child of root checks as "nobody".
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  fs::permissions(folder_, readOnly);
  const test_support::ChildResult result = test_support::RunInChild([&] {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return std::string("cannot become nobody");
    }
    return CheckCanSave(file_).error;
  });
  fs::permissions(folder_, fs::perms::owner_all);
  ASSERT_TRUE(result.exitedNormally);
  EXPECT_EQ(result.text, file_.string() + ": the folder " + folder_.string() +
                             " cannot be written: Permission denied");
}

}  // namespace
}  // namespace quelvar
