// Whole regular files read without blocking: what is not one is refused at once, with
// its kind named, and a file over the limit before any of it is held.
#include "system/regular_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "system/unique_fd.h"
#include "tests/support/temp_folder.h"

namespace quelvar::system {
namespace {

using Status = FileRead::Status;
using test_support::TempFolder;
using test_support::WriteFile;

// The limit given to ReadRegularFile in every case; the rows build files of exactly 1000 and 1001
// bytes around it, and the OverTheLimit error names it as "1000 bytes".
constexpr std::size_t kLimit = 1000;

// One row of the parameterized test; `name` also becomes the suffix of the generated test's name.
struct Case {
  const char* name;
  // Makes the thing to read in the folder and gives its path.
  std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
  Status status;
  // For a kRead row, nullptr stands for kLimit copies of 'x' (the AtTheLimit file), so that long
  // text is not spelled out in the table.
  const char* text;  // the bytes read, or the start of the error
};

// A named pipe with no writer: opened for reading in blocking mode it would wait forever, so this
// case passes only if the read does not wait there.
std::filesystem::path Fifo(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / "pipe";
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

std::filesystem::path Socket(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / "socket";
  // The descriptor closes when `socket` leaves scope, but the bound name stays in the folder for
  // the read to find.
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));  // its name stays when it goes
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The value-initialized address keeps its last byte zero, so the copied path stays terminated
  // even if strncpy cuts it short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return path;
}

// UnderAFile appends "x" to this path, making a lookup pass through a regular file and fail with
// ENOTDIR ("Not a directory").
std::filesystem::path FileOf(const std::filesystem::path& folder, const std::string& bytes) {
  WriteFile(folder / "file", bytes);
  return folder / "file";
}

// clang-format off
const Case kCases[] = {
    {"WholeFile", [](auto& f) { return FileOf(f, "O0001\r\nM30\r\n"); }, Status::kRead, "O0001\r\nM30\r\n"},
    {"EmptyFile", [](auto& f) { return FileOf(f, ""); }, Status::kRead, ""},
    {"AtTheLimit", [](auto& f) { return FileOf(f, std::string(kLimit, 'x')); }, Status::kRead, nullptr},
    {"OverTheLimit", [](auto& f) { return FileOf(f, std::string(kLimit + 1, 'x')); }, Status::kTooLarge, "is larger than 1000 bytes"},

    {"Missing", [](auto& f) { return f / "none"; }, Status::kMissing, "No such file"},
    {"UnderAFile", [](auto& f) { return FileOf(f, "") / "x"; }, Status::kMissing, "Not a directory"},
    {"Folder", [](auto& f) { return f; }, Status::kNotRegular, "is a folder, not a regular file"},
    {"FifoWithoutWriter", Fifo, Status::kNotRegular, "is a FIFO, not a regular file"},
    {"DeviceThatNeverEnds", [](auto&) { return std::filesystem::path("/dev/zero"); }, Status::kNotRegular, "is a device, not a regular file"},
    {"Socket", Socket, Status::kNotRegular, "is a socket, not a regular file"},
    {"LinkToAFile", [](auto& f) { std::filesystem::create_symlink(FileOf(f, "M30\n"), f / "link"); return f / "link"; }, Status::kRead, "M30\n"},
    {"LinkToAFifo", [](auto& f) { std::filesystem::create_symlink(Fifo(f), f / "link"); return f / "link"; }, Status::kNotRegular, "is a FIFO"},
};
// clang-format on

class ReadRegularFileTest : public testing::TestWithParam<Case> {};

TEST_P(ReadRegularFileTest, ReadsOnlyARegularFileWithinTheLimit) {
  const TempFolder folder;
  const Case& row = GetParam();
  const FileRead read = ReadRegularFile(row.make(folder.Path()), kLimit);
  // The error text is streamed on a mismatch, so a wrong status shows why it was reported.
  EXPECT_EQ(read.status, row.status) << read.error;
  if (row.status == Status::kRead) {
    EXPECT_EQ(read.bytes, row.text != nullptr ? row.text : std::string(kLimit, 'x'));
    EXPECT_EQ(read.error, "");
  } else {
    // rfind from position 0 can match only at the start, so this checks that the error begins with
    // row.text.
    EXPECT_EQ(read.error.rfind(row.text, 0), 0u) << read.error;
    EXPECT_EQ(read.bytes, "");
  }
}

// Each instantiation is named by its row, e.g.
// Files/ReadRegularFileTest.ReadsOnlyARegularFileWithinTheLimit/Socket.
INSTANTIATE_TEST_SUITE_P(Files, ReadRegularFileTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The stamp tells a file written in place or replaced from the version that was read.
TEST(FileStampTest, ChangesWhenTheFileIsWrittenOrReplaced) {
  const TempFolder folder;
  const std::filesystem::path path = folder.Path() / "part.nc";
  WriteFile(path, "G00 X1\n");
  const FileRead read = ReadRegularFile(path, kLimit);
  ASSERT_EQ(read.status, Status::kRead);
  EXPECT_EQ(StampOf(path), read.stamp);

  // The new text is as long as the old one, so a stamp that tracked the size alone would miss this
  // change.
  WriteFile(path, "G00 X2\n");  // the same size, written in place
  // UTIME_OMIT leaves the access time alone; the modification time is set one second past the read
  // stamp, so the stamp differs even where both writes fall within one clock tick.
  struct timespec times[2] = {{0, UTIME_OMIT}, read.stamp.modified};
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_NE(StampOf(path), read.stamp);

  const FileRead again = ReadRegularFile(path, kLimit);
  // Renaming a fresh file over the path puts a new inode in its place, unlike the write in place
  // above.
  WriteFile(folder.Path() / "new", "G00 X2\n");
  std::filesystem::rename(folder.Path() / "new", path);
  ASSERT_TRUE(StampOf(path));
  EXPECT_NE(StampOf(path)->inode, again.stamp.inode);
  // StampOf gives an empty result for a path that does not exist.
  EXPECT_FALSE(StampOf(folder.Path() / "none"));
}

TEST(SizeTextTest, StatesALimitInItsLargestWholeUnit) {
  EXPECT_EQ(SizeText(64 << 20), "64 MiB");
  EXPECT_EQ(SizeText(4 << 10), "4 KiB");
  // 1048577 is neither a whole number of KiB nor of MiB, so it falls back to bytes; 1 takes the
  // singular.
  EXPECT_EQ(SizeText((1 << 20) + 1), "1048577 bytes");
  EXPECT_EQ(SizeText(1), "1 byte");
}

}  // namespace
}  // namespace quelvar::system
