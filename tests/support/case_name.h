// Test names made from the input of a table row, so a failure names the expression.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quelvar::test_support {

inline std::string CaseName(std::string_view input, std::size_t index) {
  std::string name;
  for (char c : input) {
    const auto u = static_cast<unsigned char>(c);
    name += std::isalnum(u) ? c : '_';
  }
  if (name.size() > 40) {
    name.resize(40);
  }
  return name + "_" + std::to_string(index);
}

}  // namespace quelvar::test_support
