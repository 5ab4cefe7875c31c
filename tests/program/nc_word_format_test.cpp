// Computed NC words as a control takes them: rounded to the address's increment, with a
// decimal point, never an exponent, and nothing beyond eight digits.

#include <gtest/gtest.h>

#include <string>

#include "program/nc_word_format.h"

namespace quelvar::program {
namespace {

struct WordCase {
  const char* name;
  char letter;
  double value;
  bool inch;
  const char* text;
};

class ComputedWords : public testing::TestWithParam<WordCase> {};

TEST_P(ComputedWords, AreWrittenAsTheControlReadsThem) {
  std::string out;
  EXPECT_EQ(NcWordFormat().Append(out, GetParam().letter, GetParam().value, GetParam().inch),
            std::nullopt);
  EXPECT_EQ(out, GetParam().text);
}

// The machine moves to the value the word shows, not to the unrounded one.
TEST_P(ComputedWords, AreWorkedWithAsWritten) {
  const std::optional<double> rounded =
      NcWordFormat().Rounded(GetParam().letter, GetParam().value, GetParam().inch);
  ASSERT_TRUE(rounded.has_value());
  EXPECT_EQ(*rounded, std::stod(GetParam().text + 1));
  std::string out;
  NcWordFormat().AppendRounded(out, GetParam().letter, *rounded, GetParam().inch);
  EXPECT_EQ(out, GetParam().text);  // the rounded value is written without a second rounding
}

// clang-format off
const WordCase kWords[] = {
    {"WholeValueKeepsItsPoint",             'X', 10,                    false, "X10."},
    {"NegativeFractionHasLeadingZero",      'X', -0.025,                false, "X-0.025"},
    {"RoundingErrorBelowIncrementVanishes", 'X', 19.9999999999999,      false, "X20."},
    {"TinyValueIsZeroNotExponent",          'X', 8.72097193203359E-14,  false, "X0."},
    {"SmallValueIsNoExponent",              'Y', 1E-05,                 false, "Y0."},
    {"NegativeTinyValueIsNoMinusZero",      'Y', -0.0004,               false, "Y0."},
    {"HalfAwayFromZeroOnTheNegativeSide",   'R', -0.0249999999999986,   false, "R-0.025"},
    {"ExactBinaryHalfRoundsAwayFromZero",   'Z', 0.0625,                false, "Z0.063"},
    {"NegativeExactHalfRoundsAwayFromZero", 'Z', -0.0625,               false, "Z-0.063"},
    {"HeldValueBelowTheHalfRoundsDown",     'Z', 1.0005,                false, "Z1."},
    {"HeldValueAboveTheHalfRoundsUp",       'Z', 2.0005,                false, "Z2.001"},
    {"TrailingZerosAreLeftOut",             'F', 120.5,                 false, "F120.5"},
    {"InchHoldsFourDecimals",               'I', 0.12345,               true,  "I0.1235"},
    {"EightDigitsFit",                      'X', 99999.999,             false, "X99999.999"},
    {"GCodeHasOneDecimalAtMost",            'G', 54.1,                  false, "G54.1"},
    {"WholeGCodeHasNoPoint",                'G', 1.0000000001,          false, "G1"},
    {"OtherAddressIsWhole",                 'S', 333.4,                 false, "S333"},
    {"OtherAddressRoundsHalfUp",            'T', 11.5,                  false, "T12"},
    {"UnitsDoNotChangeWholeAddresses",      'M', 6,                     true,  "M6"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcWordFormat, ComputedWords, testing::ValuesIn(kWords),
                         [](const auto& info) { return std::string(info.param.name); });

struct RangeCase {
  const char* name;
  char letter;
  double value;
  bool inch;
};

class WordsBeyondRange : public testing::TestWithParam<RangeCase> {};

TEST_P(WordsBeyondRange, AreAnAlarmNamingTheAddress) {
  std::string out;
  const auto alarm =
      NcWordFormat().Append(out, GetParam().letter, GetParam().value, GetParam().inch);
  ASSERT_TRUE(alarm.has_value());
  EXPECT_EQ(alarm->rfind(std::string("the value of ") + GetParam().letter, 0), 0u) << *alarm;
  EXPECT_EQ(out, "");
  EXPECT_EQ(NcWordFormat().Rounded(GetParam().letter, GetParam().value, GetParam().inch),
            std::nullopt);
}

// clang-format off
const RangeCase kBeyondRange[] = {
    {"NineDigitsOfIncrements",         'X', 100000,       false},
    {"RoundingUpToNineDigits",         'X', 99999.9996,   false},
    {"InchIncrementIsFiner",           'Y', 10000,        true},
    {"WholeAddressBeyondEightDigits",  'S', 1e8,          false},
    {"HugeNegative",                   'Z', -1e300,       false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcWordFormat, WordsBeyondRange, testing::ValuesIn(kBeyondRange),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NcWordFormat, MetricIncrementIsSettableAndInchIsATenthOfIt) {
  const auto format = NcWordFormat::WithMetricIncrement(0.0001);
  ASSERT_TRUE(format.has_value());
  std::string out;
  EXPECT_EQ(format->Append(out, 'X', 1.23456, false), std::nullopt);
  EXPECT_EQ(format->Append(out, 'X', 1.234567, true), std::nullopt);
  EXPECT_EQ(out, "X1.2346X1.23457");
  EXPECT_FALSE(NcWordFormat::WithMetricIncrement(0.002).has_value());
  EXPECT_FALSE(NcWordFormat::WithMetricIncrement(0).has_value());
}

struct PointCase {
  const char* name;
  NcWord word;
  const char* warning;  // "" for none
};

class DecimalPointCheck : public testing::TestWithParam<PointCase> {};

TEST_P(DecimalPointCheck, WarnsOfDimensionsReadAsIncrements) {
  const auto warning = NcWordFormat().MissingPointWarning(GetParam().word, false);
  EXPECT_EQ(warning.value_or(""), GetParam().warning);
}

// clang-format off
const PointCase kPoints[] = {
    {"DimensionWithoutPoint",   {'Z', -5, true, "Z-5"},   "Z-5 has no decimal point: a control set for least increments reads it as Z-0.005"},
    {"DimensionWithPoint",      {'Z', -5, true, "Z-5."},  ""},
    {"ZeroIsZeroEitherWay",     {'X', 0, true, "X0"},     ""},
    {"NegativeZeroToo",         {'X', 0, true, "X-0"},    ""},
    {"FeedIsReadAsWritten",     {'F', 100, true, "F100"}, ""},
    {"WholeAddress",            {'S', 300, true, "S300"}, ""},
    {"ComputedWordIsFormatted", {'X', 5, false, ""},      ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(NcWordFormat, DecimalPointCheck, testing::ValuesIn(kPoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelvar::program
