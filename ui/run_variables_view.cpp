#include "ui/run_variables_view.h"

#include <QCheckBox>
#include <QHash>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <utility>

namespace quelvar {
namespace {

using Rows = std::vector<VariableRow>;
using Accept = std::function<bool(const VariableRow& row)>;

QTreeWidget* NewTree(QWidget* parent, const char* name, const QStringList& headers) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(QString::fromLatin1(name));
  tree->setHeaderLabels(headers);
  tree->setRootIsDecorated(false);
  tree->setAccessibleName(headers.first());
  return tree;
}

// A tree with a control above it, as one page.
QWidget* Page(QWidget* parent, QWidget* control, QTreeWidget* tree) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(control);
  layout->addWidget(tree);
  return page;
}

void MarkBold(QTreeWidgetItem* item, int column) {
  QFont bold = item->font(column);
  bold.setBold(true);
  item->setFont(column, bold);
  item->setFont(0, bold);
}

// The rows `accept` keeps; a value that differs from its row in `before` is bold (with
// its name), and with no `before` nothing is. A row `before` lacks held `absent`: vacant
// for variables, 0 for the offsets listed only when set.
void Fill(QTreeWidget* tree, const Rows& rows, const Rows* before, const Accept& accept,
          const QString& absent = {}) {
  QHash<QString, const VariableRow*> earlier;
  if (before != nullptr) {
    for (const VariableRow& row : *before) {
      earlier.insert(row.name, &row);
    }
  }
  // Filled anew 30 times a second during a run: the reader keeps their place.
  const int scrolled = tree->verticalScrollBar()->value();
  tree->clear();
  for (const VariableRow& row : rows) {
    if (!accept(row)) {
      continue;
    }
    auto* item = new QTreeWidgetItem(tree, QStringList{row.name} + row.values);
    const VariableRow* was = earlier.value(row.name);
    for (int i = 0; i < row.values.size(); ++i) {
      item->setToolTip(i + 1, row.wholes.value(i));
      const QString old = was != nullptr ? was->values.value(i) : absent;
      if (before != nullptr && old != row.values[i]) {
        MarkBold(item, i + 1);
      }
    }
  }
  tree->resizeColumnToContents(0);
  tree->verticalScrollBar()->setValue(scrolled);
}

bool Any(const VariableRow&) {
  return true;
}

}  // namespace

RunVariablesView::RunVariablesView(QWidget* parent)
    : QTabWidget(parent),
      locals_(NewTree(this, "lstLocals", {QStringLiteral("Local"), QStringLiteral("Value")})),
      allLocals_(new QCheckBox(QStringLiteral("&All 33"), this)),
      commons_(NewTree(this, "lstCommons", {QStringLiteral("Common"), QStringLiteral("Value")})),
      commonsFilter_(new QLineEdit(this)),
      positions_(NewTree(this, "lstPositions",
                         {QStringLiteral("Axis"), QStringLiteral("Programmed"),
                          QStringLiteral("Workpiece"), QStringLiteral("Machine")})),
      modal_(NewTree(this, "lstModal", {QStringLiteral("Modal"), QStringLiteral("Value")})),
      workOffsets_(NewTree(this, "lstWorkOffsets", {QStringLiteral("Work offset")})),
      toolOffsets_(NewTree(
          this, "lstToolOffsets",
          {QStringLiteral("Tool offset"), QStringLiteral("H geometry"), QStringLiteral("H wear"),
           QStringLiteral("D geometry"), QStringLiteral("D wear")})) {
  setObjectName(QStringLiteral("tabVariables"));
  allLocals_->setObjectName(QStringLiteral("chkAllLocals"));
  allLocals_->setToolTip(QStringLiteral("Show the vacant locals too"));
  connect(allLocals_, &QCheckBox::toggled, this, [this] { ShowLocals(); });
  commonsFilter_->setObjectName(QStringLiteral("txtCommonsFilter"));
  commonsFilter_->setPlaceholderText(QStringLiteral("Filter: 100-199, 500-999 or text"));
  commonsFilter_->setClearButtonEnabled(true);
  connect(commonsFilter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    filterText_ = text.trimmed();
    filterNumbers_.reset();
    if (const VarNumbersResult list = ParseVarNumbers(filterText_.toStdString());
        !filterText_.isEmpty() && list.ok) {
      filterNumbers_ = list.numbers;
    }
    ShowCommons();
  });
  addTab(Page(this, allLocals_, locals_), QStringLiteral("Locals"));
  addTab(Page(this, commonsFilter_, commons_), QStringLiteral("Commons"));
  addTab(positions_, QStringLiteral("Positions"));
  addTab(modal_, QStringLiteral("Modal"));
  addTab(workOffsets_, QStringLiteral("Work Offsets"));
  addTab(toolOffsets_, QStringLiteral("Tool Offsets"));
}

void RunVariablesView::SetStart(RunVariables start) {
  lastStop_ = std::move(start);
}

void RunVariablesView::ShowRunning(RunVariables now) {
  shown_ = std::move(now);
  marking_ = false;
  Show();
}

void RunVariablesView::ShowStopped(RunVariables now) {
  before_ = std::exchange(lastStop_, now);
  shown_ = std::move(now);
  marking_ = true;
  level_ = -1;
  Show();
}

void RunVariablesView::Clear() {
  shown_ = lastStop_ = before_ = RunVariables();
  marking_ = false;
  level_ = -1;
  Show();
}

void RunVariablesView::SetLevel(int level) {
  level_ = level;
  ShowLocals();
}

int RunVariablesView::ShownLevel() const {
  const int levels = static_cast<int>(shown_.locals.size());
  return level_ >= 0 && level_ < levels ? level_ : levels - 1;
}

void RunVariablesView::Show() {
  ShowLocals();
  ShowCommons();
  const auto before = [this](const Rows RunVariables::*rows) {
    return marking_ ? &(before_.*rows) : nullptr;
  };
  Fill(positions_, shown_.positions, before(&RunVariables::positions), Any);
  Fill(modal_, shown_.modal, before(&RunVariables::modal), Any);
  workOffsets_->setHeaderLabels(QStringList{QStringLiteral("Work offset")} + shown_.axes);
  const QString zero = QStringLiteral("0");
  Fill(workOffsets_, shown_.workOffsets, before(&RunVariables::workOffsets), Any, zero);
  Fill(toolOffsets_, shown_.toolOffsets, before(&RunVariables::toolOffsets), Any, zero);
}

// A level the last stop did not have was entered by the command: its locals are all new.
void RunVariablesView::ShowLocals() {
  const int level = ShownLevel();
  setTabText(0,
             level < 0 ? QStringLiteral("Locals") : QStringLiteral("Locals (level %1)").arg(level));
  static const Rows kNone;
  const auto index = static_cast<std::size_t>(level);
  const Rows& rows = level < 0 ? kNone : shown_.locals[index];
  const Rows* before = nullptr;
  if (marking_) {
    before = index < before_.locals.size() ? &before_.locals[index] : &kNone;
  }
  const bool all = allLocals_->isChecked();
  Fill(locals_, rows, before,
       [all](const VariableRow& row) { return all || !row.values.value(0).isEmpty(); });
}

// As the calculator's table filters: numbers such as "100-199, 500", or any text.
void RunVariablesView::ShowCommons() {
  Fill(commons_, shown_.commons, marking_ ? &before_.commons : nullptr,
       [this](const VariableRow& row) {
         if (filterNumbers_) {
           return filterNumbers_->test(static_cast<std::size_t>(row.name.mid(1).toInt()));
         }
         return filterText_.isEmpty() ||
                (row.name + u'=' + row.values.value(0)).contains(filterText_, Qt::CaseInsensitive);
       });
}

}  // namespace quelvar
