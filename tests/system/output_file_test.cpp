/*
 * Tests WriteOutputFile, OutputFile, FindOutputClash and WriteRecoveryFile on real files in a
 * fresh temporary folder. Regular files are replaced by way of a temporary and a rename, links are
 * followed, and FIFOs and devices are written in place; the tests also check what remains after
 * failures and signals. Most tests end by comparing the folder's sorted entry names, so any
 * leftover temporary file shows up. Tests that need another process, another user or a pending
 * signal fork through RunInChild or call fork directly.
 */
#include "system/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/write_all.h"
#include "tests/support/child.h"
#include "tests/support/fd_io.h"
#include "tests/support/temp_folder.h"

namespace quelvar::system {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  // Keeps only the permission bits, including setuid, setgid and sticky. A failed stat gives 0.
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The names in `folder`, sorted: what a write left beside its target.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutputFileTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return folder_.Path() / name; }
  TempFolder folder_;
};

TEST_F(OutputFileTest, RegularFileIsReplacedKeepingItsModeAndNoTemporary) {
  // Each pass rewrites the same file, so every mode is set on the file that the pass before it
  // replaced.
  for (const mode_t mode : {0600, 0640, 0755}) {
    const fs::path file = At("out.txt");
    WriteFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_EQ(WriteOutputFile(file, "new\n"), "");
    EXPECT_EQ(ReadFile(file), "new\n");
    EXPECT_EQ(ModeOf(file), mode);
    // A lone "out.txt" shows that no temporary file was left in the folder.
    EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{"out.txt"});
  }
}

TEST_F(OutputFileTest, NewFileGetsTheUsualModeAndItsFolderIsNamedWhenMissing) {
  // A fixed umask of 022 makes the expected mode independent of the runner's own umask: 0666 &
  // ~022 = 0644.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(WriteOutputFile(At("new.svg"), "<svg/>"), "");
  ::umask(mask);
  EXPECT_EQ(ModeOf(At("new.svg")), 0644u);
  // The message names the missing folder, not the file inside it.
  EXPECT_EQ(WriteOutputFile(At("none/x.svg"), "x"),
            "the folder " + At("none").string() + " does not exist");
}

TEST_F(OutputFileTest, WriteProtectedFileAndFolderAreRefusedAndKept) {
  WriteFile(At("kept.txt"), "keep");
  ASSERT_EQ(::chmod(At("kept.txt").c_str(), 0444), 0);
  // The message is a phrase without the path, and both the file and its 0444 mode stay as they
  // were.
  EXPECT_EQ(WriteOutputFile(At("kept.txt"), "lost"), "is read-only, so it is not replaced");
  EXPECT_EQ(ReadFile(At("kept.txt")), "keep");
  EXPECT_EQ(ModeOf(At("kept.txt")), 0444u);

  fs::create_directory(At("dir"));
  EXPECT_EQ(WriteOutputFile(At("dir"), "lost"), "is a folder");
  EXPECT_TRUE(fs::is_directory(At("dir")));
}

TEST_F(OutputFileTest, SymbolicLinkIsFollowedAndStaysALink) {
  fs::create_directory(At("real"));
  WriteFile(At("real/target.txt"), "old");
  // A relative link target resolves from the link's own folder, so both links point into "real".
  fs::create_symlink("real/target.txt", At("link.txt"));
  fs::create_symlink("real/missing.txt", At("dangling.txt"));
  // Writing through a link changes the file it points to, and a dangling link gets its target
  // created.
  EXPECT_EQ(WriteOutputFile(At("link.txt"), "new"), "");
  EXPECT_EQ(WriteOutputFile(At("dangling.txt"), "made"), "");
  EXPECT_TRUE(fs::is_symlink(At("link.txt")));
  EXPECT_TRUE(fs::is_symlink(At("dangling.txt")));
  EXPECT_EQ(ReadFile(At("real/target.txt")), "new");
  EXPECT_EQ(ReadFile(At("real/missing.txt")), "made");
}

// A FIFO is written where it stands while its reader reads; without a reader the write
// is refused at once instead of waiting for one.
TEST_F(OutputFileTest, FifoIsStreamedInPlaceAndNeverWaitedFor) {
  const fs::path fifo = At("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No reader is open yet, so the write must fail at once instead of blocking in open.
  EXPECT_EQ(WriteOutputFile(fifo, "lost"), "is a FIFO that no program reads");

  // O_NONBLOCK lets the reader open without a writer being present, and holding it open gives the
  // next write a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WriteOutputFile(fifo, "streamed"), "");
  // "streamed" is small enough to fit in the pipe's buffer, so the write can finish before
  // anything reads it.
  EXPECT_EQ(test_support::ReadAll(reader), "streamed");
  ::close(reader);
  // The FIFO is still a FIFO, so no rename replaced it.
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(OutputFileTest, DevNullAndStandardOutputAreWrittenInPlace) {
  EXPECT_EQ(WriteOutputFile("/dev/null", "gone"), "");
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);

  // Standard output redirected to a regular file: the text goes on where the program's
  // own writes stand.
  const fs::path file = At("stdout.txt");
  const auto child = test_support::RunInChild([&] {
    // Only the child redirects its standard output, which leaves the test runner's own untouched.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    // These bytes are written straight to the descriptor. Both writes that follow must then append
    // after them, giving "blocks\n<svg/>\nend\n", rather than truncating or replacing the file.
    WriteAll(STDOUT_FILENO, "blocks\n");
    const std::string first = WriteOutputFile("/dev/stdout", "<svg/>\n");
    return first + WriteOutputFile("/dev/fd/1", "end\n");
  });
  EXPECT_EQ(child.text, "");
  EXPECT_EQ(ReadFile(file), "blocks\n<svg/>\nend\n");
  EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{"stdout.txt"});
}

TEST_F(OutputFileTest, AbandonedOutputLeavesTheTargetAndNoTemporary) {
  WriteFile(At("out.txt"), "old");
  // The callback writes part of the output and then reports ENOSPC. The strerror text of that
  // errno comes back, and the target keeps "old".
  EXPECT_EQ(WriteOutputFile(At("out.txt"),
                            [](int fd) {
                              WriteAll(fd, "part");
                              return ENOSPC;
                            }),
            "No space left on device");
  EXPECT_EQ(ReadFile(At("out.txt")), "old");
  {
    // An OutputFile destroyed without Commit discards what was written to it.
    OutputFile output(At("out.txt"));
    ASSERT_TRUE(output.IsOpen());
    // A regular file is not written in place but through a separate file.
    EXPECT_FALSE(output.InPlace());
    WriteAll(output.Fd(), "never committed");
  }
  EXPECT_EQ(ReadFile(At("out.txt")), "old");
  EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{"out.txt"});
}

// A rename that cannot be made (a folder with files in it took the target's place while
// the output was written) leaves that folder as it is and no temporary file.
TEST_F(OutputFileTest, FailedRenameRemovesTheTemporary) {
  OutputFile output(At("busy"));
  ASSERT_TRUE(output.IsOpen());
  WriteAll(output.Fd(), "new\n");
  // A non-empty folder takes the target's name after the output was opened, so the rename in
  // Commit cannot replace it.
  fs::create_directory(At("busy"));
  WriteFile(At("busy/inside.txt"), "stays\n");
  EXPECT_NE(output.Commit(), "");
  EXPECT_EQ(ReadFile(At("busy/inside.txt")), "stays\n");
  EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{"busy"});
}

// A writer ended by a signal while it writes removes its temporary file; one killed
// outright leaves it, and the next write of the same file removes it.
TEST_F(OutputFileTest, TemporaryGoesOnSignalsAndAfterAKill) {
  WriteFile(At("plot.svg"), "old");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    // The child writes one byte to this pipe only after its output is open and written, so the
    // signal cannot arrive before the temporary file exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      OutputFile output(At("plot.svg"));
      WriteAll(output.Fd(), "partial");
      WriteAll(ready[1], "x");
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must die from the signal itself, not end with an ordinary exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    const std::size_t left = Entries(folder_.Path()).size();
    // SIGKILL cannot be caught, so its temporary file stays as a second entry until the write
    // below. The other signals leave only plot.svg.
    EXPECT_EQ(left, signal == SIGKILL ? 2u : 1u) << "after signal " << signal;
  }
  // Another file's temporary and a user's file of a like name stay.
  WriteFile(At(".other.svg.quelvar-99999999-Ab12Cd.tmp"), "");
  WriteFile(At(".plot.svg.quelvar-backup"), "mine");
  // This write clears the temporary file that SIGKILL left, and nothing else.
  EXPECT_EQ(WriteOutputFile(At("plot.svg"), "new"), "");
  EXPECT_EQ(ReadFile(At("plot.svg")), "new");
  EXPECT_EQ(Entries(folder_.Path()),
            (std::vector<std::string>{".other.svg.quelvar-99999999-Ab12Cd.tmp",
                                      ".plot.svg.quelvar-backup", "plot.svg"}));
}

// One parameter row holds input and output files with their roles, and the text FindOutputClash
// should return.
struct ClashCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> inputs;   // file, role
  std::vector<std::pair<std::string, std::string>> outputs;  // file, role
  std::string expected;  // "" or the message with FOLDER for the test's folder
};

class OutputClash : public ::testing::TestWithParam<ClashCase> {};

// Outputs are named after their option; an input named "--setup" or "--vars" is that
// option's file; "link" is a symbolic link to "prog.nc".
TEST_P(OutputClash, IsFoundBeforeAnythingRuns) {
  TempFolder folder;
  WriteFile(folder.Path() / "prog.nc", "O1\nM30\n");
  WriteFile(folder.Path() / "setup.txt", "#5221=1\n");
  fs::create_symlink("prog.nc", folder.Path() / "link");
  std::vector<RunFile> inputs;
  for (const auto& [file, role] : GetParam().inputs) {
    // The second field is the text used in messages, as the expected results show; an empty role
    // means the program itself.
    inputs.push_back({folder.Path() / file, role.empty() ? "the program" : role, role});
  }
  std::vector<RunFile> outputs;
  for (const auto& [file, option] : GetParam().outputs) {
    // --vars and --setup-out outputs carry the role of the input they save back to. Writing over
    // that same input is then no clash, as SetupOutOverItsOwnSetup and VarsSavedOverItself expect.
    const bool own = option == "--vars" || option == "--setup-out";
    outputs.push_back(
        {folder.Path() / file, option, own ? (option == "--vars" ? "--vars" : "--setup") : ""});
  }
  std::string expected = GetParam().expected;
  // Replaces every FOLDER with the folder's path; "FOLDER/link", for example, becomes that path
  // plus "/link".
  for (std::size_t at; (at = expected.find("FOLDER")) != std::string::npos;) {
    expected.replace(at, 6, folder.Path().string());
  }
  EXPECT_EQ(FindOutputClash(inputs, outputs), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, OutputClash, ::testing::Values(
    ClashCase{"DistinctFiles", {{"prog.nc", ""}}, {{"a.txt", "--dprnt"}, {"b.svg", "--plot"}}, ""},
    ClashCase{"OutputOverTheProgram", {{"prog.nc", ""}}, {{"prog.nc", "--dprnt"}},
              "--dprnt FOLDER/prog.nc is the same file as the program FOLDER/prog.nc"},
    ClashCase{"OutputOverALinkToTheProgram", {{"prog.nc", ""}}, {{"link", "--plot"}},
              "--plot FOLDER/link is the same file as the program FOLDER/prog.nc"},
    ClashCase{"TwoOutputsOneNewFile", {{"prog.nc", ""}}, {{"t.txt", "--dprnt"}, {"./t.txt", "--plot"}},
              "--plot FOLDER/./t.txt is the same file as --dprnt FOLDER/t.txt"},
    ClashCase{"SetupOutOverItsOwnSetup", {{"setup.txt", "--setup"}}, {{"setup.txt", "--setup-out"}}, ""},
    ClashCase{"VarsSavedOverItself", {{"vars.txt", "--vars"}}, {{"vars.txt", "--vars"}}, ""},
    ClashCase{"DprntOverTheVariablesFile", {{"vars.txt", "--vars"}}, {{"vars.txt", "--vars"}, {"vars.txt", "--dprnt"}},
              "--dprnt FOLDER/vars.txt is the same file as --vars FOLDER/vars.txt"},
    ClashCase{"SetupOutOverTheVariablesFile", {{"vars.txt", "--vars"}}, {{"vars.txt", "--setup-out"}},
              "--setup-out FOLDER/vars.txt is the same file as --vars FOLDER/vars.txt"},
    ClashCase{"DevNullTwice", {{"prog.nc", ""}}, {{"/dev/null", "--dprnt"}, {"/dev/null", "--plot"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(OutputFileTest, RecoveryFileNeverReplacesNorFollowsWhatStands) {
  const fs::path original = At("prog.nc");
  WriteFile(At("prog.nc.recovered"), "earlier");
  WriteFile(At("victim"), "victim");
  // The -2 name is a symbolic link, and the recovery must neither write through it into "victim"
  // nor replace it.
  fs::create_symlink("victim", At("prog.nc.recovered-2"));
  const RecoveryFile kept = WriteRecoveryFile(original, "edits", At("data"));
  // -3 is the first free name, because ".recovered" exists and the link holds -2.
  EXPECT_EQ(kept.path, At("prog.nc.recovered-3"));
  EXPECT_EQ(kept.problem, "");
  EXPECT_EQ(ReadFile(At("prog.nc.recovered-3")), "edits");
  EXPECT_EQ(ReadFile(At("prog.nc.recovered")), "earlier");
  EXPECT_EQ(ReadFile(At("victim")), "victim");
}

// Run as an ordinary user, which root cannot stand in for: root writes everywhere.
std::string AsNobody(const std::function<std::string()>& body) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    return "no user nobody";
  }
  // The ids are copied out of getpwnam's result before the fork and before any other lookup.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  return test_support::RunInChild([&] {
           // Only root changes user; a runner that is already unprivileged runs the body as
           // itself. Groups and gid are set before uid, because after setuid the process may no
           // longer change them.
           if (::getuid() == 0 &&
               (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
             return std::string("cannot become nobody");
           }
           return body();
         })
      .text;
}

TEST_F(OutputFileTest, ReadOnlyFolderIsNamedAndRecoveryGoesToTheDataFolder) {
  const fs::path shop = At("shop");
  const fs::path data = At("data");
  fs::create_directory(shop);
  fs::create_directory(data);
  WriteFile(shop / "prog.nc", "old");
  // nobody must be able to pass through the top folder, which mkdtemp created as 0700.
  ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
  // The folder is read-only for everyone while its file stays writable, so only a replacement made
  // through the folder can fail.
  ASSERT_EQ(::chmod(shop.c_str(), 0555), 0);
  ASSERT_EQ(::chmod((shop / "prog.nc").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  const std::string seen = AsNobody([&] {
    const std::string write = WriteOutputFile(shop / "prog.nc", "new");
    const RecoveryFile kept = WriteRecoveryFile(shop / "prog.nc", "edits", data);
    return write + "|" + kept.path.string() + "|" + kept.problem;
  });
  if (seen == "cannot become nobody" || seen == "no user nobody") {
    GTEST_SKIP() << seen;
  }
  // The write names the folder together with the errno text. The recovery falls back to the data
  // folder and reports an empty problem.
  EXPECT_EQ(seen, "the folder " + shop.string() + " cannot be written: Permission denied|" +
                      (data / "prog.nc.recovered").string() + "|");
  EXPECT_EQ(ReadFile(shop / "prog.nc"), "old");
  EXPECT_EQ(ReadFile(data / "prog.nc.recovered"), "edits");
}

}  // namespace
}  // namespace quelvar::system
