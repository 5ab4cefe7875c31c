/*
 * Tests for loading and saving the variables file: each test writes bytes into a fresh temporary
 * folder, calls LoadVarFile, SaveVarFile or a VarFileSession on the file there, and checks the
 * resulting table, file state, error text and folder contents. The parameterised suites pair raw
 * file contents with the variables they must yield, the state they must be given, or the exact
 * bytes a table must be written as. NonEmpty turns a table into an ordered list of number and text
 * pairs so a whole table compares in one expectation. The other tests cover missing, unreadable
 * and non-regular files, full-double precision, permissions, temporary-file cleanup, symbolic
 * links and failing saves.
 */
#include "vars/var_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quelvar {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<int, std::string>>;

// The variables that hold a value, in order: a readable picture of the whole table.
Entries NonEmpty(const VarValues& varValues) {
  // Stays empty for a table with no values, which is what the refused-file and empty-table cases
  // compare against.
  Entries entries;
  // The bounds are inclusive and walked upwards, so entries come out in ascending number order;
  // every expected list below is written in that order.
  for (int n = VarValues::kFirst; n <= VarValues::kLast; ++n) {
    if (!varValues.IsEmpty(n)) {
      // Converted to std::string so each entry compares directly with the expected string
      // literals.
      entries.emplace_back(n, std::string(varValues.Text(n)));
    }
  }
  return entries;
}

// A fresh folder per test, removed afterwards whatever its permissions were.
class VarFileTest : public ::testing::Test {
 protected:
  // Nothing creates this file, so a test that does not write it sees a missing file.
  fs::path File() const { return folder_ / kVarFileName; }

  // Lists every name left in the folder; tests compare it against the single variables file name
  // to prove no temporary file remained.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before folder_ on purpose: members initialise in declaration order, so folder_ can
  // read temp_.Path(); swapping the two would read an unconstructed TempFolder.
  const test_support::TempFolder temp_;
  const fs::path folder_ = temp_.Path();
};

// The name becomes the test's suffix through the instantiation's lambda, so it may hold only
// letters, digits and underscores; PrintTo makes failures show this name instead of the raw bytes.
struct ReadCase {
  const char* name;
  std::string content;
  Entries expected;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadingRules : public VarFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingRules, LoadsExactlyTheseVariables) {
  test_support::WriteFile(File(), GetParam().content);
  VarValues varValues;
  // The table starts empty, so any entry it holds afterwards was read from this file.
  const LoadResult result = LoadVarFile(varValues, File());
  // Fixtures with passed-over lines carry the header: without it they are no variables
  // file (see FileStates).
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(NonEmpty(varValues), GetParam().expected);
}

// In NumberHalvesRoundToEven, 1.5 rounds to 2 and 2.5 also rounds to 2, so #2.5=3 overwrites the 2
// and the table holds 2=3; 3.5 rounds to 4 and 998.5 to 998. In LoneCrDoesNotEndLine the lone CR
// keeps "#2=6" inside the first line, so variable 2 is never set.
INSTANTIATE_TEST_SUITE_P(
    VarFile, ReadingRules,
    ::testing::Values(
        ReadCase{"HeaderAloneIsEmptyTable", "[Variable Values]\r\n", {}},
        ReadCase{"EmptyFile", "", {}},
        ReadCase{"BlanksAtBothEndsTrimmed", "   #7=1.50   \r\n", {{7, "1.5"}}},
        ReadCase{"OnlySpacesAreTrimmedNotTabs", "[Variable Values]\r\n\t#7=1\r\n", {}},
        ReadCase{"BlanksInsidePartsIgnored", "# 7 = 5\r\n", {{7, "5"}}},
        ReadCase{"EmptyValueIsZeroNotEmpty", "#7=\r\n", {{7, "0"}}},
        ReadCase{"JunkValueIsZeroNotEmpty", "#7=abc\r\n", {{7, "0"}}},
        ReadCase{"ValueStoredAsStandardText",
                 "#7=007\r\n#8=-.250\r\n#9=1D3\r\n",
                 {{7, "7"}, {8, "-0.25"}, {9, "1000"}}},
        ReadCase{"ValueRoundedTo15Digits", "#7=3.14159265358979323\r\n", {{7, "3.14159265358979"}}},
        ReadCase{"NumbersOutsideOneTo999PassedOver",
                 "[Variable Values]\r\n#0=1\r\n#1000=1\r\n#-3=1\r\n#999.5=1\r\n#0.4=1\r\n#=1\r\n",
                 {}},
        ReadCase{"NumberHalvesRoundToEven",
                 "#1.5=2\r\n#2.5=3\r\n#3.5=4\r\n#998.5=5\r\n",
                 {{2, "3"}, {4, "4"}, {998, "5"}}},
        ReadCase{"HugeNumbersPassedOverWithoutConversion",
                 "[Variable Values]\r\n#1E300=1\r\n#-1E300=1\r\n#1E999=1\r\n",
                 {}},
        ReadCase{"ValueBeyondDoubleKeepsOldValue",
                 "[Variable Values]\r\n#7=3\r\n#7=1E400\r\n#8=-1D999\r\n",
                 {{7, "3"}}},
        ReadCase{"FirstEqualsEndsNumberPart", "#7=1=2\r\n", {{7, "1"}}},
        ReadCase{"HashWithoutEqualsPassedOver", "[Variable Values]\r\n#7\r\n#\r\n", {}},
        ReadCase{"LaterLineOverwrites", "#7=1\r\n#7=2\r\n", {{7, "2"}}},
        ReadCase{"LfLineEndsAndNoFinalLineEnd", "#1=5\n#2=6", {{1, "5"}, {2, "6"}}},
        ReadCase{"LoneCrDoesNotEndLine", "#1=5\r#2=6\r\n", {{1, "5"}}},
        ReadCase{"TrailingBlanksBeforeCrLfTrimmed", "#1=2   \r\n  #3=4 \n", {{1, "2"}, {3, "4"}}},

        ReadCase{"ByteOrderMarkBeforeFirstRecordSkipped",
                 "\xEF\xBB\xBF#1=5\r\n#2=6\r\n",
                 {{1, "5"}, {2, "6"}}},
        ReadCase{"ByteOrderMarkBeforeHeaderSkipped",
                 "\xEF\xBB\xBF[Variable Values]\r\n#1=5\r\n",
                 {{1, "5"}}},
        ReadCase{"ByteOrderMarkOnlyAtStart",
                 "[Variable Values]\r\n#1=5\r\n\xEF\xBB\xBF#2=6\r\n",
                 {{1, "5"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Same naming rules as ReadCase; the state is the one LoadVarFile must report for the content.
struct StateCase {
  const char* name;
  std::string content;
  VarFileState state;
  friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

// OverlongLineOnly is 2 << 20, that is 2,097,152, '#' bytes with no line end; it and the cases
// with junk or out-of-range numbers lack the header, so they must be refused.
class FileStates : public VarFileTest, public ::testing::WithParamInterface<StateCase> {};

// A text that is not a variables file (a part program, a note) is told apart, so that
// no program replaces it with a table.
TEST_P(FileStates, TellWhetherTheFileIsAVariablesFile) {
  test_support::WriteFile(File(), GetParam().content);
  VarValues varValues;
  const LoadResult result = LoadVarFile(varValues, File());
  EXPECT_EQ(result.state, GetParam().state);
  // ok must be true exactly for Loaded, so a refused file can never pass as loaded.
  EXPECT_EQ(result.ok, GetParam().state == VarFileState::Loaded);
  if (!result.ok) {
    // The message is the path, a colon, then this fixed text, with no variation per case.
    EXPECT_EQ(result.error, File().string() +
                                ": holds lines other than #n=value and no line "
                                "[Variable Values], so it is not a variables file");
    EXPECT_EQ(NonEmpty(varValues), Entries{}) << "a file that is refused sets no variable";
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    VarFile, FileStates,
    ::testing::Values(
        StateCase{"EmptyFile", "", VarFileState::Loaded},
        StateCase{"BlankLinesOnly", "  \r\n\r\n", VarFileState::Loaded},
        StateCase{"HeaderAlone", "[Variable Values]\r\n", VarFileState::Loaded},
        StateCase{"HeaderAmongJunk", "note\r\n  [Variable Values]  \r\n#0=1\r\n", VarFileState::Loaded},
        StateCase{"RecordsWithoutHeader", "#7=5\r\n\r\n  # 8 = 1.5  \n#9=", VarFileState::Loaded},

        StateCase{"PartProgram", "%\r\nO1000\r\nG00 X0 Y0\r\nM30\r\n%\r\n", VarFileState::NotVariablesFile},
        StateCase{"PartProgramWithAssignments", "O1000\r\n#100=5\r\n#101=#100*2\r\nM30\r\n", VarFileState::NotVariablesFile},
        StateCase{"JunkBesideOneRecord", "junk\r\n#7=5\r\n", VarFileState::NotVariablesFile},
        StateCase{"RecordOutOfRangeWithoutHeader", "#7=5\r\n#1000=1\r\n", VarFileState::NotVariablesFile},
        StateCase{"JunkAndRecordsOutOfRange", "junk\r\nx#1=5\r\n=#2=3\r\n#0=1\r\n#7=1E400\r\n", VarFileState::NotVariablesFile},
        StateCase{"OverlongLineOnly", std::string(2 << 20, '#'), VarFileState::NotVariablesFile}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(VarFileTest, MissingFileLeavesTableAsItWas) {
  // A value set before loading shows whether a missing file clears the table.
  VarValues varValues;
  varValues.Set(5, 1.0);
  // File() was never written, so the file is missing.
  const LoadResult result = LoadVarFile(varValues, File());
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(NonEmpty(varValues), (Entries{{5, "1"}}));
}

TEST_F(VarFileTest, OverlongLineIsPassedOverAndReadingGoesOn) {
  // 3 << 20 is 3,145,728 digits, longer than the 2 << 20 line that alone gets a file refused.
  const std::string longValue(3 << 20, '7');
  // The overlong #2 line ends in CRLF and #3 must still be read after it; #4 is overlong and ends
  // the file with no line end.
  test_support::WriteFile(
      File(), "[Variable Values]\r\n#1=5\r\n#2=" + longValue + "\r\n#3=6\r\n#4=" + longValue);
  VarValues varValues;
  EXPECT_TRUE(LoadVarFile(varValues, File()).ok);
  EXPECT_EQ(NonEmpty(varValues), (Entries{{1, "5"}, {3, "6"}}));
}

// A FIFO is refused at once instead of waiting for a writer for ever; a device is
// never read, so /dev/zero cannot keep the program reading.
TEST_F(VarFileTest, OnlyRegularFilesAreRead) {
  // ASSERT stops the test if the FIFO cannot be made, since the loop below would then check
  // nothing useful.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder");
  // Each path is paired with the reason text that must follow it in the error.
  const std::pair<fs::path, std::string> cases[] = {
      {folder_ / "fifo", "is a FIFO, not a regular file"},
      {folder_ / "folder", "is a folder, not a regular file"},
      {"/dev/zero", "is a device, not a regular file"},
  };
  for (const auto& [path, reason] : cases) {
    VarValues varValues;
    const LoadResult result = LoadVarFile(varValues, path);
    EXPECT_EQ(result.state, VarFileState::NotRegular) << path;
    EXPECT_EQ(result.error, path.string() + ": " + reason);
  }
}

TEST_F(VarFileTest, UnreadableFileIsReportedWithItsPath) {
  // The link named like the file points at its own name, so resolving it loops; the expected text
  // is the system's message for that error, after the path.
  fs::create_symlink(kVarFileName, File());  // a link to itself: exists, cannot be opened
  VarValues varValues;
  const LoadResult result = LoadVarFile(varValues, File());
  EXPECT_EQ(result.state, VarFileState::Unreadable);
  EXPECT_EQ(result.error, File().string() + ": Too many levels of symbolic links");
}

struct WriteCase {
  const char* name;
  Entries table;
  std::string bytes;
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WrittenBytes : public VarFileTest, public ::testing::WithParamInterface<WriteCase> {};

// Each text is parsed with TextToNumber and stored, so it must be readable as a number; after the
// save the exact bytes are compared, then the file is loaded back and must give the same pairs,
// which needs each text already in the form a load stores.
TEST_P(WrittenBytes, AreExactlyTheseAndLoadBack) {
  VarValues saved;
  for (const auto& [number, text] : GetParam().table) {
    // ASSERT stops the case at a text that does not parse, which would otherwise store nothing.
    const std::optional<double> value = TextToNumber(text);
    ASSERT_TRUE(value) << text;
    saved.Set(number, *value);
  }
  const FileResult result = SaveVarFile(saved, File());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(test_support::ReadFile(File()), GetParam().bytes);

  VarValues loaded;
  ASSERT_TRUE(LoadVarFile(loaded, File()).ok);
  EXPECT_EQ(NonEmpty(loaded), GetParam().table);
}

// Expected bytes: the header, then one CRLF-ended line per variable in ascending order; exponents
// appear as E+15, E-07 and E+308, with a sign and at least two digits.
INSTANTIATE_TEST_SUITE_P(
    VarFile, WrittenBytes,
    ::testing::Values(
        WriteCase{"EmptyTableGivesHeaderAlone", {}, "[Variable Values]\r\n"},
        WriteCase{"FirstAndLastVariable",
                  {{1, "5"}, {999, "12.5"}},
                  "[Variable Values]\r\n#1=5\r\n#999=12.5\r\n"},
        WriteCase{"AscendingOrderAndEveryTextForm",
                  {{1, "5"},
                   {100, "3.14159265358979"},
                   {500, "-0.25"},
                   {501, "1E+15"},
                   {502, "1.5E-07"},
                   {503, "-1.79769313486231E+308"},
                   {504, "0"}},
                  "[Variable Values]\r\n#1=5\r\n#100=3.14159265358979\r\n#500=-0.25\r\n"
                  "#501=1E+15\r\n#502=1.5E-07\r\n#503=-1.79769313486231E+308\r\n#504=0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table that keeps full doubles writes each so that it reads back as the same double;
// a table that keeps 15 digits reads the same file as it always has.
TEST_F(VarFileTest, FullDoublesLoadBackExactlyAndMergeWithoutLoss) {
  VarValues saved;
  // Full doubles make 1/3 write as 0.3333333333333333, the 16 digits needed to read back the same
  // double.
  saved.KeepFullDoubles(true);
  saved.Set(1, 1.0 / 3);
  saved.Set(2, 0.1 + 0.2);
  saved.Set(3, -1e300 / 3);
  ASSERT_TRUE(SaveVarFile(saved, File()).ok);
  EXPECT_EQ(test_support::ReadFile(File()),
            "[Variable Values]\r\n#1=0.3333333333333333\r\n#2=0.30000000000000004\r\n"
            "#3=-3.3333333333333335E+299\r\n");

  VarValues loaded;
  loaded.KeepFullDoubles(true);
  ASSERT_TRUE(LoadVarFile(loaded, File()).ok);
  // The whole tables must be equal, and the loop below checks each value as a double as well.
  EXPECT_EQ(loaded, saved);
  for (const int n : {1, 2, 3}) {
    EXPECT_EQ(loaded.Value(n), saved.Value(n)) << n;
  }

  // A session loads the file, takes the changes, and its save must keep variable 1 exactly as 1/3
  // while adding variable 4.
  VarFileSession session(File());
  VarValues changes;
  changes.KeepFullDoubles(true);
  ASSERT_TRUE(session.Load(changes).ok);
  changes.Set(4, 2.0 / 3);
  ASSERT_TRUE(session.Save(changes).ok);
  VarValues merged;
  merged.KeepFullDoubles(true);
  ASSERT_TRUE(LoadVarFile(merged, File()).ok);
  EXPECT_EQ(merged.Value(1), 1.0 / 3);
  EXPECT_EQ(merged.Value(4), 2.0 / 3);

  // A table at the default 15 digits rounds 0.30000000000000004 to 0.300000000000000, stored as
  // "0.3", and 1/3 to fifteen threes.
  VarValues fifteenDigits;
  ASSERT_TRUE(LoadVarFile(fifteenDigits, File()).ok);
  EXPECT_EQ(fifteenDigits.Text(1), "0.333333333333333");
  EXPECT_EQ(fifteenDigits.Text(2), "0.3");
}

TEST_F(VarFileTest, SaveReplacesOldFileKeepingItsPermissionsAndLeavesNoTempFile) {
  test_support::WriteFile(File(), "old contents\r\n");
  // The mode is 0640 here, unlike the 0644 a new file gets, so keeping it shows the old file's
  // mode carried over.
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  VarValues varValues;
  varValues.Set(3, 4.0);
  ASSERT_TRUE(SaveVarFile(varValues, File()).ok);
  EXPECT_EQ(test_support::ReadFile(File()), "[Variable Values]\r\n#3=4\r\n");
  EXPECT_EQ(fs::status(File()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the file's own name is left, so the temporary file written before the rename is gone.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kVarFileName});
}

// A save killed mid-write leaves its temporary file, whose name carries the saving
// process's number; the next save removes those of processes that are gone, and leaves
// one that a save running beside it may still be writing. The user's files of similar
// names stay.
TEST_F(VarFileTest, SaveRemovesOnlyTheTempFilesOfKilledSaves) {
  // The child exits at once and waitpid reaps it, giving a process number that belongs to no
  // running process.
  const pid_t gone = ::fork();
  if (gone == 0) {
    ::_exit(0);
  }
  ::waitpid(gone, nullptr, 0);
  // Temporary names are the file name with a leading dot, ".quelvar-", the process number, a dash,
  // six letters or digits, and ".tmp".
  const std::string goneWriter = ".variables.txt.quelvar-" + std::to_string(gone);
  const fs::path stale = folder_ / (goneWriter + "-Ab12Cd.tmp");
  // getppid gives the live process that started this test, so its file stands for a save still
  // running; the other names each break the pattern once: no process number, three-character
  // suffix, an underscore, a .txt ending, another file's name.
  const fs::path kept[] = {
      folder_ / (".variables.txt.quelvar-" + std::to_string(::getppid()) + "-Ef34Gh.tmp"),
      folder_ / ".variables.txt.backup",
      folder_ / ".variables.txt.quelvar-Ab12Cd.tmp",
      folder_ / (goneWriter + "-Ab1.tmp"),
      folder_ / (goneWriter + "-Ab_2Cd.tmp"),
      folder_ / (goneWriter + "-Ab12Cd.txt"),
      folder_ / (".other.txt.quelvar-" + std::to_string(gone) + "-Ij56Kl.tmp"),
  };
  for (const fs::path& path : kept) {
    test_support::WriteFile(path, "#1=");
  }
  // Written last with the same content as the kept files, so only its name tells it apart.
  test_support::WriteFile(stale, "#1=");
  ASSERT_TRUE(SaveVarFile(VarValues(), File()).ok);
  EXPECT_FALSE(fs::exists(stale));
  for (const fs::path& path : kept) {
    EXPECT_TRUE(fs::exists(path)) << path;
  }
}

// The link stays a link and its target gets the table; the temporary file went into the
// target's folder, since a rename cannot cross file systems.
TEST_F(VarFileTest, SaveThroughSymbolicLinkReplacesItsTarget) {
  fs::create_directory(folder_ / "real");
  fs::create_directory(folder_ / "links");
  const fs::path target = folder_ / "real" / "mine.txt";
  test_support::WriteFile(target, "[Variable Values]\r\n#1=5\r\n");
  const fs::path link = folder_ / "links" / kVarFileName;
  // The link's text is relative to the links folder, so it resolves to real/mine.txt; chained adds
  // a second level of link in front of it.
  fs::create_symlink("../real/mine.txt", link);
  const fs::path chained = folder_ / "links" / "chained.txt";
  fs::create_symlink(kVarFileName, chained);
  VarValues varValues;
  varValues.Set(2, 6.0);
  ASSERT_TRUE(SaveVarFile(varValues, chained).ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(chained));
  EXPECT_EQ(test_support::ReadFile(target), "[Variable Values]\r\n#2=6\r\n");
  // The link's own text is unchanged, so only the target's contents were replaced.
  EXPECT_EQ(fs::read_symlink(link), "../real/mine.txt");
}

// A FIFO or a device at the file's place is never replaced by a regular file.
TEST_F(VarFileTest, SaveNeverReplacesWhatIsNotARegularFile) {
  // The save must fail with a FIFO at the file's place; the checks below show the FIFO is still
  // there and no temporary file stayed.
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  const FileResult result = SaveVarFile(VarValues(), File());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, File().string() + ": is a FIFO, not a regular file");
  EXPECT_EQ(fs::status(File()).type(), fs::file_type::fifo);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kVarFileName});
}

TEST_F(VarFileTest, NewFileGetsUsualPermissions) {
  // Under mask 022 the new file must come out rw-r--r--, that is 0644; the old mask is restored
  // straight after the save, before any check can end the test.
  const mode_t mask = ::umask(022);
  const FileResult result = SaveVarFile(VarValues(), File());
  ::umask(mask);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(fs::status(File()).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

TEST_F(VarFileTest, SaveIntoMissingFolderNamesTheFolder) {
  const fs::path path = folder_ / "no such folder" / kVarFileName;
  const FileResult result = SaveVarFile(VarValues(), path);
  EXPECT_FALSE(result.ok);
  // The error names the missing folder, not only the file.
  EXPECT_EQ(result.error,
            path.string() + ": the folder " + path.parent_path().string() + " does not exist");
}

TEST_F(VarFileTest, SaveBelowRegularFileNamesIt) {
  test_support::WriteFile(folder_ / "plain", "x");
  const fs::path path = folder_ / "plain" / kVarFileName;
  const FileResult result = SaveVarFile(VarValues(), path);
  EXPECT_FALSE(result.ok);
  // A regular file where the folder should be is named in the error.
  EXPECT_EQ(result.error, path.string() + ": " + path.parent_path().string() + " is not a folder");
}

TEST_F(VarFileTest, FolderAtTheFilesPlaceIsKept) {
  // A folder stands where the file would go, with a file inside that must survive.
  fs::create_directory(File());
  test_support::WriteFile(File() / "inside", "kept");
  VarValues varValues;
  varValues.Set(1, 2.0);
  const FileResult result = SaveVarFile(varValues, File());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, File().string() + ": is a folder, not a regular file");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kVarFileName});
  EXPECT_EQ(test_support::ReadFile(File() / "inside"), "kept");
}

TEST_F(VarFileTest, SaveIntoReadOnlyFolderKeepsOldFile) {
  // The root user passes permission checks, so a read-only folder would not make the save fail.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only folders";
  }
  const std::string old = "[Variable Values]\r\n#1=5\r\n";
  test_support::WriteFile(File(), old);
  // The folder becomes r-x only: its files can still be read but nothing can be created or renamed
  // in it, so the save's temporary file cannot be made.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  VarValues varValues;
  varValues.Set(1, 6.0);
  const FileResult result = SaveVarFile(varValues, File());
  EXPECT_FALSE(result.ok);
  // The system's permission message follows the path; the old bytes and a folder holding only the
  // file show nothing was replaced or left behind.
  EXPECT_EQ(result.error, File().string() + ": Permission denied");
  EXPECT_EQ(test_support::ReadFile(File()), old);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{kVarFileName});
}

}  // namespace
}  // namespace quelvar
