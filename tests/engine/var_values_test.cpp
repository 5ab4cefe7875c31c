/*
 * Checks the table of variables #1 to #999: each holds a text or is empty, its value is that text
 * read back, and numbers outside the range throw std::out_of_range. With a SystemVariableAccess
 * attached, EvalExpression statements send #1000 and up to it, and the fake below answers a few
 * fixed numbers so the engine's results for read, empty and refused values can be checked.
 */
#include "engine/var_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/eval_expression.h"

namespace quelvar {
namespace {

TEST(VarValues, StartsEmptyAndStoresStandardTexts) {
  VarValues vars;
  for (int n = VarValues::kFirst; n <= VarValues::kLast; ++n) {
    ASSERT_TRUE(vars.IsEmpty(n));
  }
  vars.Set(1, 1.50);
  vars.Set(999, 3.141592653589793);
  EXPECT_EQ(vars.Text(1), "1.5");
  // Texts keep 15 significant digits, so 3.141592653589793 is cut to 3.14159265358979.
  EXPECT_EQ(vars.Text(999), "3.14159265358979");
  vars.SetEmpty(1);
  EXPECT_TRUE(vars.IsEmpty(1));
  vars.ClearAll();
  EXPECT_TRUE(vars.IsEmpty(999));
}

// A variable's value is what its text reads back as, not the value it was given.
TEST(VarValues, ValueIsTheStoredTextReadBack) {
  VarValues vars;
  vars.Set(1, 1.0 / 3);
  // 1/3 is stored as 15 digits and reads back as 0.333333333333333, not as 1.0 / 3.
  EXPECT_EQ(vars.Value(1), 0.333333333333333);
  vars.Set(2, -0.0);
  // Negative zero loses its sign on the way through the text.
  EXPECT_FALSE(std::signbit(vars.Value(2)));
  vars.Set(3, 123456789012345);
  EXPECT_EQ(vars.Value(3), 123456789012345);
  vars.Set(4, 2e20 / 3);
  EXPECT_EQ(vars.Value(4), 6.66666666666667e19);
  // An empty variable reads as 0, whether it was never set or was emptied after a Set.
  EXPECT_EQ(vars.Value(5), 0);
  vars.Set(5, 7);
  vars.SetEmpty(5);
  EXPECT_EQ(vars.Value(5), 0);
}

TEST(VarValues, RefusesNumbersOutsideOneTo999) {
  VarValues vars;
  EXPECT_THROW(vars.Text(0), std::out_of_range);
  EXPECT_THROW(vars.Set(1000, 1), std::out_of_range);
  EXPECT_THROW(vars.SetEmpty(-1), std::out_of_range);
  EXPECT_THROW(vars.Value(1000), std::out_of_range);
}

// A table with system variables sends #1000 and up there, read directly or indirectly and
// written; without them the calculator's rules hold.
class FakeSystemVariables : public SystemVariableAccess {
 public:
  bool Read(int number, MacroValue& value) override {
    // 5001 reads as 12.5, 5002 comes back flagged empty, and any other number reads as 0; only
    // 5101 is refused.
    value = MacroValue{number == 5001 ? 12.5 : 0, number == 5002};
    return number != 5101;
  }
  bool Write(int number, MacroValue value) override {
    written = number;
    writtenValue = value.number;
    // Each write is recorded before the answer, so even the refused write to 5021 shows in the
    // fields.
    return number != 5021;
  }
  int written = 0;
  double writtenValue = 0;
};

TEST(VarValuesSystemVariables, ReadsAndWritesAboveTheTableGoThroughThem) {
  VarValues varValues;
  EvalExpression engine(varValues);
  // With no system table, #5001 reads as 0 but a write to #3901 is refused.
  EXPECT_EQ(engine.EvalStatement("#5001"), "0");
  EXPECT_EQ(engine.EvalStatement("#3901=1"), "Invalid variable number");
  FakeSystemVariables system;
  varValues.SetSystemVariables(&system);
  EXPECT_EQ(engine.EvalStatement("#5001+1"), "13.5");
  EXPECT_EQ(engine.EvalStatement("-#5001"), "-12.5");
  EXPECT_EQ(engine.EvalStatement("#[5000+1]"), "12.5");
  EXPECT_EQ(engine.EvalStatement("#5002"), "<empty>");
  EXPECT_EQ(engine.EvalStatement("#1=#5101"), "System variable refused");
  EXPECT_EQ(engine.EvalStatement("#[5100+1]"), "System variable refused");
  EXPECT_EQ(engine.EvalStatement("#3901=#5001*2"), "25");
  EXPECT_EQ(system.written, 3901);
  EXPECT_EQ(system.writtenValue, 25);
  EXPECT_EQ(engine.EvalStatement("#5021=1"), "System variable refused");
  // #0 is refused by the range check and never passed to the system table.
  EXPECT_EQ(engine.EvalStatement("#0=1"), "Invalid variable number");  // not the system's
  varValues.SetSystemVariables(nullptr);
  EXPECT_EQ(engine.EvalStatement("#[5000+1]"), "Invalid Variable Number");
}

}  // namespace
}  // namespace quelvar
