// The toolpath view: what it draws and where, zooming and panning, clicks on moves, drawing
// a run as it goes, and the exported pictures.
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <memory>

#include "program/cycle_time.h"
#include "program/nc_state.h"
#include "program/plot_style.h"
#include "ui/toolpath_export.h"
#include "ui/toolpath_plot.h"
#include "ui/toolpath_view.h"

using namespace quelvar;
using program::Move;
using program::MoveKind;

namespace {

Move Straight(MoveKind kind, double x0, double y0, double x1, double y1) {
  Move move;
  move.kind = kind;
  move.start[0] = x0;
  move.start[1] = y0;
  move.end[0] = x1;
  move.end[1] = y1;
  return move;
}

// A counterclockwise arc in XY around the centre at (cx, cy).
Move Arc(double x0, double y0, double x1, double y1, double cx, double cy) {
  Move move = Straight(MoveKind::kCounterClockwise, x0, y0, x1, y1);
  move.centre = {cx, cy, 0};
  return move;
}

void Add(program::Toolpath& path, const Move& move, std::uint32_t line) {
  path.Add(move, {0, line});
}

// The smallest rectangle holding every pixel of `colour`.
QRect Extent(const QImage& image, const QColor& colour) {
  QRect extent;
  const QRgb wanted = colour.rgb();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == wanted) {
        extent |= QRect(x, y, 1, 1);
      }
    }
  }
  return extent;
}

// A pixel of `colour` at `at` or next to it: a line without antialiasing lands on either
// side of a coordinate halfway between pixels.
bool HasColour(const QImage& image, QPointF at, const QColor& colour) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const QPoint pixel(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
      if (image.valid(pixel) && image.pixel(pixel) == colour.rgb()) {
        return true;
      }
    }
  }
  return false;
}

// A pixel within two of `at` near `colour`: antialiased rings and the tool's outline.
bool HasColourNear(const QImage& image, QPointF at, const QColor& colour) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint pixel(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
      const QColor found = image.valid(pixel) ? image.pixelColor(pixel) : QColor();
      if (image.valid(pixel) && std::abs(found.red() - colour.red()) < 40 &&
          std::abs(found.green() - colour.green()) < 40 &&
          std::abs(found.blue() - colour.blue()) < 40) {
        return true;
      }
    }
  }
  return false;
}

// The view's path written as an SVG page beside the test's thread; "" or the reason.
QString Export(const ToolpathView& view, const QString& file) {
  ToolpathExport page(view.Path(), view.FileNames(), view.SvgPage(), file.toStdString());
  QSignalSpy finished(&page, &ToolpathExport::Finished);
  if (!finished.wait(10000)) {
    return QStringLiteral("no end");
  }
  return finished[0][0].toString();
}

bool Near(double a, double b) {
  return std::abs(a - b) <= 1.5;
}

struct ShownView {
  explicit ShownView(QSize size) {
    view.resize(size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
      qWarning("the view was not exposed");
    }
  }
  QImage Picture() { return view.grab().toImage(); }

  ToolpathView view;
};

}  // namespace

class ToolpathViewTest : public QObject {
  Q_OBJECT

 private slots:
  void fitsThePathWithAMargin();
  void tinyMovesDrawTheWholePath();
  void viewMovesAroundAPoint_data();
  void viewMovesAroundAPoint();
  void resizeFitsOrKeepsTheCentre();
  void contextMenuFits();
  void clickNamesTheMove_data();
  void clickNamesTheMove();
  void refreshDrawsNewMoves();
  void marksTheTool();
  void exportsSvgOfTheMoves();
  void exportsPngOfTheView();
  void unwritablePathGivesTheReason();
  void moveLimitKeepsTheNewest();
  void buttonsSwitchTheView();
  void dragOrbits_data();
  void dragOrbits();
  void showsTheCycleTimeSoFar();
  void drawsTheToolAtItsRadius();
};

// The feed rectangle 0..20 by 0..5 in a 400 by 300 view: its width is the limit, it sits
// in the middle, a margin from the sides.
void ToolpathViewTest::fitsThePathWithAMargin() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 20, 0), 1);
  Add(path, Straight(MoveKind::kLinear, 20, 0, 20, 5), 2);
  Add(path, Straight(MoveKind::kLinear, 20, 5, 0, 5), 3);
  Add(path, Straight(MoveKind::kRapid, 0, 5, 0, 0), 4);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {"part.nc"});
  const QImage image = shown.Picture();
  const QRect feed = Extent(image, plot_colours::kFeed);
  const QRect rapid = Extent(image, plot_colours::kRapid);
  QVERIFY2(feed.left() > 10 && feed.left() < 40, qPrintable(QString::number(feed.left())));
  QVERIFY(Near(feed.left(), 400 - 1 - feed.right()));
  QVERIFY(Near(feed.top(), 300 - 1 - feed.bottom()));
  QVERIFY(Near(feed.height() / double(feed.width()), 5 / 20.0));
  // The rapid closes the rectangle on the left, dashed: it has gaps.
  QVERIFY(Near(rapid.left(), feed.left()) && Near(rapid.top(), feed.top()));
  int dashed = 0;
  for (int y = rapid.top(); y <= rapid.bottom(); ++y) {
    dashed += image.pixel(rapid.left(), y) == plot_colours::kRapid.rgb() ? 1 : 0;
  }
  QVERIFY(dashed > rapid.height() / 3 && dashed < rapid.height());
}

// A square of 8,000 moves, each far shorter than a pixel, looks as the square of four.
void ToolpathViewTest::tinyMovesDrawTheWholePath() {
  const QPointF corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  const auto picture = [&](int steps) {
    program::Toolpath path;
    std::uint32_t line = 0;
    for (int side = 0; side < 4; ++side) {
      const QPointF from = corners[side];
      const QPointF by = (corners[side + 1] - from) / steps;
      for (int i = 0; i < steps; ++i) {
        const QPointF a = from + i * by;
        const QPointF b = from + (i + 1) * by;
        Add(path, Straight(MoveKind::kLinear, a.x(), a.y(), b.x(), b.y()), ++line);
      }
    }
    ShownView shown(QSize(300, 300));
    shown.view.SetToolpath(path, {});
    return shown.Picture();
  };
  const QImage whole = picture(1);
  const QImage tiny = picture(2000);
  const QRect tinyExtent = Extent(tiny, plot_colours::kFeed);
  const QRect wholeExtent = Extent(whole, plot_colours::kFeed);
  QVERIFY(Near(tinyExtent.left(), wholeExtent.left()) && Near(tinyExtent.top(), wholeExtent.top()));
  QVERIFY(Near(tinyExtent.right(), wholeExtent.right()) &&
          Near(tinyExtent.bottom(), wholeExtent.bottom()));
  int differing = 0;
  int feed = 0;
  for (int y = 0; y < whole.height(); ++y) {
    for (int x = 0; x < whole.width(); ++x) {
      const bool inWhole = whole.pixel(x, y) == plot_colours::kFeed.rgb();
      feed += inWhole ? 1 : 0;
      differing += inWhole != (tiny.pixel(x, y) == plot_colours::kFeed.rgb()) ? 1 : 0;
    }
  }
  QVERIFY2(differing < feed / 50, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(feed)));
}

// A zoom, a turn of the wheel or a drag moves every point of the view by the same rule:
// `at` stays where it is and the rest scales by `factor` around it, shifted by `shift`.
void ToolpathViewTest::viewMovesAroundAPoint_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QPointF>("at");
  QTest::addColumn<double>("factor");
  QTest::addColumn<QPointF>("shift");
  // clang-format off
  QTest::newRow("zoom in")         << "zoom"  << QPointF(60, 230) << 1.5 << QPointF();
  QTest::newRow("zoom out")        << "zoom"  << QPointF(300, 60) << 0.5 << QPointF();
  QTest::newRow("wheel forward")   << "wheel" << QPointF(60, 230) << 1.25 << QPointF();
  QTest::newRow("wheel backward")  << "wheel" << QPointF(60, 230) << 0.8 << QPointF();
  QTest::newRow("drag")            << "drag"  << QPointF(200, 150) << 1.0 << QPointF(30, -25);
  // clang-format on
}

// The feed moves fill the bottom left quarter of the fitted view, the rest is a rapid: the
// feeds stay in sight as the view moves.
void ToolpathViewTest::viewMovesAroundAPoint() {
  QFETCH(QString, action);
  QFETCH(QPointF, at);
  QFETCH(double, factor);
  QFETCH(QPointF, shift);
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 10, 0), 1);
  Add(path, Straight(MoveKind::kLinear, 10, 0, 10, 6), 2);
  Add(path, Straight(MoveKind::kRapid, 10, 6, 40, 24), 3);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {});
  const QRect before = Extent(shown.Picture(), plot_colours::kFeed);
  QSignalSpy clicks(&shown.view, &ToolpathView::MoveClicked);

  if (action == "zoom") {
    shown.view.ZoomAt(factor, at);
  } else if (action == "wheel") {
    QWheelEvent wheel(at, shown.view.mapToGlobal(at), {}, QPoint(0, factor > 1 ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&shown.view, &wheel);
  } else {
    const QPoint from = at.toPoint();
    QTest::mousePress(&shown.view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&shown.view, from + QPoint(-5, 5));
    QTest::mouseMove(&shown.view, (at + shift).toPoint());
    QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, (at + shift).toPoint());
  }

  const QRect after = Extent(shown.Picture(), plot_colours::kFeed);
  const auto moved = [&](QPoint p) { return at + factor * (QPointF(p) - at) + shift; };
  const QRectF expected(moved(before.topLeft()), moved(before.bottomRight()));
  QVERIFY2(Near(after.left(), expected.left()) && Near(after.top(), expected.top()) &&
               Near(after.right(), expected.right()) && Near(after.bottom(), expected.bottom()),
           qPrintable(QStringLiteral("%1 %2 %3 %4, expected %5 %6 %7 %8")
                          .arg(after.left())
                          .arg(after.top())
                          .arg(after.right())
                          .arg(after.bottom())
                          .arg(expected.left())
                          .arg(expected.top())
                          .arg(expected.right())
                          .arg(expected.bottom())));
  QCOMPARE(clicks.count(), 0);
}

// A view showing the whole path fits it again to its new size; a zoomed one keeps the
// point at its centre there.
void ToolpathViewTest::resizeFitsOrKeepsTheCentre() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 10, 10), 1);
  ShownView shown(QSize(300, 300));
  shown.view.SetToolpath(path, {});
  shown.view.resize(500, 400);
  const QPointF middle = shown.view.PixelOf({5, 5, 0});
  QVERIFY(Near(middle.x(), 250) && Near(middle.y(), 200));
  const double top = shown.view.PixelOf({10, 10, 0}).y();  // the height is the limit
  QVERIFY2(top > 10 && top < 60, qPrintable(QString::number(top)));

  shown.view.ZoomAt(3, shown.view.PixelOf({2, 2, 0}));
  const QPointF before = shown.view.PixelOf({4, 4, 0});
  shown.view.resize(300, 200);
  const QPointF after = shown.view.PixelOf({4, 4, 0});
  QVERIFY(Near(after.x(), before.x() - 100) && Near(after.y(), before.y() - 100));
  QVERIFY(HasColour(shown.Picture(), after, plot_colours::kFeed));
}

void ToolpathViewTest::contextMenuFits() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 10, 5), 1);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {});
  const QPointF fitted = shown.view.PixelOf({10, 5, 0});
  shown.view.ZoomAt(4, QPointF(100, 200));
  QVERIFY(!Near(shown.view.PixelOf({10, 5, 0}).x(), fitted.x()));

  QStringList items;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    for (QAction* action : menu->actions()) {
      items << action->text();
    }
    menu->actions().first()->trigger();
    menu->close();
  });
  QTest::mouseClick(&shown.view, Qt::RightButton, {}, QPoint(50, 50));
  QCOMPARE(items, QStringList({"Fit", "Export Toolpath..."}));
  QVERIFY(Near(shown.view.PixelOf({10, 5, 0}).x(), fitted.x()) &&
          Near(shown.view.PixelOf({10, 5, 0}).y(), fitted.y()));
}

// The move under the click, or the nearest within a few pixels; nothing farther.
void ToolpathViewTest::clickNamesTheMove_data() {
  QTest::addColumn<QPointF>("point");  // in the program's plane
  QTest::addColumn<QPoint>("off");     // pixels from it
  QTest::addColumn<int>("line");       // 0: no signal
  // clang-format off
  QTest::newRow("on a feed")              << QPointF(5, 0)   << QPoint(0, 0)   << 1;
  QTest::newRow("beside a feed")          << QPointF(5, 0)   << QPoint(0, 3)   << 1;
  QTest::newRow("too far from a feed")    << QPointF(5, 0)   << QPoint(0, 9)   << 0;
  QTest::newRow("on an arc's bulge")      << QPointF(15, 5)  << QPoint(1, 0)   << 2;
  QTest::newRow("inside the arc")         << QPointF(12, 2)  << QPoint(0, 0)   << 0;
  QTest::newRow("on a rapid")             << QPointF(5, 10)  << QPoint(0, -2)  << 3;
  // clang-format on
}

void ToolpathViewTest::clickNamesTheMove() {
  QFETCH(QPointF, point);
  QFETCH(QPoint, off);
  QFETCH(int, line);
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 10, 0), 1);
  Add(path, Arc(10, 0, 10, 10, 10, 5), 2);
  Add(path, Straight(MoveKind::kRapid, 10, 10, 0, 10), 3);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {});
  QSignalSpy clicks(&shown.view, &ToolpathView::MoveClicked);
  QTest::mouseClick(&shown.view, Qt::LeftButton, {},
                    shown.view.PixelOf({point.x(), point.y(), 0}).toPoint() + off);
  if (line == 0) {
    QCOMPARE(clicks.count(), 0);
  } else {
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks[0][1].value<std::uint32_t>(), std::uint32_t(line));
  }
}

// Moves added after the view last looked appear at the next Refresh: inside the view as
// fitted, and beyond it, which fits the view again around the larger path.
void ToolpathViewTest::refreshDrawsNewMoves() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 10, 0), 1);
  Add(path, Straight(MoveKind::kLinear, 10, 0, 10, 10), 2);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {});
  const QPointF top = shown.view.PixelOf({5, 10, 0});
  QVERIFY(!HasColour(shown.Picture(), top, plot_colours::kFeed));

  shown.view.Add(Straight(MoveKind::kLinear, 10, 10, 0, 10), {0, 3});
  QVERIFY(!HasColour(shown.Picture(), top, plot_colours::kFeed));  // not looked at yet
  shown.view.Refresh();
  QVERIFY(HasColour(shown.Picture(), top, plot_colours::kFeed));

  shown.view.Add(Straight(MoveKind::kLinear, 0, 10, -40, 10), {0, 4});
  shown.view.Refresh();
  const QPointF far = shown.view.PixelOf({-35, 10, 0});
  QVERIFY(QRectF(shown.view.rect()).contains(far));
  const QImage image = shown.Picture();
  QVERIFY(HasColour(image, far, plot_colours::kFeed));
  QVERIFY(HasColour(image, shown.view.PixelOf({5, 10, 0}), plot_colours::kFeed));

  // Another run's toolpath: the old moves go.
  shown.view.SetToolpath(program::Toolpath(), {});
  shown.view.Add(Straight(MoveKind::kLinear, 0, 0, 10, 0), {0, 1});
  shown.view.Refresh();
  QVERIFY(!HasColour(shown.Picture(), far, plot_colours::kFeed));
}

// The mark is drawn over the cache: it comes and goes without the moves being drawn again.
void ToolpathViewTest::marksTheTool() {
  ShownView shown(QSize(300, 300));
  shown.view.SetToolpath(program::Toolpath(), {});
  const QPoint at = shown.view.PixelOf({3, 7, 0}).toPoint();
  const auto darkPixels = [&] {
    const QImage image = shown.Picture();
    int dark = 0;
    for (int y = at.y() - 10; y <= at.y() + 10; ++y) {
      for (int x = at.x() - 10; x <= at.x() + 10; ++x) {
        dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
      }
    }
    return dark;
  };
  QCOMPARE(darkPixels(), 0);
  shown.view.SetToolPosition(program::ToolpathPoint{3, 7, 0});
  QVERIFY(darkPixels() > 20);
  shown.view.SetToolPosition(std::nullopt);
  QCOMPARE(darkPixels(), 0);
}

// The page holds every move with its kind and source, in order.
void ToolpathViewTest::exportsSvgOfTheMoves() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kRapid, 0, 0, 10, 0), 7);
  Add(path, Arc(10, 0, 10, 10, 10, 5), 8);
  Add(path, Straight(MoveKind::kLinear, 10, 10, 0, 10), 9);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {"a&b.nc"});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("path.svg"));
  QVERIFY(Export(shown.view, file).isEmpty());

  QFile svg(file);
  QVERIFY(svg.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&svg);
  QStringList moves;
  bool inPath = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("g")) {
      inPath = xml.attributes().value("id") == QLatin1String("toolpath");
    } else if (xml.isStartElement() && inPath) {
      moves << xml.attributes().value("class").toString() + ' ' +
                   xml.attributes().value("data-line").toString();
    }
  }
  QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
  QCOMPARE(moves, QStringList({"rapid a&b.nc:7", "arc a&b.nc:8", "feed a&b.nc:9"}));
}

// The PNG is the view as it stands, zoomed and with its tool mark.
void ToolpathViewTest::exportsPngOfTheView() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 10, 4), 1);
  ShownView shown(QSize(360, 240));
  shown.view.SetToolpath(path, {});
  shown.view.ZoomAt(2, QPointF(100, 100));
  shown.view.SetToolPosition(program::ToolpathPoint{10, 4, 0});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("view.png"));
  QString error;
  QVERIFY(shown.view.ExportPng(file, error));
  const QImage written(file);
  QCOMPARE(written.size(), QSize(360, 240));
  // The view's buttons are no part of the picture.
  for (QToolButton* button : shown.view.findChildren<QToolButton*>()) {
    button->hide();
  }
  QCOMPARE(written.convertToFormat(QImage::Format_RGB32),
           shown.Picture().convertToFormat(QImage::Format_RGB32));
}

void ToolpathViewTest::unwritablePathGivesTheReason() {
  ShownView shown(QSize(200, 150));
  shown.view.SetToolpath(program::Toolpath(), {});
  QTemporaryDir dir;
  for (const QString& name : {QStringLiteral("x.svg"), QStringLiteral("x.png")}) {
    const QString file = dir.filePath(QStringLiteral("missing/") + name);
    QString error;
    if (name.endsWith(QLatin1String(".svg"))) {
      error = file + QStringLiteral(": ") + Export(shown.view, file);
    } else {
      QVERIFY(!shown.view.ExportPng(file, error));
    }
    QVERIFY2(error.startsWith(file + QStringLiteral(": ")) && error.size() > file.size() + 4,
             qPrintable(error));
    QVERIFY(!QFile::exists(file));
  }
}

// Past its limit the path lets its oldest quarter go and says so; the moves kept, arcs and
// holes with their centres and bottoms, stay as they were drawn.
void ToolpathViewTest::moveLimitKeepsTheNewest() {
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(program::Toolpath(), {});
  shown.view.SetMoveLimit(8);
  for (std::uint32_t line = 1; line <= 7; ++line) {
    shown.view.Add(Straight(MoveKind::kLinear, line - 1.0, 0, line, 0), {0, line});
  }
  shown.view.Add(Arc(7, 0, 7, 10, 7, 5), {0, 8});
  const QImage before = shown.Picture();
  QCOMPARE(shown.view.DroppedMoves(), std::uint64_t{0});
  Move reference = Straight(MoveKind::kReference, 7, 10, 0, 5);  // two rapids in one move
  reference.via = reference.end;
  reference.end[2] = -3;
  shown.view.Add(reference, {0, 9});  // ten moves, past the limit
  shown.view.Refresh();
  QCOMPARE(shown.view.DroppedMoves(), std::uint64_t{4});
  const program::Toolpath& kept = shown.view.Path();
  QCOMPARE(kept.size(), std::size_t{6});
  QCOMPARE(kept[0].line, std::uint32_t{5});
  QCOMPARE(kept[3].kind, program::ToolpathKind::kArc);
  QCOMPARE(kept[3].centre.y, 5.0);
  QCOMPARE(kept[5].kind, program::ToolpathKind::kRapid);
  QCOMPARE(kept[5].end.z, -3.0);
  // The note stands at the top left, where the path left room.
  const QImage after = shown.Picture();
  const QRect note(0, 0, 200, 24);
  QVERIFY(Extent(before.copy(note), plot_colours::kText).isEmpty());
  QVERIFY(!Extent(after.copy(note), plot_colours::kText).isEmpty());
  shown.view.SetToolpath(program::Toolpath(), {});
  QCOMPARE(shown.view.DroppedMoves(), std::uint64_t{0});
}

// Each button shows its view fitted, stays down while it is shown, and is named for
// screen readers; a plunge is a line in the front view and a mark from above.
void ToolpathViewTest::buttonsSwitchTheView() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 20, 0), 1);
  Move plunge = Straight(MoveKind::kLinear, 20, 0, 20, 0);
  plunge.end[2] = -10;
  Add(path, plunge, 2);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {});
  QVERIFY(!shown.view.accessibleName().isEmpty());
  const struct {
    const char* button;
    int facing;
    const char* name;
  } kViews[] = {{"btnViewFront", 18, "G18: Z right, X up"},
                {"btnViewSide", 19, "G19: Y right, Z up"},
                {"btnViewIso", 0, "isometric, Z up"},
                {"btnViewTop", 17, "G17: X right, Y up"}};
  for (const auto& row : kViews) {
    auto* button = shown.view.findChild<QToolButton*>(QLatin1String(row.button));
    QVERIFY2(button != nullptr, row.button);
    QVERIFY(!button->accessibleName().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(shown.view.Projection().FacingPlane(), row.facing);
    QCOMPARE(QString::fromStdString(shown.view.Projection().Name()), QLatin1String(row.name));
    QVERIFY(button->isChecked());
  }
  // From above the plunge is a ring where it goes down; from the front, a line going left.
  const QImage top = shown.Picture();
  const QPointF ring =
      shown.view.PixelOf({20, 0, -5}) + QPointF(program::plot_style::kHoleRadius, 0);
  QVERIFY(HasColourNear(top, ring, plot_colours::kHole));
  QTest::mouseClick(shown.view.findChild<QToolButton*>("btnViewFront"), Qt::LeftButton);
  const QImage front = shown.Picture();
  const QPointF halfway = shown.view.PixelOf({20, 0, -5});
  QVERIFY(HasColour(front, halfway, plot_colours::kFeed));
  QVERIFY(Near(halfway.y(), shown.view.PixelOf({20, 0, 0}).y()));
}

// A drag with the right button, or with Shift and the left, turns the view about the
// path's middle; a plain left drag pans without turning.
void ToolpathViewTest::dragOrbits_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("orbits");
  QTest::newRow("right button") << int(Qt::RightButton) << int(Qt::NoModifier) << true;
  QTest::newRow("shift and left") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << true;
  QTest::newRow("left pans") << int(Qt::LeftButton) << int(Qt::NoModifier) << false;
}

void ToolpathViewTest::dragOrbits() {
  QFETCH(int, button);
  QFETCH(int, modifiers);
  QFETCH(bool, orbits);
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, 0, 0, 20, 0), 1);
  Add(path, Straight(MoveKind::kLinear, 20, 0, 20, 10), 2);
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(path, {});
  QSignalSpy clicks(&shown.view, &ToolpathView::MoveClicked);
  const QPointF middle = shown.view.PixelOf({10, 5, 0});
  const QPointF corner = shown.view.PixelOf({20, 0, 0}) - middle;
  const auto mouseButton = static_cast<Qt::MouseButton>(button);
  const auto keys = static_cast<Qt::KeyboardModifiers>(modifiers);
  QTest::mousePress(&shown.view, mouseButton, keys, QPoint(200, 150));
  for (int x = 210; x <= 260; x += 10) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 160), shown.view.mapToGlobal(QPointF(x, 160)),
                     Qt::NoButton, mouseButton, keys);
    QApplication::sendEvent(&shown.view, &move);
  }
  QTest::mouseRelease(&shown.view, mouseButton, keys, QPoint(260, 160));
  QCOMPARE(clicks.count(), 0);
  QCOMPARE(shown.view.Projection().Name() == "orbited", orbits);
  QVERIFY(!QApplication::activePopupWidget());
  if (orbits) {
    const QPointF turned = shown.view.PixelOf({10, 5, 0});
    QVERIFY(Near(turned.x(), middle.x()) && Near(turned.y(), middle.y()));
    const QPointF turnedCorner = shown.view.PixelOf({20, 0, 0}) - turned;
    QVERIFY(!Near(turnedCorner.x(), corner.x()) || !Near(turnedCorner.y(), corner.y()));
    QVERIFY(Extent(shown.Picture(), plot_colours::kFeed).isValid());
    const auto checked = shown.view.findChild<QButtonGroup*>()->checkedButton();
    QVERIFY(checked == nullptr);
  }
}

// The view sums the time of the moves added since the run started, kept when the oldest
// moves go, and shows it in its corner.
void ToolpathViewTest::showsTheCycleTimeSoFar() {
  ShownView shown(QSize(400, 300));
  shown.view.SetToolpath(program::Toolpath("XYZ"), {}, program::CycleTime({10000, 0}, "XYZ"));
  shown.view.SetMoveLimit(2);
  QCOMPARE(shown.view.CycleTimeText(), QStringLiteral("cycle time 0:00:00.0"));
  // In the bottom left corner, level with the scale bar on the right.
  const QRect corner(0, 300 - 38, 150, 16);
  const QImage atStart = shown.Picture().copy(corner);
  QVERIFY(!Extent(atStart, plot_colours::kText).isEmpty());
  Move feed = Straight(MoveKind::kLinear, 0, 0, 100, 0);
  feed.feed.rate = 1000;
  shown.view.Add(feed, {0, 1});
  shown.view.Add(Straight(MoveKind::kRapid, 100, 0, 0, 0), {0, 2});
  Move dwell = Straight(MoveKind::kDwell, 0, 0, 0, 0);
  dwell.dwell = 1.5;
  shown.view.Add(dwell, {0, 3});
  shown.view.Add(feed, {0, 4});
  shown.view.Refresh();
  QCOMPARE(shown.view.CycleTimeText(), QStringLiteral("cycle time 0:00:14.1"));
  QVERIFY(shown.Picture().copy(corner) != atStart);
  shown.view.SetToolpath(program::Toolpath(), {});
  QCOMPARE(shown.view.CycleTimeText(), QStringLiteral("cycle time 0:00:00.0"));
}

// The tool is a circle of its radius round the tool's point seen from above, and a line
// across it from the front.
void ToolpathViewTest::drawsTheToolAtItsRadius() {
  program::Toolpath path;
  Add(path, Straight(MoveKind::kLinear, -20, -20, 20, 20), 1);
  ShownView shown(QSize(400, 400));
  shown.view.SetToolpath(path, {});
  shown.view.SetToolPosition(program::ToolpathPoint{0, 0, 0}, 8);
  const auto toolNear = [&](const program::ToolpathPoint& at) {
    return HasColourNear(shown.Picture(), shown.view.PixelOf(at), plot_colours::kTool);
  };
  QVERIFY(toolNear({8, 0, 0}));
  QVERIFY(toolNear({0, -8, 0}));
  QVERIFY(!toolNear({4, 0, 0}));
  shown.view.SetView(program::PlotView::kFront);
  QVERIFY(toolNear({8, 0, 0}));
  QVERIFY(toolNear({-4, 0, 0}));
}

QTEST_MAIN(ToolpathViewTest)
#include "toolpath_view_test.moc"
