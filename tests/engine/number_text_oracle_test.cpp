// NumberText writes its digits with std::to_chars. This compares it, over about two and
// a half million doubles, with the digit-by-digit layout the engine used before (kept here as the
// oracle): both must give the same text for every value.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "engine/number_text.h"

namespace quelvar {
namespace {

// The earlier layout: round to 15 significant digits in scientific form, then write the
// digits in fixed form from 1E-04 up to below 1E+15 and in exponent form otherwise.
std::string OracleText(double value) {
  if (value == 0) {
    return "0";
  }
  char buffer[40];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  std::string digits;
  const char* p = buffer;
  const bool negative = *p == '-';
  p += negative ? 1 : 0;
  for (; p < written.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits += *p;
    }
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), written.ptr, exponent);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  std::string text = negative ? "-" : "";
  if (exponent > 14 || exponent < -4) {
    text += digits[0];
    if (digits.size() > 1) {
      text += '.';
      text += digits.substr(1);
    }
    const std::string exponentDigits = std::to_string(std::abs(exponent));
    text += exponent < 0 ? "E-" : "E+";
    text += std::string(exponentDigits.size() < 2 ? 1 : 0, '0') + exponentDigits;
  } else if (exponent < 0) {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
    text += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + '.' +
            digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return text;
}

// Also: a text that says it reads back exactly does.
void ExpectOracleText(double value) {
  const NumberText text(value);
  ASSERT_EQ(text.View(), OracleText(value)) << std::hexfloat << value;
  if (text.ReadsBackExactly()) {
    ASSERT_EQ(TextToNumber(text.View()), value + 0.0) << std::hexfloat << value;
  }
}

TEST(NumberTextOracle, AgreesOnEveryBitPattern) {
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 1'200'000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) {
      ExpectOracleText(value);
    }
  }
}

// Values a user meets, log-uniform over 1E-20 to 1E+20, and their neighbours one unit
// in the last place away.
TEST(NumberTextOracle, AgreesOnEverydayMagnitudes) {
  std::mt19937_64 random(20261218);
  std::uniform_real_distribution<double> decimalExponent(-20, 20);
  for (int i = 0; i < 300'000; ++i) {
    const double value = std::pow(10.0, decimalExponent(random)) * (i % 2 == 0 ? 1 : -1);
    ExpectOracleText(value);
    ExpectOracleText(std::nextafter(value, 0.0));
    ExpectOracleText(std::nextafter(value, std::numeric_limits<double>::infinity()));
  }
}

// Where the form switches and where rounding to 15 digits carries into a new digit.
TEST(NumberTextOracle, AgreesAtTheSwitchPointsAndRoundingCarries) {
  for (int exponent = -330; exponent <= 308; ++exponent) {
    const double power = std::pow(10.0, exponent);
    for (const double scale : {1.0, 9.99999999999999, 9.999999999999995, 9.9999999999999949,
                               0.99999999999999995, 5.0, 1.000000000000005}) {
      for (double value = power * scale, step = 0; step < 8 && std::isfinite(value); ++step) {
        ExpectOracleText(value);
        ExpectOracleText(-value);
        value = std::nextafter(value, std::numeric_limits<double>::infinity());
      }
    }
  }
}

// Values next to a point halfway between two 15-digit numbers: where rounding their
// shortest digits to 15 could go the other way from rounding the value itself.
TEST(NumberTextOracle, AgreesHalfwayBetween15DigitNumbers) {
  std::mt19937_64 random(20261220);
  std::uniform_int_distribution<std::uint64_t> fifteenDigits(100'000'000'000'000,
                                                             999'999'999'999'999);
  for (int i = 0; i < 200'000; ++i) {
    const std::string halfway =
        std::to_string(fifteenDigits(random)) + "5E" + std::to_string(i % 61 - 30);
    double below = 0;
    std::from_chars(halfway.data(), halfway.data() + halfway.size(), below);
    double above = below;
    ExpectOracleText(below);
    ExpectOracleText(-below);
    for (int step = 0; step < 2; ++step) {  // two units in the last place either way
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      ExpectOracleText(below);
      ExpectOracleText(-above);
    }
  }
}

// Short decimals (12.5, -0.0625, 3.14159), written from their scaled whole number, and
// their neighbours, which are not short: digit counts 1 to 17 over the whole fixed range
// and past its ends.
TEST(NumberTextOracle, AgreesOnShortDecimals) {
  std::mt19937_64 random(20261219);
  for (int i = 0; i < 300'000; ++i) {
    const int digitCount = 1 + i % 17;
    const auto whole = random() % static_cast<std::uint64_t>(std::pow(10.0, digitCount));
    const double value = static_cast<double>(whole) / std::pow(10.0, 1 + (i / 17) % 22);
    ExpectOracleText(value);
    ExpectOracleText(-value);
    ExpectOracleText(std::nextafter(value, 0.0));
    ExpectOracleText(std::nextafter(value, std::numeric_limits<double>::infinity()));
  }
}

}  // namespace
}  // namespace quelvar
