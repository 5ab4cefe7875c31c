// NC blocks for tests, as the runner hands them to the NC state.
#pragma once

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "program/nc_word_format.h"

namespace quelvar::program::test {

// "G91 G01 X10. Y-5" as the runner hands it in: every word a literal.
inline std::vector<NcWord> Words(std::string_view block) {
  std::vector<NcWord> words;
  std::size_t pos = 0;
  while (pos < block.size()) {
    if (block[pos] == ' ') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(block.find(' ', pos), block.size());
    NcWord word{block[pos], 0, true, block.substr(pos, end - pos)};
    std::from_chars(block.data() + pos + 1, block.data() + end, word.value);
    words.push_back(word);
    pos = end;
  }
  return words;
}

}  // namespace quelvar::program::test
