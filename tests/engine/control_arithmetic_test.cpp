// The control's arithmetic beside the calculator's, and the warnings for reads that give 0.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "tests/support/row_name.h"

namespace quelvar {
namespace {

// Each row worked by hand: what a control gives, and what the calculator gives.
struct ArithmeticCase {
  // The statement, evaluated unchanged by both engines over equal variables.
  const char* input;
  // Text expected with ControlArithmetic on and full doubles kept in the store.
  const char* control;
  // Text expected from an engine left at its defaults.
  const char* calculator;
};

std::string ArithmeticName(const ::testing::TestParamInfo<ArithmeticCase>& info) {
  return test_support::RowName(info.param.input, info.index);
}

class ControlArithmetic : public ::testing::TestWithParam<ArithmeticCase> {
 protected:
  ControlArithmetic() {
    // Both stores get #1=7, #2=10 and #3=20, so indirection rows show which variable each rounding
    // reaches: #[2.5] gives 20 from #3 for the control and 10 from #2 for the calculator.
    for (VarValues* vars : {&controlVars_, &calculatorVars_}) {
      vars->Set(1, 7);
      vars->Set(2, 10);
      vars->Set(3, 20);
    }
    // Only the control's store keeps full doubles, while the calculator's keeps the 15-digit text.
    // So #1=1/3 #2=FIX[#1*3] gives 1 against 0.
    controlVars_.KeepFullDoubles(true);
    // The rows show the control rounding halves away from zero and the calculator rounding them to
    // the even neighbour: ROUND[2.5] is 3 against 2, and ROUND[3.5] is 4 for both.
    control_.ControlArithmetic = true;
  }

  VarValues controlVars_;
  VarValues calculatorVars_;
  // Members are built in declaration order, so each store exists before the engine that is given
  // it.
  EvalExpression control_{controlVars_};
  EvalExpression calculator_{calculatorVars_};
};

// A row whose two expected texts match marks a case where the flags change nothing.
TEST_P(ControlArithmetic, DiffersFromTheCalculatorOnlyWhereAControlDoes) {
  EXPECT_EQ(control_.EvalStatement(GetParam().input), GetParam().control);
  EXPECT_EQ(calculator_.EvalStatement(GetParam().input), GetParam().calculator);
}

// clang-format off
constexpr ArithmeticCase kRounding[] = {
    {"ROUND[2.5]", "3", "2"},
    {"ROUND[-2.5]", "-3", "-2"},
    {"RND[0.5]", "1", "0"},
    {"ROUND[3.5]", "4", "4"},
    {"ROUND[2.4999]", "2", "2"},
    {"5.5 MOD 2", "0", "0"},         // 6 MOD 2 either way
    {"10 MOD 2.5", "1", "0"},        // 10 MOD 3 against 10 MOD 2
    {"4.5 MOD 3", "2", "1"},         // 5 MOD 3 against 4 MOD 3
    {"5 MOD 0.4", "Division by zero", "Division by zero"},
    {"2.5 AND 3", "3", "2"},
    {"0.5 OR 0", "1", "0"},
    {"-2.5 XOR 0", "-3", "-2"},
    {"#[1.5]", "10", "10"},
    {"#[2.5]", "20", "10"},
    {"#[0.5]", "7", "Out of range"},
    {"#2.5", "20", "10"},
    {"#[999.5]", "<empty>", "<empty>"},
    {"BCD[2.5]", "3", "501"},        // "2.5": 5 - 16 + 2*256
    {"BCD[-1.5]", "-14", "-3851"},   // BCD[-2] against "-1.5"
    {"BCD[1234]", "4660", "4660"},
    {"BIN[18.5]", "13", "12"},       // hexadecimal 13 against 12
    {"BIN[-0.5]", "Invalid argument", "0"},  // -1 has no hexadecimal digit
    {"FIX[2.5]", "2", "2"},
    {"FUP[2.5]", "3", "3"},
};
// At exactly 1 or -1 the calculator fails where the control returns the limit angle; #2/#2 is
// 10/10, so it reaches the same limit through a computed value.
constexpr ArithmeticCase kArcsAtTheLimits[] = {
    {"ASIN[1]", "90", "Division by zero"},
    {"ASIN[-1]", "-90", "Division by zero"},
    {"ACOS[1]", "0", "Division by zero"},
    {"ACOS[-1]", "180", "Division by zero"},
    {"ASIN[0.5]", "30", "30"},
    {"ACOS[0.5]", "60", "60"},
    {"ACOS[1.0000001]", "Invalid argument", "Invalid argument"},
    {"ACOS[#2/#2]", "0", "Division by zero"},
};
// The control's #1 keeps 0.1+0.2 as a full double, which is not 0.3, so EQ gives 0; the calculator
// compares what its 15-digit text reads back as, and gets 1.
constexpr ArithmeticCase kStorage[] = {
    {"#1=1/3", "0.333333333333333", "0.333333333333333"},  // the result shows 15 digits
    {"#1=1/3 #2=FIX[#1*3]", "1", "0"},
    {"FIX[1/3*3]", "1", "1"},
    {"#1=0.1+0.2 #2=#1 EQ 0.3", "0", "1"},
    {"#1=2/3 #2=#1*3 EQ 2", "1", "0"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Rounding, ControlArithmetic, ::testing::ValuesIn(kRounding),
                         ArithmeticName);
INSTANTIATE_TEST_SUITE_P(ArcsAtTheLimits, ControlArithmetic, ::testing::ValuesIn(kArcsAtTheLimits),
                         ArithmeticName);
INSTANTIATE_TEST_SUITE_P(Storage, ControlArithmetic, ::testing::ValuesIn(kStorage), ArithmeticName);

// Each value must come back exactly, both as the stored double and when parsed from its stored
// text.
TEST(FullDoubles, AreStoredWithTheShortestTextThatReadsBack) {
  VarValues vars;
  vars.KeepFullDoubles(true);
  // The values are repeating fractions, an inexact sum, a value near the top of the double range,
  // a small one, and exact ones.
  const double values[] = {1.0 / 3, 0.1 + 0.2, -2.0 / 3, 1e300 / 3, 1.0 / 3e10, 0.5, 100000};
  for (const double value : values) {
    vars.Set(1, value);
    EXPECT_EQ(vars.Value(1), value);
    EXPECT_EQ(TextToNumber(vars.Text(1)), value) << vars.Text(1);
  }
  vars.Set(1, 1.0 / 3);
  EXPECT_EQ(vars.Text(1), "0.3333333333333333");
  vars.Set(1, 0.1 + 0.2);
  EXPECT_EQ(vars.Text(1), "0.30000000000000004");
  vars.Set(1, 1e300 / 3);
  EXPECT_EQ(vars.Text(1), "3.3333333333333335E+299");
  vars.Set(1, 100000);  // a value its standard text holds keeps that text
  EXPECT_EQ(vars.Text(1), "100000");
  // Negative zero is stored as a plain 0, with no sign.
  vars.Set(1, -0.0);
  EXPECT_EQ(vars.Text(1), "0");
}

// Rows: the line, then the warnings it gives with #1 = 2 and every other variable vacant.
struct WarningCase {
  const char* input;
  // The warnings as ReadWarningsText joins them; empty where a line gives none.
  const char* warnings;
};

std::string WarningName(const ::testing::TestParamInfo<WarningCase>& info) {
  return test_support::RowName(info.param.input, info.index);
}

class ReadWarnings : public ::testing::TestWithParam<WarningCase> {
 protected:
  ReadWarnings() {
    // Only engine_ warns. quiet_ runs the same line over a store with the same #1, so each row
    // also shows that warnings leave the result text as it was.
    for (VarValues* vars : {&vars_, &quietVars_}) {
      vars->Set(1, 2);
    }
    engine_.WarnReads = true;
  }

  VarValues vars_;
  VarValues quietVars_;
  EvalExpression engine_{vars_};
  EvalExpression quiet_{quietVars_};
};

TEST_P(ReadWarnings, ListReadsThatGaveZeroAndChangeNoText) {
  const EvalExpression::StatementResult result = engine_.Evaluate(GetParam().input);
  EXPECT_EQ(ReadWarningsText(result.warnings), GetParam().warnings);
  // The warning engine's text must equal the quiet one's, so turning WarnReads on changes no
  // result.
  EXPECT_EQ(std::string(result.text), quiet_.EvalStatement(GetParam().input));
  EXPECT_TRUE(quiet_.Evaluate(GetParam().input).warnings.empty());
}

// clang-format off
constexpr WarningCase kTakenAsZero[] = {
    {"#3*2", "#3 vacant, read as 0"},
    {"-#3", "#3 vacant, read as 0"},
    {"2*-#3", "#3 vacant, read as 0"},
    {"1 EQ -#3", "#3 vacant, read as 0"},  // the sign makes it a number
    {"[#3]+1", "#3 vacant, read as 0"},
    {"1+#3 EQ 0", "#3 vacant, read as 0"},
    {"#3 LT 1", "#3 vacant, read as 0"},
    {"SIN[#3]", "#3 vacant, read as 0"},
    {"#[#3]", "#3 vacant, read as 0"},
    {"#[3]+1", "#3 vacant, read as 0"},
    {"##1*2", "#2 vacant, read as 0"},
    {"ATAN[#3]/[1]", "#3 vacant, read as 0"},
    {"#1=#3+1", "#3 vacant, read as 0"},
    {"#[#3]=5", "#3 vacant, read as 0"},
    {"#3+#4*#3", "#3 vacant, read as 0; #4 vacant, read as 0"},
    {"#3+1 #4+1", "#3 vacant, read as 0; #4 vacant, read as 0"},
    {"#5001", "#5001 is no macro variable, read as 0"},
    {"#1000 EQ 0", "#1000 is no macro variable, read as 0"},
    {"#3+#1000.4", "#3 vacant, read as 0; #1000 is no macro variable, read as 0"},
};
// Vacant reads that stay vacant, or are compared as vacant, give no warning; #1*2 reads #1, which
// holds 2.
constexpr WarningCase kKeptVacant[] = {
    {"#3", ""},
    {"[[#3]]", ""},
    {"#3 EQ #0", ""},
    {"#3 NE 0", ""},
    {"[#3 EQ 0]", ""},
    {"0 EQ #3 EQ 1", ""},
    {"#1=#3", ""},
    {"#3=5", ""},
    {"#[3]", ""},
    {"##1", ""},
    {"#0+1", ""},          // #0 is vacant by design
    {"#1000=5", ""},       // the target is no read
    {"#1*2", ""},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(TakenAsZero, ReadWarnings, ::testing::ValuesIn(kTakenAsZero), WarningName);
INSTANTIATE_TEST_SUITE_P(KeptVacant, ReadWarnings, ::testing::ValuesIn(kKeptVacant), WarningName);

// A line of 100 vacant reads, #100 to #199, holds more than kMaxReadWarnings; the list keeps the
// first ones in line order.
TEST(ReadWarningList, KeepsTheFirstOnesOfALongLine) {
  VarValues vars;
  EvalExpression engine(vars);
  engine.WarnReads = true;
  std::string line;
  for (int n = 100; n < 200; ++n) {
    line += "#" + std::to_string(n) + "+1 ";
  }
  const EvalExpression::StatementResult result = engine.Evaluate(line);
  ASSERT_EQ(result.warnings.size(), static_cast<std::size_t>(EvalExpression::kMaxReadWarnings));
  EXPECT_EQ(result.warnings.front().variable, 100);
  EXPECT_EQ(result.warnings.back().variable, 100 + EvalExpression::kMaxReadWarnings - 1);
  EXPECT_TRUE(engine.Evaluate("1+1").warnings.empty());  // each line starts a new list
  // A full list is built again first, so the overlong line's empty list shows that a refused line
  // also starts a new list.
  engine.Evaluate(line);
  const std::string overlong(EvalExpression::kMaxLineLength + 1, '1');
  EXPECT_TRUE(engine.Evaluate(overlong).warnings.empty());  // even one never evaluated
}

}  // namespace
}  // namespace quelvar
