// Saving never loses or garbles the variables file: a kill at any moment of a save leaves
// the complete old or the complete new file, and a save into a read-only folder or onto a
// full disk leaves the old file whole and says why it failed.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "tests/support/child.h"
#include "tests/support/temp_folder.h"
#include "vars/var_file.h"

namespace quelvar {
namespace {

namespace fs = std::filesystem;
using test_support::CountOtherEntries;
using test_support::ReadFile;
using test_support::TempFolder;
using Clock = std::chrono::steady_clock;

// All 999 variables set, so that a save writes some 25 KB and takes a while.
VarValues FullTable(double scale, double offset) {
  VarValues table;
  for (int number = VarValues::kFirst; number <= VarValues::kLast; ++number) {
    table.Set(number, number * scale + offset);
  }
  return table;
}

VarValues SmallTable() {
  VarValues table;
  table.Set(1, 5);
  table.Set(100, 3.14159265358979);
  return table;
}

// The exact bytes that a save of `table` writes.
std::string FileTextOf(const VarValues& table) {
  const TempFolder folder;
  const fs::path file = folder.Path() / kVarFileName;
  if (!SaveVarFile(table, file).ok) {
    throw std::runtime_error("cannot save a reference file");
  }
  return ReadFile(file);
}

class SaveTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  const fs::path file_ = folder_.Path() / kVarFileName;
};

// ---------------------------------------------------------------------------------------
// Killed writers.

// A child that saves the two tables in turn without end, starting with `first`. It
// writes one byte to `ready` once its first save is complete.
[[noreturn]] void SaveForever(const VarValues (&tables)[2], int first, const fs::path& file,
                              int ready) {
  int next = first;
  SaveVarFile(tables[next], file);
  const char byte = 'r';
  if (::write(ready, &byte, 1) != 1) {
    ::_exit(1);
  }
  for (;;) {
    next = 1 - next;
    SaveVarFile(tables[next], file);
  }
}

// Starts a writer, lets it save for `delay` after its first complete save, and kills it.
void KillWriterAfter(const VarValues (&tables)[2], int first, const fs::path& file,
                     std::chrono::nanoseconds delay) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    SaveForever(tables, first, file, fds[1]);
  }
  ::close(fds[1]);
  char byte = 0;
  const ssize_t got = ::read(fds[0], &byte, 1);
  ::close(fds[0]);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(got, 1) << "the writer died before its first save";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

std::chrono::nanoseconds TimeOfOneSave(const VarValues& table, const fs::path& file) {
  constexpr int kSaves = 10;
  const auto start = Clock::now();
  for (int i = 0; i < kSaves; ++i) {
    SaveVarFile(table, file);
  }
  return (Clock::now() - start) / kSaves;
}

TEST_F(SaveTest, KillAtAnyMomentLeavesTheCompleteOldOrNewFile) {
  constexpr int kKills = 200;
  constexpr unsigned kSeed = 4;
  // Different lengths per line, so no mixture of the two files passes for either.
  const VarValues tables[2] = {FullTable(1, 1.0 / 3), FullTable(-1e100 / 7, 0)};
  const std::string texts[2] = {FileTextOf(tables[0]), FileTextOf(tables[1])};
  const std::chrono::nanoseconds saveTime = TimeOfOneSave(tables[0], file_);
  // Kill moments spread over about two whole saves after the writer's first one.
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::int64_t> delay(0, 2 * saveTime.count());

  int found[2] = {0, 0};
  int leftBehind = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const int before = CountOtherEntries(folder_.Path(), kVarFileName);
    KillWriterAfter(tables, kill % 2, file_, std::chrono::nanoseconds(delay(random)));
    if (HasFatalFailure()) {
      return;
    }
    const std::string text = ReadFile(file_);
    ASSERT_TRUE(text == texts[0] || text == texts[1])
        << "after kill " << kill << " the file holds " << text.size() << " bytes of neither table";
    ++found[text == texts[1] ? 1 : 0];
    const int added = CountOtherEntries(folder_.Path(), kVarFileName) - before;
    ASSERT_LE(added, 1) << "one kill can interrupt one save only";
    leftBehind += added;
  }
  std::printf(
      "[ figures  ] %d kills (seed %u, one save %.2f ms, file %zu/%zu bytes): "
      "old/new table found %d/%d times; %d temporary files left by kills mid-write\n",
      kKills, kSeed, std::chrono::duration<double, std::milli>(saveTime).count(), texts[0].size(),
      texts[1].size(), found[0], found[1], leftBehind);
}

// ---------------------------------------------------------------------------------------
// Saves that cannot be completed.

// What a save in a restricted child did, in lines: the outcome ("saved", "failed",
// "skip"), the error or the reason, whether the old file is whole, and how many other
// entries the folder holds.
struct SaveReport {
  std::string outcome;
  std::string detail;
  bool oldFileWhole = false;
  int otherEntries = -1;
};

SaveReport ParseReport(const std::string& text) {
  std::istringstream lines(text);
  SaveReport report;
  std::string whole;
  std::string entries;
  std::getline(lines, report.outcome);
  std::getline(lines, report.detail);
  std::getline(lines, whole);
  std::getline(lines, entries);
  report.oldFileWhole = whole == "whole";
  report.otherEntries = entries.empty() ? -1 : std::stoi(entries);
  return report;
}

std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A private mount namespace, so that mounts of the child stay its own.
std::string PrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    return ErrnoText("unshare");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return ErrnoText("mount --make-rprivate /");
  }
  return {};
}

// Each restriction is set up in the child, with the old file already in `folder`; it
// gives the reason when this machine cannot set it up.
using Restriction = std::string (*)(const fs::path& folder, const std::string& oldText);

// A read-only file system: the folder bind-mounted onto itself read-only. Works for root.
std::string ReadOnlyMount(const fs::path& folder, const std::string&) {
  if (std::string problem = PrivateMounts(); !problem.empty()) {
    return problem;
  }
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return ErrnoText("read-only bind mount");
  }
  return {};
}

// A folder without write permission, for a user other than root (root ignores the bits,
// so the child becomes "nobody" first). The file itself may be written by anyone: the
// folder alone refuses.
std::string NoWritePermission(const fs::path& folder, const std::string&) {
  constexpr uid_t kNobody = 65534;
  fs::permissions(
      folder / kVarFileName,
      fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    return ErrnoText("become nobody");
  }
  return {};
}

// A file size limit below the new file's size: writes fail with EFBIG instead of the
// process being signalled.
std::string FileSizeLimit(const fs::path&, const std::string&) {
  constexpr rlim_t kLimit = 4096;
  const rlimit limit{kLimit, kLimit};
  ::signal(SIGXFSZ, SIG_IGN);
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : ErrnoText("setrlimit");
}

// A full disk: a 16 KB tmpfs over the folder, holding the old file only.
std::string FullTmpfs(const fs::path& folder, const std::string& oldText) {
  if (std::string problem = PrivateMounts(); !problem.empty()) {
    return problem;
  }
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
    return ErrnoText("mount a 16 KB tmpfs");
  }
  test_support::WriteFile(folder / kVarFileName, oldText);
  return {};
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// A disk whose cache cannot be written out: fsync and fdatasync fail with EIO, through a
// seccomp filter. Only the sync tells a save that its data may never reach the disk.
std::string SyncFails(const fs::path&, const std::string&) {
  if (kAuditArch == 0) {
    return "no seccomp architecture number for this machine";
  }
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    return ErrnoText("install a seccomp filter");
  }
  return {};
}

struct RestrictedCase {
  const char* name;
  Restriction restrict;
  int expectedError;
};

void PrintTo(const RestrictedCase& restrictedCase, std::ostream* out) {
  *out << restrictedCase.name;
}

class RestrictedSave : public SaveTest, public ::testing::WithParamInterface<RestrictedCase> {
 protected:
  // Saves a full table over a small one in a child under the restriction.
  SaveReport SaveRestricted(const std::string& oldText) {
    const auto result = test_support::RunInChild([&] {
      if (const std::string problem = GetParam().restrict(folder_.Path(), oldText);
          !problem.empty()) {
        return "skip\n" + problem;
      }
      const FileResult saved = SaveVarFile(FullTable(1, 1.0 / 3), file_);
      return std::string(saved.ok ? "saved" : "failed") + "\n" + saved.error + "\n" +
             (ReadFile(file_) == oldText ? "whole" : "changed") + "\n" +
             std::to_string(CountOtherEntries(folder_.Path(), kVarFileName));
    });
    EXPECT_TRUE(result.exitedNormally);
    return ParseReport(result.text);
  }
};

TEST_P(RestrictedSave, FailsAndKeepsTheOldFileWhole) {
  const std::string oldText = FileTextOf(SmallTable());
  test_support::WriteFile(file_, oldText);
  const SaveReport report = SaveRestricted(oldText);
  if (report.outcome == "skip") {
    GTEST_SKIP() << "this machine cannot set up the case: " << report.detail;
  }
  EXPECT_EQ(report.outcome, "failed");
  EXPECT_NE(report.detail.find(std::generic_category().message(GetParam().expectedError)),
            std::string::npos)
      << report.detail;
  EXPECT_TRUE(report.oldFileWhole);
  EXPECT_EQ(report.otherEntries, 0) << "a failed save left a temporary file";
  EXPECT_EQ(ReadFile(file_), oldText);
  std::printf("[ reported ] %s\n", report.detail.c_str());
}

INSTANTIATE_TEST_SUITE_P(Folder, RestrictedSave,
                         ::testing::Values(RestrictedCase{"ReadOnlyMount", ReadOnlyMount, EROFS},
                                           RestrictedCase{"NoWritePermission", NoWritePermission,
                                                          EACCES},
                                           RestrictedCase{"FileSizeLimit", FileSizeLimit, EFBIG},
                                           RestrictedCase{"FullTmpfs", FullTmpfs, ENOSPC},
                                           RestrictedCase{"SyncFails", SyncFails, EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelvar
