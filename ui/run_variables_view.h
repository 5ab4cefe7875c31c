// The run's variables at a glance, a tab each: the locals of one stack level (the set ones,
// or all 33), the commons that hold a value (filtered as the calculator's table is), the
// positions, the modal state, the work offsets and the tool offsets. What the last command
// changed is bold, locals at the level shown only.
#pragma once

#include <QTabWidget>
#include <optional>

#include "ui/program_run.h"
#include "vars/punched_variables.h"

class QCheckBox;
class QLineEdit;
class QTreeWidget;

namespace quelvar {

class RunVariablesView : public QTabWidget {
  Q_OBJECT

 public:
  explicit RunVariablesView(QWidget* parent);

  // Where a run starts: the first command's changes are marked against it.
  void SetStart(RunVariables start);
  // The state while a command runs: nothing is bold, as the command is not over.
  void ShowRunning(RunVariables now);
  // The state when a command stops: what differs from the last stop (or the start) is bold.
  void ShowStopped(RunVariables now);
  void Clear();
  // The stack level whose locals show; -1: the innermost.
  void SetLevel(int level);

 private:
  void Show();
  void ShowLocals();
  void ShowCommons();
  int ShownLevel() const;

  QTreeWidget* locals_;
  QCheckBox* allLocals_;
  QTreeWidget* commons_;
  QLineEdit* commonsFilter_;
  QTreeWidget* positions_;
  QTreeWidget* modal_;
  QTreeWidget* workOffsets_;
  QTreeWidget* toolOffsets_;

  RunVariables shown_;
  RunVariables lastStop_;  // what the next stop is compared with
  RunVariables before_;    // what the shown stop was compared with
  bool marking_ = false;   // shown_ is a stop: its changes are bold
  int level_ = -1;
  QString filterText_;
  std::optional<VarNumbers> filterNumbers_;
};

}  // namespace quelvar
