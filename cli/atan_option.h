// The --atan option, the same in every program: which ATAN the control computes.
#pragma once

#include <string>
#include <string_view>

namespace quelvar::cli {

inline constexpr std::string_view kAtanNeeds = "the value fanuc or plain, as in --atan=plain";

// "fanuc" or "plain" into `fanucAtan`; "" or the usage error.
inline std::string ApplyAtan(std::string_view value, bool& fanucAtan) {
  if (value != "fanuc" && value != "plain") {
    return "--atan needs " + std::string(kAtanNeeds);
  }
  fanucAtan = value == "fanuc";
  return {};
}

}  // namespace quelvar::cli
