#include "ui/var_table_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/eval_expression.h"
#include "ui/twips.h"

namespace quelvar {
namespace {

QString TextOf(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString VariableName(int number) {
  return u'#' + QString::number(number);
}

QString AssignmentLine(const VarValues& varValues, int number) {
  return VariableName(number) + u'=' +
         (varValues.IsEmpty(number) ? QStringLiteral("#0") : TextOf(varValues.Text(number)));
}

QAction* NewTableAction(QWidget* table, const char* name, const QString& caption,
                        QKeySequence shortcut) {
  auto* action = new QAction(caption, table);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WidgetShortcut);
  table->addAction(action);
  return action;
}

}  // namespace

VarTableModel::VarTableModel(const VarValues& varValues, Assign assign, QObject* parent)
    : QAbstractTableModel(parent), varValues_(varValues), assign_(std::move(assign)) {}

int VarTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : VarValues::kLast - VarValues::kFirst + 1;
}

int VarTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant VarTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole &&
                           role != Qt::ToolTipRole && role != Qt::TextAlignmentRole)) {
    return {};
  }
  const int number = NumberOf(index);
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (index.column() == kNumber) {
    return role == Qt::ToolTipRole ? QVariant() : QVariant(VariableName(number));
  }
  return TextOf(varValues_.Text(number));
}

QVariant VarTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return section == kNumber ? QStringLiteral("Variable") : QStringLiteral("Value");
}

Qt::ItemFlags VarTableModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  return index.column() == kValue ? flags | Qt::ItemIsEditable : flags;
}

// The value typed goes through the engine like a statement typed in the calculator, round
// brackets made square as there, so "1/3", "#5*2" and "SIN(30)" work and a mistake gets
// the engine's message.
bool VarTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != kValue || role != Qt::EditRole) {
    return false;
  }
  QString typed = value.toString().trimmed();
  typed.replace(u'(', u'[').replace(u')', u']');
  const QString statement =
      VariableName(NumberOf(index)) + u'=' + (typed.isEmpty() ? QStringLiteral("#0") : typed);
  if (const QString failure = assign_(statement); !failure.isEmpty()) {
    emit AssignFailed(statement, failure);
    return false;
  }
  emit dataChanged(index, index);
  return true;
}

void VarTableModel::Refresh() {
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void VarTableFilter::SetFilterText(const QString& text) {
  text_ = text.trimmed();
  numbers_.reset();
  if (!text_.isEmpty()) {
    if (const VarNumbersResult list = ParseVarNumbers(text_.toStdString()); list.ok) {
      numbers_ = list.numbers;
    }
  }
  invalidateRowsFilter();
}

bool VarTableFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (text_.isEmpty()) {
    return true;
  }
  const QModelIndex number = sourceModel()->index(sourceRow, VarTableModel::kNumber, sourceParent);
  if (numbers_) {
    return numbers_->test(static_cast<std::size_t>(VarTableModel::NumberOf(number)));
  }
  const QString value =
      sourceModel()->index(sourceRow, VarTableModel::kValue, sourceParent).data().toString();
  return (number.data().toString() + u'=' + value).contains(text_, Qt::CaseInsensitive);
}

VarTableWindow::VarTableWindow(VarValues& varValues, EvalExpression& engine, QUndoStack& undo,
                               QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      varValues_(varValues),
      engine_(engine) {
  setObjectName(QStringLiteral("frmVarTable"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Variable Table"));
  resize(TwipsRect(0, 0, 4800, 7200).size());

  model_ = new VarTableModel(
      varValues_, [this](const QString& statement) { return Assign(statement); }, this);
  filter_ = new VarTableFilter(this);
  filter_->setSourceModel(model_);

  txtFilter_ = new QLineEdit(this);
  txtFilter_->setObjectName(QStringLiteral("txtTableFilter"));
  txtFilter_->setPlaceholderText(QStringLiteral("Filter: 1-33, 500-999 or text"));
  txtFilter_->setClearButtonEnabled(true);
  connect(txtFilter_, &QLineEdit::textChanged, filter_, &VarTableFilter::SetFilterText);

  tblVars_ = new QTableView(this);
  tblVars_->setObjectName(QStringLiteral("tblVars"));
  tblVars_->setModel(filter_);
  tblVars_->verticalHeader()->hide();
  tblVars_->horizontalHeader()->setStretchLastSection(true);
  tblVars_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblVars_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tblVars_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
  tblVars_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(NewTableAction(tblVars_, "mnuTableCopy", QStringLiteral("&Copy"), QKeySequence::Copy),
          &QAction::triggered, this, &VarTableWindow::CopySelectedRows);
  connect(NewTableAction(tblVars_, "mnuTableEmpty", QStringLiteral("&Make Vacant"),
                         QKeySequence::Delete),
          &QAction::triggered, this, &VarTableWindow::EmptySelectedRows);
  AddUndoActions(undo);

  lblMessage_ = new QLabel(this);
  lblMessage_->setObjectName(QStringLiteral("lblTableMessage"));
  lblMessage_->setWordWrap(true);
  connect(model_, &VarTableModel::AssignFailed, this,
          [this](const QString& statement, const QString& message) {
            lblMessage_->setText(statement + QStringLiteral(": ") + message);
          });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(txtFilter_);
  layout->addWidget(tblVars_, 1);
  layout->addWidget(lblMessage_);
}

// Named after the step they take back ("Undo Copy Run Variables"), greyed when none.
void VarTableWindow::AddUndoActions(QUndoStack& undo) {
  QAction* undoAction = undo.createUndoAction(tblVars_, QStringLiteral("&Undo"));
  undoAction->setObjectName(QStringLiteral("mnuTableUndo"));
  undoAction->setShortcut(QKeySequence::Undo);
  QAction* redoAction = undo.createRedoAction(tblVars_, QStringLiteral("&Redo"));
  redoAction->setObjectName(QStringLiteral("mnuTableRedo"));
  redoAction->setShortcut(QKeySequence::Redo);
  for (QAction* action : {undoAction, redoAction}) {
    action->setShortcutContext(Qt::WidgetShortcut);
    tblVars_->addAction(action);
  }
}

void VarTableWindow::Refresh() {
  model_->Refresh();
}

QString VarTableWindow::Assign(const QString& statement) {
  const EvalExpression::StatementResult result = engine_.Evaluate(statement.toStdString());
  if (result.kind == EvalExpression::ResultKind::kMessage ||
      result.kind == EvalExpression::ResultKind::kFailure) {
    return TextOf(result.text);
  }
  // A statement may set more than the one variable ("#5=1 #6=2"): every row is shown anew.
  lblMessage_->clear();
  model_->Refresh();
  emit VariablesChanged();
  return {};
}

QList<int> VarTableWindow::SelectedNumbers() const {
  QList<int> numbers;
  for (const QModelIndex& row : tblVars_->selectionModel()->selectedRows()) {
    numbers.append(VarTableModel::NumberOf(filter_->mapToSource(row)));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

QString VarTableWindow::SelectedRowsText() const {
  QStringList lines;
  for (int number : SelectedNumbers()) {
    lines.append(AssignmentLine(varValues_, number));
  }
  return lines.join(u'\n');
}

void VarTableWindow::CopySelectedRows() const {
  if (const QString text = SelectedRowsText(); !text.isEmpty()) {
    QApplication::clipboard()->setText(text);
  }
}

void VarTableWindow::EmptySelectedRows() {
  const QList<int> numbers = SelectedNumbers();
  if (numbers.isEmpty()) {
    return;
  }
  for (int number : numbers) {
    varValues_.SetEmpty(number);
  }
  model_->Refresh();
  emit VariablesChanged();
}

}  // namespace quelvar
