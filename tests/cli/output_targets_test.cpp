// Every file a command-line program writes, named over every kind of target: what stands
// there before is kept or replaced by the one output rule, and the exit status says which.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fd_io.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace quelvar {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// What a program makes of its output's target.
enum class Result {
  kRefused,   // exit 2 before anything runs: the target is an input or another output
  kKept,      // exit 1: the target stays as it was, byte for byte, mode and kind
  kReplaced,  // exit 0: a regular file with the new content, its mode kept
  kStreamed,  // exit 0: written where it stands; a FIFO or a device stays one
};

enum class Output { kVars, kDprnt, kPlot, kSetupOut, kExport };

constexpr std::array kOutputs = {Output::kVars, Output::kDprnt, Output::kPlot, Output::kSetupOut,
                                 Output::kExport};

const char* OptionOf(Output output) {
  constexpr std::array<const char*, kOutputs.size()> kOptions = {"--vars", "--dprnt", "--plot",
                                                                 "--setup-out", "--export"};
  return kOptions[static_cast<std::size_t>(output)];
}

constexpr const char* kProgram =
    "O1\nPOPEN\nDPRNT[DONE]\nPCLOS\n#500=5\n#5221=2.\nG01 X10. Y5. F100\nM30\n";
// A regular target holds a variables file before: every output may replace it.
constexpr const char* kOldText = "[Variable Values]\r\n#600=6\r\n";

// What the output writes into a target that held kOldText (or nothing).
bool HoldsNewContent(Output output, const std::string& text, bool hadOldText) {
  switch (output) {
    case Output::kVars:
      return text == (hadOldText ? "[Variable Values]\r\n#500=5\r\n#600=6\r\n"
                                 : "[Variable Values]\r\n#500=5\r\n");
    case Output::kDprnt:
      return text.find("DONE\n") != std::string::npos;
    case Output::kPlot:
      return text.find("<svg") != std::string::npos && text.ends_with("</svg>\n");
    case Output::kSetupOut:
      return text.find("#3901=1\n#5221=2\n") != std::string::npos;
    case Output::kExport:
      return text.find("%\n#1=5;\n%\n") != std::string::npos;
  }
  return false;
}

struct TargetCase {
  const char* name;
  // The result of each output, in the order of kOutputs.
  std::array<Result, kOutputs.size()> results;
  const char* refusal;  // what the message of a kept or refused target says
};

// What stands at the target's place, to compare before and after.
struct Snapshot {
  fs::file_type type = fs::file_type::not_found;
  std::string bytes;
  mode_t mode = 0;
  uid_t owner = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot SnapshotOf(const fs::path& path) {
  Snapshot snapshot;
  snapshot.type = fs::symlink_status(path).type();
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    snapshot.mode = status.st_mode & 07777;
    snapshot.owner = status.st_uid;
  }
  if (snapshot.type == fs::file_type::regular) {
    snapshot.bytes = ReadFile(path);
  }
  return snapshot;
}

struct Ran {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Temporary files of the output rule left in `folder`.
int TemporariesIn(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    count += entry.path().filename().string().find(".quelvar-") != std::string::npos ? 1 : 0;
  }
  return count;
}

// Runs the program in `folder` with standard output a pipe, as `prog | head` has it; as
// user nobody when `asOrdinaryUser` and this is root.
Ran RunIn(const fs::path& folder, const fs::path& errFile, const std::string& program,
          const std::vector<std::string>& args, bool asOrdinaryUser) {
  int out[2];
  if (::pipe(out) != 0) {
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::dup2(out[1], STDOUT_FILENO);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(err, STDERR_FILENO);
    const int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, STDIN_FILENO);
    ::umask(022);
    if (::chdir(folder.c_str()) != 0 ||
        (asOrdinaryUser && ::geteuid() == 0 &&
         (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0))) {
      ::_exit(126);
    }
    test_support::ExecProgram(program, args);
  }
  ::close(out[1]);
  Ran ran;
  ran.out = test_support::ReadAll(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.err = ReadFile(errFile);
  return ran;
}

class OutputTargets : public ::testing::TestWithParam<TargetCase> {
 protected:
  void SetUp() override {
    // The ordinary user works in the folder too: it is nobody's.
    ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNoGroup) == 0 || ::geteuid() != 0, true);
    WriteFile(folder_ / "prog.nc", kProgram);
    WriteFile(folder_ / "eval.txt", "#1=5\n");
  }

  // The target's path for this row, made ready; "" when this machine cannot make it.
  fs::path MakeTarget(Output output) {
    const std::string name = GetParam().name;
    const fs::path target = folder_ / "target";
    if (name == "InputProgram") {
      return folder_ / (output == Output::kExport ? "eval.txt" : "prog.nc");
    }
    if (name == "ReadOnlyAsOrdinaryUser" || name == "OwnerOnly" || name == "Link") {
      const fs::path file = name == "Link" ? folder_ / "real.txt" : target;
      WriteFile(file, kOldText);
      ::chown(file.c_str(), kNobody, kNoGroup);
      ::chmod(file.c_str(), name == "ReadOnlyAsOrdinaryUser" ? 0444 : 0600);
      if (name == "Link") {
        fs::create_symlink("real.txt", target);
      }
      return target;
    }
    if (name == "Fifo") {
      return ::mkfifo(target.c_str(), 0666) == 0 ? target : fs::path();
    }
    if (name == "Device") {
      return ::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? target : fs::path();
    }
    if (name == "Folder") {
      fs::create_directory(target);
      WriteFile(target / "inside.txt", "kept");
      return target;
    }
    if (name == "DevNull") {
      return "/dev/null";
    }
    if (name == "StandardOutput") {
      return "/dev/stdout";
    }
    return target;  // NewFile, SameFileTwice: nothing there
  }

  std::vector<std::string> Arguments(Output output, const fs::path& target) const {
    const bool twice = std::string(GetParam().name) == "SameFileTwice";
    if (output == Output::kExport) {
      std::vector<std::string> args = {"-f", "eval.txt", "--export", "1-3", target.string()};
      if (twice) {
        args.insert(args.end(), {"--export", "4-5", target.string()});
      }
      return args;
    }
    std::vector<std::string> args = {OptionOf(output), target.string()};
    if (twice) {
      args.insert(args.end(), {output == Output::kDprnt ? "--plot" : "--dprnt", target.string()});
    }
    args.push_back("prog.nc");
    return args;
  }

  test_support::TempFolder temp_;
  test_support::TempFolder logs_;
  const fs::path folder_ = temp_.Path();
};

std::string Describe(Output output, const std::string& row) {
  return std::string(OptionOf(output)) + " over " + row;
}

TEST_P(OutputTargets, KeepOrReplaceByTheOneRule) {
  for (std::size_t column = 0; column < kOutputs.size(); ++column) {
    const Output output = kOutputs[column];
    const Result expected = GetParam().results[column];
    const std::string what = Describe(output, GetParam().name);
    const fs::path target = MakeTarget(output);
    if (target.empty()) {
      GTEST_SKIP() << "this machine cannot make the target: " << what;
    }
    const Snapshot before = SnapshotOf(target);
    const fs::path linkTarget = folder_ / "real.txt";
    // A FIFO's reader is there before the run and reads what came after it.
    const int reader = before.type == fs::file_type::fifo
                           ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                           : -1;
    const bool asOrdinaryUser = std::string(GetParam().name) == "ReadOnlyAsOrdinaryUser";
    const Ran ran = RunIn(folder_, logs_.Path() / "err.txt",
                          output == Output::kExport ? QUELVAR_EVAL_PATH : QUELVAR_RUN_PATH,
                          Arguments(output, target), asOrdinaryUser);
    std::string streamed = ran.out;
    if (reader >= 0) {
      ::fcntl(reader, F_SETFL, 0);
      streamed = test_support::ReadAll(reader);
      ::close(reader);
    }
    const Snapshot after = SnapshotOf(target);
    switch (expected) {
      case Result::kRefused:
        EXPECT_EQ(ran.exitStatus, 2) << what << ": " << ran.err;
        EXPECT_EQ(after, before) << what;
        EXPECT_EQ(ran.out, "") << what;
        break;
      case Result::kKept:
        EXPECT_EQ(ran.exitStatus, 1) << what << ": " << ran.err;
        EXPECT_EQ(after, before) << what;
        if (after.type == fs::file_type::directory) {
          EXPECT_EQ(ReadFile(target / "inside.txt"), "kept") << what;
        }
        break;
      case Result::kReplaced: {
        EXPECT_EQ(ran.exitStatus, 0) << what << ": " << ran.err;
        // A link stays a link; a new file is a regular one.
        EXPECT_EQ(after.type,
                  before.type == fs::file_type::not_found ? fs::file_type::regular : before.type)
            << what;
        const Snapshot file =
            SnapshotOf(after.type == fs::file_type::symlink ? linkTarget : target);
        EXPECT_TRUE(HoldsNewContent(output, file.bytes, before.type != fs::file_type::not_found))
            << what << ": " << file.bytes.substr(0, 80);
        const bool isNew = before.type == fs::file_type::not_found;
        EXPECT_EQ(file.mode, isNew ? 0644u : 0600u) << what;
        EXPECT_EQ(file.owner, isNew ? ::geteuid() : kNobody) << what << ": the owner is kept";
        break;
      }
      case Result::kStreamed:
        EXPECT_EQ(ran.exitStatus, 0) << what << ": " << ran.err;
        EXPECT_EQ(after, before) << what;
        if (target != "/dev/null" && before.type != fs::file_type::character) {
          EXPECT_TRUE(HoldsNewContent(output, streamed, false)) << what << ": " << streamed;
        }
        break;
    }
    if (expected == Result::kRefused || expected == Result::kKept) {
      EXPECT_NE(ran.err.find(GetParam().refusal), std::string::npos) << what << ": " << ran.err;
    }
    EXPECT_EQ(TemporariesIn(folder_), 0) << what << " left a temporary";
    std::printf("[ target   ] %-28s exit %d\n", what.c_str(), ran.exitStatus);
    fs::remove_all(folder_ / "target");
    fs::remove_all(folder_ / "real.txt");
  }
}

constexpr Result R = Result::kRefused;
constexpr Result K = Result::kKept;
constexpr Result W = Result::kReplaced;
constexpr Result S = Result::kStreamed;

// The variables file is read before it is written: anything but a regular file is
// refused there, as it could not be read.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Targets, OutputTargets, ::testing::Values(
    //                          --vars --dprnt --plot --setup-out --export
    TargetCase{"InputProgram",           {R, R, R, R, R}, "is the same file as"},
    TargetCase{"SameFileTwice",          {R, R, R, R, R}, "is the same file as"},
    TargetCase{"NewFile",                {W, W, W, W, W}, ""},
    TargetCase{"ReadOnlyAsOrdinaryUser", {K, K, K, K, K}, "is read-only"},
    TargetCase{"OwnerOnly",              {W, W, W, W, W}, ""},
    TargetCase{"Link",                   {W, W, W, W, W}, ""},
    TargetCase{"Fifo",                   {K, S, S, S, S}, "a FIFO"},
    TargetCase{"DevNull",                {K, S, S, S, S}, "a device"},
    TargetCase{"StandardOutput",         {K, S, S, S, S}, "a FIFO"},
    TargetCase{"Device",                 {K, S, S, S, S}, "a device"},
    TargetCase{"Folder",                 {K, K, K, K, K}, "is a folder"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A run ended by a signal while an output is written removes its temporary file: the
// DPRNT file's, open for the whole run, and the plot's, written at the end. One killed
// outright leaves it, and the next run that writes the same file removes it. The files
// named keep what they held.
TEST(KilledRun, LeavesNoTemporaryBehind) {
  test_support::TempFolder temp;
  const fs::path folder = temp.Path();
  WriteFile(folder / "endless.nc", "WHILE [1 EQ 1] DO1\nG01 X1.\nEND1\n");
  WriteFile(folder / "moves.nc",
            "#1=0\nWHILE [#1 LT 400000] DO1\nG01 X[#1 MOD 100] Y[#1 MOD 7]\n#1=#1+1\nEND1\n");
  WriteFile(folder / "short.nc", "G01 X1.\n");
  const struct {
    std::vector<std::string> args;
    const char* target;
  } outputs[] = {
      {{"--dprnt", "target", "endless.nc"}, "target"},
      {{"--plot", "target", "moves.nc"}, "target"},
  };
  for (const auto& output : outputs) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      const std::string what = output.args.front() + " " + std::to_string(signal);
      WriteFile(folder / output.target, "old");
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, STDOUT_FILENO);
        ::dup2(none, STDERR_FILENO);
        if (::chdir(folder.c_str()) == 0) {
          test_support::ExecProgram(QUELVAR_RUN_PATH, output.args);
        }
        ::_exit(126);
      }
      int status = 0;
      while (TemporariesIn(folder) == 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
        ::usleep(200);
      }
      ::kill(pid, signal);
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << what;
      EXPECT_EQ(TemporariesIn(folder), signal == SIGKILL ? 1 : 0) << what;
      EXPECT_EQ(ReadFile(folder / output.target), "old") << what;
    }
    const std::string option = output.args.front();
    const auto next = test_support::RunProcess(
        QUELVAR_RUN_PATH,
        {option, (folder / output.target).string(), (folder / "short.nc").string()}, "");
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(TemporariesIn(folder), 0) << option << ": the killed run's temporary stays";
  }
}

}  // namespace
}  // namespace quelvar
