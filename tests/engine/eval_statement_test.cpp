#include "engine/eval_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"

namespace quelvar {
namespace {

struct Case {
  const char* input;
  const char* result;
};

std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  return test_support::CaseName(info.param.input, info.index);
}

// An engine with #1 and #2 empty, #2x set for indirection, and the Fanuc ATAN format on.
class Engine : public ::testing::Test {
 protected:
  Engine() {
    vars_.Set(20, 5);
    vars_.Set(5, 7);
    vars_.Set(10, 3);
  }
  std::string Eval(std::string_view line) { return engine_.EvalStatement(line); }

  VarValues vars_;
  EvalExpression engine_{vars_};
};

class Results : public Engine, public ::testing::WithParamInterface<Case> {};

TEST_P(Results, EvaluateToTheControlsValue) {
  EXPECT_EQ(Eval(GetParam().input), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Results,
    ::testing::Values(Case{"", ""}, Case{" \t ", ""}, Case{" 1 + 2 ", "3"}, Case{"1 2", "12"},
                      Case{"2+3*[4-1]", "11"}, Case{"8-3-2", "3"}, Case{"2^3^2", "64"},
                      Case{"2 * 3 ^ 2", "36"}, Case{"[2+3]*4", "20"}, Case{"2+[[3]]", "5"},
                      Case{"-5", "-5"}, Case{"[-5]", "-5"}, Case{"2*-5", "-10"}, Case{"2--3", "5"},
                      Case{"2---3", "-1"}, Case{"*5", "0"}, Case{"[/5]", "0"}, Case{"2^10", "1024"},
                      Case{"[0-2]^3", "-8"}, Case{"0^0", "1"}, Case{"0.1+0.2", "0.3"},
                      Case{"10^15", "1E+15"}, Case{"1/3", "0.333333333333333"}, Case{".", "0"},
                      Case{"-0", "0"}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    WordOperatorsAndComparisons, Results,
    ::testing::Values(Case{"7 MOD 3", "1"}, Case{"7 MOD [0-3]", "1"}, Case{"[0-7] MOD 3", "-1"},
                      Case{"7.5 MOD 2", "0"}, Case{"6.5 MOD 4", "2"}, Case{"6 AND 3", "2"},
                      Case{"6 OR 3", "7"}, Case{"6 XOR 3", "5"}, Case{"2.5 AND 3", "2"},
                      Case{"[0-1] AND 255", "255"}, Case{"1 OR 2 AND 3", "3"},
                      Case{"7 MOD 4 * 2", "6"}, Case{"2 * 7 MOD 4", "2"}, Case{"2 EQ 2+1", "0"},
                      Case{"1 LT 2 EQ 1", "1"}, Case{"0.1+0.2 EQ 0.3", "0"},
                      Case{"[3 GT 2]+[2 GT 1]", "2"}, Case{"2 NE 3", "1"}, Case{"2 LE 2", "1"},
                      Case{"2 GE 3", "0"}, Case{"1ORX", "Expression Syntax Error"}),
    NameOf);

// #1 and #2 are empty: EQ and NE tell them from 0, everything else takes them as 0.
INSTANTIATE_TEST_SUITE_P(
    EmptyVariables, Results,
    ::testing::Values(Case{"#1", "<empty>"}, Case{"[[#1]]", "<empty>"}, Case{"#0", "<empty>"},
                      Case{"#1000", "0"}, Case{"#1 EQ #2", "1"}, Case{"#1 NE #2", "0"},
                      Case{"#1 EQ 0", "0"}, Case{"#1 NE 0", "1"}, Case{"#1 LT 1", "1"},
                      Case{"#1 GE 0", "1"}, Case{"#1 LE #2", "1"}, Case{"#1+1", "1"},
                      Case{"#1*5", "0"}, Case{"-#1", "0"}, Case{"2*-#1", "0"},
                      Case{"2*-#1 EQ 0", "1"}, Case{"[#1]", "<empty>"}, Case{"SIN[#1]", "0"},
                      Case{"ABS[#1]", "0"}, Case{"#[#1]", "<empty>"}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    Functions, Results,
    ::testing::Values(Case{"SIN[30]", "0.499999999999997"}, Case{"sin[30]", "0.499999999999997"},
                      Case{"s in [30]", "0.499999999999997"}, Case{"COS[60]", "0.500000000000005"},
                      Case{"TAN[45]", "0.999999999999991"},
                      Case{"SIN[180]", "1.74419438640672E-14"}, Case{"TAN[90]", "114666118386052"},
                      Case{"TAN[270]", "38549206486949.8"}, Case{"SIN[-30]", "-0.499999999999997"},
                      Case{"SIN[30]*2", "0.999999999999995"}, Case{"ACOS[0.5]", "60"},
                      Case{"ACOS[0]", "90"}, Case{"ASIN[0.5]", "30"}, Case{"ASIN[-0.5]", "-30"},
                      Case{"SQRT[0]", "0"}, Case{"SQR[16]", "4"}, Case{"LN[1]", "0"},
                      Case{"EXP[1]", "2.71828182845905"}, Case{"ABS[0-3]", "3"},
                      Case{"FUP[2.1]", "3"}, Case{"FUP[2]", "2"}, Case{"FUP[0]", "0"},
                      Case{"FUP[-2.1]", "-3"}, Case{"FUP[-2]", "-2"}, Case{"FIX[2.7]", "2"},
                      Case{"FIX[-2.7]", "-2"}, Case{"ROUND[2.5]", "2"}, Case{"ROUND[3.5]", "4"},
                      Case{"ROUND[-2.5]", "-2"}, Case{"ROUND[0.5]", "0"}, Case{"ROUND[2.6]", "3"},
                      Case{"RND[3.5]", "4"}, Case{"BCD[1234]", "4660"}, Case{"BIN[4660]", "1234"},
                      Case{"BIN[10]", "0"}, Case{"BIN[26.9]", "1"}, Case{"BIN[7685]", "100000"},
                      Case{"BIN[4294967295]", "0"}, Case{"BIN[4294967296]", "0"},
                      Case{"BIN[-0.5]", "0"}, Case{"BCD[0]", "0"}, Case{"BCD[-5]", "-11"},
                      Case{"BCD[1.5]", "245"}),
    NameOf);

// #20 holds 5, #5 holds 7, #10 holds 3.
INSTANTIATE_TEST_SUITE_P(
    Indirection, Results,
    ::testing::Values(Case{"#[0]", "<empty>"}, Case{"#[20]", "5"}, Case{"##20", "7"},
                      Case{"##[20]", "7"}, Case{"#[19.5]", "5"}, Case{"#[20.5]", "5"},
                      Case{"#[4.5]", "<empty>"}, Case{"#[5.5]", "<empty>"},
                      Case{"#[999.4]", "<empty>"}, Case{"#[999.5]", "<empty>"}, Case{"#10.5", "3"},
                      Case{"#9.5", "3"}, Case{"#0.5", "<empty>"}, Case{"-#[1]", "0"},
                      Case{"1-#[10]", "-2"}, Case{"1+-#[1]", "Missing Operator"}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    FanucAtan, Results,
    ::testing::Values(
        Case{"ATAN[1]/[1]", "45"}, Case{"ATAN[1]/[-1]", "135"}, Case{"ATAN[-1]/[-1]", "225"},
        Case{"ATAN[-1]/[1]", "315"}, Case{"ATAN[0]/[5]", "0"}, Case{"ATAN[5]/[0]", "90"},
        Case{"ATAN[0]/[-5]", "180"}, Case{"ATAN[-5]/[0]", "270"}, Case{"ATAN[-1]/[10^20]", "360"},
        Case{"ATAN[3]/[4]", "36.869897645844"}, Case{"ATAN[3]/[4]*2", "73.739795291688"},
        Case{"ATN[3]/[4]", "36.869897645844"}, Case{"ATAN[1]/[1]+ATAN[-1]/[-1]", "270"},
        Case{"[ATAN[1]/[1]]+[ATAN[-1]/[-1]]", "270"},
        Case{"ATAN[ATAN[1]/[1]]/[1]", "88.7269699799432"},
        Case{"ATAN[1/2]/[3]", "9.46232220802561"}, Case{"ATAN[0]/[0]", "ATAN Format Error"},
        Case{"ATAN[#1]/[#2]", "ATAN Format Error"}, Case{"ATAN[1]", "ATAN Format Error"},
        Case{"ATAN[1]*[2]", "ATAN Format Error"}, Case{"ATAN[1]/2", "ATAN Format Error"},
        Case{"ATAN[[1]/[2]]", "ATAN Format Error"}, Case{"1/0+ATAN[1]/[1]", "Division by Zero"},
        Case{"ATAN[10^300]/[10^-300]", "Overflow"}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    CodedErrors, Results,
    ::testing::Values(
        Case{"[1", "Grouping Mismatch"}, Case{"1]", "Grouping Mismatch"},
        Case{"][", "Grouping Mismatch"}, Case{"SIN[1", "Grouping Mismatch"},
        Case{"#", "Expression Syntax Error"}, Case{"#.5", "Expression Syntax Error"},
        Case{"2[3]", "Missing Operator"}, Case{"[1][2]", "Missing Operator"},
        Case{"2[1/0]", "Division by Zero"}, Case{"[2]3", "Expression Syntax Error"},
        Case{"5SIN[30]", "Expression Syntax Error"}, Case{"[]", "Expression Syntax Error"},
        Case{"SIN[]", "Expression Syntax Error"}, Case{"[5/]", "Division by Zero"},
        Case{"[5+]", "Expression Syntax Error"}, Case{"5+", "Expression Syntax Error"},
        Case{"5/", "Division by Zero"}, Case{"1.2.3", "Expression Syntax Error"},
        Case{"[[2]3]", "Expression Syntax Error"}, Case{"#[]", "Expression Syntax Error"},
        Case{"[#[]]", "Expression Syntax Error"}, Case{"[]5", "Expression Syntax Error"},
        Case{"1/0", "Division by Zero"}, Case{"1/#1", "Division by Zero"},
        Case{"5 MOD 0", "MOD Division by Zero"}, Case{"5 MOD #1", "MOD Division by Zero"},
        Case{"SQRT[-1]", "Sqr Operand Is Negative"}, Case{"LN[-1]", "LN Operand Is Negative"},
        Case{"#[-1]", "Invalid Variable Number"}, Case{"#[1000]", "Invalid Variable Number"}),
    NameOf);

INSTANTIATE_TEST_SUITE_P(
    RuntimeFailures, Results,
    ::testing::Values(Case{"5 MOD 0.4", "Division by zero"}, Case{"ACOS[1]", "Division by zero"},
                      Case{"ACOS[-1]", "Division by zero"}, Case{"ASIN[1]", "Division by zero"},
                      Case{"ASIN[-1]", "Division by zero"}, Case{"ACOS[2]", "Invalid argument"},
                      Case{"ASIN[10^200]", "Overflow"}, Case{"LN[0]", "Invalid argument"},
                      Case{"LN[]", "Invalid argument"}, Case{"EXP[710]", "Overflow"},
                      Case{"BIN[-1]", "Invalid argument"}, Case{"BIN[513382809]", "Overflow"},
                      Case{"#[0.3]", "Out of range"}, Case{"#40000", "Overflow"},
                      Case{"3000000000 OR 1", "Overflow"}, Case{"1 AND [0-3000000000]", "Overflow"},
                      Case{"[0-2147483648] MOD [0-1]", "Overflow"},
                      Case{"[0-8]^[1/3]", "Invalid argument"}, Case{"0^[0-1]", "Division by zero"},
                      Case{"[10^300]*[10^300]", "Overflow"}, Case{"10^300*10^300", "Overflow"},
                      Case{"[10^308]+[10^308]", "Overflow"}, Case{"1/[10^-320]", "Overflow"}),
    NameOf);

class ResultsPlainAtan : public Engine, public ::testing::WithParamInterface<Case> {};

TEST_P(ResultsPlainAtan, UseTheOneArgumentArctangent) {
  engine_.FanucAtan = false;
  EXPECT_EQ(Eval(GetParam().input), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, ResultsPlainAtan,
                         ::testing::Values(Case{"ATAN[1]/[2]", "22.5"}, Case{"ATAN[-1]", "-45"},
                                           Case{"ATAN[1]", "45"}, Case{"ATN[1]", "45"},
                                           Case{"ATAN[0]/[0]", "Division by Zero"},
                                           Case{"ATAN[1]/[-1]", "-45"}),
                         NameOf);

// Lines evaluated in order on one engine; what they store carries over.
struct Session {
  const char* name;
  std::vector<std::pair<const char*, const char*>> lines;
  std::vector<std::pair<int, const char*>> storedAfterwards;
};

class Sessions : public ::testing::TestWithParam<Session> {};

TEST_P(Sessions, StoreAndReadVariables) {
  VarValues vars;
  EvalExpression engine(vars);
  for (const auto& [line, result] : GetParam().lines) {
    EXPECT_EQ(engine.EvalStatement(line), result) << line;
  }
  for (const auto& [number, text] : GetParam().storedAfterwards) {
    EXPECT_EQ(vars.Text(number), text) << "#" << number;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Assignments, Sessions,
    ::testing::Values(
        Session{"StoresAndReads", {{"#1=5", "5"}, {"#1", "5"}, {"#1=2*3", "6"}}, {{1, "6"}}},
        Session{"SeveralStatements",
                {{"#1=5#2=6", "6"}, {"#1+#2", "11"}, {"1#2", "6"}},
                {{1, "5"}, {2, "6"}}},
        Session{"StatementsRunInOrder", {{"#1=5#1=#1+1", "6"}}, {{1, "6"}}},
        Session{"TargetIsAnExpression", {{"#1=1", "1"}, {"#1+2=5", "5"}}, {{3, "5"}}},
        Session{"TargetIsTruncated", {{"#2.7=1", "1"}}, {{2, "1"}, {3, ""}}},
        Session{"IndirectTargets",
                {{"#1=7", "7"}, {"##1=5", "5"}, {"#[#1+1]=6", "6"}},
                {{7, "5"}, {8, "6"}}},
        Session{"EmptyValueEmptiesTheVariable", {{"#1=5", "5"}, {"#1=#2", "<empty>"}}, {{1, ""}}},
        Session{"StoredTextHas15Digits",
                {{"#1=1/3", "0.333333333333333"}, {"#1*3", "0.999999999999999"}},
                {{1, "0.333333333333333"}}},
        Session{
            "EmptyNewValueStoresZero", {{"#1=)", "Invalid character in expression"}}, {{1, "0"}}},
        Session{"EarlierAssignmentStaysAfterAFailure",
                {{"#1=5A", "Invalid character in expression"}, {"#2=3#3=1/0", "Division by Zero"}},
                {{1, "5"}, {2, "3"}, {3, ""}}},
        Session{"EarlierAssignmentStaysAfterARunTimeFailure",
                {{"#1=4#40000", "Overflow"}},
                {{1, "4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    AssignmentMessages, Sessions,
    ::testing::Values(
        Session{"NotAVariable",
                {{"1+2=3", "Expected variable number"}, {"5=", "Expected variable number"}},
                {}},
        Session{"NoStatementBeforeTheSign", {{"=5", "Invalid character in expression"}}, {}},
        Session{"NoNewValue", {{"#1=", "Expected new variable value"}}, {{1, ""}}},
        Session{"NoNumber", {{"#=5", "Expression Syntax Error"}}, {}},
        Session{"NumberOutOfRange",
                {{"#0=5", "Invalid variable number"},
                 {"#1000=5", "Invalid variable number"},
                 {"#[1001]=5", "Invalid Variable Number"}},
                {}},
        Session{"EmptyTarget",
                {{"##0=5", "Cannot assign variable #0"}, {"#[#1]=5", "Cannot assign variable #0"}},
                {}},
        Session{"ValueFailsBeforeTheNumberIsChecked", {{"#0=1/0", "Division by Zero"}}, {}},
        Session{"TargetOverflows", {{"#1000*40=1", "Overflow"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

std::string Sum(int terms) {
  std::string line = "1";
  for (int i = 1; i < terms; ++i) {
    line += "+1";
  }
  return line;
}

// A statement holds at most 100 tokens; the 101st is out of the store's range.
TEST_F(Engine, StatementOf100TokensIsHeldAnd101AreOutOfRange) {
  std::string hundred = "ABS[1]";  // 4 tokens
  for (int i = 0; i < 48; ++i) {
    hundred += "+1";
  }
  EXPECT_EQ(Eval(hundred), "49");
  EXPECT_EQ(Eval(Sum(51)), "Out of range");  // 101 tokens
  EXPECT_EQ(Eval("#1=3#2=" + Sum(51)), "Out of range");
  EXPECT_EQ(vars_.Text(1), "3");
}

// Each two-argument ATAN adds a bracket pair; a full store has no room for it.
TEST_F(Engine, AtanRewriteBeyondTheStoreIsOutOfRange) {
  const auto atans = [](int count) {
    std::string line = "ATAN[1]/[1]";  // 8 tokens, 10 after the rewrite
    for (int i = 1; i < count; ++i) {
      line += "+ATAN[1]/[1]";
    }
    return line;
  };
  EXPECT_EQ(Eval(atans(9)), "405");            // 80 tokens, 98 after the rewrite
  EXPECT_EQ(Eval(atans(10)), "Out of range");  // 89 tokens, 109 after the rewrite
}

TEST_F(Engine, LineLengthIsASigned16BitCount) {
  EXPECT_EQ(Eval(std::string(32767, ' ') + ""), "");
  EXPECT_EQ(Eval(std::string(32768, ' ')), "Overflow");
  EXPECT_EQ(Eval("#1=7" + std::string(40000, ' ')), "Overflow");
  EXPECT_TRUE(vars_.IsEmpty(1));
  // Multi-byte characters count once: 32,767 of them are still a line.
  std::string accents;
  for (int i = 0; i < 32767; ++i) {
    accents += "\xC3\xA9";
  }
  EXPECT_EQ(Eval(accents), "Invalid character in expression");
}

TEST_F(Engine, NumbersTooLongForADoubleOverflow) {
  EXPECT_EQ(Eval(std::string(400, '9')), "Overflow");
  EXPECT_EQ(Eval("#" + std::string(400, '9')), "Overflow");
  EXPECT_EQ(Eval("0." + std::string(400, '0') + "1"), "0");
}

TEST(NormalizeExpr, DropsControlCharactersAndUpperCasesLetters) {
  EXPECT_EQ(EvalExpression::NormalizeExpr(" s\tin [3\r\n0] "), "SIN[30]");
  EXPECT_EQ(EvalExpression::NormalizeExpr("\xC3\xA9x"), "\xC3\xA9X");
}

TEST(ErrorText, GivesNothingForAnUnknownCode) {
  EXPECT_EQ(ErrorText(errSyntax), "Expression Syntax Error");
  EXPECT_EQ(ErrorText(errAtanFormat), "ATAN Format Error");
  EXPECT_EQ(ErrorText(9), "");
  EXPECT_EQ(ErrorText(0), "");
}

}  // namespace
}  // namespace quelvar
