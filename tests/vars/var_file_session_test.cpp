// A session's save writes what it changed over what the file holds at that moment,
// once; a file it could not use at start-up stays as it is and the values go beside it.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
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

// A save touches only the lines of the variables it set or emptied; the user's own
// lines, forms, order and line ends stay byte for byte.
struct EditCase {
  const char* name;
  std::string before;
  void (*change)(VarValues& table);
  std::string after;
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class SaveEdits : public SessionTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(SaveEdits, ChangeOnlyTheLinesOfChangedVariables) {
  WriteFile(file_, GetParam().before);
  VarFileSession session(file_);
  VarValues table;
  ASSERT_TRUE(session.Load(table).ok);
  GetParam().change(table);
  const SaveOutcome saved = session.Save(table);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(ReadFile(file_), GetParam().after);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kVarFileName});
}

const std::string kLongJunk(3 << 20, 'x');  // longer than any line the reader holds

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    VarFile, SaveEdits,
    ::testing::Values(
        EditCase{"CommentsOddFormsAndOrderStay",
                 "[Variable Values]\r\n(spindle job)\r\n  #7 = 1.50  \r\n#4=\r\n#9=abc\r\n#3=007\r\n#5=1\r\n",
                 [](VarValues& t) { t.Set(5, 2.0); },
                 "[Variable Values]\r\n(spindle job)\r\n  #7 = 1.50  \r\n#4=\r\n#9=abc\r\n#3=007\r\n#5=2\r\n"},
        EditCase{"RewrittenLineKeepsItsLineEnd",
                 "[Variable Values]\n#1=1\r\n  #2 = 2  \n#3=3",
                 [](VarValues& t) { t.Set(1, 10.0); t.Set(2, 20.0); t.Set(3, 30.0); },
                 "[Variable Values]\n#1=10\r\n#2=20\n#3=30"},
        EditCase{"NewVariablesAppendedInOrderInTheFilesLineEnd",
                 "[Variable Values]\n#1=1",
                 [](VarValues& t) { t.Set(9, 9.0); t.Set(2, 2.0); },
                 "[Variable Values]\n#1=1\n#2=2\n#9=9\n"},
        EditCase{"NewVariableGoesBeforeTheFirstLineOfAHigherNumber",
                 "[Variable Values]\r\n#2=2\r\n(probe)\n#8=8\n#5=5\r\n",
                 [](VarValues& t) { t.Set(7, 7.0); t.Set(1, 1.0); t.Set(3, 3.0); t.Set(9, 9.0); },
                 "[Variable Values]\r\n#1=1\r\n#2=2\r\n(probe)\n#3=3\n#7=7\n#8=8\n#5=5\r\n#9=9\r\n"},
        EditCase{"NewVariableBeforeTheFirstLineStaysAfterTheByteOrderMark",
                 "\xEF\xBB\xBF#8=8\n#9=9",
                 [](VarValues& t) { t.Set(7, 7.0); t.SetEmpty(8); },
                 "\xEF\xBB\xBF#7=7\n#9=9"},
        EditCase{"VariableWithALineLaterInTheFileIsNotNew",
                 "#8=8\r\n#7=1\r\n",
                 [](VarValues& t) { t.Set(7, 7.0); },
                 "#8=8\r\n#7=7\r\n"},
        EditCase{"EmptiedVariableLosesEveryLineOfIt",
                 "[Variable Values]\r\n#1=1\r\n#2=2\r\n# 1.0 =3\r\n#3=3",
                 [](VarValues& t) { t.SetEmpty(1); t.SetEmpty(3); },
                 "[Variable Values]\r\n#2=2\r\n"},
        EditCase{"EveryLineOfAVariableGetsTheNewValue",
                 "[Variable Values]\r\n#1=1\r\n#2=2\r\n#1=3\r\n",
                 [](VarValues& t) { t.Set(1, 4.0); },
                 "[Variable Values]\r\n#1=4\r\n#2=2\r\n#1=4\r\n"},
        EditCase{"ClearAllKeepsTheOtherLines",
                 "[Variable Values]\r\n(job 7)\r\n#1=1\r\n#2=2\r\n",
                 [](VarValues& t) { t.ClearAll(); t.Set(3, 3.0); },
                 "[Variable Values]\r\n(job 7)\r\n#3=3\r\n"},
        EditCase{"ByteOrderMarkStaysBeforeARewrittenFirstLine",
                 "\xEF\xBB\xBF#1=5\r\n#2=6\r\n",
                 [](VarValues& t) { t.Set(1, 7.0); },
                 "\xEF\xBB\xBF#1=7\r\n#2=6\r\n"},
        EditCase{"HeaderlessFileGetsNoHeader",
                 "#1=5\r\n",
                 [](VarValues& t) { t.Set(2, 6.0); },
                 "#1=5\r\n#2=6\r\n"},
        EditCase{"EmptyFileIsWrittenAsANewOne",
                 "",
                 [](VarValues& t) { t.Set(2, 6.0); t.Set(1, 5.0); },
                 "[Variable Values]\r\n#1=5\r\n#2=6\r\n"},
        EditCase{"OverlongLineCopiedWhole",
                 "[Variable Values]\r\n" + kLongJunk + "\r\n#1=1\r\n",
                 [](VarValues& t) { t.Set(1, 2.0); },
                 "[Variable Values]\r\n" + kLongJunk + "\r\n#1=2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A run that changed nothing leaves the file alone, not even rewritten.
TEST_F(SessionTest, UnchangedTableLeavesTheFileUntouched) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n");
  const auto inode = [this] {
    struct stat status {};
    ::stat(file_.c_str(), &status);
    return status.st_ino;
  };
  const ino_t before = inode();
  VarFileSession session(file_);
  VarValues table;
  ASSERT_TRUE(session.Load(table).ok);
  ASSERT_TRUE(session.Save(table).ok);
  EXPECT_EQ(inode(), before);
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
void MakeProgramWithAssignments(const fs::path& file) {
  WriteFile(file, "O1000\r\n#100=5\r\nG00 X#100\r\nM30\r\n");
}
// Root may write any file, yet a file without its write permission is kept as well.
void MakeReadOnly(const fs::path& file) {
  WriteFile(file, "[Variable Values]\r\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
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
                      UnusableCase{"ProgramWithAssignments", MakeProgramWithAssignments,
                                   VarFileState::NotVariablesFile},
                      UnusableCase{"ReadOnly", MakeReadOnly, VarFileState::ReadOnly},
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

TEST_F(SessionTest, FileMadeReadOnlyBeforeTheSaveIsKept) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n");
  VarFileSession session(file_);
  VarValues table;
  ASSERT_TRUE(session.Load(table).ok);
  fs::permissions(file_, fs::perms::owner_read);
  table.Set(2, 2);
  const SaveOutcome saved = session.Save(table);
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(saved.setAside);
  EXPECT_EQ(saved.error, file_.string() + ": is read-only, so it is not replaced");
  EXPECT_EQ(ReadFile(file_), "[Variable Values]\r\n#1=1\r\n");
}

// Only reading a read-only file is no reason to refuse it.
TEST_F(SessionTest, ReadOnlyFileLoadsForAReadingSession) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n");
  fs::permissions(file_, fs::perms::owner_read);
  VarFileSession session(file_, VarFileUse::kRead);
  VarValues table;
  EXPECT_TRUE(session.Load(table).ok);
  EXPECT_EQ(table.Text(1), "1");
}

// A locked run holds the file from its load to its save: one started meanwhile waits,
// says so after a second, and then reads what the first one wrote. The first run is a
// child of its own, so that no descriptor of its lock is shared with the second.
TEST_F(SessionTest, LockedRunWaitsForTheRunBeforeIt) {
  WriteFile(file_, "[Variable Values]\r\n#1=1\r\n");
  constexpr auto kFirstRunTakes = std::chrono::milliseconds(1500);
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    VarFileSession first(file_, VarFileUse::kLockedRun);
    VarValues table;
    const bool loaded = first.Load(table).ok;
    ::close(locked[1]);
    std::this_thread::sleep_for(kFirstRunTakes);
    table.Set(1, table.Value(1) + 1);
    ::_exit(loaded && first.Save(table).ok ? 0 : 1);
  }
  ::close(locked[1]);
  char byte = 0;
  ASSERT_EQ(::read(locked[0], &byte, 1), 0);  // the first run holds the lock
  ::close(locked[0]);
  const auto started = std::chrono::steady_clock::now();
  std::string notice;
  VarFileSession second(file_, VarFileUse::kLockedRun,
                        [&notice](const std::string& text) { notice += text; });
  VarValues table;
  ASSERT_TRUE(second.Load(table).ok);
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            kFirstRunTakes - std::chrono::milliseconds(100));
  EXPECT_EQ(table.Text(1), "2");
  EXPECT_EQ(notice, "waiting for " + file_.string() + ", which another program is using");
  table.Set(1, table.Value(1) + 1);
  ASSERT_TRUE(second.Save(table).ok);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(file_), "[Variable Values]\r\n#1=3\r\n");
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
