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
inline const QColor kFeed = Of(program::plot_style::kFeed);  // feed moves and arcs
inline const QColor kHole = Of(program::plot_style::kHole);
}  // namespace plot_colours

// The white background, the grid lines and the axes through zero.
void DrawPlotGrid(QPainter& painter, QSizeF size, const PlotTransform& transform);
// Over the grid: its values along the bottom and the left, the axes' letters and a bar one
// grid step long with its length. `viewPlane` 17, 18 or 19.
void DrawPlotLabels(QPainter& painter, QSizeF size, const PlotTransform& transform, int viewPlane);
// Where the tool is: a small cross in a circle.
void DrawToolMark(QPainter& painter, QPointF at);

// Draws moves added one by one, in batches, without antialiasing. A move that ends within a
// pixel of the last point drawn of its kind waits until the path has gone a pixel further,
// so a million tiny moves cost a few thousand lines; what lies outside the area is left out.
class MovePainter {
 public:
  MovePainter() = default;
  MovePainter(const PlotTransform& transform, QSizeF area);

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

  void AddLine(Trail& trail, QPointF start, QPointF end);
  void AddArc(const program::ToolpathMove& arc);
  void AddHole(QPointF centre);
  void Emit(Trail& trail, QPointF start, QPointF end);
  void Close(Trail& trail);

  PlotTransform transform_;
  QRectF area_;  // lines are clipped to it
  Trail rapid_;
  Trail feed_;
  std::vector<QPointF> holes_;
  std::optional<QPointF> lastHole_;
};

// How far the drawn move is from `at`, in pixels (0 inside a hole's circle); nothing when
// farther than `limit`.
std::optional<double> PixelDistance(const program::ToolpathMove& move,
                                    const PlotTransform& transform, QPointF at, double limit);

}  // namespace quelvar
