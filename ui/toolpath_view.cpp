#include "ui/toolpath_view.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <span>

#include "system/output_file.h"
#include "ui/toolpath_plot.h"

namespace quelvar {
namespace {

constexpr double kMargin = 36;        // pixels around a fitted path, room for the grid's values
constexpr std::size_t kChunk = 4096;  // moves drawn at one stroke of the painter
constexpr double kPickPixels = 4;     // how near a click must come to a move
constexpr int kDragPixels = 3;        // a press that moves farther is a drag, not a click
constexpr double kWheelStep = 1.25;   // zoom of one notch of the wheel
constexpr double kMinScale = 1e-6;    // pixels per unit of the program
constexpr double kMaxScale = 1e8;
constexpr double kRoomToGrow = 0.25;    // of the extent on each side, when a run outgrows the view
constexpr double kDefaultWidth = 1000;  // an exported page when the view has no size yet
constexpr double kDefaultHeight = 750;

// Every move from `from` on, converted a chunk at a time for `use`.
template <typename Use>
void ForEachMove(const program::Toolpath& toolpath, std::size_t from, Use&& use) {
  std::vector<program::ToolpathMove> chunk;
  chunk.reserve(std::min(kChunk, toolpath.size() - std::min(from, toolpath.size())));
  while (from < toolpath.size()) {
    chunk.clear();
    const std::size_t last = std::min(toolpath.size(), from + kChunk);
    for (; from < last; ++from) {
      chunk.push_back(toolpath[from]);
    }
    use(std::span<const program::ToolpathMove>(chunk));
  }
}

}  // namespace

struct ToolpathView::Drawing {
  program::Toolpath toolpath;
  std::vector<std::string> fileNames;
  std::size_t moveLimit = kDefaultMoveLimit;
  std::uint64_t dropped = 0;
  int viewPlane = 17;
  std::optional<program::ToolpathPoint> tool;
  PlotTransform transform;
  bool fitted = true;  // no zoom or pan since the last fit: a resize fits again

  // The background, the grid and the first `drawn` moves, for `cacheTransform`.
  QImage cache;
  PlotTransform cacheTransform;
  bool cacheValid = false;
  std::size_t drawn = 0;
  MovePainter movePainter;

  // The left button's press: where, whether it became a drag, where the drag was last.
  std::optional<QPointF> pressAt;
  bool dragging = false;
  QPointF dragAt;

  void FitTo(const program::ToolpathBounds& bounds, QSizeF size) {
    transform = FitTransform(bounds, size, kMargin);
    fitted = true;
    cacheValid = false;
  }

  // The cache serves while it has the view's size and scale; a drag only shifts it.
  bool CacheFits(QSize size, qreal ratio) const {
    return cacheValid && cache.size() == size * ratio && cacheTransform.scale == transform.scale &&
           (dragging || cacheTransform == transform);
  }

  void RedrawCache(QSize size, qreal ratio) {
    cache = QImage(size * ratio, QImage::Format_RGB32);
    cache.setDevicePixelRatio(ratio);
    cacheTransform = transform;
    movePainter = MovePainter(transform, size);
    drawn = 0;
    viewPlane = toolpath.ViewPlane();
    QPainter painter(&cache);
    DrawPlotGrid(painter, size, transform);
    DrawNewMoves(painter);
    cacheValid = true;
  }

  void DrawNewMoves(QPainter& painter) {
    ForEachMove(toolpath, drawn, [&](std::span<const program::ToolpathMove> moves) {
      for (const program::ToolpathMove& move : moves) {
        movePainter.Add(move);
      }
      movePainter.Flush(painter);
      drawn += moves.size();
    });
  }

  // The oldest quarter goes, so that the next drop is a quarter of the limit away. The
  // cache keeps showing them until it is drawn anew.
  void KeepWithinLimit() {
    if (toolpath.size() <= moveLimit) {
      return;
    }
    const std::size_t drop = toolpath.size() - moveLimit + moveLimit / 4;
    toolpath.DropOldest(drop);
    drawn -= std::min(drawn, drop);
    dropped += drop;
  }

  // The cache, shifted while a drag goes on, then what changes without the moves.
  void Paint(QPainter& painter, QSize size, qreal ratio) {
    if (!CacheFits(size, ratio)) {
      RedrawCache(size, ratio);
    }
    const QPointF shift(transform.offsetX - cacheTransform.offsetX,
                        transform.offsetY - cacheTransform.offsetY);
    if (!shift.isNull()) {
      painter.fillRect(QRect(QPoint(0, 0), size), plot_colours::kBackground);
    }
    painter.drawImage(shift, cache);
    DrawPlotLabels(painter, size, transform, viewPlane);
    if (dropped > 0) {
      painter.setPen(plot_colours::kText);
      painter.drawText(QRectF(QPointF(8, 4), QSizeF(size) - QSizeF(16, 8)),
                       Qt::AlignTop | Qt::AlignLeft,
                       QObject::tr("%L1 older moves not kept").arg(dropped));
    }
    const QPointF toolAt = tool ? transform.ToPixels(tool->h, tool->v) : QPointF();
    if (tool && QRectF(QPointF(-20, -20), QSizeF(size) + QSizeF(40, 40)).contains(toolAt)) {
      DrawToolMark(painter, toolAt);
    }
  }

  // While the view shows the whole path, a path that grows out of it is fitted again with
  // room to grow, so that a long run is redrawn whole only a few times.
  void FollowGrowth(QSizeF size) {
    if (!fitted) {
      return;
    }
    program::ToolpathBounds bounds = toolpath.Bounds();
    const QPointF low = transform.ToProgram({0, size.height()});
    const QPointF high = transform.ToProgram({size.width(), 0});
    if (bounds.empty || (bounds.minH >= low.x() && bounds.maxH <= high.x() &&
                         bounds.minV >= low.y() && bounds.maxV <= high.y())) {
      return;
    }
    const double room =
        kRoomToGrow * std::max(bounds.maxH - bounds.minH, bounds.maxV - bounds.minV);
    bounds.minH -= room;
    bounds.maxH += room;
    bounds.minV -= room;
    bounds.maxV += room;
    FitTo(bounds, size);
  }

  // The move drawn nearest to `at` within a few pixels; the later of two as near, as it is
  // drawn over the earlier.
  std::optional<program::ToolpathSource> MoveAt(QPointF at) const {
    std::optional<program::ToolpathSource> nearest;
    double best = kPickPixels;
    ForEachMove(toolpath, 0, [&](std::span<const program::ToolpathMove> moves) {
      for (const program::ToolpathMove& move : moves) {
        const auto distance = PixelDistance(move, transform, at, best);
        if (distance) {
          best = *distance;
          nearest = program::ToolpathSource{move.file, move.line};
        }
      }
    });
    return nearest;
  }
};

ToolpathView::ToolpathView(QWidget* parent)
    : QWidget(parent), drawing_(std::make_unique<Drawing>()) {
  setObjectName(QStringLiteral("toolpathView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
  drawing_->FitTo({}, size());
}

ToolpathView::~ToolpathView() = default;

void ToolpathView::SetToolpath(program::Toolpath toolpath, std::vector<std::string> fileNames) {
  Drawing& d = *drawing_;
  d.toolpath = std::move(toolpath);
  d.fileNames = std::move(fileNames);
  d.dropped = 0;
  d.cacheValid = false;
  Fit();
}

void ToolpathView::Add(const program::Move& move, program::ToolpathSource source) {
  drawing_->toolpath.Add(move, source);
  drawing_->KeepWithinLimit();
}

const program::Toolpath& ToolpathView::Path() const {
  return drawing_->toolpath;
}

const std::vector<std::string>& ToolpathView::FileNames() const {
  return drawing_->fileNames;
}

void ToolpathView::SetMoveLimit(std::size_t moves) {
  drawing_->moveLimit = std::max<std::size_t>(moves, 1);
  drawing_->KeepWithinLimit();
}

std::uint64_t ToolpathView::DroppedMoves() const {
  return drawing_->dropped;
}

void ToolpathView::Refresh() {
  Drawing& d = *drawing_;
  d.FollowGrowth(size());
  if (d.cacheValid && !d.dragging) {
    QPainter painter(&d.cache);
    d.DrawNewMoves(painter);
  }
  update();
}

void ToolpathView::SetToolPosition(std::optional<program::ToolpathPoint> position) {
  drawing_->tool = position;
  update();
}

void ToolpathView::Fit() {
  Drawing& d = *drawing_;
  d.FitTo(d.toolpath.Bounds(), size());
  update();
}

void ToolpathView::ZoomAt(double factor, QPointF at) {
  Drawing& d = *drawing_;
  const PlotTransform zoomed = d.transform.ZoomedAt(factor, at);
  if (!(zoomed.scale >= kMinScale && zoomed.scale <= kMaxScale)) {
    return;
  }
  d.transform = zoomed;
  d.fitted = false;
  d.cacheValid = false;
  update();
}

QPointF ToolpathView::PixelOf(double h, double v) const {
  return drawing_->transform.ToPixels(h, v);
}

program::ToolpathSvgOptions ToolpathView::SvgPage() const {
  program::ToolpathSvgOptions options;
  options.width = size().isEmpty() ? kDefaultWidth : width();
  options.height = size().isEmpty() ? kDefaultHeight : height();
  return options;
}

bool ToolpathView::ExportPng(const QString& path, QString& error) const {
  const qreal ratio = devicePixelRatioF();
  QImage image(size() * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  if (image.isNull()) {
    error = path + QStringLiteral(": the view has no size to draw");
    return false;
  }
  {
    QPainter painter(&image);
    drawing_->Paint(painter, size(), ratio);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) {
    error = path + QStringLiteral(": ") + writer.errorString();
    return false;
  }
  const std::string problem = system::WriteOutputFile(
      path.toStdString(),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!problem.empty()) {
    error = path + QStringLiteral(": ") + QString::fromStdString(problem);
    return false;
  }
  return true;
}

void ToolpathView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawing_->Paint(painter, size(), devicePixelRatioF());
}

// A fitted view fits again; a zoomed one keeps its centre where it was.
void ToolpathView::resizeEvent(QResizeEvent* event) {
  Drawing& d = *drawing_;
  if (d.fitted) {
    d.FitTo(d.toolpath.Bounds(), event->size());
  } else if (event->oldSize().isValid()) {
    const QSize grown = event->size() - event->oldSize();
    d.transform.offsetX += grown.width() / 2.0;
    d.transform.offsetY += grown.height() / 2.0;
    d.cacheValid = false;
  }
  QWidget::resizeEvent(event);
}

void ToolpathView::wheelEvent(QWheelEvent* event) {
  const int notches = event->angleDelta().y();
  if (notches != 0) {
    ZoomAt(std::pow(kWheelStep, notches / 120.0), event->position());
  }
  event->accept();
}

void ToolpathView::mousePressEvent(QMouseEvent* event) {
  Drawing& d = *drawing_;
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  d.pressAt = event->position();
  d.dragging = false;
}

void ToolpathView::mouseMoveEvent(QMouseEvent* event) {
  Drawing& d = *drawing_;
  if (!d.pressAt || !(event->buttons() & Qt::LeftButton)) {
    return;
  }
  if (!d.dragging) {
    if ((event->position() - *d.pressAt).manhattanLength() <= kDragPixels) {
      return;
    }
    d.dragging = true;
    d.dragAt = *d.pressAt;
    setCursor(Qt::ClosedHandCursor);
  }
  const QPointF moved = event->position() - d.dragAt;
  d.dragAt = event->position();
  d.fitted = false;
  d.transform.offsetX += moved.x();
  d.transform.offsetY += moved.y();
  update();
}

// The end of a drag draws the view whole at its new place; a press that did not move is a
// click on the move under it.
void ToolpathView::mouseReleaseEvent(QMouseEvent* event) {
  Drawing& d = *drawing_;
  if (event->button() != Qt::LeftButton || !d.pressAt) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  d.pressAt.reset();
  if (d.dragging) {
    d.dragging = false;
    unsetCursor();
    update();
    return;
  }
  if (const auto source = d.MoveAt(event->position())) {
    emit MoveClicked(source->file, source->line);
  }
}

void ToolpathView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("Fit"), this, &ToolpathView::Fit);
  menu.addAction(tr("Export Toolpath..."), this, &ToolpathView::ExportAsked);
  menu.exec(event->globalPos());
}

}  // namespace quelvar
