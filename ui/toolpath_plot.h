// How the toolpath view draws: where the program's coordinates land in the widget, the grid
// under the path, and the moves in batches that leave out what falls within a pixel of what
// is already drawn. The colours and line styles are the plot's style (program/plot_style.h),
// which the SVG page shares.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "program/plot_style.h"
#include "program/toolpath.h"

class QPainter;
class QPen;
class QString;

namespace quelvar {

// Where the program's coordinates land: x = scale h + offsetX, y = offsetY - scale v.
struct PlotTransform {
  double scale = 1;
  double offsetX = 0;
  double offsetY = 0;

  QPointF ToPixels(double h, double v) const { return {scale * h + offsetX, offsetY - scale * v}; }
  // The program's h and v under a pixel.
  QPointF ToProgram(QPointF pixel) const {
    return {(pixel.x() - offsetX) / scale, (offsetY - pixel.y()) / scale};
  }
  // Closer by `factor` (above 1) or farther, the point under `at` staying where it is.
  PlotTransform ZoomedAt(double factor, QPointF at) const;
  friend bool operator==(const PlotTransform&, const PlotTransform&) = default;
};

// The bounds in `size` with `margin` pixels on every side, centred; an empty toolpath shows
// 0 to 10, and a point or a straight line still gets some extent around it.
PlotTransform FitTransform(const program::ToolpathBounds& bounds, QSizeF size, double margin);

// The plot's colours as Qt takes them.
namespace plot_colours {
inline QColor Of(program::plot_style::Colour colour) {
  return {colour.red, colour.green, colour.blue};
}
inline const QColor kBackground = Of(program::plot_style::kBackground);
inline const QColor kGrid = Of(program::plot_style::kGrid);
inline const QColor kAxis = Of(program::plot_style::kAxis);
inline const QColor kText = Of(program::plot_style::kText);
inline const QColor kRapid = Of(program::plot_style::kRapid);
inline const QColor kFeed = Of(program::plot_style::kFeed);
inline const QColor kArc = Of(program::plot_style::kArc);
inline const QColor kHole = Of(program::plot_style::kHole);  // holes and plunges seen end on
inline const QColor kProgrammed = Of(program::plot_style::kProgrammed);
inline const QColor kTool = Of(program::plot_style::kTool);
}  // namespace plot_colours

// Whether a view has a grid: one whose right and up are axes of the machine.
inline bool HasGrid(const program::PlotProjection& projection) {
  return projection.AxisLetter(0) != 0 && projection.AxisLetter(1) != 0;
}

// The white background, and in a view with a grid the grid lines and the axes through zero.
void DrawPlotGrid(QPainter& painter, QSizeF size, const PlotTransform& transform,
                  const program::PlotProjection& projection);
// Over the grid: its values along the bottom and the left and the axes' letters (in a view
// with a grid), and a bar one grid step long with its length.
void DrawPlotLabels(QPainter& painter, QSizeF size, const PlotTransform& transform,
                    const program::PlotProjection& projection);
// A line of text in the bottom left corner, level with the scale bar on the right.
void DrawPlotNote(QPainter& painter, QSizeF size, const QString& text);
// Where the tool is: a small cross, in a circle of the tool's radius round its axis (Z)
// when the radius is above 0, else in a small circle.
void DrawToolMark(QPainter& painter, const PlotTransform& transform,
                  const program::PlotProjection& projection, const program::ToolpathPoint& at,
                  double radius);

// Draws moves added one by one, in batches, without antialiasing. A move that ends within a
// pixel of the last point drawn of its kind waits until the path has gone a pixel further,
// so a million tiny moves cost a few thousand lines; what lies outside the area is left out.
// A straight move the view sees end on (a plunge from above) is marked as a hole is.
class MovePainter {
 public:
  MovePainter() = default;
  MovePainter(const PlotTransform& transform, const program::PlotProjection& projection,
              QSizeF area);

  void Add(const program::ToolpathMove& move);
  // Draws what has been added, the last bit of a path still waiting included.
  void Flush(QPainter& painter);

 private:
  // A path of one line style, as lines in pixels: `from` the last point drawn, `to` where
  // the path has got to since.
  struct Trail {
    std::vector<QLineF> lines;
    QPointF from;
    QPointF to;
    bool open = false;
  };

  QPointF Pixel(const program::ToolpathPoint& point) const;
  void AddLine(Trail& trail, QPointF start, QPointF end);
  void AddArc(Trail& trail, const program::ToolpathMove& arc);
  void AddHole(QPointF centre);
  void Emit(Trail& trail, QPointF start, QPointF end);
  void Close(Trail& trail);
  void DrawTrail(QPainter& painter, Trail& trail, const QPen& pen);

  PlotTransform transform_;
  program::PlotProjection projection_;
  QRectF area_;  // lines are clipped to it
  Trail rapid_;
  Trail feed_;
  Trail arc_;
  Trail programmed_;
  std::vector<QPointF> holes_;
  std::optional<QPointF> lastHole_;
};

// How far the drawn move is from `at`, in pixels (0 inside a hole's circle); nothing when
// farther than `limit`.
std::optional<double> PixelDistance(const program::ToolpathMove& move,
                                    const PlotTransform& transform,
                                    const program::PlotProjection& projection, QPointF at,
                                    double limit);

}  // namespace quelvar
