#include "vars/punched_variables.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quelvar {
namespace {

// The assignments as "#n=value" texts, "#n=#0" for a vacant one: readable in a failure.
std::vector<std::string> Texts(const std::vector<PunchedAssignment>& assignments) {
  std::vector<std::string> texts;
  for (const PunchedAssignment& a : assignments) {
    texts.push_back("#" + std::to_string(a.number) + "=" +
                    (a.vacant ? std::string("#0") : std::string(NumberText(a.value).View())));
  }
  return texts;
}

struct ReadCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadPunchedTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPunchedTest, GivesTheAssignmentsInOrder) {
  const PunchedReadResult read = ReadPunchedVariables(GetParam().text);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(Texts(read.assignments), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Accepted, ReadPunchedTest, ::testing::Values(
    ReadCase{"OwnExport", "%\n#1=5;\n#2=#0;\n#100=-0.25;\n%\n", {"#1=5", "#2=#0", "#100=-0.25"}},
    ReadCase{"LabelsCommentsAndBlanks", "%\nN10 #1 = 5 ; (SET COUNT)\nn20#2=1.5(X)(Y)\n(ALL COMMENT)\n%",
             {"#1=5", "#2=1.5"}},
    ReadCase{"SemicolonOptional", "#7=3.\n#8=.5;", {"#7=3", "#8=0.5"}},
    ReadCase{"ExponentFormOfTheDisplay", "#1=1.5E-07;\n#2=1E+15;", {"#1=1.5E-07", "#2=1E+15"}},
    ReadCase{"VariablesFilesEmptyValueIsZero", "[Variable Values]\r\n#1=\r\n#2=;\r\n", {"#1=0", "#2=0"}},
    ReadCase{"VariablesFile", "\xEF\xBB\xBF[Variable Values]\r\n#1=5\r\n  #999=12.5  \r\n", {"#1=5", "#999=12.5"}},
    ReadCase{"LoneCarriageReturnsEndLines", "%\r#1=1;\r#2=2;\r%\r", {"#1=1", "#2=2"}},
    ReadCase{"LaterLineWins", "#1=1\n#1=#0\n#1=3", {"#1=1", "#1=#0", "#1=3"}},
    ReadCase{"LeadingZerosInTheNumber", "#007=1", {"#7=1"}},
    ReadCase{"CommentHoldsAnOpeningBracket", "#1=2 (A (B)", {"#1=2"}},
    ReadCase{"EmptyFile", "", {}},
    ReadCase{"EndOfBlockAlone", "%\n;\n%", {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct RefusedCase {
  const char* name;
  std::string text;
  int line;
};

class RefusedPunchedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPunchedTest, NamesTheLineAndGivesNothing) {
  const PunchedReadResult read = ReadPunchedVariables(GetParam().text);
  EXPECT_FALSE(read.ok);
  EXPECT_TRUE(read.assignments.empty());
  EXPECT_EQ(read.errorLine, GetParam().line);
  EXPECT_TRUE(read.error.starts_with("line " + std::to_string(GetParam().line) + ": "))
      << read.error;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Refused, RefusedPunchedTest, ::testing::Values(
    RefusedCase{"ExpressionAsValue", "%\n#1=5;\n#2=#1+1;\n%", 3},
    RefusedCase{"OtherVariableAsValue", "#2=#1", 1},
    RefusedCase{"MotionBlock", "%\nG01 X10.;\n%", 2},
    RefusedCase{"ProgramNumber", "O1234\n#1=1", 1},
    RefusedCase{"TwoAssignmentsOnALine", "#1=1#2=2", 1},
    RefusedCase{"NoVariableZero", "#0=1", 1},
    RefusedCase{"NoSystemVariable", "#1000=1", 1},
    RefusedCase{"IndirectNumber", "#[1]=5", 1},
    RefusedCase{"ExponentWithoutItsSign", "#1=1E5", 1},
    RefusedCase{"ExponentOfD", "#1=1.\n#2=2d3", 2},
    RefusedCase{"TextAfterTheNumber", "#1=5X", 1},
    RefusedCase{"TwoPoints", "#1=1.2.3", 1},
    RefusedCase{"ExponentWithoutDigits", "#1=1E", 1},
    RefusedCase{"BeyondADouble", "#1=1E+999", 1},
    RefusedCase{"CommentLeftOpen", "#1=1 (NOTE", 1},
    RefusedCase{"BracketClosingNothing", "#1=1)", 1},
    RefusedCase{"CountsCarriageReturnLines", "#1=1\r\n#2=2\r#3=x", 3},
    RefusedCase{"CountsACrLfAndABlankOneOnceEach", "%\r\n#1=1;\r\n\r\n#2=x;\r\n%\r\n", 4}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ApplyPunchedTest, SetsAndEmptiesInOrderAndRoundTripsAnExport) {
  VarValues values;
  values.Set(1, 5);
  values.Set(3, 1.0 / 3);
  values.Set(998, -1e20);
  values.Set(999, 1.5e-7);
  VarNumbers range;
  range.set(1).set(2).set(3).set(998).set(999);

  const std::string withVacant = PunchedVariablesText(values, range, VacantLines::Write);
  EXPECT_EQ(withVacant,
            "%\n#1=5;\n#2=#0;\n#3=0.333333333333333;\n#998=-100000000000000000000;\n"
            "#999=0.00000015;\n%\n");
  EXPECT_EQ(PunchedVariablesText(values, range, VacantLines::Omit),
            "%\n#1=5;\n#3=0.333333333333333;\n#998=-100000000000000000000;\n"
            "#999=0.00000015;\n%\n");

  VarValues back;
  back.Set(2, 7);  // emptied by "#2=#0"
  back.Set(4, 8);  // outside the range: kept
  const PunchedReadResult read = ReadPunchedVariables(withVacant);
  ASSERT_TRUE(read.ok) << read.error;
  ApplyPunchedAssignments(read.assignments, back);
  back.SetEmpty(4);
  EXPECT_EQ(back, values);
}

// Values the calculator shows with an exponent are written in plain digits, which read
// back to the very text the calculator shows, up to the ends of the range of a double.
TEST(ApplyPunchedTest, ExponentValuesRoundTripInPlainDigits) {
  VarValues values;
  const double cases[] = {
      1e15,      -1.5e-7,  1.23456789012345e-5, std::numeric_limits<double>::max(),
      -2.5e-300, 4.9e-324, 123456789012345e10};
  VarNumbers range;
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    values.Set(i + 1, cases[i]);
    range.set(static_cast<std::size_t>(i + 1));
  }
  const std::string text = PunchedVariablesText(values, range, VacantLines::Omit);
  EXPECT_EQ(text.find('E'), std::string::npos) << text;
  const PunchedReadResult read = ReadPunchedVariables(text);
  ASSERT_TRUE(read.ok) << read.error;
  VarValues back;
  ApplyPunchedAssignments(read.assignments, back);
  EXPECT_EQ(back, values) << text;
}

struct RangeCase {
  const char* name;
  std::string text;
  std::vector<int> expected;  // pairs of first and last
};

class VarNumbersTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(VarNumbersTest, ReadsTheList) {
  const VarNumbersResult parsed = ParseVarNumbers(GetParam().text);
  VarNumbers expected;
  for (std::size_t i = 0; i + 1 < GetParam().expected.size(); i += 2) {
    for (int n = GetParam().expected[i]; n <= GetParam().expected[i + 1]; ++n) {
      expected.set(static_cast<std::size_t>(n));
    }
  }
  EXPECT_EQ(parsed.ok, expected.any()) << parsed.error;
  EXPECT_EQ(parsed.numbers, expected);
  EXPECT_EQ(parsed.error.empty(), parsed.ok);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lists, VarNumbersTest, ::testing::Values(
    RangeCase{"OneNumber", "100", {100, 100}},
    RangeCase{"TwoRanges", "1-33, 500-999", {1, 33, 500, 999}},
    RangeCase{"BlanksAroundTheDash", " 1 - 3  7", {1, 3, 7, 7}},
    RangeCase{"Overlapping", "1-10,5-12", {1, 12}},
    RangeCase{"Empty", " , ", {}},
    RangeCase{"Backwards", "33-1", {}},
    RangeCase{"Zero", "0-5", {}},
    RangeCase{"AboveTheTable", "1-1000", {}},
    RangeCase{"Text", "SIN", {}},
    RangeCase{"OpenEnded", "500-", {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace quelvar
