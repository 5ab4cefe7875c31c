// vDsp: a tool window beside the calculator that lists the variables holding a value.
// A value too long for its column is cut in the middle, so its exponent stays in
// sight, and its tooltip holds it whole. Several rows can be selected and copied
// (Ctrl+C or the context menu) as "#n=value" lines.
#pragma once

#include <QWidget>

class QTreeWidget;

namespace quelvar {

class VarValues;

class VarDisplay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxRows = 100;

  // Filled from `varValues` at once; the owner keeps it above itself.
  VarDisplay(const VarValues& varValues, QWidget* owner);

  // Refills the list: the lowest-numbered variables that hold a value, at most
  // kMaxRows of them, in ascending order.
  void UpdateVarDisplay();

  // The selected rows as "#n=value" lines, in the list's order.
  QString SelectedRowsText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CopySelectedRows() const;

  QTreeWidget* lvVar_;
  const VarValues& varValues_;
};

}  // namespace quelvar
