// Test names for rows of expression tables that a reader can match to the row: symbols
// are spelt out ("2+3*[4-1]" is "2_plus_3_times_L4_minus_1R"), the row number follows.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quelvar::test_support {

inline std::string RowName(std::string_view input, std::size_t index) {
  std::string name;
  for (const char c : input) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
      continue;
    }
    switch (c) {
      case '+':
        name += "_plus_";
        break;
      case '-':
        name += "_minus_";
        break;
      case '*':
        name += "_times_";
        break;
      case '/':
        name += "_over_";
        break;
      case '^':
        name += "_pow_";
        break;
      case '[':
        name += "L";
        break;
      case ']':
        name += "R";
        break;
      case '#':
        name += "Var";
        break;
      case '.':
        name += "p";
        break;
      case '=':
        name += "_is_";
        break;
      default:
        name += "_";
        break;
    }
  }
  if (name.empty()) {
    name = "blank";
  }
  if (name.size() > 60) {
    name.resize(60);
  }
  return name + "_row" + std::to_string(index);
}

}  // namespace quelvar::test_support
