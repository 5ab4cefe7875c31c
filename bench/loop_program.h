// The programs the speed figures of the runner, the toolpath and its view are taken on.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quelvar::bench {

// A million passes, each an assignment, a comparison and an NC block with two expression
// words: four blocks a pass with the WHILE and the END, and a million G01 moves of a
// micrometre in X and a thirtieth of a millimetre in Y. Y stays within the eight digits a
// word holds (99999.999), so the run goes to its end with the NC state on.
constexpr const char* kLoopProgram =
    "O1000 (LOOP)\n"
    "#1 = 0\n"
    "WHILE [#1 LT 1000000] DO1\n"
    "  #1 = #1 + 1\n"
    "  G01 X[#1 * 0.001] Y[#1 / 30] F200\n"
    "END1\n"
    "M30\n";

// The same loop cut with cutter compensation on from its first move to its last: a
// 5 mm radius on the left, cancelled after the loop.
inline std::string CompensatedLoopProgram() {
  std::string text = kLoopProgram;
  const std::string_view start = "#1 = 0\n";
  text.insert(text.find(start) + start.size(), "G10 L12 P1 R5.\nG41 D1\n");
  text.insert(text.find("M30\n"), "G40 X0 Y0\n");
  return text;
}

inline constexpr int kLoadBlocks = 1000000;

// A million blocks to load: NC blocks with sequence numbers, literal and expression words,
// assignments, comments.
inline std::string LoadProgram() {
  std::string text = "O2000 (LOAD)\n";
  char line[96];
  for (int i = 1; i < kLoadBlocks; ++i) {
    const char* format = i % 4 == 0 ? "#%d = #1 + %d (STEP)\n" : "N%d G01 X%d.5 Y[#1 + 2] F100\n";
    std::snprintf(line, sizeof line, format, i % 4 == 0 ? 100 + i % 800 : i % 99999 + 1, i);
    text += line;
  }
  return text;
}

}  // namespace quelvar::bench
