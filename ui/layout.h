// The calculator window's frames and single controls: one row each, with the place in
// twips (frames relative to the client area, controls relative to their frame) and
// the font. The keys' rows are in ui/keys.h.
#pragma once

#include <QColor>
#include <array>

#include "ui/fonts.h"

namespace quelvar {

// The client area below the menu bar, as designed.
inline constexpr int kClientWidth = 8595;
inline constexpr int kClientHeight = 4575;

struct Place {
  int left, top, width, height;
};

struct FontStyle {
  FontFace face;
  double points;
};

enum class Frame { Expression, Operators, Results, Keypad, Functions };

// The colour of the themed frames' borders and captions and of the focused key's border.
inline const QColor kThemeColour(101, 86, 71);

// A themed frame is drawn in the theme colour; the operators' frame keeps the frame
// control's default look and has no caption.
struct FrameRow {
  Frame frame;
  const char* name;
  const char* caption;
  Place place;
  bool themed;
  FontStyle font;
};

// clang-format off
inline constexpr std::array<FrameRow, 5> kFrames{{
    {Frame::Expression, "FramePlus1", "Expression", {60, 60, 5955, 735}, true, {FontFace::Tahoma, 8.25}},
    {Frame::Operators, "FramePlus6", "", {60, 780, 5955, 735}, false, {FontFace::MsSansSerif, 8.25}},
    {Frame::Results, "FramePlus3", "Results", {60, 1560, 5955, 2955}, true, {FontFace::Tahoma, 8.25}},
    {Frame::Keypad, "FramePlus4", "Keypad", {6060, 0, 2475, 2175}, true, {FontFace::Tahoma, 8.25}},
    {Frame::Functions, "FramePlus5", "Functions", {6060, 2220, 2475, 2295}, true, {FontFace::Tahoma, 8.25}},
}};
// clang-format on

enum class Control { Expression, Results, ClearResults, Close };

struct ControlRow {
  Control control;
  const char* name;
  const char* caption;  // "&" marks the access key
  Frame frame;
  Place place;
  FontStyle font;
};

// clang-format off
inline constexpr std::array<ControlRow, 4> kControls{{
    {Control::Expression, "txtExpression", "", Frame::Expression, {120, 360, 5715, 315}, {FontFace::CourierNew, 9.75}},
    {Control::Results, "rtResult", "", Frame::Results, {120, 360, 5715, 2115}, {FontFace::CourierNew, 9.75}},
    {Control::ClearResults, "cmdClearResults", "&Clear Results", Frame::Results, {120, 2520, 2175, 375}, {FontFace::Tahoma, 8.25}},
    {Control::Close, "cmdClose", "E&xit", Frame::Results, {3240, 2520, 2595, 375}, {FontFace::Tahoma, 8.25}},
}};
// clang-format on

// The keypad's and the function keys' font.
inline constexpr FontStyle kKeyFont{FontFace::Tahoma, 9.75};

constexpr const ControlRow& ControlOf(Control control) {
  return kControls[static_cast<int>(control)];
}

}  // namespace quelvar
