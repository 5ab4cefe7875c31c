#include "engine/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/tokens.h"
#include "tests/support/case_name.h"

namespace quelvar {
namespace {

struct FormatCase {
  double value;
  const char* text;
};

class NumberTextFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NumberTextFormat, IsTheStandardText) {
  EXPECT_EQ(NumberText(GetParam().value).View(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberTextFormat,
    ::testing::Values(FormatCase{0, "0"}, FormatCase{-0.0, "0"}, FormatCase{5, "5"},
                      FormatCase{-5, "-5"}, FormatCase{0.5, "0.5"}, FormatCase{-0.25, "-0.25"},
                      FormatCase{1.5, "1.5"}, FormatCase{100, "100"},
                      // 15 significant digits, rounded, no trailing zeros
                      FormatCase{3.14159265358979323846, "3.14159265358979"},
                      FormatCase{0.1 + 0.2, "0.3"}, FormatCase{2.0 / 3.0, "0.666666666666667"},
                      FormatCase{123456789012345, "123456789012345"},
                      FormatCase{999999999999999, "999999999999999"},
                      // exponent form from 1E+15 up, with at least two exponent digits
                      FormatCase{1e15, "1E+15"}, FormatCase{999999999999999.9, "1E+15"},
                      FormatCase{-1.5e20, "-1.5E+20"}, FormatCase{1e100, "1E+100"},
                      FormatCase{std::numeric_limits<double>::max(), "1.79769313486232E+308"},
                      // and for small magnitudes below 1E-04
                      FormatCase{0.0001, "0.0001"}, FormatCase{0.00012345, "0.00012345"},
                      FormatCase{0.00001, "1E-05"}, FormatCase{1.5e-7, "1.5E-07"},
                      FormatCase{-1.23456789012345e-300, "-1.23456789012345E-300"},
                      FormatCase{std::numeric_limits<double>::denorm_min(),
                                 "4.94065645841247E-324"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST(NumberText, DefaultIsTheEmptyText) {
  EXPECT_TRUE(NumberText().IsEmpty());
  EXPECT_EQ(NumberText().View(), "");
}

TEST(NumberText, RejectsValuesThatAreNotFinite) {
  EXPECT_THROW(NumberText(std::numeric_limits<double>::infinity()), RuntimeFailure);
  EXPECT_THROW(NumberText(std::nan("")), RuntimeFailure);
}

TEST(NumberText, ShortFormDropsTheZeroBeforeThePoint) {
  EXPECT_EQ(ShortNumberText(0.5).View(), ".5");
  EXPECT_EQ(ShortNumberText(-0.25).View(), "-.25");
  EXPECT_EQ(ShortNumberText(1234).View(), "1234");
  EXPECT_EQ(ShortNumberText(1.5).View(), "1.5");
  EXPECT_EQ(ShortNumberText(1.5e-7).View(), "1.5E-07");
}

struct ReadCase {
  const char* text;
  double value;
};

class TextToNumberRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextToNumberRead, ReadsAsFarAsTheNumberGoes) {
  const std::optional<double> value = TextToNumber(GetParam().text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextToNumberRead,
    ::testing::Values(ReadCase{"", 0}, ReadCase{"abc", 0}, ReadCase{".", 0}, ReadCase{"-", 0},
                      ReadCase{"12", 12}, ReadCase{"007", 7}, ReadCase{"1.50", 1.5},
                      ReadCase{".5", 0.5}, ReadCase{"5.", 5}, ReadCase{"-2.5", -2.5},
                      ReadCase{"+3", 3}, ReadCase{"1.2.3", 1.2}, ReadCase{"5A", 5},
                      ReadCase{"1 2", 12}, ReadCase{" \t1\n2 ", 12}, ReadCase{"- 4", -4},
                      ReadCase{"1E3", 1000}, ReadCase{"1e3", 1000}, ReadCase{"1D3", 1000},
                      ReadCase{"1.5E-07", 1.5e-7}, ReadCase{"2E+15", 2e15},
                      ReadCase{"00001E05", 100000}, ReadCase{"1E", 1}, ReadCase{"1E+", 1},
                      ReadCase{"1EQ", 1}, ReadCase{"3.14159265358979", 3.14159265358979},
                      // underflow reads as zero, it is no failure
                      ReadCase{"1E-400", 0}, ReadCase{"-1E-999999999999", -0.0},
                      ReadCase{"0.000000000000000000001E-310", 0}),
    [](const auto& info) { return test_support::CaseName(info.param.text, info.index); });

TEST(TextToNumber, GivesNothingBeyondTheDoubleRange) {
  for (const char* text : {"1E400", "-2e308", "1D999", "1E99999999999999999999"}) {
    EXPECT_FALSE(TextToNumber(text).has_value()) << text;
  }
  const std::string fourHundredDigits(400, '9');
  EXPECT_FALSE(TextToNumber(fourHundredDigits).has_value());
  EXPECT_EQ(TextToNumber("0." + fourHundredDigits + "E-10").value_or(-1), 1e-10);
  EXPECT_FALSE(TextToNumber("1.79769313486233E+308").has_value());
}

// The text of the largest doubles rounds up past the largest double; it still reads.
TEST(TextToNumber, ReadsTheLargestStandardTextAsTheLargestDouble) {
  constexpr double kMax = std::numeric_limits<double>::max();
  EXPECT_EQ(TextToNumber("1.79769313486232E+308"), kMax);
  EXPECT_EQ(TextToNumber("-1.79769313486232E+308"), -kMax);
  for (const double value : {kMax, std::nextafter(kMax, 0.0), -kMax}) {
    const NumberText text(value);
    EXPECT_EQ(NumberText(TextToNumber(text.View()).value()), text);
  }
}

// Every stored text must read back to the same text: what passes through a variable
// or the variables file keeps its value.
TEST(NumberText, StandardTextReadsBackToItself) {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-320, 307);
  for (int i = 0; i < 100000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const NumberText text(value);
    const std::optional<double> reread = TextToNumber(text.View());
    ASSERT_TRUE(reread.has_value()) << text.View();
    ASSERT_EQ(NumberText(*reread).View(), text.View()) << value;
  }
}

}  // namespace
}  // namespace quelvar
