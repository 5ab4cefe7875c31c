// The keypad (cmdOp) and the function keys (cmdFunction): one row per key, known by
// its index. Places are in twips, relative to the frame that holds the key.
#pragma once

#include <array>

#include "ui/layout.h"

namespace quelvar {

struct OpKey {
  int index;
  const char* caption;
  const char* inserts;  // nullptr: the key runs the calculation
  Frame frame;          // Operators or Keypad
  Place place;
};

inline constexpr int kPiKey = 22;
inline constexpr int kEqualsKey = 23;

// Pi to 15 significant digits, in the standard number text.
inline constexpr const char* kPiText = "3.14159265358979";

inline constexpr std::array<OpKey, 25> kOpKeys{{
    {0, "[", "[", Frame::Operators, {120, 240, 255, 435}},
    {1, "]", "]", Frame::Operators, {375, 240, 255, 435}},
    {2, "+", "+", Frame::Operators, {1320, 240, 375, 435}},
    {3, "-", "-", Frame::Operators, {1695, 240, 375, 435}},
    {4, "*", "*", Frame::Operators, {2070, 240, 375, 435}},
    {5, "/", "/", Frame::Operators, {2445, 240, 375, 435}},
    {6, "^", "^", Frame::Operators, {2820, 240, 375, 435}},
    {7, "OR", "OR", Frame::Operators, {3540, 240, 435, 435}},
    {8, "XOR", "XOR", Frame::Operators, {3975, 240, 615, 435}},
    {9, "AND", "AND", Frame::Operators, {4590, 240, 615, 435}},
    {10, "MOD", "MOD", Frame::Operators, {5205, 240, 615, 435}},
    {11, "0", "0", Frame::Keypad, {120, 1665, 1110, 435}},
    {12, "1", "1", Frame::Keypad, {120, 1230, 555, 435}},
    {13, "2", "2", Frame::Keypad, {675, 1230, 555, 435}},
    {14, "3", "3", Frame::Keypad, {1230, 1230, 555, 435}},
    {15, "4", "4", Frame::Keypad, {120, 795, 555, 435}},
    {16, "5", "5", Frame::Keypad, {675, 795, 555, 435}},
    {17, "6", "6", Frame::Keypad, {1230, 795, 555, 435}},
    {18, "7", "7", Frame::Keypad, {120, 360, 555, 435}},
    {19, "8", "8", Frame::Keypad, {675, 360, 555, 435}},
    {20, "9", "9", Frame::Keypad, {1230, 360, 555, 435}},
    {21, ".", ".", Frame::Keypad, {1230, 1665, 555, 435}},
    {kPiKey, "PI", kPiText, Frame::Keypad, {1785, 360, 555, 435}},
    {kEqualsKey, "=", nullptr, Frame::Keypad, {1785, 795, 555, 1305}},
    {24, "#", "#", Frame::Operators, {630, 240, 375, 435}},
}};

// A function key inserts its caption and "[".
struct FunctionKey {
  int index;
  const char* caption;
  Place place;
};

// Every function key has the same size.
constexpr Place FunctionKeyAt(int left, int top) {
  return {left, top, 735, 345};
}

inline constexpr std::array<FunctionKey, 15> kFunctionKeys{{
    {0, "ABS", FunctionKeyAt(120, 360)},
    {1, "BIN", FunctionKeyAt(855, 360)},
    {2, "BCD", FunctionKeyAt(1590, 360)},
    {3, "SIN", FunctionKeyAt(120, 720)},
    {4, "COS", FunctionKeyAt(855, 720)},
    {5, "TAN", FunctionKeyAt(1590, 720)},
    {6, "ASIN", FunctionKeyAt(120, 1080)},
    {7, "ACOS", FunctionKeyAt(855, 1080)},
    {8, "ATAN", FunctionKeyAt(1590, 1080)},
    {9, "LN", FunctionKeyAt(120, 1440)},
    {10, "EXP", FunctionKeyAt(855, 1440)},
    {11, "SQR", FunctionKeyAt(1590, 1440)},
    {12, "RND", FunctionKeyAt(120, 1800)},
    {13, "FIX", FunctionKeyAt(855, 1800)},
    {14, "FUP", FunctionKeyAt(1590, 1800)},
}};

}  // namespace quelvar
