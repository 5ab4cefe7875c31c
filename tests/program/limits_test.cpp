// No program file can exhaust memory: what a run reads and what its blocks take are
// bounded, and a file beyond the bounds is refused as unreadable, with the reason.

#include <gtest/gtest.h>

#include <string>

#include "program/program.h"
#include "tests/support/temp_folder.h"

namespace quelvar::program {
namespace {

TEST(Limits, TextLargerThanARunReadsIsRefused) {
  ProgramSet programs;
  const auto error = programs.AddText("huge.nc", std::string(ProgramSet::kMaxTotalBytes + 1, ' '));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->unreadable);
  EXPECT_EQ(error->text, "cannot read: larger than the 64 MiB that one run reads at most");
}

// The bound holds over all the files of a run, read from disk as from memory: what
// reaches it exactly is read, one byte more is refused.
TEST(Limits, FilesAreReadUpToTheBoundOverTheWholeRun) {
  const test_support::TempFolder folder;
  test_support::WriteFile(folder.Path() / "last.nc", "X1\n");
  test_support::WriteFile(folder.Path() / "over.nc", "X12\n");
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("first.nc", std::string(ProgramSet::kMaxTotalBytes - 3, ' ')));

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
  EXPECT_LE(programs.ParsedBytes(), ProgramSet::kMaxParsedBytes + sizeof(Block) + 64);
}

TEST(Limits, AFolderIsNoProgramFile) {
  const test_support::TempFolder folder;
  ProgramSet programs;
  const auto error = programs.AddFile(folder.Path());
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->unreadable);
  EXPECT_EQ(error->text, "cannot read: Is a directory");
}

}  // namespace
}  // namespace quelvar::program
