// The companion of EvalStatement: the kind of each outcome and the position, in the line
// as typed, at which evaluation stopped.
#include <gtest/gtest.h>

#include <string>

#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "tests/engine/row_name.h"

namespace quelvar {
namespace {

using Kind = EvalExpression::ResultKind;

struct Case {
  const char* input;
  Kind kind;
  const char* text;
  int position;
};

std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  return test_support::RowName(info.param.input, info.index);
}

class Evaluate : public ::testing::TestWithParam<Case> {
 protected:
  VarValues vars_;
  EvalExpression engine_{vars_};
};

TEST_P(Evaluate, GivesTheKindAndWhereEvaluationStopped) {
  const EvalExpression::StatementResult result = engine_.Evaluate(GetParam().input);
  EXPECT_EQ(result.text, GetParam().text);
  EXPECT_EQ(result.kind, GetParam().kind);
  EXPECT_EQ(result.position, GetParam().position);
}

// clang-format off
constexpr Case kValues[] = {
    {"", Kind::kNothing, "", 0},
    {" \t ", Kind::kNothing, "", 0},
    {"1 + 2", Kind::kNumber, "3", 0},
    {"#1", Kind::kEmpty, "<empty>", 0},
    {"#1=2#3=#2", Kind::kEmpty, "<empty>", 0},
    {"#1=2", Kind::kNumber, "2", 0},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Values, Evaluate, ::testing::ValuesIn(kValues), NameOf);

// Positions count the characters of the line as typed: dropped blanks included.
// clang-format off
constexpr Case kMessages[] = {
    {"5A", Kind::kMessage, "Invalid character in expression", 2},
    {" 5  A", Kind::kMessage, "Invalid character in expression", 5},
    {"=5", Kind::kMessage, "Invalid character in expression", 1},
    {"\xC3\xA9", Kind::kMessage, "Invalid character in expression", 1},
    {"1 \xC3\xA9", Kind::kMessage, "Invalid character in expression", 3},
    {"\xA9\xA9", Kind::kMessage, "Invalid character in expression", 1},

    {"1]", Kind::kMessage, "Grouping Mismatch", 2},
    {"1 + 2 ]", Kind::kMessage, "Grouping Mismatch", 7},
    {"[1", Kind::kMessage, "Grouping Mismatch", 1},
    {"[[1]", Kind::kMessage, "Grouping Mismatch", 1},
    {"[1+[2", Kind::kMessage, "Grouping Mismatch", 4},
    {" SIN[ 1", Kind::kMessage, "Grouping Mismatch", 5},

    {"#", Kind::kMessage, "Expression Syntax Error", 1},
    {"1+ #", Kind::kMessage, "Expression Syntax Error", 4},
    {"[2]3", Kind::kMessage, "Expression Syntax Error", 1},
    {"  [2]3", Kind::kMessage, "Expression Syntax Error", 3},
    {"#1=5 #2=[]", Kind::kMessage, "Expression Syntax Error", 9},

    {"2[3]", Kind::kMessage, "Missing Operator", 2},
    {"2 [3]", Kind::kMessage, "Missing Operator", 3},

    {"1/0", Kind::kMessage, "Division by Zero", 2},
    {"2 + 1 / 0", Kind::kMessage, "Division by Zero", 7},
    {"5 MOD 0", Kind::kMessage, "MOD Division by Zero", 3},
    {"  SQRT[-1]", Kind::kMessage, "Sqr Operand Is Negative", 3},
    {"1+LN[-1]", Kind::kMessage, "LN Operand Is Negative", 3},
    {"1+#[-1]", Kind::kMessage, "Invalid Variable Number", 3},
    {"ATAN[1]", Kind::kMessage, "ATAN Format Error", 1},
    {"1+ATAN[1]*[2]", Kind::kMessage, "ATAN Format Error", 3},
    {"ATAN[0]/[0]", Kind::kMessage, "ATAN Format Error", 8},
    {"#1=5 #2=1/0", Kind::kMessage, "Division by Zero", 10},

    {"1+2=3", Kind::kMessage, "Expected variable number", 4},
    {"#1 = ", Kind::kMessage, "Expected new variable value", 4},
    {"#0=5", Kind::kMessage, "Invalid variable number", 3},
    {"##0 =5", Kind::kMessage, "Cannot assign variable #0", 5},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Messages, Evaluate, ::testing::ValuesIn(kMessages), NameOf);

// clang-format off
constexpr Case kFailures[] = {
    {"1 + 5 MOD 0.4", Kind::kFailure, "Division by zero", 7},
    {"ACOS[2]", Kind::kFailure, "Invalid argument", 1},
    {"2*EXP[710]", Kind::kFailure, "Overflow", 3},
    {"#40000", Kind::kFailure, "Overflow", 1},
    {"1 +  #[0.3]", Kind::kFailure, "Out of range", 6},
    {"[10^300] * [10^300]", Kind::kFailure, "Overflow", 10},
    {"#1000*40 =1", Kind::kFailure, "Overflow", 10},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Failures, Evaluate, ::testing::ValuesIn(kFailures), NameOf);

TEST(EvaluateLimits, PointAtTheTokenOrCharacterBeyondTheLimit) {
  VarValues vars;
  EvalExpression engine(vars);
  std::string sum = "1";  // 101 tokens: the 101st, the last "1", is out of range
  for (int i = 0; i < 50; ++i) {
    sum += "+1";
  }
  const auto tooMany = engine.Evaluate(" " + sum);
  EXPECT_EQ(tooMany.text, "Out of range");
  EXPECT_EQ(tooMany.kind, Kind::kFailure);
  EXPECT_EQ(tooMany.position, 102);

  const auto tooLong = engine.Evaluate(std::string(40000, ' '));
  EXPECT_EQ(tooLong.text, "Overflow");
  EXPECT_EQ(tooLong.position, 32768);

  const auto hugeNumber = engine.Evaluate("1 + " + std::string(400, '9'));
  EXPECT_EQ(hugeNumber.text, "Overflow");
  EXPECT_EQ(hugeNumber.position, 5);
}

TEST(EvaluateValue, IsTheNumberWhoseTextIsShown) {
  VarValues vars;
  EvalExpression engine(vars);
  const auto third = engine.Evaluate("1/3");
  EXPECT_EQ(third.kind, Kind::kNumber);
  EXPECT_EQ(third.value, 1.0 / 3);
  EXPECT_EQ(third.text, "0.333333333333333");
  EXPECT_EQ(engine.Evaluate("#5=-2.5").value, -2.5);
}

}  // namespace
}  // namespace quelvar
