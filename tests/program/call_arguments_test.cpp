// The local variables the arguments of a macro call fill, the first and second argument lists
// mixed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "program/call_arguments.h"

namespace quelvar::program {
namespace {

struct AssignmentCase {
  const char* name;
  const char* letters;
  std::vector<int> variables;
};

class ArgumentVariables : public testing::TestWithParam<AssignmentCase> {};

TEST_P(ArgumentVariables, FollowTheOrderOfTheAddresses) {
  ArgumentAssignment assignment;
  std::vector<int> variables;
  for (const char letter : std::string_view(GetParam().letters)) {
    const ArgumentTarget target = assignment.Next(letter);
    EXPECT_EQ(target.alarm, "") << letter;
    variables.push_back(target.variable);
  }
  EXPECT_EQ(variables, GetParam().variables);
}

// clang-format off
const AssignmentCase kAssignments[] = {
    {"FirstListByAddress",         "ABCIJKDEFHMQRSTUVWXYZ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
    {"RepeatedSetsFillOnward",     "AIJKIJK",               {1, 4, 5, 6, 7, 8, 9}},
    {"EarlierLetterOpensASet",     "IKJ",                   {4, 6, 8}},
    {"SameLetterOpensASet",        "JJ",                    {5, 8}},
    {"SkippedLettersStayInSet",    "IKIJ",                  {4, 6, 7, 8}},
    {"TenthSetEndsAtThirtyThree",  "IIIIIIIIIIK",           {4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 33}},
    {"FirstListLetterSharesAVariable", "IJKID",      {4, 5, 6, 7, 7}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CallArguments, ArgumentVariables, testing::ValuesIn(kAssignments),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* letters;  // the last one is refused
  const char* alarm;
};

class RefusedArguments : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedArguments, StopTheCallWithTheReason) {
  ArgumentAssignment assignment;
  const std::string_view letters = GetParam().letters;
  for (const char letter : letters.substr(0, letters.size() - 1)) {
    ASSERT_EQ(assignment.Next(letter).alarm, "");
  }
  const ArgumentTarget last = assignment.Next(letters.back());
  EXPECT_EQ(last.variable, 0);
  EXPECT_EQ(last.alarm, GetParam().alarm);
}

// clang-format off
const RefusalCase kRefusals[] = {
    {"EleventhSet",        "IIIIIIIIIIKJ", "address J begins set 11 of I, J and K: a call takes 10 sets at most"},
    {"RepeatedAddress",    "XAX",         "address X does not belong in this block"},
    {"ProgramNumberIsNone", "P",          "address P does not belong in this block"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CallArguments, RefusedArguments, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelvar::program

namespace quelvar::program {
namespace {

// The letter shown beside a local is the one whose argument fills it in a call.
TEST(CallArguments, ArgumentLetterIsTheFirstListAddressThatFillsTheLocal) {
  std::string named;
  for (int variable = 1; variable <= 33; ++variable) {
    const char letter = ArgumentLetter(variable);
    if (letter != '\0') {
      EXPECT_EQ(ArgumentAssignment().Next(letter).variable, variable) << letter;
      named += letter;
    }
  }
  EXPECT_EQ(named, "ABCIJKDEFHMQRSTUVWXYZ");
}

}  // namespace
}  // namespace quelvar::program
