// No program file can exhaust memory: what a run reads and what its blocks take are
// bounded, and a file beyond the bounds is refused as unreadable, with the reason.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/limits.h"
#include "program/program.h"
#include "tests/support/temp_folder.h"

namespace quelvar::program {
namespace {

TEST(Limits, TextLargerThanARunReadsIsRefused) {
  ProgramSet programs;
  const auto error = programs.AddText("huge.nc", std::string(kMaxTotalBytes + 1, ' '));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->unreadable);
  EXPECT_EQ(error->text, "cannot read: larger than the 64 MiB that one run reads at most");
}

// A toolpath tells its moves' files apart in 16 bits: the last file that fits is read, the
// next is refused by name before its text is looked at. The files hold no block: the
// bound is on files.
TEST(Limits, FilesBeyondTheCountOfARunAreRefused) {
  ProgramSet programs;
  for (std::uint32_t file = 0; file < kMaxFiles; ++file) {
    ASSERT_FALSE(programs.AddText("p" + std::to_string(file) + ".nc", "(EMPTY)\n")) << file;
  }
  const auto error = programs.AddText("one_more.nc", "X1\n");
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->unreadable);
  EXPECT_EQ(error->file, "one_more.nc");
  EXPECT_EQ(error->text, "cannot read: a run reads at most 65536 files");
}

// The bound holds over all the files of a run, read from disk as from memory: what
// reaches it exactly is read, one byte more is refused.
TEST(Limits, FilesAreReadUpToTheBoundOverTheWholeRun) {
  const test_support::TempFolder folder;
  test_support::WriteFile(folder.Path() / "last.nc", "X1\n");
  test_support::WriteFile(folder.Path() / "over.nc", "X12\n");
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("first.nc", std::string(kMaxTotalBytes - 3, ' ')));

  const auto over = programs.AddFile(folder.Path() / "over.nc");
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->unreadable);
  EXPECT_EQ(over->text, "cannot read: larger than the 64 MiB that one run reads at most");

  EXPECT_FALSE(programs.AddFile(folder.Path() / "last.nc"));
  const auto more = programs.AddText("more.nc", " ");
  ASSERT_TRUE(more);
  EXPECT_EQ(more->text, "cannot read: larger than the 64 MiB that one run reads at most");
}

// Short blocks take more memory than their text: two million of them pass the bound.
TEST(Limits, BlocksBeyondTheirMemoryBoundAreRefused) {
  std::string text;
  for (int i = 0; i < 2500000; ++i) {
    text += "X1\n";
  }
  ProgramSet programs;
  const auto error = programs.AddText("short_blocks.nc", std::move(text));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->unreadable);
  EXPECT_EQ(error->text, "cannot read: its blocks would take more than 256 MiB");
  EXPECT_LE(programs.ParsedBytes(), kMaxParsedBytes + sizeof(Block) + 64);
}

// One line of millions of words is refused while it is read, before its words pass the
// bound, whether or not a line follows it.
TEST(Limits, ALongLineIsRefusedWhileItIsRead) {
  for (const char* after : {"", "\nX2\n"}) {
    std::string text;
    for (int i = 0; i < 30 * 1024 * 1024; ++i) {
      text += "X1";
    }
    text += after;
    ProgramSet programs;
    const auto error = programs.AddText("long_line.nc", std::move(text));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->unreadable);
    EXPECT_EQ(error->line, 1u);
    EXPECT_EQ(error->text, "cannot read: its blocks would take more than 256 MiB");
    EXPECT_LE(programs.ParsedBytes(), kMaxParsedBytes);
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The process's address space, in bytes.
std::size_t AddressSpace() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) {
    std::abort();
  }
  std::fclose(statm);
  return pages * 4096;
}

// Loads the text with 48 MiB of address space to spare, far too little for its blocks,
// and exits with 1 when the load fails as unreadable, writing its reason.
[[noreturn]] void LoadWithLittleMemory(std::string text) {
  const rlim_t room = AddressSpace() + (std::size_t{48} << 20);
  const rlimit limit{room, room};
  setrlimit(RLIMIT_AS, &limit);
  ProgramSet programs;
  const auto error = programs.AddText("many_blocks.nc", std::move(text));
  std::fprintf(stderr, "%s", error ? error->text.c_str() : "loaded");
  std::exit(error && error->unreadable ? 1 : 0);
}

// With too little memory for its blocks, a load fails with the reason instead of
// aborting the process.
TEST(LimitsDeathTest, RunningOutOfMemoryIsALoadError) {
  std::string text;
  for (int i = 0; i < 2000000; ++i) {
    text += "X1\n";
  }
  EXPECT_EXIT(LoadWithLittleMemory(std::move(text)), testing::ExitedWithCode(1),
              "^cannot read: out of memory$");
}
#endif

TEST(Limits, AFolderIsNoProgramFile) {
  const test_support::TempFolder folder;
  ProgramSet programs;
  const auto error = programs.AddFile(folder.Path());
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->unreadable);
  EXPECT_EQ(error->text, "cannot read: is a folder, not a regular file");
}

}  // namespace
}  // namespace quelvar::program
