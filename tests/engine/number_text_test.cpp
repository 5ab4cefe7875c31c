/*
 * Checks how NumberText writes a double: a table of expected texts, the empty default, the throw
 * on values that are not finite, and the short form. It then checks how TextToNumber reads text
 * back: how far it reads, what it skips, and when it gives nothing. Table rows feed parameterized
 * fixtures, each row named by RowName from its text and index. A last round trip checks that
 * writing, reading and writing again gives the same text over a wide spread of magnitudes.
 */
#include "engine/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/support/row_name.h"

namespace quelvar {
namespace {

struct FormatCase {
  double value;
  const char* text;
};

class NumberTextFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NumberTextFormat, IsTheStandardText) {
  // View is compared with a C string, so a row fails on any difference in digits, sign, zeros or
  // exponent form.
  EXPECT_EQ(NumberText(GetParam().value).View(), GetParam().text);
}

// clang-format off
const FormatCase kFormats[] = {
    {0, "0"},
    {-0.0, "0"},
    {5, "5"},
    {-5, "-5"},
    {0.5, "0.5"},
    {-0.25, "-0.25"},
    {1.5, "1.5"},
    {100, "100"},

    // 15 significant digits, rounded, no trailing zeros
    {3.14159265358979323846, "3.14159265358979"},
    {0.1 + 0.2, "0.3"},
    {2.0 / 3.0, "0.666666666666667"},
    {123456789012345, "123456789012345"},
    {999999999999999, "999999999999999"},

    // exponent form from 1E+15 up, with at least two exponent digits
    {1e15, "1E+15"},
    {999999999999999.9, "1E+15"},
    {-1.5e20, "-1.5E+20"},
    {1e100, "1E+100"},
    {std::numeric_limits<double>::max(), "1.79769313486232E+308"},

    // and for small magnitudes below 1E-04
    {0.0001, "0.0001"},
    {0.00012345, "0.00012345"},
    {0.00001, "1E-05"},
    {1.5e-7, "1.5E-07"},
    {-1.23456789012345e-300, "-1.23456789012345E-300"},
    {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, NumberTextFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) {
                           return test_support::RowName(info.param.text, info.index);
                         });

TEST(NumberText, DefaultIsTheEmptyText) {
  EXPECT_TRUE(NumberText().IsEmpty());
  EXPECT_EQ(NumberText().View(), "");
}

TEST(NumberText, RejectsValuesThatAreNotFinite) {
  // Construction itself throws, so no NumberText ever holds infinity or NaN.
  EXPECT_THROW(NumberText(std::numeric_limits<double>::infinity()), RuntimeFailure);
  EXPECT_THROW(NumberText(std::nan("")), RuntimeFailure);
}

TEST(NumberText, ShortFormDropsTheZeroBeforeThePoint) {
  // Only a zero before the point is dropped; whole numbers and exponent forms come out as in the
  // standard text.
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
  // Every row must give a value, even text without digits, which reads as 0. The rows show that
  // spaces and tabs inside a number are skipped ("1 2" gives 12), D works like E, and an exponent
  // marker without digits is ignored.
  const std::optional<double> value = TextToNumber(GetParam().text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, GetParam().value);
}

// clang-format off
const ReadCase kReads[] = {
    {"", 0},
    {"abc", 0},
    {".", 0},
    {"-", 0},
    {"12", 12},
    {"007", 7},
    {"1.50", 1.5},
    {".5", 0.5},
    {"5.", 5},
    {"-2.5", -2.5},
    {"+3", 3},
    {"1.2.3", 1.2},
    {"5A", 5},
    {"1 2", 12},
    {" \t1\n2 ", 12},
    {"- 4", -4},
    {"1E3", 1000},
    {"1e3", 1000},
    {"1D3", 1000},
    {"1.5E-07", 1.5e-7},
    {"2E+15", 2e15},
    {"00001E05", 100000},
    {"1E", 1},
    {"1E+", 1},
    {"1EQ", 1},
    {"3.14159265358979", 3.14159265358979},

    // underflow reads as zero, it is no failure
    {"1E-400", 0},
    {"-1E-999999999999", -0.0},
    {"0.000000000000000000001E-310", 0},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, TextToNumberRead, ::testing::ValuesIn(kReads),
                         [](const auto& info) {
                           return test_support::RowName(info.param.text, info.index);
                         });

TEST(TextToNumber, GivesNothingBeyondTheDoubleRange) {
  // Beyond the double range means no value at all, not infinity.
  for (const char* text : {"1E400", "-2e308", "1D999", "1E99999999999999999999"}) {
    EXPECT_FALSE(TextToNumber(text).has_value()) << text;
  }
  const std::string fourHundredDigits(400, '9');
  EXPECT_FALSE(TextToNumber(fourHundredDigits).has_value());
  // Four hundred digits only overflow in front of the point: after "0." they round to 1, and E-10
  // gives exactly 1e-10.
  EXPECT_EQ(TextToNumber("0." + fourHundredDigits + "E-10").value_or(-1), 1e-10);
  // The text one step past the largest standard text ends in 233, and that still overflows.
  EXPECT_FALSE(TextToNumber("1.79769313486233E+308").has_value());
}

// The text of the largest doubles rounds up past the largest double; it still reads.
TEST(TextToNumber, ReadsTheLargestStandardTextAsTheLargestDouble) {
  constexpr double kMax = std::numeric_limits<double>::max();
  EXPECT_EQ(TextToNumber("1.79769313486232E+308"), kMax);
  EXPECT_EQ(TextToNumber("-1.79769313486232E+308"), -kMax);
  // The largest double, its lower neighbour and its negation each give back the same text after
  // one trip through TextToNumber.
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
  // The mantissa stays below 10 and the top power is 1E+307, so every product is below 1E+308 and
  // finite; the low end reaches subnormals.
  std::uniform_int_distribution<int> exponent(-320, 307);
  for (int i = 0; i < 100000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const NumberText text(value);
    const std::optional<double> reread = TextToNumber(text.View());
    ASSERT_TRUE(reread.has_value()) << text.View();
    // The text is compared, not the double, because 15 digits need not pin down a single double.
    ASSERT_EQ(NumberText(*reread).View(), text.View()) << value;
  }
}

}  // namespace
}  // namespace quelvar
