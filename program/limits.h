// How many digits a program's numbers take, and so how large they may be. The loader
// and the runner check these bounds and build the messages that state them from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelvar::program {

// The largest whole number written with `digits` decimal digits: 9999 for 4.
constexpr std::int32_t LargestOfDigits(std::size_t digits) {
  std::int32_t largest = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    largest = largest * 10 + 9;
  }
  return largest;
}

inline constexpr std::size_t kMaxProgramDigits = 4;  // O1 to O9999, P of M98 and G65
inline constexpr std::size_t kMaxLabelDigits = 5;    // N1 to N99999, GOTO, P of M99
inline constexpr std::size_t kMaxCountDigits = 4;    // L of M98 and G65

// Bounds on what one run reads and what its blocks take in memory, so that no file can
// exhaust memory: a program of a million blocks takes about a quarter of the second.
inline constexpr std::size_t kMiB = std::size_t{1} << 20;
inline constexpr std::size_t kMaxTotalBytes = 64 * kMiB;
inline constexpr std::size_t kMaxParsedBytes = 256 * kMiB;

// Digits of a variable number a program names: #1 to #99999.
inline constexpr std::size_t kMaxVariableDigits = 5;

// Sets of I J K arguments one macro call takes (I J K, I J K, ...: #4 to #33).
inline constexpr int kMaxIjkSets = 10;

// Files one run reads, the library's included: a toolpath tells its moves' files apart in
// 16 bits.
inline constexpr std::uint32_t kMaxFiles = 65536;

inline constexpr std::int32_t kMaxProgram = LargestOfDigits(kMaxProgramDigits);
inline constexpr std::int32_t kMaxLabel = LargestOfDigits(kMaxLabelDigits);
inline constexpr std::int32_t kMaxCount = LargestOfDigits(kMaxCountDigits);

// The alarm numbers of #3000 and the message numbers of #3006.
inline constexpr int kMaxAlarmNumber = 999;

// Call levels below the main program: M98, G65 and G66 together, and the macro calls
// (G65, G66) among them.
inline constexpr int kMaxCallLevels = 10;
inline constexpr int kMaxMacroLevels = 5;

}  // namespace quelvar::program
