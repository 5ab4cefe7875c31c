// A program computes exactly what the calculator computes: the same statements typed into
// the calculator line by line and run as a program leave the same variables and texts.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "program/program.h"
#include "program/runner.h"

namespace quelvar::program {
namespace {

constexpr std::string_view kEmptyText = EvalExpression::kEmptyText;

// clang-format off
constexpr const char* kStatements[] = {
    "#1=10/3", "#2=#1*3", "#3=SIN[30]", "#4=ATAN[1]/[-1]", "#5=2+3*[4-1]", "#6=2*3^2",
    "#7=#9", "#8=ROUND[2.5]", "#9=BCD[1234]", "#10=#1+#2+#3", "#11=0", "#12=1#13=2",
    "#[#11+14]=5", "#100=SQRT[2]", "#101=-#100", "#102=FUP[-1.5]", "#103=2^0.5",
    "#104=LN[10]", "#105=EXP[1]", "#106=ACOS[0.5]", "#107=#1 EQ #2", "#108=#7 EQ #0",
    "#109=[1/3]*3", "#110=123456789.123456789", "#111=BIN[4660]", "#112=FIX[-2.5]",
    "#113=3 AND 5", "#114=3 OR 5", "#115=3 XOR 5", "#116=7 MOD 3", "#2.7=1", "#117=.5",
    "#118=#1*1000000000000000", "#119=0.1+0.2", "#120=ATAN[-1]/[-1]", "#121=TAN[45]",
};
// clang-format on

std::string ShownText(std::string_view text) {
  return text.empty() ? std::string(kEmptyText) : std::string(text);
}

TEST(CalculatorMatch, AssignmentsStoreWhatTheCalculatorStores) {
  VarValues calculatorVars;
  EvalExpression calculator(calculatorVars);
  std::string program;
  std::vector<std::string> results;
  for (const char* statement : kStatements) {
    results.push_back(calculator.EvalStatement(statement));
    program += std::string(statement) + "\n";
  }
  ProgramSet programs;
  ASSERT_FALSE(programs.AddText("match.nc", program));
  VarValues runnerVars;
  Runner runner(programs, runnerVars, {}, programs.MainProgram());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const StepResult step = runner.Step();
    ASSERT_EQ(step.state, RunState::kRunning) << kStatements[i] << ": " << step.alarm;
    ASSERT_FALSE(step.changes.empty()) << kStatements[i];
    EXPECT_EQ(ShownText(step.changes.back().text), results[i]) << kStatements[i];
  }
  EXPECT_EQ(runnerVars, calculatorVars);
}

// Random expressions from the calculator's whole vocabulary, short enough that one more
// pair of brackets stays within a statement's 100 tokens.
class ExpressionMaker {
 public:
  std::string Make(int depth) {
    const int choice = Pick(depth > 0 ? 6 : 2);
    if (choice == 0) {
      return Number();
    }
    if (choice == 1) {
      return std::string("#").append(std::to_string(kVariables[Pick(std::size(kVariables))]));
    }
    if (choice == 2) {
      return std::string(kFunctions[Pick(std::size(kFunctions))]) + Make(depth - 1) + "]";
    }
    if (choice == 3) {
      return std::string("ATAN[")
          .append(Make(depth - 1))
          .append("]/[")
          .append(Make(depth - 1))
          .append("]");
    }
    if (choice == 4) {
      return std::string("-[").append(Make(depth - 1)).append("]");
    }
    return std::string("[")
        .append(Make(depth - 1))
        .append(kOperators[Pick(std::size(kOperators))])
        .append(Make(depth - 1))
        .append("]");
  }

 private:
  static constexpr int kVariables[] = {1, 2, 3, 4, 5, 100, 33};
  static constexpr const char* kFunctions[] = {"SIN[",   "COS[",  "TAN[", "SQRT[", "ABS[",
                                               "ROUND[", "FIX[",  "FUP[", "LN[",   "EXP[",
                                               "ASIN[",  "ACOS[", "BIN[", "BCD["};
  static constexpr const char* kOperators[] = {"+",  "-",  "*",  "/",  "MOD", "AND", "OR", "XOR",
                                               "EQ", "NE", "LT", "LE", "GT",  "GE",  "^"};

  int Pick(std::size_t count) {
    return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, count - 1)(random_));
  }
  std::string Number() {
    const char* numbers[] = {"0", "1", "2.5", "0.001", "90", "360", "1234", "0.5", "7", "100000"};
    return numbers[Pick(std::size(numbers))];
  }

  std::mt19937 random_{20261217};
};

// In exact mode every expression as an address value gives the calculator's text ("-[..]" too),
// leaves the address out when the calculator says <empty>, and stops with the calculator's message
// otherwise.
TEST(CalculatorMatch, AddressValuesShowWhatTheCalculatorShows) {
  VarValues varValues;
  EvalExpression calculator(varValues);
  for (const char* setup : {"#1=30", "#2=-2.5", "#3=0.25", "#4=1000", "#5=3", "#100=45"}) {
    calculator.EvalStatement(setup);
  }
  ExpressionMaker maker;
  for (int i = 0; i < 600; ++i) {
    const std::string expression = std::string("[").append(maker.Make(3)).append("]");
    const EvalExpression::StatementResult expected = calculator.Evaluate(expression);
    const std::string expectedText(expected.text);
    ProgramSet programs;
    ASSERT_FALSE(programs.AddText("word.nc", "X" + expression + "\n"));
    Runner runner(programs, varValues, {.exactWords = true}, programs.MainProgram());
    const StepResult step = runner.Step();
    switch (expected.kind) {
      case EvalExpression::ResultKind::kNumber: {
        EXPECT_EQ(step.output, "X" + expectedText) << expression;
        ProgramSet negated;
        ASSERT_FALSE(negated.AddText("negated.nc", "X-" + expression + "\n"));
        Runner negatedRunner(negated, varValues, {.exactWords = true}, negated.MainProgram());
        const std::string negatedText =
            calculator.EvalStatement(std::string("-").append(expression));
        EXPECT_EQ(negatedRunner.Step().output, std::string("X").append(negatedText)) << expression;
        break;
      }
      case EvalExpression::ResultKind::kEmpty:
        EXPECT_EQ(step.output, "") << expression;
        break;
      default:
        EXPECT_EQ(step.alarm, expectedText) << expression;
        break;
    }
  }
}

}  // namespace
}  // namespace quelvar::program
