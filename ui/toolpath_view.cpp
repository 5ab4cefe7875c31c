#include "ui/toolpath_view.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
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
constexpr double kOrbitPerPixel = 0.01;  // radians the view turns for a pixel dragged

// The view buttons by id, in the order of PlotView.
struct ViewButton {
  const char* objectName;
  const char* text;
  const char* accessibleName;
};
constexpr ViewButton kViewButtons[] = {
    {"btnViewTop", QT_TRANSLATE_NOOP("ToolpathView", "Top"),
     QT_TRANSLATE_NOOP("ToolpathView", "Top view (X right, Y up)")},
    {"btnViewFront", QT_TRANSLATE_NOOP("ToolpathView", "Front"),
     QT_TRANSLATE_NOOP("ToolpathView", "Front view (Z right, X up)")},
    {"btnViewSide", QT_TRANSLATE_NOOP("ToolpathView", "Side"),
     QT_TRANSLATE_NOOP("ToolpathView", "Side view (Y right, Z up)")},
    {"btnViewIso", QT_TRANSLATE_NOOP("ToolpathView", "Iso"),
     QT_TRANSLATE_NOOP("ToolpathView", "Isometric view (Z up)")},
};

constexpr std::size_t kSketchMoves = 50'000;  // drawn at most while an orbit drag goes on

// Every move from `from` on, converted a chunk at a time for `use`.
template <typename Use>
void ForEachMove(const program::Toolpath& toolpath, std::size_t from, Use&& use) {
  std::vector<program::ToolpathMove> chunk;
  chunk.reserve(std::min(kChunk, toolpath.size() - std::min(from, toolpath.size())));
  while (from < toolpath.size()) {
    chunk.clear();
    const std::size_t last = std::min(toolpath.size(), from + kChunk);
    toolpath.CopyMoves(from, last, chunk);
    from = last;
    use(std::span<const program::ToolpathMove>(chunk));
  }
}

}  // namespace

struct ToolpathView::Drawing {
  program::Toolpath toolpath;
  std::vector<std::string> fileNames;
  std::size_t moveLimit = kDefaultMoveLimit;
  std::uint64_t dropped = 0;
  program::PlotProjection projection;
  program::CycleTime cycleTime;
  std::optional<program::ToolpathPoint> tool;
  double toolRadius = 0;
  PlotTransform transform;
  bool fitted = true;  // no zoom or pan since the last fit: a resize fits again

  // The background, the grid and the first `drawn` moves, for `cacheTransform`.
  QImage cache;
  PlotTransform cacheTransform;
  bool cacheValid = false;
  std::size_t drawn = 0;
  MovePainter movePainter;

  // The press of a button that drags: where, whether it became a drag (a pan, or an orbit
  // with the right button or Shift), where the drag was last.
  std::optional<QPointF> pressAt;
  Qt::MouseButton pressButton = Qt::NoButton;
  bool dragging = false;
  bool orbiting = false;
  QPointF dragAt;

  void FitTo(const program::ToolpathBounds& bounds, QSizeF size) {
    transform = FitTransform(bounds, size, kMargin);
    fitted = true;
    cacheValid = false;
  }

  // The cache serves while it has the view's size and scale; a drag only shifts it.
  bool CacheFits(QSize size, qreal ratio) const {
    return cacheValid && cache.size() == size * ratio && cacheTransform.scale == transform.scale &&
           ((dragging && !orbiting) || cacheTransform == transform);
  }

  void RedrawCache(QSize size, qreal ratio) {
    cache = QImage(size * ratio, QImage::Format_RGB32);
    cache.setDevicePixelRatio(ratio);
    cacheTransform = transform;
    movePainter = MovePainter(transform, projection, size);
    drawn = 0;
    QPainter painter(&cache);
    DrawPlotGrid(painter, size, transform, projection);
    if (dragging && orbiting && toolpath.size() > kSketchMoves) {
      DrawSketch(painter);
    } else {
      DrawNewMoves(painter);
    }
    cacheValid = true;
  }

  // While an orbit drag goes on, a long path is drawn through every n-th move's end, each
  // path (the tool's, the programmed) joined up on its own, so that a step stays quick;
  // the whole path is drawn when the drag ends.
  void DrawSketch(QPainter& painter) {
    const std::size_t stride = toolpath.size() / kSketchMoves + 1;
    std::array<std::optional<program::ToolpathPoint>, 2> last;
    for (std::size_t index = 0; index < toolpath.size(); index += stride) {
      program::ToolpathMove move = toolpath.Ends(index);
      std::optional<program::ToolpathPoint>& joined = last[move.programmed ? 1 : 0];
      move.start = joined.value_or(move.start);
      joined = move.end;
      movePainter.Add(move);
    }
    movePainter.Flush(painter);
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
    DrawPlotLabels(painter, size, transform, projection);
    painter.setPen(plot_colours::kText);
    if (dropped > 0) {
      painter.drawText(QRectF(QPointF(8, 4), QSizeF(size) - QSizeF(16, 8)),
                       Qt::AlignTop | Qt::AlignLeft,
                       QObject::tr("%L1 older moves not kept").arg(dropped));
    }
    DrawPlotNote(painter, size, CycleTimeText());
    if (tool) {
      DrawToolMark(painter, transform, projection, *tool, toolRadius);
    }
  }

  QString CycleTimeText() const {
    return QString::fromStdString("cycle time " + program::DurationText(cycleTime.Parts().Total()));
  }

  // The point of the path's box at its middle stays at the same pixel.
  void TurnTo(const program::PlotProjection& turned) {
    const program::ToolpathBounds before = toolpath.Bounds(projection);
    const program::ToolpathBounds after = toolpath.Bounds(turned);
    projection = turned;
    cacheValid = false;
    if (before.empty) {
      return;
    }
    const QPointF middle =
        transform.ToPixels((before.minH + before.maxH) / 2, (before.minV + before.maxV) / 2);
    transform.offsetX = middle.x() - transform.scale * (after.minH + after.maxH) / 2;
    transform.offsetY = middle.y() + transform.scale * (after.minV + after.maxV) / 2;
  }

  // While the view shows the whole path, a path that grows out of it is fitted again with
  // room to grow, so that a long run is redrawn whole only a few times.
  void FollowGrowth(QSizeF size) {
    if (!fitted) {
      return;
    }
    program::ToolpathBounds bounds = toolpath.Bounds(projection);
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
        const auto distance = PixelDistance(move, transform, projection, at, best);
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
  setAccessibleName(tr("Toolpath"));
  setAccessibleDescription(
      tr("The toolpath of the run; drag with the right button or with "
         "Shift to orbit"));
  AddViewButtons();
  drawing_->FitTo({}, size());
}

// The four view buttons in the top right corner, over the drawing.
void ToolpathView::AddViewButtons() {
  viewButtons_ = new QButtonGroup(this);
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  row->addStretch();
  for (std::size_t id = 0; id < std::size(kViewButtons); ++id) {
    const ViewButton& entry = kViewButtons[id];
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(entry.objectName));
    button->setText(tr(entry.text));
    button->setAccessibleName(tr(entry.accessibleName));
    button->setToolTip(tr(entry.accessibleName));
    button->setCheckable(true);
    button->setAutoRaise(false);
    viewButtons_->addButton(button, static_cast<int>(id));
    row->addWidget(button);
  }
  viewButtons_->button(0)->setChecked(true);
  connect(viewButtons_, &QButtonGroup::idClicked, this,
          [this](int id) { SetView(static_cast<program::PlotView>(id)); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->addLayout(row);
  column->addStretch();
}

ToolpathView::~ToolpathView() = default;

void ToolpathView::SetToolpath(program::Toolpath toolpath, std::vector<std::string> fileNames,
                               program::CycleTime cycleTime) {
  Drawing& d = *drawing_;
  d.toolpath = std::move(toolpath);
  d.fileNames = std::move(fileNames);
  d.cycleTime = std::move(cycleTime);
  d.dropped = 0;
  d.cacheValid = false;
  Fit();
}

void ToolpathView::Add(const program::Move& move, program::ToolpathSource source) {
  drawing_->cycleTime.Add(move);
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

void ToolpathView::SetToolPosition(std::optional<program::ToolpathPoint> position, double radius) {
  drawing_->tool = position;
  drawing_->toolRadius = radius;
  update();
}

QString ToolpathView::CycleTimeText() const {
  return drawing_->CycleTimeText();
}

void ToolpathView::SetView(program::PlotView view) {
  drawing_->projection = program::PlotProjection::Of(view);
  viewButtons_->button(static_cast<int>(view))->setChecked(true);
  Fit();
}

void ToolpathView::Orbit(double rightRadians, double upRadians) {
  Drawing& d = *drawing_;
  d.TurnTo(d.projection.Orbited(rightRadians, upRadians));
  d.fitted = false;
  // An orbited view is none of the four: no button stays down.
  viewButtons_->setExclusive(false);
  for (QAbstractButton* button : viewButtons_->buttons()) {
    button->setChecked(false);
  }
  viewButtons_->setExclusive(true);
  update();
}

const program::PlotProjection& ToolpathView::Projection() const {
  return drawing_->projection;
}

void ToolpathView::Fit() {
  Drawing& d = *drawing_;
  d.FitTo(d.toolpath.Bounds(d.projection), size());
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

QPointF ToolpathView::PixelOf(const program::ToolpathPoint& point) const {
  const program::ViewPoint seen = drawing_->projection.Apply(point);
  return drawing_->transform.ToPixels(seen.h, seen.v);
}

program::ToolpathSvgOptions ToolpathView::SvgPage() const {
  program::ToolpathSvgOptions options;
  options.projection = drawing_->projection;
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
    d.FitTo(d.toolpath.Bounds(d.projection), event->size());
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
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  d.pressAt = event->position();
  d.pressButton = event->button();
  d.dragging = false;
  d.orbiting = event->button() == Qt::RightButton || (event->modifiers() & Qt::ShiftModifier);
}

// A drag with the left button pans, with the right button or Shift orbits: right and left
// turn about the view's up axis, up and down about its right axis.
void ToolpathView::mouseMoveEvent(QMouseEvent* event) {
  Drawing& d = *drawing_;
  if (!d.pressAt || !(event->buttons() & d.pressButton)) {
    return;
  }
  if (!d.dragging) {
    if ((event->position() - *d.pressAt).manhattanLength() <= kDragPixels) {
      return;
    }
    d.dragging = true;
    d.dragAt = *d.pressAt;
    setCursor(d.orbiting ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
  }
  const QPointF moved = event->position() - d.dragAt;
  d.dragAt = event->position();
  if (d.orbiting) {
    Orbit(-moved.x() * kOrbitPerPixel, moved.y() * kOrbitPerPixel);
    return;
  }
  d.fitted = false;
  d.transform.offsetX += moved.x();
  d.transform.offsetY += moved.y();
  update();
}

// The end of a drag draws the view whole at its new place; a left press that did not move
// is a click on the move under it, a right one the view's menu.
void ToolpathView::mouseReleaseEvent(QMouseEvent* event) {
  Drawing& d = *drawing_;
  if (event->button() != d.pressButton || !d.pressAt) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  d.pressAt.reset();
  if (d.dragging) {
    d.dragging = false;
    d.cacheValid = d.cacheValid && !d.orbiting;  // a sketch gives way to the whole path
    d.orbiting = false;
    unsetCursor();
    update();
    return;
  }
  if (event->button() == Qt::RightButton) {
    ShowContextMenu(event->globalPosition().toPoint());
  } else if (const auto source = d.MoveAt(event->position())) {
    emit MoveClicked(source->file, source->line);
  }
}

// The right button's menu comes at its release, as its press may start an orbit; the
// keyboard's menu key opens it at once.
void ToolpathView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() != QContextMenuEvent::Mouse) {
    ShowContextMenu(event->globalPos());
  }
}

void ToolpathView::ShowContextMenu(QPoint globalAt) {
  QMenu menu(this);
  menu.addAction(tr("Fit"), this, &ToolpathView::Fit);
  menu.addAction(tr("Export Toolpath..."), this, &ToolpathView::ExportAsked);
  menu.exec(globalAt);
}

}  // namespace quelvar
