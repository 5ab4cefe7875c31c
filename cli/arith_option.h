// The --arith option, the same in every program: whose arithmetic the engine follows.
#pragma once

#include <string>
#include <string_view>

namespace quelvar::cli {

inline constexpr std::string_view kArithNeeds =
    "the value calculator or control, as in --arith=control";

// "calculator" or "control" into `controlArithmetic`; "" or the usage error.
inline std::string ApplyArith(std::string_view value, bool& controlArithmetic) {
  if (value != "calculator" && value != "control") {
    return "--arith needs " + std::string(kArithNeeds);
  }
  controlArithmetic = value == "control";
  return {};
}

}  // namespace quelvar::cli
