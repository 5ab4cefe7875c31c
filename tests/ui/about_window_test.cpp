// The About window, opened from Help > About and closed the three ways it can be.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "quelvar/version.h"
#include "tests/ui/ui_fixture.h"
#include "ui/about_window.h"

using namespace quelvar;
using namespace quelvar::test;

class AboutWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTitleVersionAndDescriptionModally();
  void textsAndButtonNeverOverlap();
  void closesBy_data();
  void closesBy();
};

// Runs `inspect` on the About window while Help > About holds it up modally.
template <typename Inspect>
void WhileAboutIsUp(QWidget* w, Inspect inspect) {
  bool ran = false;
  QTimer::singleShot(0, w, [&] {
    auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
    QVERIFY(about != nullptr);
    ran = true;
    inspect(about);
    if (IsWindowLoaded("frmAbout")) {
      about->close();  // keeps a failed check from blocking the run
    }
  });
  MenuItem(w, "mnuAbout")->trigger();
  QVERIFY(ran);
}

void AboutWindowTest::showsTitleVersionAndDescriptionModally() {
  UiFixture fixture;
  auto w = fixture.Open();
  WhileAboutIsUp(w.get(), [&](AboutWindow* about) {
    QCOMPARE(about->objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(about->windowTitle(), QStringLiteral("About Quelvar"));
    QCOMPARE(Find<QLabel>(about, "lblTitle")->text(),
             QStringLiteral("Quelvar\r\n  Version %1.%2").arg(kVersionMajor).arg(kVersionMinor));
    const QStringList lines = Find<QLabel>(about, "lblDescription")->text().split("\r\n");
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], QStringLiteral("Freeware CNC Quelvar"));
    QCOMPARE(lines[2], QString());
    QCOMPARE(lines[3], QStringLiteral("For this and other useful tools, go to:"));
    QCOMPARE(lines[5], QString());
    QCOMPARE(lines[6], QStringLiteral("To contact us:"));
    QVERIFY(lines[7].contains(u'@'));
    QVERIFY(about->isModal());
  });
  QVERIFY(!IsWindowLoaded("frmAbout"));
}

// Whatever the font's size (the suite runs again with QT_FONT_DPI raised): each text fits
// its label, nothing overlaps, all lies inside the window, which is at least as designed.
void AboutWindowTest::textsAndButtonNeverOverlap() {
  UiFixture fixture;
  auto w = fixture.Open();
  WhileAboutIsUp(w.get(), [&](AboutWindow* about) {
    const QSize designed(272, 214);  // 4080 x 3210 twips
    QCOMPARE(about->size().expandedTo(designed), about->size());
    QList<QWidget*> stack;
    for (const char* name : {"lblTitle", "Line1", "lblDescription", "cmdOK"}) {
      stack.append(Find<QWidget>(about, name));
    }
    for (qsizetype i = 0; i < stack.size(); ++i) {
      const QRect place = stack[i]->geometry();
      QVERIFY2(about->rect().contains(place), qPrintable(stack[i]->objectName()));
      QVERIFY2(
          stack[i]->sizeHint().height() <= place.height() || stack[i]->objectName() == u"Line1",
          qPrintable(stack[i]->objectName()));
      QVERIFY2(stack[i]->sizeHint().width() <= place.width(), qPrintable(stack[i]->objectName()));
      if (i > 0) {
        QVERIFY2(stack[i - 1]->geometry().bottom() < place.top(),
                 qPrintable(stack[i]->objectName()));
      }
    }
    // With the design's fonts the window keeps its designed width and places.
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) {
      QCOMPARE(about->width(), designed.width());
      const QRect title = Find<QWidget>(about, "lblTitle")->geometry();
      QCOMPARE(title.topLeft(), QPoint(5, 8));
      QCOMPARE(title.width(), 261);
      QCOMPARE(Find<QWidget>(about, "cmdOK")->geometry().x(), 64);
    }
  });
}

void AboutWindowTest::closesBy_data() {
  QTest::addColumn<int>("key");  // 0: a click on OK
  QTest::newRow("OK") << 0;
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void AboutWindowTest::closesBy() {
  QFETCH(int, key);
  UiFixture fixture;
  auto w = fixture.Open();
  bool closed = false;
  WhileAboutIsUp(w.get(), [&](AboutWindow* about) {
    connect(about, &QObject::destroyed, [&] { closed = true; });
    if (key == 0) {
      Click(Find<QAbstractButton>(about, "cmdOK"));
    } else {
      QTest::keyClick(about, Qt::Key(key));
    }
    QTRY_VERIFY(!about->isVisible());
  });
  QTRY_VERIFY(closed);
  QVERIFY(w->isVisible());
}

QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"
