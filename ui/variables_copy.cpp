#include "ui/variables_copy.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/number_text.h"

namespace quelvar {
namespace {

bool SameValue(MacroValue a, MacroValue b) {
  return a.empty == b.empty && (a.empty || a.number == b.number);
}

QString ValueText(MacroValue value) {
  if (value.empty) {
    return QStringLiteral("vacant");
  }
  const NumberText text(value.number);
  return QString::fromUtf8(text.View().data(), static_cast<qsizetype>(text.View().size()));
}

}  // namespace

std::vector<VariableChange> ChangesToCopy(const VarValues& calculator,
                                          const std::vector<program::CommonValue>& commons) {
  std::vector<VariableChange> changes;
  for (const program::CommonValue& common : commons) {
    const MacroValue now = calculator.Get(common.number);
    if (!SameValue(now, common.value)) {
      changes.push_back({common.number, now, common.value});
    }
  }
  return changes;
}

CopyVariablesDialog::CopyVariablesDialog(const std::vector<VariableChange>& changes,
                                         QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("dlgCopyVariables"));
  setWindowTitle(QStringLiteral("Copy Run Variables to Calculator"));
  auto* list = new QTreeWidget(this);
  list->setObjectName(QStringLiteral("lstChanges"));
  list->setHeaderLabels(
      {QStringLiteral("Variable"), QStringLiteral("Calculator"), QStringLiteral("Run")});
  list->setRootIsDecorated(false);
  for (const VariableChange& change : changes) {
    new QTreeWidgetItem(list, {QStringLiteral("#%1").arg(change.number), ValueText(change.before),
                               ValueText(change.after)});
  }
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Copy"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      new QLabel(QStringLiteral("Variables of the calculator that change: %1. Undo in the variable "
                                "table (Ctrl+Z) gives back the values they hold now.")
                     .arg(changes.size()),
                 this));
  layout->addWidget(list);
  layout->addWidget(buttons);
}

CopyVariablesCommand::CopyVariablesCommand(VarValues& variables,
                                           std::vector<VariableChange> changes,
                                           std::function<void()> shown)
    : variables_(variables), changes_(std::move(changes)), shown_(std::move(shown)) {
  setText(QStringLiteral("Copy Run Variables"));
}

void CopyVariablesCommand::redo() {
  Replace(true);
}

void CopyVariablesCommand::undo() {
  Replace(false);
}

void CopyVariablesCommand::Replace(bool forward) {
  for (const VariableChange& change : changes_) {
    const MacroValue from = forward ? change.before : change.after;
    if (SameValue(variables_.Get(change.number), from)) {
      variables_.Set(change.number, forward ? change.after : change.before);
    }
  }
  shown_();
}

}  // namespace quelvar
