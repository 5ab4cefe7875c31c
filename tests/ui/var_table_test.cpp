// The whole variable table beside the calculator, and the variables exported to and
// imported from a control's punched program.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTableView>

#include "tests/ui/ui_fixture.h"
#include "ui/keys.h"
#include "ui/var_table_window.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

VarTableWindow* OpenTable(QWidget* w) {
  MenuItem(w, "mnuVarTable")->trigger();
  auto* table = Find<VarTableWindow>(w, "frmVarTable");
  if (!QTest::qWaitForWindowActive(table)) {
    qWarning("the table did not become active");
  }
  return table;
}

QTableView* TableOf(VarTableWindow* table) {
  return Find<QTableView>(table, "tblVars");
}

// The rows shown, as "#n=value".
QStringList Shown(VarTableWindow* table) {
  const QAbstractItemModel* model = TableOf(table)->model();
  QStringList rows;
  for (int row = 0; row < model->rowCount(); ++row) {
    rows.append(model->index(row, 0).data().toString() + u'=' +
                model->index(row, 1).data().toString());
  }
  return rows;
}

QString ShownValue(VarTableWindow* table, int number) {
  return TableOf(table)->model()->index(number - 1, 1).data().toString();
}

// Sets the value cell of the row shown at `row` as the cell's editor does on Enter.
void EditValue(VarTableWindow* table, int row, const QString& text) {
  QAbstractItemModel* model = TableOf(table)->model();
  model->setData(model->index(row, 1), text, Qt::EditRole);
}

void SelectRows(VarTableWindow* table, int first, int last) {
  QTableView* view = TableOf(table);
  view->clearSelection();
  const QItemSelection rows(view->model()->index(first, 0), view->model()->index(last, 1));
  view->selectionModel()->select(rows, QItemSelectionModel::Select);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

}  // namespace

class VarTableTest : public QObject {
  Q_OBJECT

 private slots:
  void listsEveryVariableAndFollowsTheCalculator();
  void filtersByRangesOrText_data();
  void filtersByRangesOrText();
  void editsGoThroughTheEngine();
  void copiesAndEmptiesTheSelectedRows();
  void exportWritesThePunchedForm();
  void exportDialogKeepsABadRange();
  void importSetsAllOrNothing();
};

void VarTableTest::listsEveryVariableAndFollowsTheCalculator() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n#999=12.5\r\n");
  auto w = fixture.Open();
  VarTableWindow* table = OpenTable(w.get());
  QVERIFY(table->isVisible());
  QCOMPARE(TableOf(table)->model()->rowCount(), 999);
  QCOMPARE(Shown(table).first(), QStringLiteral("#1=5"));
  QCOMPARE(Shown(table)[1], QStringLiteral("#2="));  // vacant: blank
  QCOMPARE(Shown(table).last(), QStringLiteral("#999=12.5"));

  // Enter and the "=" key alike, and Clear All.
  Evaluate(w.get(), QStringLiteral("#500=1/4"));
  QCOMPARE(ShownValue(table, 500), QStringLiteral("0.25"));
  Expression(w.get())->setText(QStringLiteral("#501=2"));
  Click(OpButton(w.get(), kEqualsKey));
  QCOMPARE(ShownValue(table, 501), QStringLiteral("2"));
  MenuItem(w.get(), "mnuVarClearAll")->trigger();
  QCOMPARE(ShownValue(table, 1), QString());

  // The same window comes up again; closing the calculator takes it along.
  QCOMPARE(OpenTable(w.get()), table);
  QPointer<VarTableWindow> alive(table);
  w->close();
  QVERIFY(alive.isNull());
}

void VarTableTest::filtersByRangesOrText_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("ranges, vacant rows too") << "1-2, 999" << QStringList{"#1=5", "#2=", "#999=-1"};
  QTest::newRow("text in a value") << "3.14" << QStringList{"#3=3.14159265358979"};
  QTest::newRow("text in any case") << "e+" << QStringList{"#99=1E+20"};
  QTest::newRow("a whole line") << "#99=" << QStringList{"#99=1E+20"};
  QTest::newRow("a backward range is text") << "3-1" << QStringList();
}

void VarTableTest::filtersByRangesOrText() {
  QFETCH(QString, filter);
  QFETCH(QStringList, shown);
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n#3=3.14159265358979\r\n#999=-1\r\n");
  auto w = fixture.Open();
  VarTableWindow* table = OpenTable(w.get());
  Evaluate(w.get(), QStringLiteral("#99=10^20"));  // shown as it changes under the filter
  QTest::keyClicks(Find<QLineEdit>(table, "txtTableFilter"), filter);
  QCOMPARE(Shown(table), shown);
}

void VarTableTest::editsGoThroughTheEngine() {
  UiFixture fixture;
  auto w = fixture.Open();
  Evaluate(w.get(), QStringLiteral("#2=8"));
  VarTableWindow* table = OpenTable(w.get());
  auto* message = Find<QLabel>(table, "lblTableMessage");

  EditValue(table, 9, QStringLiteral("#2/32"));  // #10
  QCOMPARE(ShownValue(table, 10), QStringLiteral("0.25"));
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#10")), QStringLiteral("0.25"));

  EditValue(table, 9, QStringLiteral("1/0"));
  QCOMPARE(message->text(), QStringLiteral("#10=1/0: Division by Zero"));
  QCOMPARE(ShownValue(table, 10), QStringLiteral("0.25"));

  // Round brackets are typed as square ones, as in the expression box.
  EditValue(table, 9, QStringLiteral("5)"));
  QCOMPARE(message->text(), QStringLiteral("#10=5]: Grouping Mismatch"));
  QCOMPARE(ShownValue(table, 10), QStringLiteral("0.25"));
  EditValue(table, 9, QStringLiteral("abs(-2)"));
  QCOMPARE(ShownValue(table, 10), QStringLiteral("2"));

  EditValue(table, 9, QString());  // emptied
  QCOMPARE(message->text(), QString());
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#10")), QStringLiteral("<empty>"));
}

void VarTableTest::copiesAndEmptiesTheSelectedRows() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n#3=7\r\n#4=9\r\n");
  auto w = fixture.Open();
  MenuItem(w.get(), "mnuVarShow")->trigger();
  auto* list = Find<QTreeWidget>(w.get(), "lvVar");
  VarTableWindow* table = OpenTable(w.get());
  SelectRows(table, 0, 2);

  auto* copy = Find<QAction>(TableOf(table), "mnuTableCopy");
  QCOMPARE(copy->shortcut(), QKeySequence(QKeySequence::Copy));
  copy->trigger();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("#1=5\n#2=#0\n#3=7"));

  auto* empty = Find<QAction>(TableOf(table), "mnuTableEmpty");
  QCOMPARE(empty->shortcut(), QKeySequence(QKeySequence::Delete));
  empty->trigger();
  QCOMPARE(ShownValue(table, 1), QString());
  QCOMPARE(ShownValue(table, 3), QString());
  QCOMPARE(Rows(list), QStringList{"4|9|0004"});  // the list beside it follows
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#3")), QStringLiteral("<empty>"));
}

void VarTableTest::exportWritesThePunchedForm() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n#3=0.5\r\n#600=-2\r\n");
  auto w = fixture.Open();
  const QString file = fixture.dir.filePath(QStringLiteral("vars.nc"));

  fixture.exportAnswer = ExportRequest{QStringLiteral("1-3, 600"), VacantLines::Write, file};
  MenuItem(w.get(), "mnuExportVars")->trigger();
  QCOMPARE(ReadAll(file), QByteArray("%\n#1=5;\n#2=#0;\n#3=0.5;\n#600=-2;\n%\n"));

  fixture.exportAnswer->vacant = VacantLines::Omit;
  MenuItem(w.get(), "mnuExportVars")->trigger();
  QCOMPARE(ReadAll(file), QByteArray("%\n#1=5;\n#3=0.5;\n#600=-2;\n%\n"));

  fixture.exportAnswer->file = fixture.dir.filePath(QStringLiteral("no folder/vars.nc"));
  MenuItem(w.get(), "mnuExportVars")->trigger();
  QCOMPARE(fixture.warnings.size(), 1);
  QVERIFY(fixture.warnings[0].contains(QStringLiteral("no folder/vars.nc")));
}

void VarTableTest::exportDialogKeepsABadRange() {
  ExportDialog dialog(nullptr);
  auto* range = Find<QLineEdit>(&dialog, "txtExportRange");
  QCOMPARE(range->text(), QStringLiteral("1-999"));
  range->setText(QStringLiteral("500-1000"));
  dialog.accept();
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QVERIFY(!Find<QLabel>(&dialog, "lblExportError")->text().isEmpty());

  range->setText(QStringLiteral("500-999"));
  Find<QAbstractButton>(&dialog, "chkExportVacant")->click();
  dialog.accept();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.Request().range, QStringLiteral("500-999"));
  QVERIFY(dialog.Request().vacant == VacantLines::Write);
}

void VarTableTest::importSetsAllOrNothing() {
  UiFixture fixture;
  fixture.WriteVarFile("[Variable Values]\r\n#1=5\r\n#2=6\r\n");
  auto w = fixture.Open();
  VarTableWindow* table = OpenTable(w.get());
  fixture.importAnswer = fixture.dir.filePath(QStringLiteral("from control.nc"));

  Write(fixture.importAnswer, "%\nN10 #1=7 (NEW)\n#2=#2+1;\n%\n");
  MenuItem(w.get(), "mnuImportVars")->trigger();
  QCOMPARE(fixture.warnings.size(), 1);
  QVERIFY2(fixture.warnings[0].contains(QStringLiteral("line 3: ")),
           qPrintable(fixture.warnings[0]));
  QCOMPARE(Evaluate(w.get(), QStringLiteral("#1")), QStringLiteral("5"));

  Write(fixture.importAnswer, "%\r\nN10 #1=7 (NEW)\r\n#2=#0;\r\n#900=-1.5\r\n%\r\n");
  MenuItem(w.get(), "mnuImportVars")->trigger();
  QCOMPARE(fixture.warnings.size(), 1);
  QCOMPARE(ShownValue(table, 1), QStringLiteral("7"));
  QCOMPARE(ShownValue(table, 2), QString());
  QCOMPARE(ShownValue(table, 900), QStringLiteral("-1.5"));
  w->close();
  QCOMPARE(fixture.VarFileBytes(), QByteArray("[Variable Values]\r\n#1=7\r\n#900=-1.5\r\n"));
}

QTEST_MAIN(VarTableTest)
#include "var_table_test.moc"
