// The toolpath drawn as the SVG plot draws it: rapid moves dashed, feed moves and arcs
// solid, holes as small circles, over a grid with the view's axes. Buttons choose the top,
// front, side or isometric view; a drag with the right button (or with Shift) orbits. The
// view owns the path: the window adds the moves a run hands over, and the view draws those
// added since its last look without drawing the rest again, and sums their cycle time. A
// long run's oldest moves go once the path holds its limit, so that it stays within
// memory; the view says how many went.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/cycle_time.h"
#include "program/toolpath.h"
#include "program/toolpath_svg.h"

class QButtonGroup;

namespace quelvar {

class ToolpathView : public QWidget {
  Q_OBJECT

 public:
  explicit ToolpathView(QWidget* parent = nullptr);
  ~ToolpathView() override;

  // The moves a path holds at most by default: about 120 MB.
  static constexpr std::size_t kDefaultMoveLimit = 2'000'000;

  // The toolpath to draw, fitted to the view, and the cycle time its moves start from.
  // `fileNames` by the moves' file index, for the exported SVG's data-line attributes.
  void SetToolpath(program::Toolpath toolpath, std::vector<std::string> fileNames,
                   program::CycleTime cycleTime = program::CycleTime());
  // Adds a move the run made; Refresh() draws it. Past the move limit the oldest quarter
  // of the moves goes; the cycle time keeps every move.
  void Add(const program::Move& move, program::ToolpathSource source);
  const program::Toolpath& Path() const;
  const std::vector<std::string>& FileNames() const;
  void SetMoveLimit(std::size_t moves);
  // The oldest moves that went for the limit since SetToolpath.
  std::uint64_t DroppedMoves() const;

  // Draws the moves added since the last call; the owner calls it at most 30 times a second
  // while a run goes on, and once when it ends. While the view shows the whole path (no zoom
  // or drag since the last fit), a path that grows out of it is fitted again with room to
  // grow; Fit() when the run ends fits it closely.
  void Refresh();
  // Marks where the tool is (nothing: no mark), with a circle of its radius round its
  // axis when `radius` is above 0.
  void SetToolPosition(std::optional<program::ToolpathPoint> position, double radius = 0);
  // "cycle time 0:01:02.5": the time of the moves added since SetToolpath.
  QString CycleTimeText() const;

  // One of the four views, fitted; what its button does.
  void SetView(program::PlotView view);
  // Turns the view as a drag does, the path's centre staying where it is on the screen.
  void Orbit(double rightRadians, double upRadians);
  const program::PlotProjection& Projection() const;

  // The whole path in the view with a margin.
  void Fit();
  // Zooms by `factor` (above 1: closer) keeping the point under `at` (widget pixels) still.
  void ZoomAt(double factor, QPointF at);

  // Where a point of the path is in the widget, in pixels.
  QPointF PixelOf(const program::ToolpathPoint& point) const;

  // An SVG page of the view's size (of 1000 by 750 pixels before it has one) and view.
  program::ToolpathSvgOptions SvgPage() const;
  // The view as it stands as a PNG file, written by the output rule; false with the
  // reason in `error` when it cannot be.
  bool ExportPng(const QString& path, QString& error) const;

 signals:
  // A click on a move: the source of the block that made it.
  void MoveClicked(std::uint32_t file, std::uint32_t line);
  // Export Toolpath... from the view's menu: the owner asks where and writes it.
  void ExportAsked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Drawing;
  void AddViewButtons();
  void ShowContextMenu(QPoint globalAt);

  std::unique_ptr<Drawing> drawing_;
  QButtonGroup* viewButtons_ = nullptr;
};

}  // namespace quelvar
