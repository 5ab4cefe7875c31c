/*
 * Checks the expression engine one statement at a time. Each table row gives a line, the exact
 * text EvalStatement returns and, for a message, the character where evaluation stopped; Results
 * also checks that Evaluate classes that text as the message table does. The shared fixture
 * presets #20, #5 and #10 so indirection rows have values to reach, and leaves the rest vacant.
 * Sessions run several lines on one store to show what assignments leave behind, even after
 * failures. Fixed tests probe the 100-token statement limit, the signed 16-bit line length,
 * over-long numbers and the message table's distinct texts.
 */
#include "engine/eval_expression.h"
#include "engine/messages.h"
#include "engine/var_values.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/row_name.h"

namespace quelvar {
namespace {

using Kind = EvalExpression::ResultKind;

struct Case {
  // Given unchanged to both Evaluate and EvalStatement, so the two paths must agree.
  const char* input;
  // The expected text; its kind is derived from it by KindOfText rather than written in the row.
  const char* result;
  // Rows that give no message leave this at 0, so a result that did not stop must report 0.
  int position = 0;  // where a message stopped evaluation: a character of the line as typed
};

// The kind of result a text is: a message's by its class in the message table.
Kind KindOfText(std::string_view text) {
  if (text.empty()) {
    return Kind::kNothing;
  }
  // Checked before the table, so a vacant result is kEmpty and not a number.
  if (text == EvalExpression::kEmptyText) {
    return Kind::kEmpty;
  }
  // The row's class alone decides between kFailure and kMessage, and the kNone row is passed over
  // so it cannot match.
  for (const MessageRow& row : kMessages) {
    if (row.messageClass != MessageClass::kNone && row.text == text) {
      return row.messageClass == MessageClass::kFailure ? Kind::kFailure : Kind::kMessage;
    }
  }
  // Any text that is neither empty nor a message, such as 0.3 or 1E+15, is a number.
  return Kind::kNumber;
}

std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  return test_support::RowName(info.param.input, info.index);
}

// An engine with #1 and #2 empty, #2x set for indirection, and the Fanuc ATAN format on.
class Engine : public ::testing::Test {
 protected:
  // #20 leads to #5, so ##20 reads #5 and gives 7. For #10, halves go to the even number, so #9.5
  // and #10.5 both reach it, just as #[19.5] and #[20.5] both reach #20. #1 and #2 stay vacant.
  Engine() {
    vars_.Set(20, 5);
    vars_.Set(5, 7);
    vars_.Set(10, 3);
  }
  // Only the text, without kind or position.
  std::string Eval(std::string_view line) { return engine_.EvalStatement(line); }

  VarValues vars_;
  // Declared after vars_, so the store is built before the engine that is given it.
  EvalExpression engine_{vars_};
};

class Results : public Engine, public ::testing::WithParamInterface<Case> {
 protected:
  void ExpectResult() {
    // Evaluate gives text, kind and position in one result, and each is checked against the row.
    const EvalExpression::StatementResult result = engine_.Evaluate(GetParam().input);
    // With FanucAtan on, the two-argument form gives an angle from 0 up to 360 by quadrant:
    // ATAN[1]/[-1] is 135 and ATAN[-1]/[1] is 315. A wrong divisor form is an ATAN Format Error at
    // the ATAN itself.
    EXPECT_EQ(result.text, GetParam().result);
    // Coded errors and run-time failures differ only by their table class. Division by Zero from
    // 1/0 and Division by zero from 5 MOD 0.4, whose divisor rounds to 0, are distinct texts.
    EXPECT_EQ(result.kind, KindOfText(GetParam().result));
    // Positions are 1-based characters of the typed line with blanks counted: in 2 + 1 / 0 the
    // Division by Zero sits at 7, the slash, and in 5 MOD 0 it sits at 3, where MOD begins.
    EXPECT_EQ(result.position, GetParam().position);
    EXPECT_EQ(Eval(GetParam().input), GetParam().result);  // its plain text, once more
  }
};

// The tables trace precedence. 2 EQ 2+1 is 0, so + binds before EQ. 2 * 3 ^ 2 is 36 and 2^3^2 is
// 64, so * and ^ share a level and run left to right. 7 MOD 4 * 2 is 6 and 2 * 7 MOD 4 is 2 in the
// same way.
TEST_P(Results, EvaluateToTheControlsValue) {
  // Fractional MOD operands round, with halves going to the even number: 7.5 MOD 2 is 8 MOD 2 = 0,
  // and 6.5 MOD 4 is 6 MOD 4 = 2. A negative dividend keeps its sign, so [0-7] MOD 3 is -1.
  ExpectResult();
}

// clang-format off
constexpr Case kArithmetic[] = {
    {"", ""},
    {" \t ", ""},
    {" 1 + 2 ", "3"},
    {"1 2", "12"},
    {"2+3*[4-1]", "11"},
    {"8-3-2", "3"},
    {"2^3^2", "64"},
    {"2 * 3 ^ 2", "36"},
    {"[2+3]*4", "20"},
    {"2+[[3]]", "5"},
    {"-5", "-5"},
    {"[-5]", "-5"},
    {"2*-5", "-10"},
    {"2--3", "5"},
    {"2---3", "-1"},
    {"*5", "0"},
    {"[/5]", "0"},
    {"2^10", "1024"},
    {"[0-2]^3", "-8"},
    {"0^0", "1"},
    {"0.1+0.2", "0.3"},
    {"10^15", "1E+15"},
    {"1/3", "0.333333333333333"},
    {".", "0"},
    {"-0", "0"},
    {"#1=2", "2"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Arithmetic, Results, ::testing::ValuesIn(kArithmetic), NameOf);

// clang-format off
constexpr Case kWordOperatorsAndComparisons[] = {
    {"7 MOD 3", "1"},
    {"7 MOD [0-3]", "1"},
    {"[0-7] MOD 3", "-1"},
    {"7.5 MOD 2", "0"},
    {"6.5 MOD 4", "2"},
    {"6 AND 3", "2"},
    {"6 OR 3", "7"},
    {"6 XOR 3", "5"},
    {"2.5 AND 3", "2"},
    {"[0-1] AND 255", "255"},
    {"1 OR 2 AND 3", "3"},
    {"7 MOD 4 * 2", "6"},
    {"2 * 7 MOD 4", "2"},
    {"2 EQ 2+1", "0"},
    {"1 LT 2 EQ 1", "1"},
    {"0.1+0.2 EQ 0.3", "0"},
    {"[3 GT 2]+[2 GT 1]", "2"},
    {"2 NE 3", "1"},
    {"2 LE 2", "1"},
    {"2 GE 3", "0"},
    {"1ORX", "Expression Syntax Error", 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(WordOperatorsAndComparisons, Results,
                         ::testing::ValuesIn(kWordOperatorsAndComparisons), NameOf);

// #1 and #2 are empty: EQ and NE tell them from 0, everything else takes them as 0.
// clang-format off
constexpr Case kEmptyVariables[] = {
    {"#1", "<empty>"},
    {"[[#1]]", "<empty>"},
    {"#0", "<empty>"},
    {"#1000", "0"},
    {"#1 EQ #2", "1"},
    {"#1 NE #2", "0"},
    {"#1 EQ 0", "0"},
    {"#1 NE 0", "1"},
    {"#1 LT 1", "1"},
    {"[0-1] LT #1", "1"},
    {"#1 LT [0-1]", "0"},
    {"#1 GE 0", "1"},
    {"#1 LE #2", "1"},
    {"#1+1", "1"},
    {"#1*5", "0"},
    {"-#1", "0"},
    {"2*-#1", "0"},
    {"2*-#1 EQ 0", "1"},
    {"[#1]", "<empty>"},
    {"SIN[#1]", "0"},
    {"ABS[#1]", "0"},
    {"#[#1]", "<empty>"},
    {"#1=2#3=#2", "<empty>"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(EmptyVariables, Results, ::testing::ValuesIn(kEmptyVariables), NameOf);

// clang-format off
constexpr Case kFunctions[] = {
    {"SIN[30]", "0.499999999999997"},
    {"sin[30]", "0.499999999999997"},
    {"s in [30]", "0.499999999999997"},
    {"s\tin [3\r\n0] ", "0.499999999999997"},
    {"COS[60]", "0.500000000000005"},
    {"TAN[45]", "0.999999999999991"},
    {"SIN[180]", "1.74419438640672E-14"},
    {"TAN[90]", "114666118386052"},
    {"TAN[270]", "38549206486949.8"},
    {"SIN[-30]", "-0.499999999999997"},
    {"SIN[30]*2", "0.999999999999995"},
    {"ACOS[0.5]", "60"},
    {"ACOS[0]", "90"},
    {"ASIN[0.5]", "30"},
    {"ASIN[-0.5]", "-30"},
    {"SQRT[0]", "0"},
    {"SQR[16]", "4"},
    {"LN[1]", "0"},
    {"EXP[1]", "2.71828182845905"},
    {"ABS[0-3]", "3"},
    {"FUP[2.1]", "3"},
    {"FUP[2]", "2"},
    {"FUP[0]", "0"},
    {"FUP[-2.1]", "-3"},
    {"FUP[-2]", "-2"},
    {"FIX[2.7]", "2"},
    {"FIX[-2.7]", "-2"},
    {"ROUND[2.5]", "2"},
    {"ROUND[3.5]", "4"},
    {"ROUND[-2.5]", "-2"},
    {"ROUND[0.5]", "0"},
    {"ROUND[2.6]", "3"},
    {"RND[3.5]", "4"},
    {"BCD[1234]", "4660"},
    {"BIN[4660]", "1234"},
    {"BIN[10]", "0"},
    {"BIN[26.9]", "1"},
    {"BIN[7685]", "100000"},
    {"BIN[4294967295]", "0"},
    {"BIN[4294967296]", "0"},
    {"BIN[-0.5]", "0"},
    {"BCD[0]", "0"},
    {"BCD[-5]", "-11"},
    {"BCD[1.5]", "245"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Functions, Results, ::testing::ValuesIn(kFunctions), NameOf);

// #20 holds 5, #5 holds 7, #10 holds 3.
// clang-format off
constexpr Case kIndirection[] = {
    {"#[0]", "<empty>"},
    {"#[20]", "5"},
    {"##20", "7"},
    {"##[20]", "7"},
    {"#[19.5]", "5"},
    {"#[20.5]", "5"},
    {"#[4.5]", "<empty>"},
    {"#[5.5]", "<empty>"},
    {"#[999.4]", "<empty>"},
    {"#[999.5]", "<empty>"},
    {"#10.5", "3"},
    {"#9.5", "3"},
    {"#19.5", "5"},
    {"#20.5", "5"},
    {"#21.5", "<empty>"},
    {"#0.5", "<empty>"},
    {"-#[1]", "0"},
    {"1-#[10]", "-2"},
    {"1+-#[1]", "Missing Operator", 5},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Indirection, Results, ::testing::ValuesIn(kIndirection), NameOf);

// clang-format off
constexpr Case kFanucAtan[] = {
    {"ATAN[1]/[1]", "45"},
    {"ATAN[1]/[-1]", "135"},
    {"ATAN[-1]/[-1]", "225"},
    {"ATAN[-1]/[1]", "315"},
    {"ATAN[0]/[5]", "0"},
    {"ATAN[5]/[0]", "90"},
    {"ATAN[0]/[-5]", "180"},
    {"ATAN[-5]/[0]", "270"},
    {"ATAN[-1]/[10^20]", "360"},
    {"ATAN[3]/[4]", "36.869897645844"},
    {"ATAN[3]/[4]*2", "73.739795291688"},
    {"ATN[3]/[4]", "36.869897645844"},
    {"ATAN[1]/[1]+ATAN[-1]/[-1]", "270"},
    {"[ATAN[1]/[1]]+[ATAN[-1]/[-1]]", "270"},
    {"ATAN[ATAN[1]/[1]]/[1]", "88.7269699799432"},
    {"ATAN[1/2]/[3]", "9.46232220802561"},
    {"ATAN[0]/[0]", "ATAN Format Error", 8},
    {"ATAN[#1]/[#2]", "ATAN Format Error", 9},
    {"ATAN[1]", "ATAN Format Error", 1},
    {"ATAN[1]*[2]", "ATAN Format Error", 1},
    {"ATAN[1]/2", "ATAN Format Error", 1},
    {"1+ATAN[1]*[2]", "ATAN Format Error", 3},
    {"ATAN[[1]/[2]]", "ATAN Format Error", 1},
    {"1/0+ATAN[1]/[1]", "Division by Zero", 2},
    {"ATAN[10^300]/[10^-300]", "Overflow", 13},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(FanucAtan, Results, ::testing::ValuesIn(kFanucAtan), NameOf);

// clang-format off
constexpr Case kCodedErrors[] = {
    {"[1", "Grouping Mismatch", 1},
    {"1]", "Grouping Mismatch", 2},
    {"][", "Grouping Mismatch", 1},
    {"SIN[1", "Grouping Mismatch", 4},
    {"1 + 2 ]", "Grouping Mismatch", 7},
    {"[[1]", "Grouping Mismatch", 1},
    {"[1+[2", "Grouping Mismatch", 4},
    {" SIN[ 1", "Grouping Mismatch", 5},
    {"#", "Expression Syntax Error", 1},
    {"#.5", "Expression Syntax Error", 1},
    {"1+ #", "Expression Syntax Error", 4},
    {"2[3]", "Missing Operator", 2},
    {"[1][2]", "Missing Operator", 4},
    {"2 [3]", "Missing Operator", 3},
    {"2[1/0]", "Division by Zero", 4},
    {"[2]3", "Expression Syntax Error", 1},
    {"  [2]3", "Expression Syntax Error", 3},
    {"#1=5 #2=[]", "Expression Syntax Error", 9},
    {"5SIN[30]", "Expression Syntax Error", 1},
    {"[]", "Expression Syntax Error", 1},
    {"SIN[]", "Expression Syntax Error", 1},
    {"[5/]", "Division by Zero", 3},
    {"[5+]", "Expression Syntax Error", 1},
    {"5+", "Expression Syntax Error", 1},
    {"5/", "Division by Zero", 2},
    {"1.2.3", "Expression Syntax Error", 1},
    {"[[2]3]", "Expression Syntax Error", 1},
    {"#[]", "Expression Syntax Error", 1},
    {"[#[]]", "Expression Syntax Error", 1},
    {"[]5", "Expression Syntax Error", 1},
    {"1/0", "Division by Zero", 2},
    {"1/#1", "Division by Zero", 2},
    {"2 + 1 / 0", "Division by Zero", 7},
    {"#1=5 #2=1/0", "Division by Zero", 10},
    {"5 MOD 0", "MOD Division by Zero", 3},
    {"5 MOD #1", "MOD Division by Zero", 3},
    {"SQRT[-1]", "Sqr Operand Is Negative", 1},
    {"  SQRT[-1]", "Sqr Operand Is Negative", 3},
    {"LN[-1]", "LN Operand Is Negative", 1},
    {"1+LN[-1]", "LN Operand Is Negative", 3},
    {"#[-1]", "Invalid Variable Number", 1},
    {"1+#[-1]", "Invalid Variable Number", 3},
    {"#[1000]", "Invalid Variable Number", 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(CodedErrors, Results, ::testing::ValuesIn(kCodedErrors), NameOf);

// clang-format off
constexpr Case kRuntimeFailures[] = {
    {"5 MOD 0.4", "Division by zero", 3},
    {"1 + 5 MOD 0.4", "Division by zero", 7},
    {"ACOS[1]", "Division by zero", 1},
    {"ACOS[-1]", "Division by zero", 1},
    {"ASIN[1]", "Division by zero", 1},
    {"ASIN[-1]", "Division by zero", 1},
    {"ACOS[2]", "Invalid argument", 1},
    {"ASIN[10^200]", "Overflow", 1},
    {"LN[0]", "Invalid argument", 1},
    {"LN[]", "Invalid argument", 1},
    {"EXP[710]", "Overflow", 1},
    {"2*EXP[710]", "Overflow", 3},
    {"BIN[-1]", "Invalid argument", 1},
    {"BIN[513382809]", "Overflow", 1},
    {"#[0.3]", "Out of range", 1},
    {"1 +  #[0.3]", "Out of range", 6},
    {"#40000", "Overflow", 1},
    {"#1000*40 =1", "Overflow", 10},
    {"3000000000 OR 1", "Overflow", 12},
    {"1 AND [0-3000000000]", "Overflow", 3},
    {"[0-2147483648] MOD [0-1]", "Overflow", 16},
    {"[0-8]^[1/3]", "Invalid argument", 6},
    {"0^[0-1]", "Division by zero", 2},
    {"[10^300]*[10^300]", "Overflow", 9},
    {"[10^300] * [10^300]", "Overflow", 10},
    {"10^300*10^300", "Overflow", 10},
    {"[10^308]+[10^308]", "Overflow", 9},
    {"1/[10^-320]", "Overflow", 2},

    // An overflow that would feed a later step fails where it happens, in a reduction of
    // one sweep and in one through the indirection's cycles: an infinity would otherwise
    // divide to 0, compare, or reach BCD's digits.
    {"1/[10^400]", "Overflow", 6},
    {"10^400 GT 0", "Overflow", 3},
    {"BCD[10^400]", "Overflow", 7},
    {"1/EXP[710]", "Overflow", 3},
    {"EXP[710] GT 0", "Overflow", 1},
    {"1/[[10^300]*[10^300]]", "Overflow", 12},
    {"[10^300]*[10^300] GT 0", "Overflow", 9},
    {"#[0] EQ [[10^300]*[10^300]]", "Overflow", 18},
    {"1/[[10^308]+[10^308]]", "Overflow", 12},
    {"#[0]+[10^308]+[10^308] GT 0", "Overflow", 14},
    {"1/[[0-10^308]-[10^308]]", "Overflow", 14},
    {"#[0]+[0-10^308]-[10^308] LT 0", "Overflow", 16},
    {"1/[[10^300]/[10^-300]]", "Overflow", 12},
    {"#[0]+[10^300]/[10^-300] GT 0", "Overflow", 14},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(RuntimeFailures, Results, ::testing::ValuesIn(kRuntimeFailures), NameOf);

// A statement that cannot be read, and an assignment that cannot be carried out. Positions
// count the characters of the line as typed: dropped blanks and multi-byte ones included.
// clang-format off
constexpr Case kStatementMessages[] = {
    {"5A", "Invalid character in expression", 2},
    {" 5  A", "Invalid character in expression", 5},
    {"=5", "Invalid character in expression", 1},
    {"\xC3\xA9", "Invalid character in expression", 1},
    {"1 \xC3\xA9", "Invalid character in expression", 3},
    {"\xA9\xA9", "Invalid character in expression", 1},
    {" {1}", "Invalid character in expression", 2},  // only a to z are upper-cased

    {"1+2=3", "Expected variable number", 4},
    {"#1 = ", "Expected new variable value", 4},
    {"#0=5", "Invalid variable number", 3},
    {"##0 =5", "Cannot assign variable #0", 5},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(StatementMessages, Results, ::testing::ValuesIn(kStatementMessages),
                         NameOf);

// A separate suite, so only its rows run with FanucAtan off; gtest builds a fresh fixture for each
// test, so the flag never reaches the other suites.
class ResultsPlainAtan : public Results {};

TEST_P(ResultsPlainAtan, UseTheOneArgumentArctangent) {
  // With the flag off, ATAN takes one argument and a following /[x] divides: ATAN[1]/[2] is 45/2 =
  // 22.5, and ATAN[0]/[0] fails as 0/0 at the slash, character 8.
  engine_.FanucAtan = false;
  ExpectResult();
}

// clang-format off
constexpr Case kPlainAtan[] = {
    {"ATAN[1]/[2]", "22.5"},
    {"ATAN[-1]", "-45"},
    {"ATAN[1]", "45"},
    {"ATN[1]", "45"},
    {"ATAN[0]/[0]", "Division by Zero", 8},
    {"ATAN[1]/[-1]", "-45"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Table, ResultsPlainAtan, ::testing::ValuesIn(kPlainAtan), NameOf);

// Lines evaluated in order on one engine; what they store carries over.
struct Session {
  // Used as the test's name.
  const char* name;
  // Each line with the text EvalStatement must return, run in order.
  std::vector<std::pair<const char*, const char*>> lines;
  // A variable number and the Text it must hold once all lines have run; the text is empty where
  // the variable must be vacant.
  std::vector<std::pair<int, const char*>> storedAfterwards;
};

std::string SessionName(const ::testing::TestParamInfo<Session>& info) {
  return info.param.name;
}

class Sessions : public ::testing::TestWithParam<Session> {};

TEST_P(Sessions, StoreAndReadVariables) {
  // A fresh store per session, with no preset variables, so only the session's own lines decide
  // what is stored.
  VarValues vars;
  EvalExpression engine(vars);
  for (const auto& [line, result] : GetParam().lines) {
    // Streaming the line names which one failed in a multi-line session.
    EXPECT_EQ(engine.EvalStatement(line), result) << line;
  }
  for (const auto& [number, text] : GetParam().storedAfterwards) {
    EXPECT_EQ(vars.Text(number), text) << "#" << number;
  }
}

// #1+2=5 stores into #3 because the target is an expression on #1, which is 1. #2.7=1 truncates to
// #2, unlike reads, where #9.5 rounds to #10. #1=5#1=#1+1 shows statements run left to right, and
// #2=3#3=1/0 keeps #2 while leaving #3 vacant.
const Session kAssignments[] = {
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
    Session{"EmptyNewValueStoresZero", {{"#1=)", "Invalid character in expression"}}, {{1, "0"}}},
    Session{"EarlierAssignmentStaysAfterAFailure",
            {{"#1=5A", "Invalid character in expression"}, {"#2=3#3=1/0", "Division by Zero"}},
            {{1, "5"}, {2, "3"}, {3, ""}}},
    Session{"EarlierAssignmentStaysAfterARunTimeFailure", {{"#1=4#40000", "Overflow"}}, {{1, "4"}}},
};
// In EmptyNewValueStoresZero, #1=) stores 0 in #1 and still reports the invalid character.
INSTANTIATE_TEST_SUITE_P(Assignments, Sessions, ::testing::ValuesIn(kAssignments), SessionName);

// #[1001]=5 gives Invalid Variable Number while #1000=5 gives Invalid variable number, two
// distinct texts. ##0=5 and #[#1]=5 both name a vacant variable as the target, reported as #0.
// #0=1/0 fails on its value first.
const Session kAssignmentMessages[] = {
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
    Session{"TargetOverflows", {{"#1000*40=1", "Overflow"}}, {}},
};
INSTANTIATE_TEST_SUITE_P(AssignmentMessages, Sessions, ::testing::ValuesIn(kAssignmentMessages),
                         SessionName);

// Builds a sum of `terms` ones: terms numbers and terms-1 plus signs, so Sum(51) is 101 tokens.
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
  // 48 more +1 pairs add 96 tokens, for 100 in all, and the sum is 1+48 = 49.
  for (int i = 0; i < 48; ++i) {
    hundred += "+1";
  }
  EXPECT_EQ(Eval(hundred), "49");
  EXPECT_EQ(Eval(Sum(51)), "Out of range");  // 101 tokens
  // The limit is per statement: #1=3 runs and is kept even though the statement after it is out of
  // range.
  EXPECT_EQ(Eval("#1=3#2=" + Sum(51)), "Out of range");
  EXPECT_EQ(vars_.Text(1), "3");
}

// Each two-argument ATAN adds a bracket pair; a full store has no room for it.
TEST_F(Engine, AtanRewriteBeyondTheStoreIsOutOfRange) {
  const auto atans = [](int count) {
    // Each added +ATAN[1]/[1] is 9 more tokens, and the rewrite adds 2 per ATAN: 8+8*9 = 80 tokens
    // for nine copies.
    std::string line = "ATAN[1]/[1]";  // 8 tokens, 10 after the rewrite
    for (int i = 1; i < count; ++i) {
      line += "+ATAN[1]/[1]";
    }
    return line;
  };
  // Nine 45-degree angles sum to 405.
  EXPECT_EQ(Eval(atans(9)), "405");            // 80 tokens, 98 after the rewrite
  EXPECT_EQ(Eval(atans(10)), "Out of range");  // 89 tokens, 109 after the rewrite
}

TEST_F(Engine, LineLengthIsASigned16BitCount) {
  // 32,767 is the largest signed 16-bit count; that many blanks is still a line, and it evaluates
  // to nothing.
  EXPECT_EQ(Eval(std::string(32767, ' ') + ""), "");
  EXPECT_EQ(Eval(std::string(32768, ' ')), "Overflow");
  // A line that is too long is refused before any statement runs, so, unlike the out-of-range
  // case, #1=7 is never stored.
  EXPECT_EQ(Eval("#1=7" + std::string(40000, ' ')), "Overflow");
  EXPECT_TRUE(vars_.IsEmpty(1));
  // Multi-byte characters count once: 32,767 of them are still a line.
  std::string accents;
  for (int i = 0; i < 32767; ++i) {
    accents += "\xC3\xA9";
  }
  // The result is the character message, not Overflow, because the 65,534 bytes count as 32,767
  // characters.
  EXPECT_EQ(Eval(accents), "Invalid character in expression");
}

TEST_F(Engine, NumbersTooLongForADoubleOverflow) {
  // 400 digits exceed the largest double, both as a value and as a variable number; 400 zeros
  // before the 1 give a value too small for a double, read as 0.
  EXPECT_EQ(Eval(std::string(400, '9')), "Overflow");
  EXPECT_EQ(Eval("#" + std::string(400, '9')), "Overflow");
  EXPECT_EQ(Eval("0." + std::string(400, '0') + "1"), "0");
}

// Every message has its own text, and kNone none: the engine, the tests and the fuzzer
// read them from this one table.
TEST(MessageText, GivesEachMessageItsOwnText) {
  EXPECT_EQ(MessageText(Message::errSyntax), "Expression Syntax Error");
  EXPECT_EQ(MessageText(Message::errAtanFormat), "ATAN Format Error");
  EXPECT_EQ(MessageText(Message::kOverflow), "Overflow");
  EXPECT_EQ(MessageText(Message::kInvalidVariableNumber), "Invalid variable number");
  EXPECT_EQ(MessageText(Message::kNone), "");
  // A set insert fails on a repeat, so any two messages sharing a text fail here; KindOfText
  // relies on each text finding only one row.
  std::set<std::string_view> texts;
  for (const MessageRow& row : kMessages) {
    EXPECT_TRUE(texts.insert(row.text).second) << row.text;
  }
}

}  // namespace
}  // namespace quelvar
