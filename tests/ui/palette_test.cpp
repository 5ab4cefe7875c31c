// Every text of the windows readable in a light and in a dark palette, measured on
// the rendered pixels: the contrast between a text's colour and what it sits on.
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTimer>
#include <cmath>

#include "tests/ui/ui_fixture.h"
#include "ui/about_window.h"
#include "ui/layout.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

// Relative luminance and contrast ratio as accessibility guidelines define them.
double Luminance(QColor c) {
  auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a rendered text looks like: the colour most of the area has (what the text
// sits on) and the pixel that differs from it most (the text's own colour where a
// stroke covers a whole pixel).
struct Ink {
  QColor ground;
  QColor text;
  double contrast = 0;
};

Ink InkIn(const QImage& image, QRect area) {
  QHash<QRgb, int> counts;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ++counts[image.pixel(x, y)];
    }
  }
  Ink ink;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      ink.ground = QColor(it.key());
    }
  }
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (const double c = Contrast(QColor(it.key()), ink.ground); c > ink.contrast) {
      ink.contrast = c;
      ink.text = QColor(it.key());
    }
  }
  return ink;
}

QString Describe(const Ink& ink) {
  return QStringLiteral("%1 on %2: %3:1")
      .arg(ink.text.name(), ink.ground.name())
      .arg(ink.contrast, 0, 'f', 2);
}

// The ink of the first characters of one line of the results pane.
Ink LineInk(QTextEdit* pane, const QImage& image, int line) {
  const QTextCursor start(pane->document()->findBlockByNumber(line));
  const QRect at = pane->cursorRect(start);
  return InkIn(image, QRect(at.left(), at.top(), 200, at.height()));
}

QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(53, 53, 53));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(35, 35, 35));
  dark.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, QColor(53, 53, 53));
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  return dark;
}

}  // namespace

class PaletteTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void frameCaptionsRead_data();
  void frameCaptionsRead();
  void aboutTextsRead_data();
  void aboutTextsRead();
  void failuresStandOutAndRead_data();
  void failuresStandOutAndRead();
  void failuresFollowAPaletteChange_data();
  void failuresFollowAPaletteChange();
  void cleanup();
};

void PaletteTest::initTestCase() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void PaletteTest::cleanup() {
  QApplication::setPalette(QApplication::style()->standardPalette());
}

void PaletteTest::frameCaptionsRead_data() {
  QTest::addColumn<bool>("dark");
  QTest::newRow("light") << false;
  QTest::newRow("dark") << true;
}

// The captions keep the theme colour in both palettes and read in both.
void PaletteTest::frameCaptionsRead() {
  QFETCH(bool, dark);
  QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
  UiFixture fixture;
  auto w = fixture.Open();
  const QImage image = w->grab().toImage();
  for (const char* name : {"FramePlus1", "FramePlus3", "FramePlus4", "FramePlus5"}) {
    auto* frame = Find<QGroupBox>(w.get(), name);
    const QFontMetrics metrics(frame->font());
    // The caption's line: from the frame's top down one line, across the caption.
    const QRect caption(frame->mapTo(w.get(), QPoint(9, 0)),
                        QSize(metrics.horizontalAdvance(frame->title()) + 2, metrics.height()));
    const Ink ink = InkIn(image, caption);
    QVERIFY2(ink.contrast >= 4.5, qPrintable(name + QStringLiteral(" ") + Describe(ink)));
    QVERIFY2(Contrast(ink.text, kThemeColour) < 1.1,
             qPrintable(name + QStringLiteral(" ") + Describe(ink)));
  }
}

void PaletteTest::aboutTextsRead_data() {
  frameCaptionsRead_data();
}

void PaletteTest::aboutTextsRead() {
  QFETCH(bool, dark);
  QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
  UiFixture fixture;
  auto w = fixture.Open();
  QStringList measured;
  QTimer::singleShot(0, w.get(), [&] {
    auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
    if (about == nullptr) {
      return;
    }
    const QImage image = about->grab().toImage();
    for (const char* name : {"lblTitle", "lblDescription"}) {
      const Ink ink = InkIn(image, Find<QLabel>(about, name)->geometry());
      measured.append(Describe(ink));
      if (ink.contrast < 4.5 || Contrast(ink.text, Qt::black) > 1.1) {
        measured.append(QStringLiteral("FAILED"));
      }
    }
    about->close();
  });
  MenuItem(w.get(), "mnuAbout")->trigger();
  QCOMPARE(measured.size(), 2);  // measured and both read
}

void PaletteTest::failuresStandOutAndRead_data() {
  frameCaptionsRead_data();
}

// A failed statement's result is drawn in a colour of its own that reads on the pane;
// a number keeps the pane's grey text colour.
void PaletteTest::failuresStandOutAndRead() {
  QFETCH(bool, dark);
  QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("1+2"));
  Evaluate(w.get(), QStringLiteral("1/0"));
  QTextEdit* pane = Results(w.get());
  const QImage image = pane->viewport()->grab().toImage();
  const Ink number = LineInk(pane, image, 1);
  const Ink failure = LineInk(pane, image, 3);
  QVERIFY2(failure.contrast >= 4.5, qPrintable(Describe(failure)));
  QVERIFY2(number.text.saturation() < 30,
           qPrintable(QStringLiteral("coloured: ") + Describe(number)));
  QVERIFY2(failure.text.hue() >= 0 && (failure.text.hue() < 20 || failure.text.hue() > 340) &&
               failure.text.saturation() > 100,
           qPrintable(QStringLiteral("not red: ") + Describe(failure)));
}

void PaletteTest::failuresFollowAPaletteChange_data() {
  QTest::addColumn<bool>("darkFirst");
  QTest::newRow("light to dark") << false;
  QTest::newRow("dark to light") << true;
}

// The user switches the desktop's palette while the window is open: the failures already
// in the record and those that follow are drawn in the colour that reads on the new one.
void PaletteTest::failuresFollowAPaletteChange() {
  QFETCH(bool, darkFirst);
  const QPalette light = QApplication::style()->standardPalette();
  QApplication::setPalette(darkFirst ? DarkPalette() : light);
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("1/0"));
  QTextEdit* pane = Results(w.get());
  const QPalette changed = darkFirst ? light : DarkPalette();
  QApplication::setPalette(changed);
  QTRY_COMPARE(pane->palette().color(QPalette::Base), changed.color(QPalette::Base));  // posted
  Evaluate(w.get(), QStringLiteral("2/0"));
  const QImage image = pane->viewport()->grab().toImage();
  for (int line : {1, 3}) {
    const Ink failure = LineInk(pane, image, line);
    QVERIFY2(failure.contrast >= 4.5,
             qPrintable(QStringLiteral("line %1: ").arg(line) + Describe(failure)));
  }
}

QTEST_MAIN(PaletteTest)
#include "palette_test.moc"
