#include "cli/eval_run.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quelvar::cli {
namespace {

// Gives its lines, then runs out of memory.
class LinesThenNoMemory final : public LineSource {
 public:
  explicit LinesThenNoMemory(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  ReadStatus Next(std::string_view& line) override {
    if (next_ == lines_.size()) {
      throw std::bad_alloc();
    }
    line = lines_[next_++];
    return ReadStatus::kLine;
  }
  std::string Error() const override { return {}; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

TEST(EvalRun, OutOfMemoryIsReportedAndWhatWasComputedIsSaved) {
  const test_support::TempFolder temp;
  const std::string vars = (temp.Path() / "vars.txt").string();
  EvalOptions options;
  options.varsMode = VarsMode::kReadWrite;
  options.varsFile = vars;
  std::ostringstream out;
  std::ostringstream err;
  EvalRun run(options, out, err);
  ASSERT_TRUE(run.LoadVariables());

  LinesThenNoMemory lines({"#1=5", "#2=#1*2"});
  EXPECT_FALSE(run.EvalLines(lines, "standard input"));
  EXPECT_EQ(run.Finish(), kExitFailure);
  EXPECT_EQ(out.str(), "5\n10\n");
  EXPECT_EQ(err.str(), "quelvar-eval: out of memory at line 3 of standard input\n");
  EXPECT_EQ(test_support::ReadFile(vars), "[Variable Values]\r\n#1=5\r\n#2=10\r\n");
}

}  // namespace
}  // namespace quelvar::cli
