// vDsp: a tool window beside the calculator that lists the variables holding a value.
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

  QTreeWidget* lvVar;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  const VarValues& varValues_;
};

}  // namespace quelvar
