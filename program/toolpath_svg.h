// The toolpath as one SVG page: white background, grid, axes with their letters, a scale
// and a legend around the path fitted to the page. The moves are in one group,
// <g id="toolpath">, in the view's coordinates (a plane view's are the program's own), one
// element per move in order, each with its class (rapid, feed, arc, hole; plunge for a
// move along the line of sight; programmed for the programmed path beside the tool
// centre's) and data-line="FILE:LINE", for tools to read.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "program/toolpath.h"

namespace quelvar::program {

struct ToolpathSvgOptions {
  double width = 1000;  // the page, in pixels
  double height = 750;
  std::string_view units;  // "mm" or "inch" after the scale's length; none when empty
  PlotProjection projection;
};

// Appends the page. `fileNames` by the moves' file index; a file index it lacks is written
// as its number.
void AppendToolpathSvg(std::string& out, const Toolpath& toolpath,
                       std::span<const std::string> fileNames,
                       const ToolpathSvgOptions& options = {});

// The same page handed to `write` in pieces of about a megabyte, so that a path of
// millions of moves is never held whole; stops, returning false, at the first piece
// `write` refuses.
bool WriteToolpathSvg(const Toolpath& toolpath, std::span<const std::string> fileNames,
                      const ToolpathSvgOptions& options,
                      const std::function<bool(std::string_view)>& write);

}  // namespace quelvar::program
