// The variable display beside the calculator: its rows, its refreshes and its size rule.
#include "ui/var_display.h"

#include <QClipboard>
#include <QGuiApplication>

#include "tests/ui/ui_fixture.h"
#include "ui/keys.h"

using namespace quelvar;
using namespace quelvar::test;

// Each slot opens its own UiFixture and window, so variables, settings and the display start empty
// unless the test writes the variables file first.
class VarDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void listsTheFirstHundredVariablesThatHoldAValue();
  void emptyTableGivesNoRows();
  void enterRefreshesButTheEqualsKeyDoesNot();
  void clearAllRefreshesTheOpenList();
  void showFillsANewWindowWithEveryEarlierAssignment();
  void showAgainDoesNotRefill();
  void closedWindowComesBackFreshlyFilled();
  void listFollowsTheWindowSizeDownToAMinimum_data();
  void listFollowsTheWindowSizeDownToAMinimum();
  void longValuesKeepTheirExponentInSight();
  void selectedRowsAreCopiedAsAssignments();

 private:
  // Opens the display from the View menu item and finds it as a child of the calculator named
  // vDsp. A missing display stops the run through Find, while a window that never appears only
  // warns and is still returned.
  static VarDisplay* Show(QWidget* w) {
    MenuItem(w, "mnuVarShow")->trigger();
    auto* display = Find<VarDisplay>(w, "vDsp");
    if (!QTest::qWaitForWindowExposed(display)) {
      qWarning("the variable display was not shown");
    }
    return display;
  }
  static QTreeWidget* List(QWidget* display) { return Find<QTreeWidget>(display, "lvVar"); }
};

// The file lists 700 to 850 backwards and then #5, with zero among the values. Rows come out in
// number order, so the first hundred are #5 and then #700 to #798 (99 rows). Zero is listed, so a
// value of 0 still counts as held.
void VarDisplayTest::listsTheFirstHundredVariablesThatHoldAValue() {
  UiFixture fixture;
  QByteArray file = "[Variable Values]\r\n";
  for (int n = 850; n >= 700; n -= 1) {  // 151 variables, written out of order
    file += "#" + QByteArray::number(n) + "=" + QByteArray::number(n % 7) + "\r\n";
  }
  fixture.WriteVarFile(file + "#5=0\r\n");
  auto w = fixture.Open();
  VarDisplay* display = Show(w.get());
  QCOMPARE(display->windowTitle(), QStringLiteral("Variable Display"));
  const QStringList rows = Rows(List(display));
  QCOMPARE(rows.size(), 100);
  // The third column pads the number to four digits, 5 to "0005", so that sorting it as text
  // matches numeric order.
  QCOMPARE(rows.first(), QStringLiteral("5|0|0005"));
  QCOMPARE(rows[1], QStringLiteral("700|0|0700"));
  QCOMPARE(rows.last(), QStringLiteral("798|0|0798"));
  QTreeWidgetItem* header = List(display)->headerItem();
  QCOMPARE(header->text(0) + header->text(1) + header->text(2),
           QStringLiteral("varnumvarvaluesort"));
}

void VarDisplayTest::emptyTableGivesNoRows() {
  UiFixture fixture;
  auto w = fixture.Open();
  QCOMPARE(List(Show(w.get()))->topLevelItemCount(), 0);
}

// The Equals key assigns #12 in the table but leaves the open list alone. The Enter that follows
// refreshes the list, and #12 then appears after #7.
void VarDisplayTest::enterRefreshesButTheEqualsKeyDoesNot() {
  UiFixture fixture;
  auto w = fixture.Open();
  QTreeWidget* list = List(Show(w.get()));
  Type(w.get(), QStringLiteral("#12=1"));
  Click(OpButton(w.get(), kEqualsKey));
  QCOMPARE(Rows(list), QStringList());
  Evaluate(w.get(), QStringLiteral("#7=2.5"));
  QCOMPARE(Rows(list), (QStringList{"7|2.5|0007", "12|1|0012"}));
}

void VarDisplayTest::clearAllRefreshesTheOpenList() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#3=3\r\n");
  auto w = fixture.Open();
  QTreeWidget* list = List(Show(w.get()));
  QCOMPARE(list->topLevelItemCount(), 1);
  MenuItem(w.get(), "mnuVarClearAll")->trigger();
  QCOMPARE(list->topLevelItemCount(), 0);
}

// No display exists before the first Show, and that Show fills it from every assignment made so
// far.
void VarDisplayTest::showFillsANewWindowWithEveryEarlierAssignment() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#5=1"));
  Evaluate(w.get(), QStringLiteral("#6=-2"));
  QVERIFY(w->findChild<VarDisplay*>() == nullptr);
  QCOMPARE(Rows(List(Show(w.get()))), (QStringList{"5|1|0005", "6|-2|0006"}));
}

// A second Show returns the same window without reloading it, so #1, assigned by the Equals key,
// stays out of the list.
void VarDisplayTest::showAgainDoesNotRefill() {
  UiFixture fixture;
  auto w = fixture.Open();
  VarDisplay* display = Show(w.get());
  Type(w.get(), QStringLiteral("#1=1"));
  Click(OpButton(w.get(), kEqualsKey));
  QCOMPARE(Show(w.get()), display);
  QCOMPARE(List(display)->topLevelItemCount(), 0);
}

// QTRY waits because closing deletes the window later. The next Show builds a new one, and that
// one is filled with #1.
void VarDisplayTest::closedWindowComesBackFreshlyFilled() {
  UiFixture fixture;
  auto w = fixture.Open();
  Show(w.get())->close();
  QTRY_VERIFY(w->findChild<VarDisplay*>() == nullptr);  // unloaded, not just hidden
  Type(w.get(), QStringLiteral("#1=1"));
  Click(OpButton(w.get(), kEqualsKey));
  QCOMPARE(Rows(List(Show(w.get()))), QStringList{"1|1|0001"});
}

// Sizes in logical pixels of 15 twips: 2000 x 1000 twips are 133 x 67.
void VarDisplayTest::listFollowsTheWindowSizeDownToAMinimum_data() {
  QTest::addColumn<QSize>("client");
  QTest::addColumn<QSize>("list");
  QTest::addColumn<int>("valueColumn");
  // The value column is the list width minus 93 in every row: 238 gives 145, 400 gives 307 and the
  // minimum width 133 gives 40. The first column stays at 67 and the sort column at 0.
  QTest::newRow("designed") << QSize(238, 334) << QSize(238, 334) << 145;
  QTest::newRow("larger") << QSize(400, 500) << QSize(400, 500) << 307;
  QTest::newRow("smaller than the minimum") << QSize(100, 40) << QSize(133, 67) << 40;
  // Width and height are clamped separately. The 90 wide window gets a 133 wide list, but the list
  // keeps the full height of 300.
  QTest::newRow("narrow only") << QSize(90, 300) << QSize(133, 300) << 40;
}

void VarDisplayTest::listFollowsTheWindowSizeDownToAMinimum() {
  QFETCH(QSize, client);
  QFETCH(QSize, list);
  QFETCH(int, valueColumn);
  UiFixture fixture;
  auto w = fixture.Open();
  VarDisplay* display = Show(w.get());
  // The window itself takes the requested size even below the minimum, so a clamped list reaches
  // past its client area.
  display->resize(client);
  QTRY_COMPARE(display->size(), client);
  QCOMPARE(List(display)->geometry(), QRect(QPoint(0, 0), list));
  QCOMPARE(List(display)->columnWidth(0), 67);
  QCOMPARE(List(display)->columnWidth(1), valueColumn);
  QCOMPARE(List(display)->columnWidth(2), 0);
}

// Cut in the middle, "-1.4285…43E-07" still shows the power of ten; the tooltip
// holds the whole value.
void VarDisplayTest::longValuesKeepTheirExponentInSight() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#1=-1.42857142857143E-07\r\n");
  auto w = fixture.Open();
  VarDisplay* display = Show(w.get());
  display->resize(140, 200);  // the value column narrower than the value
  QTreeWidget* list = List(display);
  // QTRY waits for the resize to narrow the value column below the width the full text needs.
  QTRY_VERIFY(list->columnWidth(1) <
              list->fontMetrics().horizontalAdvance(QStringLiteral("-1.42857142857143E-07")));
  QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
  QCOMPARE(list->topLevelItem(0)->toolTip(1), QStringLiteral("-1.42857142857143E-07"));
}

void VarDisplayTest::selectedRowsAreCopiedAsAssignments() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n#20=-2.5\r\n#300=1E+20\r\n");
  auto w = fixture.Open();
  QTreeWidget* list = List(Show(w.get()));
  // A plain click selects the first row, and a Control click adds the third row. Copy joins the
  // selected rows in list order with newlines, each written as an assignment.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->topLevelItem(0)).center());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    list->visualItemRect(list->topLevelItem(2)).center());
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("#1=5\n#300=1E+20"));

  // A plain click replaces the selection with the middle row alone, so the context menu's Copy
  // puts only #20 on the clipboard.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->topLevelItem(1)).center());
  QVERIFY(list->actions().size() == 1);  // the context menu's Copy
  list->actions().first()->trigger();
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("#20=-2.5"));
}

QTEST_MAIN(VarDisplayTest)
#include "var_display_test.moc"
