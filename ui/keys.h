// The keypad (cmdOp) and the function keys (cmdFunction): one row per key, known by
// its index. Places are in twips, relative to the frame that holds the key.
#pragma once

#include <array>

namespace quelvar {

enum class KeyFrame { Operators, Keypad };  // FramePlus6 and FramePlus4

struct OpKey {
  int index;
  const char* caption;
  const char* inserts;  // nullptr: the key runs the calculation
  KeyFrame frame;
  int left, top, width, height;
};

inline constexpr int kPiKey = 22;
inline constexpr int kEqualsKey = 23;

// Pi to 15 significant digits, in the standard number text.
inline constexpr const char* kPiText = "3.14159265358979";

inline constexpr std::array<OpKey, 25> kOpKeys{{
    {0, "[", "[", KeyFrame::Operators, 120, 240, 255, 435},
    {1, "]", "]", KeyFrame::Operators, 375, 240, 255, 435},
    {2, "+", "+", KeyFrame::Operators, 1320, 240, 375, 435},
    {3, "-", "-", KeyFrame::Operators, 1695, 240, 375, 435},
    {4, "*", "*", KeyFrame::Operators, 2070, 240, 375, 435},
    {5, "/", "/", KeyFrame::Operators, 2445, 240, 375, 435},
    {6, "^", "^", KeyFrame::Operators, 2820, 240, 375, 435},
    {7, "OR", "OR", KeyFrame::Operators, 3540, 240, 435, 435},
    {8, "XOR", "XOR", KeyFrame::Operators, 3975, 240, 615, 435},
    {9, "AND", "AND", KeyFrame::Operators, 4590, 240, 615, 435},
    {10, "MOD", "MOD", KeyFrame::Operators, 5205, 240, 615, 435},
    {11, "0", "0", KeyFrame::Keypad, 120, 1665, 1110, 435},
    {12, "1", "1", KeyFrame::Keypad, 120, 1230, 555, 435},
    {13, "2", "2", KeyFrame::Keypad, 675, 1230, 555, 435},
    {14, "3", "3", KeyFrame::Keypad, 1230, 1230, 555, 435},
    {15, "4", "4", KeyFrame::Keypad, 120, 795, 555, 435},
    {16, "5", "5", KeyFrame::Keypad, 675, 795, 555, 435},
    {17, "6", "6", KeyFrame::Keypad, 1230, 795, 555, 435},
    {18, "7", "7", KeyFrame::Keypad, 120, 360, 555, 435},
    {19, "8", "8", KeyFrame::Keypad, 675, 360, 555, 435},
    {20, "9", "9", KeyFrame::Keypad, 1230, 360, 555, 435},
    {21, ".", ".", KeyFrame::Keypad, 1230, 1665, 555, 435},
    {kPiKey, "PI", kPiText, KeyFrame::Keypad, 1785, 360, 555, 435},
    {kEqualsKey, "=", nullptr, KeyFrame::Keypad, 1785, 795, 555, 1305},
    {24, "#", "#", KeyFrame::Operators, 630, 240, 375, 435},
}};

// A function key inserts its caption and "[".
struct FunctionKey {
  int index;
  const char* caption;
  int left, top;
};

inline constexpr int kFunctionKeyWidth = 735;
inline constexpr int kFunctionKeyHeight = 345;

inline constexpr std::array<FunctionKey, 15> kFunctionKeys{{
    {0, "ABS", 120, 360},
    {1, "BIN", 855, 360},
    {2, "BCD", 1590, 360},
    {3, "SIN", 120, 720},
    {4, "COS", 855, 720},
    {5, "TAN", 1590, 720},
    {6, "ASIN", 120, 1080},
    {7, "ACOS", 855, 1080},
    {8, "ATAN", 1590, 1080},
    {9, "LN", 120, 1440},
    {10, "EXP", 855, 1440},
    {11, "SQR", 1590, 1440},
    {12, "RND", 120, 1800},
    {13, "FIX", 855, 1800},
    {14, "FUP", 1590, 1800},
}};

}  // namespace quelvar
