#include "program/toolpath_svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "program/concat.h"
#include "program/plot_style.h"

namespace quelvar::program {
namespace {

namespace style = plot_style;

constexpr double kMargin = 56;                // pixels around the plot, room for the grid's values
constexpr double kLegendBand = 44;            // pixels below the plot for the legend and the scale
constexpr double kStrokeWidth = 1.25;         // pixels
constexpr double kProgrammedWidth = 0.6;      // pixels: the programmed path, under the tool's
constexpr double kPathMargin = 0.04;          // of the path's extent on each side
constexpr double kArcStepDegrees = 5;         // between the points of an arc of another plane
constexpr std::size_t kPieceBytes = 1 << 20;  // what WriteToolpathSvg hands over at a time

// Shortest text that reads back as the same double; never "-0".
void AppendNumber(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value == 0 ? 0.0 : value);
  out.append(buffer, result.ptr);
}

// Page coordinates to a hundredth of a pixel.
void AppendPixels(std::string& out, double value) {
  AppendNumber(out, std::round(value * 100) / 100);
}

void AppendFixed(std::string& out, double value, int decimals) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, style::GridValue(value, decimals),
                    std::chars_format::fixed, decimals);
  out.append(buffer, result.ptr);
}

// A colour as CSS writes it, in three digits where they say the same (#fff).
void AppendColour(std::string& out, style::Colour colour) {
  constexpr std::string_view kHex = "0123456789abcdef";
  const std::array<std::uint8_t, 3> bytes = {colour.red, colour.green, colour.blue};
  const bool threeDigits =
      std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >> 4 == (b & 15); });
  out += '#';
  for (const std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    if (!threeDigits) {
      out += kHex[b & 15];
    }
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Where the program's coordinates land on the page: x = scale h + offsetX,
// y = offsetY - scale v.
struct Fit {
  double left, top, width, height;  // the plot, in pixels
  double scale, offsetX, offsetY;
  double minH, maxH, minV, maxV;  // the plot's edges in the program's coordinates

  double X(double h) const { return scale * h + offsetX; }
  double Y(double v) const { return offsetY - scale * v; }
};

Fit FitToPage(const ToolpathBounds& bounds, const ToolpathSvgOptions& options) {
  Fit fit{};
  fit.left = kMargin;
  fit.top = kMargin / 2;
  fit.width = std::max(options.width - 1.5 * kMargin, 10.0);
  fit.height = std::max(options.height - 1.5 * kMargin - kLegendBand, 10.0);
  auto [minH, minV, maxH, maxV, empty] = PlotExtent(bounds);
  const double room = kPathMargin * std::max(maxH - minH, maxV - minV);
  minH -= room;
  maxH += room;
  minV -= room;
  maxV += room;
  fit.scale = std::min(fit.width / (maxH - minH), fit.height / (maxV - minV));
  fit.offsetX = fit.left + (fit.width - fit.scale * (maxH - minH)) / 2 - fit.scale * minH;
  fit.offsetY =
      fit.top + fit.height - (fit.height - fit.scale * (maxV - minV)) / 2 + fit.scale * minV;
  fit.minH = (fit.left - fit.offsetX) / fit.scale;
  fit.maxH = (fit.left + fit.width - fit.offsetX) / fit.scale;
  fit.minV = (fit.offsetY - fit.top - fit.height) / fit.scale;
  fit.maxV = (fit.offsetY - fit.top) / fit.scale;
  return fit;
}

void AppendLine(std::string& out, std::string_view cssClass, double x1, double y1, double x2,
                double y2) {
  out += "<line class=\"";
  out += cssClass;
  out += "\" x1=\"";
  AppendPixels(out, x1);
  out += "\" y1=\"";
  AppendPixels(out, y1);
  out += "\" x2=\"";
  AppendPixels(out, x2);
  out += "\" y2=\"";
  AppendPixels(out, y2);
  out += "\"/>\n";
}

void AppendText(std::string& out, double x, double y, std::string_view anchor,
                std::string_view text) {
  out += "<text x=\"";
  AppendPixels(out, x);
  out += "\" y=\"";
  AppendPixels(out, y);
  out += "\" text-anchor=\"";
  out += anchor;
  out += "\">";
  out += text;
  out += "</text>\n";
}

// Grid lines at every step with their values along the bottom and the left, and the axes
// through zero with their letters.
void AppendGrid(std::string& out, const Fit& fit, double step, const PlotProjection& projection) {
  const int decimals = style::GridDecimals(step);
  std::string value;
  const double firstH = std::ceil(fit.minH / step);
  for (int i = 0; i < style::kMaxGridLines && (firstH + i) * step <= fit.maxH; ++i) {
    const double x = fit.X((firstH + i) * step);
    AppendLine(out, "grid", x, fit.top, x, fit.top + fit.height);
    value.clear();
    AppendFixed(value, (firstH + i) * step, decimals);
    AppendText(out, x, fit.top + fit.height + 14, "middle", value);
  }
  const double firstV = std::ceil(fit.minV / step);
  for (int i = 0; i < style::kMaxGridLines && (firstV + i) * step <= fit.maxV; ++i) {
    const double y = fit.Y((firstV + i) * step);
    AppendLine(out, "grid", fit.left, y, fit.left + fit.width, y);
    value.clear();
    AppendFixed(value, (firstV + i) * step, decimals);
    AppendText(out, fit.left - 4, y + 4, "end", value);
  }
  const bool hAxis = fit.minV <= 0 && fit.maxV >= 0;
  const bool vAxis = fit.minH <= 0 && fit.maxH >= 0;
  const double axisY = hAxis ? fit.Y(0) : fit.top + fit.height;
  const double axisX = vAxis ? fit.X(0) : fit.left;
  if (hAxis) {
    AppendLine(out, "axis", fit.left, axisY, fit.left + fit.width, axisY);
  }
  if (vAxis) {
    AppendLine(out, "axis", axisX, fit.top, axisX, fit.top + fit.height);
  }
  const char right = projection.AxisLetter(0);
  const char up = projection.AxisLetter(1);
  if (right != 0 && up != 0) {
    AppendText(out, fit.left + fit.width - 4, axisY - 6, "end", std::string(1, right));
    AppendText(out, axisX + 6, fit.top + 14, "start", std::string(1, up));
  }
}

// Below the plot: a sample of each kind of move, the view and a bar one grid step long.
void AppendLegend(std::string& out, const Fit& fit, double step, const PlotProjection& projection,
                  std::string_view units) {
  const double y = fit.top + fit.height + 36;
  double x = fit.left;
  constexpr std::string_view kSamples[][2] = {
      {"rapid", "rapid G00"}, {"feed", "feed G01"}, {"arc", "arc G02 G03"}};
  for (const auto& sample : kSamples) {
    out += "<path class=\"";
    out += sample[0];
    out += "\" d=\"M ";
    AppendPixels(out, x);
    out += ' ';
    AppendPixels(out, y - 4);
    out += " h 28\"/>\n";
    AppendText(out, x + 34, y, "start", sample[1]);
    x += 130;
  }
  out += "<circle class=\"hole\" cx=\"";
  AppendPixels(out, x + 6);
  out += "\" cy=\"";
  AppendPixels(out, y - 4);
  out += "\" r=\"";
  AppendNumber(out, style::kHoleRadius);
  out += "\"/>\n";
  AppendText(out, x + 16, y, "start", "hole");
  x += 70;
  AppendText(out, x, y, "start", projection.Name());
  const double right = fit.left + fit.width;
  const double bar = step * fit.scale;
  AppendLine(out, "scale", right - bar, y - 4, right, y - 4);
  std::string length;
  AppendFixed(length, step, style::GridDecimals(step));
  if (!units.empty()) {
    length += ' ';
    length += Escaped(units);
  }
  AppendText(out, right - bar - 8, y, "end", length);
}

// The page's rules, each with its colour from the plot's style.
void AppendColourRules(std::string& out) {
  out += "svg{background:";
  AppendColour(out, style::kBackground);
  out += "}text{font:";
  AppendNumber(out, style::kTextPixels);
  out += "px sans-serif;fill:";
  AppendColour(out, style::kText);
  out += "}.grid{stroke:";
  AppendColour(out, style::kGrid);
  out += ";stroke-width:1}.axis{stroke:";
  AppendColour(out, style::kAxis);
  out += ";stroke-width:1}.frame{fill:none;stroke:";
  AppendColour(out, style::kFrame);
  out += ";stroke-width:1}.rapid{stroke:";
  AppendColour(out, style::kRapid);
  out += ";stroke-dasharray:";
  AppendNumber(out, style::kRapidDash);
  out += ' ';
  AppendNumber(out, style::kRapidGap);
  out += "}.feed{stroke:";
  AppendColour(out, style::kFeed);
  out += "}.arc{stroke:";
  AppendColour(out, style::kArc);
  out += "}.hole,.plunge{stroke:";
  AppendColour(out, style::kHole);
  out += "}.programmed{stroke:";
  AppendColour(out, style::kProgrammed);
  out += "}.scale{stroke:";
  AppendColour(out, style::kText);
  out += ";stroke-width:2}";
}

// The moves' strokes: the legend's in pixels, the group's in the program's units, the same
// few pixels on the page. Widths that ignore the transform (vector-effect) would need no
// scale, but not every renderer honours them, and then a small part's path is drawn in
// strokes wider than the part.
void AppendStrokeStyle(std::string& out, double scale) {
  out += ".rapid,.feed,.arc,.hole,.plunge,.programmed{fill:none;stroke-width:";
  AppendNumber(out, kStrokeWidth);
  out += "}#toolpath>*{stroke-width:";
  AppendNumber(out, kStrokeWidth / scale);
  out += "}#toolpath>.programmed{stroke-width:";
  AppendNumber(out, kProgrammedWidth / scale);
  out += "}#toolpath>.rapid{stroke-dasharray:";
  AppendNumber(out, style::kRapidDash / scale);
  out += ' ';
  AppendNumber(out, style::kRapidGap / scale);
  out += '}';
}

void AppendPoint(std::string& out, double h, double v) {
  AppendNumber(out, h);
  out += ' ';
  AppendNumber(out, v);
}

// A flat arc seen at an angle is an arc of an ellipse: its radius across the line of
// sight, the radius times the cosine of the tilt along it, turned to lie across the
// plane's axis as seen.
struct SeenArc {
  double rx = 0;
  double ry = 0;
  double rotation = 0;  // degrees
  bool counterclockwise = true;
  bool flat = false;  // no climb, not edge on: one SVG arc draws it
};

SeenArc SeenArcOf(const ToolpathMove& arc, const PlotProjection& projection) {
  const int third = PlaneAxes(arc.arcPlane)[2];
  ToolpathPoint axis;
  (third == 0 ? axis.x : third == 1 ? axis.y : axis.z) = 1;
  const ViewPoint normal = projection.Apply(axis);
  const auto along = [third](const ToolpathPoint& p) {
    return third == 0 ? p.x : third == 1 ? p.y : p.z;
  };
  const bool facing = arc.arcPlane == projection.FacingPlane();
  SeenArc seen;
  seen.rx = arc.radius;
  seen.ry = facing ? arc.radius : arc.radius * std::abs(normal.depth);
  // The major axis lies across the plane's axis as seen, to within a half turn.
  const double rotation = facing ? 0 : std::atan2(normal.h, -normal.v) * 180 / std::numbers::pi;
  seen.rotation = rotation > 90 ? rotation - 180 : rotation <= -90 ? rotation + 180 : rotation;
  seen.counterclockwise = arc.clockwise == (normal.depth < 0);
  seen.flat = facing || (along(arc.start) == along(arc.end) && std::abs(normal.depth) > 1e-9);
  return seen;
}

// A flat arc as one or two SVG arcs (a full circle through the point opposite its start);
// a helix seen at an angle, or an arc seen edge on, as its projection through points.
void AppendArcPath(std::string& out, const ToolpathMove& arc, const PlotProjection& projection) {
  const ViewPoint start = projection.Apply(arc.start);
  out += "M ";
  AppendPoint(out, start.h, start.v);
  const SeenArc seen = SeenArcOf(arc, projection);
  if (!seen.flat) {
    const std::vector<std::array<double, 2>> points = ArcPoints(arc, projection, kArcStepDegrees);
    for (std::size_t i = 1; i < points.size(); ++i) {
      out += " L ";
      AppendPoint(out, points[i][0], points[i][1]);
    }
    return;
  }
  // In the group's coordinates y is up, so a positive sweep turns counterclockwise.
  const char sweep = seen.counterclockwise ? '1' : '0';
  const auto appendArc = [&](bool large, double h, double v) {
    out += " A ";
    AppendNumber(out, seen.rx);
    out += ' ';
    AppendNumber(out, seen.ry);
    out += ' ';
    AppendNumber(out, seen.rotation);
    out += ' ';
    out += large ? '1' : '0';
    out += ' ';
    out += sweep;
    out += ' ';
    AppendPoint(out, h, v);
  };
  const ViewPoint centre = projection.Apply(arc.centre);
  const ViewPoint end = projection.Apply(arc.end);
  if (arc.fullCircle) {
    appendArc(false, 2 * centre.h - start.h, 2 * centre.v - start.v);
    appendArc(false, start.h, start.v);
  } else {
    appendArc(ArcSweep(arc) > std::numbers::pi, end.h, end.v);
  }
}

// A move's class: the programmed path whatever its kind; a straight move that the view
// sees end on (a plunge in the top view) is marked by a circle as a hole is.
std::string_view ClassOf(const ToolpathMove& move, const ViewPoint& start, const ViewPoint& end) {
  constexpr std::string_view kClasses[] = {"rapid", "feed", "arc", "hole"};
  if (move.programmed) {
    return "programmed";
  }
  const bool endOn = move.kind != ToolpathKind::kArc && move.kind != ToolpathKind::kHole &&
                     start.h == end.h && start.v == end.v && move.start != move.end;
  return endOn ? "plunge" : kClasses[static_cast<std::size_t>(move.kind)];
}

void AppendMove(std::string& out, const ToolpathMove& move, std::string_view file,
                const PlotProjection& projection, double markRadius) {
  const ViewPoint start = projection.Apply(move.start);
  const ViewPoint end = projection.Apply(move.end);
  const std::string_view cssClass = ClassOf(move, start, end);
  const bool mark = cssClass == "hole" || cssClass == "plunge";
  out += mark ? "<circle class=\"" : "<path class=\"";
  out += cssClass;
  out += "\" data-line=\"";
  out += file;
  out += ':';
  out += std::to_string(move.line);
  if (mark) {
    out += "\" cx=\"";
    AppendNumber(out, end.h);
    out += "\" cy=\"";
    AppendNumber(out, end.v);
    out += "\" r=\"";
    AppendNumber(out, markRadius);
  } else if (move.kind == ToolpathKind::kArc) {
    out += "\" d=\"";
    AppendArcPath(out, move, projection);
  } else {
    out += "\" d=\"M ";
    AppendPoint(out, start.h, start.v);
    out += " L ";
    AppendPoint(out, end.h, end.v);
  }
  out += "\"/>\n";
}

// The XML head, the style sheet and the background.
void AppendPageHead(std::string& out, const Fit& fit, const ToolpathSvgOptions& options) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" ";
  out += "width=\"";
  AppendPixels(out, options.width);
  out += "\" height=\"";
  AppendPixels(out, options.height);
  out += "\" viewBox=\"0 0 ";
  AppendPixels(out, options.width);
  out += ' ';
  AppendPixels(out, options.height);
  out += "\">\n<style>";
  AppendColourRules(out);
  AppendStrokeStyle(out, fit.scale);
  out += "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"";
  AppendColour(out, style::kBackground);
  out += "\"/>\n";
}

void AppendFrame(std::string& out, const Fit& fit) {
  out += "<rect class=\"frame\" x=\"";
  AppendPixels(out, fit.left);
  out += "\" y=\"";
  AppendPixels(out, fit.top);
  out += "\" width=\"";
  AppendPixels(out, fit.width);
  out += "\" height=\"";
  AppendPixels(out, fit.height);
  out += "\"/>\n";
}

// The group that holds the moves in the program's own coordinates, y up.
void AppendToolpathGroupStart(std::string& out, const Fit& fit) {
  out += "<g id=\"toolpath\" transform=\"matrix(";
  AppendNumber(out, fit.scale);
  out += " 0 0 ";
  AppendNumber(out, -fit.scale);
  out += ' ';
  AppendNumber(out, fit.offsetX);
  out += ' ';
  AppendNumber(out, fit.offsetY);
  out += ")\">\n";
}

// Every move, handed to `write` a piece at a time; false when a write failed.
bool AppendMoves(std::string& out, const Toolpath& toolpath, std::span<const std::string> fileNames,
                 const Fit& fit, const PlotProjection& projection,
                 const std::function<bool(std::string_view)>& write) {
  std::vector<std::string> files;
  files.reserve(fileNames.size());
  for (const std::string& name : fileNames) {
    files.push_back(Escaped(name));
  }
  for (std::size_t i = 0; i < toolpath.size(); ++i) {
    const ToolpathMove move = toolpath[i];
    while (move.file >= files.size()) {
      files.push_back(std::to_string(files.size()));
    }
    AppendMove(out, move, files[move.file], projection, style::kHoleRadius / fit.scale);
    if (out.size() >= kPieceBytes) {
      if (!write(out)) {
        return false;
      }
      out.clear();
    }
  }
  return true;
}

}  // namespace

bool WriteToolpathSvg(const Toolpath& toolpath, std::span<const std::string> fileNames,
                      const ToolpathSvgOptions& options,
                      const std::function<bool(std::string_view)>& write) {
  std::string out;
  const PlotProjection& projection = options.projection;
  const Fit fit = FitToPage(toolpath.Bounds(projection), options);
  const double step = style::GridStep(std::max(fit.maxH - fit.minH, fit.maxV - fit.minV));
  AppendPageHead(out, fit, options);
  if (projection.AxisLetter(0) != 0 && projection.AxisLetter(1) != 0) {
    AppendGrid(out, fit, step, projection);  // a view at an angle has no grid of its axes
  }
  AppendFrame(out, fit);
  AppendLegend(out, fit, step, projection, options.units);
  AppendToolpathGroupStart(out, fit);
  if (!AppendMoves(out, toolpath, fileNames, fit, projection, write)) {
    return false;
  }
  out += "</g>\n</svg>\n";
  return write(out);
}

void AppendToolpathSvg(std::string& out, const Toolpath& toolpath,
                       std::span<const std::string> fileNames, const ToolpathSvgOptions& options) {
  WriteToolpathSvg(toolpath, fileNames, options, [&out](std::string_view piece) {
    out += piece;
    return true;
  });
}

}  // namespace quelvar::program
