// What Evaluate tells besides the text: the number shown, the positions at the limits of a
// line, and the variables a line assigned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "tests/support/row_name.h"

namespace quelvar {
namespace {

using Kind = EvalExpression::ResultKind;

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

struct AssignedCase {
  const char* input;
  std::vector<int> assigned;
};

std::string AssignedName(const ::testing::TestParamInfo<AssignedCase>& info) {
  return test_support::RowName(info.param.input, info.index);
}

class Assigned : public ::testing::TestWithParam<AssignedCase> {
 protected:
  Assigned() { vars_.Set(20, 5); }

  VarValues vars_;
  EvalExpression engine_{vars_};
};

// The variables a line set or emptied, each once and in ascending order, whatever the
// form of the target; with a message, those assigned before it.
TEST_P(Assigned, AreTheVariablesTheLineSetOrEmptied) {
  const auto result = engine_.Evaluate(GetParam().input);
  EXPECT_EQ(std::vector<int>(result.assigned.begin(), result.assigned.end()), GetParam().assigned);
}

// clang-format off
const AssignedCase kAssignedCases[] = {
    {"1+2", {}},
    {"#1", {}},
    {"#1=5", {1}},
    {"#999=#1", {999}},
    {"#2=1#1=2", {1, 2}},
    {"#1=5#1=#1+1", {1}},
    {"#[#20]=1", {5}},
    {"#2.7=1", {2}},
    {"#1+2=5", {3}},
    {"#1=5#2=1/0", {1}},
    {"#1=5#2=3A", {1, 2}},
    {"#0=5", {}},
    {"#1=", {}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Lines, Assigned, ::testing::ValuesIn(kAssignedCases), AssignedName);

// The list has room for every variable; a line that assigns nothing lists none, whatever
// the line before it assigned.
TEST(AssignedVariables, HoldEveryVariableAndStartEmptyOnEachLine) {
  VarValues vars;
  EvalExpression engine(vars);
  std::string everyVariable;
  std::vector<int> numbers;
  for (int number = VarValues::kLast; number >= VarValues::kFirst; --number) {
    everyVariable += "#" + std::to_string(number) + "=1";
    numbers.insert(numbers.begin(), number);
  }
  const auto all = engine.Evaluate(everyVariable);
  EXPECT_EQ(std::vector<int>(all.assigned.begin(), all.assigned.end()), numbers);
  EXPECT_TRUE(engine.Evaluate("#1+1").assigned.empty());
  engine.Evaluate("#1=2");
  EXPECT_TRUE(engine.Evaluate(std::string(40000, ' ')).assigned.empty());
}

}  // namespace
}  // namespace quelvar
