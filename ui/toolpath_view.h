// The toolpath drawn as the SVG plot draws it: rapid moves dashed, feed moves and arcs
// solid, holes as small circles, over a grid with the view's axes. A run adds moves on its
// own thread while the view draws the ones it has, so the two share the toolpath under a
// lock; the view draws the moves added since its last look without drawing the rest again.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "program/toolpath.h"

namespace quelvar {

// A toolpath that a run's thread adds to and the view reads: whoever touches `toolpath`
// holds `mutex`.
struct GuardedToolpath {
  explicit GuardedToolpath(int viewPlane = 17, std::string_view axisLetters = "XYZABCUVW")
      : toolpath(viewPlane, axisLetters) {}
  mutable std::mutex mutex;
  program::Toolpath toolpath;
};

class ToolpathView : public QWidget {
  Q_OBJECT

 public:
  explicit ToolpathView(QWidget* parent = nullptr);
  ~ToolpathView() override;

  // The toolpath to draw (nullptr: none), fitted to the view. `fileNames` by the moves'
  // file index, for the exported SVG's data-line attributes. Call it again when the same
  // toolpath is emptied for another run: the view then draws it anew.
  void SetToolpath(std::shared_ptr<const GuardedToolpath> toolpath,
                   std::vector<std::string> fileNames);
  // Draws the moves added since the last call; the owner calls it at most 30 times a second
  // while a run goes on, and once when it ends. While the view shows the whole path (no zoom
  // or drag since the last fit), a path that grows out of it is fitted again with room to
  // grow; Fit() when the run ends fits it closely.
  void Refresh();
  // Marks where the tool is (nothing: no mark), in the view's coordinates.
  void SetToolPosition(std::optional<program::ToolpathPoint> position);

  // The whole path in the view with a margin.
  void Fit();
  // Zooms by `factor` (above 1: closer) keeping the point under `at` (widget pixels) still.
  void ZoomAt(double factor, QPointF at);

  // Where a point of the view's plane is in the widget, in pixels.
  QPointF PixelOf(double h, double v) const;

  // The picture as a file; false with the reason in `error` when it cannot be written.
  bool ExportSvg(const QString& path, QString& error) const;
  bool ExportPng(const QString& path, QString& error) const;

 signals:
  // A click on a move: the source of the block that made it.
  void MoveClicked(std::uint32_t file, std::uint32_t line);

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
  std::unique_ptr<Drawing> drawing_;
};

}  // namespace quelvar
