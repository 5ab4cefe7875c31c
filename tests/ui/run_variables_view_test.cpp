// The variables views of the program window: only what is set, the filters, and bold
// for what the last command changed at the level shown.
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "program/run_request.h"
#include "tests/ui/ui_fixture.h"
#include "ui/run_variables_view.h"

using namespace quelvar;
using namespace quelvar::test;

namespace {

// A session of `text` from the start `values`, with the view set to its start.
struct ViewedRun {
  ViewedRun(const std::string& text, std::vector<std::string> values = {}) {
    program::RunRequest request;
    request.programs.push_back({"test.nc", text});
    request.startValues = std::move(values);
    program::PreparedRun prepared = program::PrepareRun(std::move(request));
    if (!prepared.session) {
      qFatal("%s", prepared.error->text.c_str());
    }
    session = std::move(prepared.session);
    view.SetStart(RunViewsOf(*session).variables);
  }
  // One step into calls, or over them; the view shows where it stopped.
  void Step(bool over = false) {
    over ? session->StepOver() : session->StepInto();
    view.ShowStopped(RunViewsOf(*session).variables);
  }
  // The rows of a tree as "name|value...|", a "*" after each bold value.
  QStringList Rows(const char* tree) {
    QStringList rows;
    auto* list = Find<QTreeWidget>(&view, tree);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      QString row = item->text(0);
      for (int column = 1; column < list->columnCount(); ++column) {
        row += u'|' + item->text(column) + (item->font(column).bold() ? "*" : "");
      }
      rows << row;
    }
    return rows;
  }

  std::unique_ptr<program::RunSession> session;
  RunVariablesView view{nullptr};
};

class RunVariablesViewTest : public QObject {
  Q_OBJECT

 private slots:
  void localsShowTheSetOnesWithTheirAddresses();
  void boldIsTheLastCommandsAtTheLevelShown();
  void commonsShowTheSetOnesThroughTheFilter_data();
  void commonsShowTheSetOnesThroughTheFilter();
  void offsetsShowTheSystemsAndTheToolsSet();
};

void RunVariablesViewTest::localsShowTheSetOnesWithTheirAddresses() {
  ViewedRun run("G65 P9010 X1. Z3. I4. J5.\nM30\nO9010\n#10=6\nM99\n");
  run.Step();
  run.Step();
  QCOMPARE(run.Rows("lstLocals"),
           (QStringList{"#4 I|4", "#5 J|5", "#10|6*", "#24 X|1", "#26 Z|3"}));
  Find<QCheckBox>(&run.view, "chkAllLocals")->setChecked(true);
  const QStringList all = run.Rows("lstLocals");
  QCOMPARE(all.size(), 33);
  QCOMPARE(all.mid(0, 3), (QStringList{"#1 A|", "#2 B|", "#3 C|"}));
  QCOMPARE(all.at(32), QStringLiteral("#33|"));
}

// A macro's assignments end with its level: back in the caller, only what the caller's
// level holds is compared, and the commons the macro set stay bold.
void RunVariablesViewTest::boldIsTheLastCommandsAtTheLevelShown() {
  ViewedRun run("#1=5\nG65 P9010 A7.\n#2=1\nM30\nO9010\n#1=#1+1\n#3=9\n#100=#1\nM99\n");
  run.Step();
  QCOMPARE(run.Rows("lstLocals"), QStringList{"#1 A|5*"});
  run.Step(/*over=*/true);
  QCOMPARE(run.Rows("lstLocals"), QStringList{"#1 A|5"});
  QCOMPARE(run.Rows("lstCommons"), QStringList{"#100|8*"});
  run.Step();
  QCOMPARE(run.Rows("lstLocals"), (QStringList{"#1 A|5", "#2 B|1*"}));
  QCOMPARE(run.Rows("lstCommons"), QStringList{"#100|8"});
  // A level chosen shows its own locals, compared with its own.
  ViewedRun inside("G65 P9010 A7.\nM30\nO9010\n#3=9\nM99\n");
  inside.Step();
  inside.Step();
  QCOMPARE(inside.Rows("lstLocals"), (QStringList{"#1 A|7", "#3 C|9*"}));
  inside.view.SetLevel(0);
  QCOMPARE(inside.Rows("lstLocals"), QStringList{});
}

void RunVariablesViewTest::commonsShowTheSetOnesThroughTheFilter_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("none") << QString() << QStringList{"#100|1", "#150|2", "#500|3", "#501|4.5"};
  QTest::newRow("range") << QStringLiteral("100-199") << QStringList{"#100|1", "#150|2"};
  QTest::newRow("list") << QStringLiteral("150, 501") << QStringList{"#150|2", "#501|4.5"};
  QTest::newRow("text") << QStringLiteral("=4.") << QStringList{"#501|4.5"};
  QTest::newRow("nothing matches") << QStringLiteral("600-699") << QStringList{};
}

// The vacant ones stay out, #600 emptied by the run among them.
void RunVariablesViewTest::commonsShowTheSetOnesThroughTheFilter() {
  QFETCH(QString, filter);
  QFETCH(QStringList, rows);
  ViewedRun run("#600=#0\nM30\n", {"#100=1", "#150=2", "#500=3", "#501=4.5", "#600=1"});
  run.Step();
  run.view.SetStart(RunViewsOf(*run.session).variables);  // nothing bold
  run.Step();
  Find<QLineEdit>(&run.view, "txtCommonsFilter")->setText(filter);
  QCOMPARE(run.Rows("lstCommons"), rows);
}

void RunVariablesViewTest::offsetsShowTheSystemsAndTheToolsSet() {
  ViewedRun run("#5222=10.\n#7001=1.\n#11003=50.\nM30\n", {"#5221=-200."});
  run.Step();
  QCOMPARE(run.Rows("lstWorkOffsets").mid(0, 3),
           (QStringList{"External|0|0|0|0|0|0|0|0|0", "G54|-200|10*|0|0|0|0|0|0|0",
                        "G55|0|0|0|0|0|0|0|0|0"}));
  QCOMPARE(run.Rows("lstWorkOffsets").size(), 7);  // no G54.1 system is set yet
  run.Step();
  QCOMPARE(run.Rows("lstWorkOffsets").last(), QStringLiteral("G54.1 P1|1*|0|0|0|0|0|0|0|0"));
  QCOMPARE(run.Rows("lstToolOffsets"), QStringList{});
  run.Step();
  QCOMPARE(run.Rows("lstToolOffsets"), QStringList{"3|50*|0|0|0"});
}

}  // namespace

QTEST_MAIN(RunVariablesViewTest)
#include "run_variables_view_test.moc"
