// frmMain: the calculator window, the program's start-up object.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "ui/expression_box.h"
#include "ui/statement_history.h"
#include "ui/var_transfer.h"
#include "vars/options.h"
#include "vars/var_file.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QMenu;
class QMessageBox;
class QPushButton;
class QUndoStack;

namespace quelvar {

class AboutWindow;
class ProgramWindow;
class ResultsPane;
class VarDisplay;
class VarTableWindow;
struct FrameRow;

// What the window needs of the world around it. Tests hand in their own files and
// answer the question themselves.
struct MainWindowHost {
  std::filesystem::path varFile;
  // Asks "Clear all variables?"; true on Yes.
  std::function<bool(QWidget* parent)> confirmClearAll;
  // Tells the user of a failure that the program goes on after.
  std::function<void(QWidget* parent, const QString& text)> warn;
  // The statements calculated before; none are kept when empty.
  QString historyFile;
  // Asks which variables to export and where; nothing when the user cancels.
  std::function<std::optional<ExportRequest>(QWidget* parent)> askExport;
  // Asks which file to import; empty when the user cancels.
  std::function<QString(QWidget* parent)> askImportFile;
  // Tells of a failure when no dialog may wait for the user: at a close that a signal or
  // the session's end asked for. Standard error when not given.
  std::function<void(const QString& text)> tellWithoutDialog;
  // Asks which program to open; empty when the user cancels.
  std::function<QString(QWidget* parent)> askProgramFile;

  // The variables file where the program finds it, the history in the per-user data
  // folder, and real message boxes.
  static MainWindowHost Standard();
};

// The Clear All question: Yes and No, Yes the default, a question mark, the title.
std::unique_ptr<QMessageBox> NewClearAllQuestion(QWidget* parent);

// Controls are found by their object names (txtExpression, rtResult, cmdOp, ...).
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Runs the start-up steps: centres itself, reads the variables file, then the options.
  explicit MainWindow(MainWindowHost host);

  // The closing steps, run once whatever asks for them first: unloads the About window
  // and the variable display, then writes the variables file and the history.
  void RunClosingSteps();

  // Closes the window for a signal or the session's end: nothing waits on the user any
  // more, so a failure of the closing steps goes to tellWithoutDialog.
  void CloseWithoutDialogs();

  // Saves the variables without touching the display, unless the closing steps have
  // already saved them: for an end of the program that Qt can no longer take part in.
  void SaveVariablesWithoutDisplay();

  // Opens a macro program in a program window of its own (raises the one that shows it).
  ProgramWindow* OpenProgram(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  enum class CalcKey { Enter, Equals };

  QGroupBox* NewFrame(const FrameRow& row);
  void BuildFrames();
  void BuildKeys(QWidget* operators, QWidget* keypad, QWidget* functions);
  void BuildMenus();
  void ApplyLook();
  void CentreOnScreen();
  void LoadVariables();
  void LoadOptions();
  void ApplyOptions();

  void OnOpKey(int index);
  void OnFunctionKey(int index);
  void InsertIntoExpression(const QString& text);
  void Calculate(CalcKey key);
  void Recall(ExpressionBox::Recall direction);
  void ShowVarDisplay();
  bool IsVarDisplayShown() const;
  void ShowVarTable();
  // After the variables changed elsewhere than by a calculation made with Enter.
  void RefreshVariableWindows();
  void ExportVariablesToFile();
  void ImportVariablesFromFile();
  void ClearAllVariables();
  void ToggleOption(Options::Option option);
  void ShowAbout();
  void SaveVariables();
  void SaveHistory();
  // A failure of the closing steps, told as the close allows.
  void WarnAtClose(const QString& text);
  void AskForProgram();
  void FillRecentPrograms();

  ExpressionBox* txtExpression_ = nullptr;
  ResultsPane* rtResult_ = nullptr;
  QPushButton* cmdClearResults_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
  QButtonGroup* cmdOp_ = nullptr;
  QButtonGroup* cmdFunction_ = nullptr;
  QAction* mnuFanucATAN_ = nullptr;
  QAction* mnuClrExpression_ = nullptr;
  QAction* mnuWarnVacant_ = nullptr;
  QAction* mnuControlArithmetic_ = nullptr;
  QWidget* client_ = nullptr;

  MainWindowHost host_;
  // The steps the variable table's Undo takes back: run variables copied over.
  QUndoStack* variableUndo_;
  VarFileSession varFile_{host_.varFile};
  VarValues varValues_;
  EvalExpression engine_{varValues_};
  Options options_;
  StatementHistory history_;
  bool toldOptionsNotStored_ = false;
  bool closingStepsRun_ = false;
  bool withoutDialogs_ = false;
  bool darkLook_ = false;
  QPointer<VarDisplay> varDisplay_;
  QPointer<VarTableWindow> varTable_;
  QPointer<AboutWindow> about_;
  QMenu* mnuRecentPrograms_ = nullptr;
  QList<QPointer<ProgramWindow>> programWindows_;
};

}  // namespace quelvar
