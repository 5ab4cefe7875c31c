// The run's commons copied to the calculator by command: what changes, asked once, and
// done as one step the calculator's variable table can undo.
#pragma once

#include <QDialog>
#include <QUndoCommand>
#include <functional>
#include <vector>

#include "engine/var_values.h"
#include "program/run_session.h"

namespace quelvar {

// One variable of the calculator that a copy changes.
struct VariableChange {
  int number = 0;
  MacroValue before;
  MacroValue after;
};

// The commons a run hands back that differ from what the calculator holds now.
std::vector<VariableChange> ChangesToCopy(const VarValues& calculator,
                                          const std::vector<program::CommonValue>& commons);

// Lists the changes, one row each: the variable, its value now and the run's; OK copies.
class CopyVariablesDialog : public QDialog {
  Q_OBJECT

 public:
  CopyVariablesDialog(const std::vector<VariableChange>& changes, QWidget* parent);
};

// Sets the new values; undone, gives back the old ones. Either way a variable changed
// since by someone else keeps that change: undo never throws away later work.
class CopyVariablesCommand : public QUndoCommand {
 public:
  CopyVariablesCommand(VarValues& variables, std::vector<VariableChange> changes,
                       std::function<void()> shown);
  void redo() override;
  void undo() override;

 private:
  void Replace(bool forward);

  VarValues& variables_;
  std::vector<VariableChange> changes_;
  std::function<void()> shown_;  // the calculator's views follow
};

}  // namespace quelvar
