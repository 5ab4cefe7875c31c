#include "ui/toolpath_plot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quelvar {
namespace {

namespace style = program::plot_style;

constexpr double kArcTolerance = 0.25;  // pixels a chord may stray from its arc
constexpr double kMaxArcStepDegrees = 30;
constexpr double kEdgeGap = 4;  // pixels between a label and the edge or its line

// A grid value with the step's decimals; never "-0".
QString GridValue(double value, int decimals) {
  return QString::number(style::GridValue(value, decimals), 'f', decimals);
}

// The grid over the visible part of the program's plane, its step from the longer side.
struct Grid {
  QPointF low;   // the program's h and v at the bottom left corner
  QPointF high;  // at the top right
  double step = 1;
  int decimals = 0;

  Grid(QSizeF size, const PlotTransform& transform)
      : low(transform.ToProgram({0, size.height()})),
        high(transform.ToProgram({size.width(), 0})),
        step(style::GridStep(std::max(high.x() - low.x(), high.y() - low.y()))),
        decimals(style::GridDecimals(step)) {}

  // Calls `use` with each multiple of the step from `from` to `to`.
  template <typename Use>
  void ForEachValue(double from, double to, Use&& use) const {
    const double first = std::ceil(from / step);
    for (int i = 0; i < style::kMaxGridLines && (first + i) * step <= to; ++i) {
      use((first + i) * step);
    }
  }
};

bool WithinPixel(QPointF a, QPointF b) {
  return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1;
}

// The part of the line from `a` to `b` inside `area` (Liang and Barsky), or nothing.
std::optional<QLineF> Clipped(QPointF a, QPointF b, const QRectF& area) {
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const std::array<double, 4> p = {-dx, dx, -dy, dy};
  const std::array<double, 4> q = {a.x() - area.left(), area.right() - a.x(), a.y() - area.top(),
                                   area.bottom() - a.y()};
  double enter = 0;
  double leave = 1;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) {
        return std::nullopt;
      }
    } else if (p[i] < 0) {
      enter = std::max(enter, q[i] / p[i]);
    } else {
      leave = std::min(leave, q[i] / p[i]);
    }
  }
  if (enter > leave) {
    return std::nullopt;
  }
  return QLineF(a.x() + enter * dx, a.y() + enter * dy, a.x() + leave * dx, a.y() + leave * dy);
}

double SegmentDistance(QPointF at, QPointF a, QPointF b) {
  const QPointF d = b - a;
  const double length2 = QPointF::dotProduct(d, d);
  const double t =
      length2 == 0 ? 0 : std::clamp(QPointF::dotProduct(at - a, d) / length2, 0.0, 1.0);
  const QPointF nearest = a + t * d;
  return std::hypot(at.x() - nearest.x(), at.y() - nearest.y());
}

QPointF PixelOf(const program::ToolpathPoint& point, const PlotTransform& transform,
                const program::PlotProjection& projection) {
  const program::ViewPoint seen = projection.Apply(point);
  return transform.ToPixels(seen.h, seen.v);
}

// The pixels an arc can reach: its sphere's square and both ends (a helix seen from the
// side travels along its axis).
QRectF ArcBox(const program::ToolpathMove& arc, const PlotTransform& transform,
              const program::PlotProjection& projection) {
  const QPointF centre = PixelOf(arc.centre, transform, projection);
  const double r = arc.radius * transform.scale + 1;
  const QPointF start = PixelOf(arc.start, transform, projection);
  const QPointF end = PixelOf(arc.end, transform, projection);
  return QRectF(centre - QPointF(r, r), centre + QPointF(r, r))
      .united(QRectF(start, end).normalized().adjusted(-1, -1, 1, 1));
}

// Degrees between an arc's points so that no chord strays more than the tolerance.
double ArcStepDegrees(double pixelRadius) {
  const double halfStep = std::acos(std::max(0.0, 1 - kArcTolerance / pixelRadius));
  return std::min(kMaxArcStepDegrees, 2 * halfStep * 180 / std::numbers::pi);
}

void DrawLines(QPainter& painter, const std::vector<QLineF>& lines) {
  painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

QPen MovePen(const QColor& colour) {
  QPen pen(colour, 1);
  pen.setCosmetic(true);
  return pen;
}

}  // namespace

PlotTransform PlotTransform::ZoomedAt(double factor, QPointF at) const {
  const QPointF still = ToProgram(at);
  PlotTransform zoomed;
  zoomed.scale = scale * factor;
  zoomed.offsetX = at.x() - zoomed.scale * still.x();
  zoomed.offsetY = at.y() + zoomed.scale * still.y();
  return zoomed;
}

PlotTransform FitTransform(const program::ToolpathBounds& bounds, QSizeF size, double margin) {
  const auto [minH, minV, maxH, maxV, empty] = program::PlotExtent(bounds);
  const double width = std::max(size.width() - 2 * margin, 10.0);
  const double height = std::max(size.height() - 2 * margin, 10.0);
  PlotTransform fit;
  fit.scale = std::min(width / (maxH - minH), height / (maxV - minV));
  fit.offsetX = size.width() / 2 - fit.scale * (minH + maxH) / 2;
  fit.offsetY = size.height() / 2 + fit.scale * (minV + maxV) / 2;
  return fit;
}

void DrawPlotGrid(QPainter& painter, QSizeF size, const PlotTransform& transform,
                  const program::PlotProjection& projection) {
  painter.fillRect(QRectF(QPointF(0, 0), size), plot_colours::kBackground);
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (!HasGrid(projection)) {
    return;
  }
  const Grid grid(size, transform);
  std::vector<QLineF> lines;
  grid.ForEachValue(grid.low.x(), grid.high.x(), [&](double h) {
    const double x = transform.ToPixels(h, 0).x();
    lines.emplace_back(x, 0, x, size.height());
  });
  grid.ForEachValue(grid.low.y(), grid.high.y(), [&](double v) {
    const double y = transform.ToPixels(0, v).y();
    lines.emplace_back(0, y, size.width(), y);
  });
  painter.setPen(MovePen(plot_colours::kGrid));
  DrawLines(painter, lines);
  const QPointF zero = transform.ToPixels(0, 0);
  painter.setPen(MovePen(plot_colours::kAxis));
  if (zero.y() >= 0 && zero.y() <= size.height()) {
    painter.drawLine(QLineF(0, zero.y(), size.width(), zero.y()));
  }
  if (zero.x() >= 0 && zero.x() <= size.width()) {
    painter.drawLine(QLineF(zero.x(), 0, zero.x(), size.height()));
  }
}

namespace {

// Along the bottom and the left the grid's values, and the axes' letters.
void DrawGridValues(QPainter& painter, QSizeF size, const PlotTransform& transform,
                    const program::PlotProjection& projection) {
  const Grid grid(size, transform);
  const double bottom = size.height() - kEdgeGap;
  const QFontMetricsF metrics(painter.font());
  // Along the bottom every value, or every second or fifth..., whichever leaves the widest
  // room to spare.
  double widest = 0;
  grid.ForEachValue(grid.low.x(), grid.high.x(), [&](double h) {
    widest = std::max(widest, metrics.horizontalAdvance(GridValue(h, grid.decimals)));
  });
  const auto stride = static_cast<long long>(
      std::max(1.0, std::ceil((widest + style::kTextPixels / 2) / (grid.step * transform.scale))));
  grid.ForEachValue(grid.low.x(), grid.high.x(), [&](double h) {
    const double x = transform.ToPixels(h, 0).x();
    if (std::llround(h / grid.step) % stride == 0 && x > 3 * style::kTextPixels &&
        x < size.width() - 3 * style::kTextPixels) {
      painter.drawText(
          QRectF(x - widest, bottom - style::kTextPixels - 2, 2 * widest, style::kTextPixels + 2),
          Qt::AlignHCenter | Qt::AlignBottom, GridValue(h, grid.decimals));
    }
  });
  grid.ForEachValue(grid.low.y(), grid.high.y(), [&](double v) {
    const double y = transform.ToPixels(0, v).y();
    if (y > 2 * style::kTextPixels && y < size.height() - 3 * style::kTextPixels) {
      painter.drawText(QPointF(kEdgeGap, y - kEdgeGap), GridValue(v, grid.decimals));
    }
  });

  // The letters at the axes' far ends, or at the edges when an axis is out of sight.
  const QPointF zero = transform.ToPixels(0, 0);
  const double axisY =
      std::clamp(zero.y(), 2 * style::kTextPixels, size.height() - 3 * style::kTextPixels);
  const double axisX = std::clamp(zero.x(), 0.0, size.width() - 3 * style::kTextPixels);
  painter.drawText(
      QRectF(0, axisY - style::kTextPixels - 6, size.width() - 2 * kEdgeGap, style::kTextPixels),
      Qt::AlignRight | Qt::AlignBottom, QString(QChar(projection.AxisLetter(0))));
  painter.drawText(QPointF(axisX + 6, style::kTextPixels + kEdgeGap),
                   QString(QChar(projection.AxisLetter(1))));
}

// One grid step as a bar in the bottom right corner, above the grid's values.
void DrawScaleBar(QPainter& painter, QSizeF size, const Grid& grid,
                  const PlotTransform& transform) {
  const double bottom = size.height() - kEdgeGap;
  const double barY = bottom - 2 * style::kTextPixels;
  const double right = size.width() - 3 * kEdgeGap;
  const double bar = grid.step * transform.scale;
  painter.setPen(QPen(plot_colours::kText, 2));
  painter.drawLine(QLineF(right - bar, barY, right, barY));
  painter.setPen(plot_colours::kText);
  painter.drawText(
      QRectF(0, barY - style::kTextPixels / 2 - 2, right - bar - 8, style::kTextPixels + 4),
      Qt::AlignRight | Qt::AlignVCenter, GridValue(grid.step, grid.decimals));
}

}  // namespace

void DrawPlotLabels(QPainter& painter, QSizeF size, const PlotTransform& transform,
                    const program::PlotProjection& projection) {
  const Grid grid(size, transform);
  QFont font = painter.font();
  font.setPixelSize(static_cast<int>(style::kTextPixels));
  painter.setFont(font);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setPen(plot_colours::kText);
  if (HasGrid(projection)) {
    DrawGridValues(painter, size, transform, projection);
  }
  DrawScaleBar(painter, size, grid, transform);
}

void DrawPlotNote(QPainter& painter, QSizeF size, const QString& text) {
  const double barY = size.height() - kEdgeGap - 2 * style::kTextPixels;
  painter.setPen(plot_colours::kText);
  painter.drawText(QRectF(2 * kEdgeGap, barY - style::kTextPixels / 2 - 2, size.width() / 2,
                          style::kTextPixels + 4),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
}

void DrawToolMark(QPainter& painter, const PlotTransform& transform,
                  const program::PlotProjection& projection, const program::ToolpathPoint& at,
                  double radius) {
  constexpr double kMarkRadius = 6;  // pixels
  constexpr int kRimPoints = 72;
  const QPointF centre = PixelOf(at, transform, projection);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  if (radius > 0) {
    // The tool's rim round its axis, as the view sees it: a circle from above, a line
    // from the front, an ellipse at an angle.
    QPolygonF rim;
    for (int i = 0; i <= kRimPoints; ++i) {
      const double angle = 2 * std::numbers::pi * i / kRimPoints;
      rim << PixelOf({at.x + radius * std::cos(angle), at.y + radius * std::sin(angle), at.z},
                     transform, projection);
    }
    painter.setPen(QPen(plot_colours::kTool, 2));
    painter.drawPolyline(rim);
  }
  painter.setPen(QPen(plot_colours::kText, 1.5));
  if (radius <= 0) {
    painter.drawEllipse(centre, kMarkRadius, kMarkRadius);
  }
  painter.drawLine(centre - QPointF(1.5 * kMarkRadius, 0), centre + QPointF(1.5 * kMarkRadius, 0));
  painter.drawLine(centre - QPointF(0, 1.5 * kMarkRadius), centre + QPointF(0, 1.5 * kMarkRadius));
}

MovePainter::MovePainter(const PlotTransform& transform, const program::PlotProjection& projection,
                         QSizeF area)
    : transform_(transform), projection_(projection), area_(QPointF(-2, -2), area + QSizeF(4, 4)) {}

QPointF MovePainter::Pixel(const program::ToolpathPoint& point) const {
  return PixelOf(point, transform_, projection_);
}

void MovePainter::Add(const program::ToolpathMove& move) {
  if (move.kind == program::ToolpathKind::kHole) {
    AddHole(Pixel(move.end));
    return;
  }
  Trail& trail = move.programmed                              ? programmed_
                 : move.kind == program::ToolpathKind::kRapid ? rapid_
                 : move.kind == program::ToolpathKind::kFeed  ? feed_
                                                              : arc_;
  if (move.kind == program::ToolpathKind::kArc) {
    AddArc(trail, move);
    return;
  }
  const program::ViewPoint start = projection_.Apply(move.start);
  const program::ViewPoint end = projection_.Apply(move.end);
  if (start.h == end.h && start.v == end.v && move.start != move.end && !move.programmed) {
    AddHole(transform_.ToPixels(end.h, end.v));  // seen end on: a plunge
    return;
  }
  AddLine(trail, transform_.ToPixels(start.h, start.v), transform_.ToPixels(end.h, end.v));
}

void MovePainter::AddLine(Trail& trail, QPointF start, QPointF end) {
  if (!trail.open || !WithinPixel(start, trail.to)) {
    Close(trail);
    trail.from = start;
    trail.open = true;
  }
  trail.to = end;
  if (!WithinPixel(trail.to, trail.from)) {
    Emit(trail, trail.from, trail.to);
    trail.from = trail.to;
  }
}

// An arc smaller than a pixel, one that strays from its chord by less than the tolerance,
// or one wholly out of sight, is its chord.
void MovePainter::AddArc(Trail& trail, const program::ToolpathMove& arc) {
  const double pixelRadius = arc.radius * transform_.scale;
  const double sweep = pixelRadius < 1 ? 0 : program::ArcSweep(arc);
  const bool flat =
      sweep <= std::numbers::pi && pixelRadius * (1 - std::cos(sweep / 2)) < kArcTolerance;
  if (flat || !ArcBox(arc, transform_, projection_).intersects(area_)) {
    AddLine(trail, Pixel(arc.start), Pixel(arc.end));
    return;
  }
  const std::vector<std::array<double, 2>> points =
      program::ArcPoints(arc, projection_, ArcStepDegrees(pixelRadius));
  for (std::size_t i = 1; i < points.size(); ++i) {
    AddLine(trail, transform_.ToPixels(points[i - 1][0], points[i - 1][1]),
            transform_.ToPixels(points[i][0], points[i][1]));
  }
}

void MovePainter::AddHole(QPointF centre) {
  if (lastHole_ && WithinPixel(centre, *lastHole_)) {
    return;
  }
  if (area_
          .adjusted(-style::kHoleRadius, -style::kHoleRadius, style::kHoleRadius,
                    style::kHoleRadius)
          .contains(centre)) {
    holes_.push_back(centre);
    lastHole_ = centre;
  }
}

void MovePainter::Emit(Trail& trail, QPointF start, QPointF end) {
  if (const std::optional<QLineF> line = Clipped(start, end, area_)) {
    trail.lines.push_back(*line);
  }
}

void MovePainter::Close(Trail& trail) {
  if (trail.open && trail.to != trail.from) {
    Emit(trail, trail.from, trail.to);
  }
  trail.from = trail.to;
}

void MovePainter::DrawTrail(QPainter& painter, Trail& trail, const QPen& pen) {
  Close(trail);
  painter.setPen(pen);
  DrawLines(painter, trail.lines);
  trail.lines.clear();
}

void MovePainter::Flush(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  DrawTrail(painter, programmed_, MovePen(plot_colours::kProgrammed));
  QPen rapid = MovePen(plot_colours::kRapid);
  rapid.setDashPattern({style::kRapidDash, style::kRapidGap});
  DrawTrail(painter, rapid_, rapid);
  DrawTrail(painter, feed_, MovePen(plot_colours::kFeed));
  DrawTrail(painter, arc_, MovePen(plot_colours::kArc));
  painter.setPen(MovePen(plot_colours::kHole));
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const QPointF& centre : holes_) {
    painter.drawEllipse(centre, style::kHoleRadius, style::kHoleRadius);
  }
  holes_.clear();
}

std::optional<double> PixelDistance(const program::ToolpathMove& move,
                                    const PlotTransform& transform,
                                    const program::PlotProjection& projection, QPointF at,
                                    double limit) {
  const QPointF end = PixelOf(move.end, transform, projection);
  double distance = 0;
  if (move.kind == program::ToolpathKind::kHole) {
    distance = std::max(0.0, std::hypot(at.x() - end.x(), at.y() - end.y()) - style::kHoleRadius);
  } else if (move.kind != program::ToolpathKind::kArc || move.radius * transform.scale < 1) {
    distance = SegmentDistance(at, PixelOf(move.start, transform, projection), end);
  } else if (!ArcBox(move, transform, projection)
                  .adjusted(-limit, -limit, limit, limit)
                  .contains(at)) {
    return std::nullopt;
  } else {
    const std::vector<std::array<double, 2>> points =
        program::ArcPoints(move, projection, ArcStepDegrees(move.radius * transform.scale));
    distance = limit + 1;
    for (std::size_t i = 1; i < points.size(); ++i) {
      distance = std::min(
          distance, SegmentDistance(at, transform.ToPixels(points[i - 1][0], points[i - 1][1]),
                                    transform.ToPixels(points[i][0], points[i][1])));
    }
  }
  if (distance > limit) {
    return std::nullopt;
  }
  return distance;
}

}  // namespace quelvar
