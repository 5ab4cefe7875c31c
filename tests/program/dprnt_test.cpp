// The lines DPRNT writes: text as it stands, variables to their digits.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "program/dprnt.h"

namespace quelvar::program {
namespace {

VariableRead ReadFixture(int number) {
  static const std::map<int, double> kValues = {{100, 12.5},   {101, -0.0004},   {102, -3.14159},
                                                {103, 123456}, {5063, -12.3456}, {10001, 1.5}};
  if (number == 5101) {
    return {0, false, "#5101 is not simulated"};
  }
  const auto found = kValues.find(number);
  return found == kValues.end() ? VariableRead{0, true, {}}
                                : VariableRead{found->second, false, {}};
}

struct LineCase {
  const char* name;
  const char* content;
  const char* line;
  DprntFormat format = {false, false};  // the values' digits alone
};

constexpr DprntFormat kAsShipped{};
constexpr DprntFormat kBlanksNoSign{true, false};
constexpr DprntFormat kSignNoBlanks{false, true};

class DprntLines : public testing::TestWithParam<LineCase> {};

TEST_P(DprntLines, AreWrittenAsTheControlPrintsThem) {
  std::string line;
  EXPECT_EQ(AppendDprnt(line, GetParam().content, ReadFixture, GetParam().format), std::nullopt);
  EXPECT_EQ(line, GetParam().line);
}

// clang-format off
const LineCase kLines[] = {
    {"TextAndStarsAsBlanks",          "PART*OK-1",           "PART OK-1"},
    {"BlanksAreLeftOut",              "Z = #5063[44]",       "Z=-12.3456"},
    {"DecimalsAreAllWritten",         "X#100[53]",           "X12.500"},
    {"NoPointWithoutDecimals",        "N#100[30]",           "N13"},
    {"NegativeRoundedToZeroHasNoSign", "#101[13]",           "0.000"},
    {"RoundedToTheDigitsAsked",       "#102[12]",            "-3.14"},
    {"VacantIsZero",                  "#500[22]",            "0.00"},
    {"IntegerDigitsAtTheLimit",       "#103[60]",            "123456"},
    {"FiveDigitVariableNumber",       "H#10001[33]",         "H1.500"},
    {"EmptyTextIsAnEmptyLine",        "",                    ""},

    // The control's setting: the field of #i[ab] is a sign column and a digits.
    {"ShippedFillsTheField",          "X#100[53]",           "X    12.500",  kAsShipped},
    {"ShippedMinusInTheSignColumn",   "#102[32]",            "-  3.14",      kAsShipped},
    {"ShippedZeroKeepsOneDigit",      "#500[22]",            "  0.00",       kAsShipped},
    {"ShippedNegativeZeroHasNoSign",  "#101[13]",            " 0.000",       kAsShipped},
    {"ShippedFullFieldHasNoBlanks",   "#103[60]",            " 123456",      kAsShipped},
    {"ColumnsLineUp",                 "A#100[30]B#102[30]",  "A  13B-  3",   kAsShipped},
    {"BlanksWithoutSignColumn",       "#100[42]",            "  12.50",      kBlanksNoSign},
    {"SignColumnWithoutBlanks",       "#100[42]*#102[42]",   " 12.50 -3.14", kSignNoBlanks},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dprnt, DprntLines, testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

class DprntAlarms : public testing::TestWithParam<LineCase> {};

TEST_P(DprntAlarms, NameWhatCannotBeWritten) {
  std::string line;
  EXPECT_EQ(AppendDprnt(line, GetParam().content, ReadFixture, kAsShipped).value_or(""),
            GetParam().line);
}

// clang-format off
const LineCase kAlarms[] = {
    {"TooManyIntegerDigits",  "#103[53]",  "DPRNT: the value of #103 has more than 5 digits before the point"},
    {"DigitsMissing",         "#100",      "DPRNT: #100 needs its digits as [ab], a before and b after the point"},
    {"MoreThanEightDigits",   "#100[54]",  "DPRNT: #100[54] needs 1 to 8 digits in all, at least one before the point"},
    {"NoVariableNumber",      "#[1][53]",  "DPRNT: # needs a variable number (#100[53])"},
    {"StrayBracket",          "A]",        "DPRNT: ] belongs only after a variable (#100[53])"},
    {"ReadAlarmPassesOn",     "#5101[53]", "#5101 is not simulated"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dprnt, DprntAlarms, testing::ValuesIn(kAlarms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelvar::program
