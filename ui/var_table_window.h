// frmVarTable: every macro variable, #1 to #999, in a table the user can filter, edit,
// empty and copy from. It stays beside the calculator and follows its variables.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <functional>
#include <optional>

#include "vars/punched_variables.h"

class QLabel;
class QLineEdit;
class QTableView;
class QUndoStack;

namespace quelvar {

class EvalExpression;

// One row per variable number; the value column is blank for a vacant variable. An edit
// is handed to `assign` as the statement "#n=value" ("#n=#0" when emptied), which answers
// with the failure's message or nothing.
class VarTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kNumber, kValue };
  using Assign = std::function<QString(const QString& statement)>;

  VarTableModel(const VarValues& varValues, Assign assign, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  static int NumberOf(const QModelIndex& index) { return index.row() + VarValues::kFirst; }
  // Tells the views that any value may have changed.
  void Refresh();

 signals:
  // An edit failed: the engine's message for the statement.
  void AssignFailed(const QString& statement, const QString& message);

 private:
  const VarValues& varValues_;
  Assign assign_;
};

// Keeps the rows whose numbers a list such as "1-33, 500-999" names or, when the text is
// no such list, whose "#n=value" line holds the text (letters in any case).
class VarTableFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetFilterText(const QString& text);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QString text_;
  std::optional<VarNumbers> numbers_;
};

class VarTableWindow : public QWidget {
  Q_OBJECT

 public:
  // Edits go through `engine`, which works on `varValues`; the owner keeps it above itself.
  // Undo and Redo in the table take back and redo the steps of `undo`.
  VarTableWindow(VarValues& varValues, EvalExpression& engine, QUndoStack& undo, QWidget* owner);

  // Shows the variables' present values.
  void Refresh();

  // The selected rows as "#n=value" lines ("#n=#0" for a vacant one), in number order.
  QString SelectedRowsText() const;

 signals:
  // The user changed variables here (an edit or Delete).
  void VariablesChanged();

 private:
  void AddUndoActions(QUndoStack& undo);
  QString Assign(const QString& statement);
  QList<int> SelectedNumbers() const;
  void CopySelectedRows() const;
  void EmptySelectedRows();

  VarValues& varValues_;
  EvalExpression& engine_;
  VarTableModel* model_;
  VarTableFilter* filter_;
  QLineEdit* txtFilter_;
  QTableView* tblVars_;
  QLabel* lblMessage_;
};

}  // namespace quelvar
