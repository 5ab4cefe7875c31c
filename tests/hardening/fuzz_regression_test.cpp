// Inputs on which the fuzzers once found a fault, kept as plain tests.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/child.h"
#include "tests/support/temp_folder.h"
#include "vars/var_file.h"

namespace quelvar {
namespace {

// The largest doubles show as 1.79769313486232E+308, just above the largest double; the
// file held that text but loading passed it over as out of range, so the variable was lost.
TEST(FuzzRegression, LargestDoublesSurviveASaveAndALoad) {
  constexpr double kMax = std::numeric_limits<double>::max();
  VarValues table;
  table.Set(1, kMax);
  table.Set(601, -kMax);
  table.Set(999, std::nextafter(kMax, 0.0));
  const test_support::TempFolder folder;
  const auto file = folder.Path() / kVarFileName;
  ASSERT_TRUE(SaveVarFile(table, file).ok);
  VarValues loaded;
  ASSERT_TRUE(LoadVarFile(loaded, file).ok);
  EXPECT_EQ(loaded.Text(601), "-1.79769313486232E+308");
  EXPECT_TRUE(loaded == table);
}

}  // namespace
}  // namespace quelvar
