#include "engine/var_values.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
  EXPECT_EQ(vars.Text(999), "3.14159265358979");
  vars.SetEmpty(1);
  EXPECT_TRUE(vars.IsEmpty(1));
  vars.ClearAll();
  EXPECT_TRUE(vars.IsEmpty(999));
}

TEST(VarValues, RefusesNumbersOutsideOneTo999) {
  VarValues vars;
  EXPECT_THROW(vars.Text(0), std::out_of_range);
  EXPECT_THROW(vars.Set(1000, 1), std::out_of_range);
  EXPECT_THROW(vars.SetEmpty(-1), std::out_of_range);
}

}  // namespace
}  // namespace quelvar
