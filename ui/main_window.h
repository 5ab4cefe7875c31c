// frmMain: the calculator window, the program's start-up object.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/eval_expression.h"
#include "engine/var_values.h"
#include "vars/options.h"
#include "vars/var_file.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QMessageBox;
class QPushButton;
class QTextEdit;

namespace quelvar {

class ExpressionBox;
class VarDisplay;

// What the window needs of the world around it. Tests hand in their own file and
// answer the question themselves.
struct MainWindowHost {
  std::filesystem::path varFile;
  // Asks "Clear all variables?"; true on Yes.
  std::function<bool(QWidget* parent)> confirmClearAll;
  // Tells the user of a failure that the program goes on after.
  std::function<void(QWidget* parent, const QString& text)> warn;

  // The variables file where the program finds it, and real message boxes.
  static MainWindowHost Standard();
};

// The Clear All question: Yes and No, Yes the default, a question mark, the title.
std::unique_ptr<QMessageBox> NewClearAllQuestion(QWidget* parent);

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Runs the start-up steps: centres itself, reads the variables file, then the options.
  explicit MainWindow(MainWindowHost host);

  ExpressionBox* txtExpression;
  QTextEdit* rtResult;
  QPushButton* cmdClearResults;
  QPushButton* cmdClose;
  QButtonGroup* cmdOp;
  QButtonGroup* cmdFunction;
  QAction* mnuExit;
  QAction* mnuVarShow;
  QAction* mnuVarClearAll;
  QAction* mnuFanucATAN;
  QAction* mnuClrExpression;
  QAction* mnuAbout;

  // Saves the variables without touching the display, unless the closing steps have
  // already saved them: for an end of the program that Qt can no longer take part in.
  void SaveVariablesWithoutDisplay();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class CalcKey { Enter, Equals };

  QGroupBox* NewFrame(const char* name, const QString& caption, QRect place, bool themed);
  void BuildFrames();
  void BuildKeys(QGroupBox* operators, QGroupBox* keypad, QGroupBox* functions);
  void BuildMenus();
  void CentreOnScreen();
  void LoadVariables();
  void LoadOptions();

  void OnOpKey(int index);
  void OnFunctionKey(int index);
  void InsertIntoExpression(const QString& text);
  void Calculate(CalcKey key);
  void ShowVarDisplay();
  bool IsVarDisplayShown() const;
  void ClearAllVariables();
  void ToggleOption(Options::Option option, QAction* item);
  void ShowAbout();
  void SaveVariables();

  MainWindowHost host_;
  VarFileSession varFile_{host_.varFile};
  VarValues varValues_;
  EvalExpression engine_{varValues_};
  Options options_;
  bool toldOptionsNotStored_ = false;
  QPointer<VarDisplay> varDisplay_;
};

}  // namespace quelvar
