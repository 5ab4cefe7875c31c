// The program window: a macro program's text beside what its run does, stepped or run
// on a thread of its own, from a copy of the calculator's variables.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "engine/var_values.h"
#include "program/run_session.h"
#include "ui/breakpoint_store.h"
#include "ui/program_document.h"
#include "ui/program_run.h"
#include "ui/run_settings.h"
#include "ui/variables_copy.h"

class QAction;
class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quelvar {

class CalledFilePage;
class FindBar;
class ProgramEditor;
class RunVariablesView;
class ToolpathExport;
class ToolpathView;

// What the window shares with the calculator.
struct ProgramWindowHost {
  // A run starts from a copy of them; they change only by CopyVariablesToCalculator.
  const VarValues* variables = nullptr;
  // Sets the calculator's variables as one step the user can undo.
  std::function<void(std::vector<VariableChange> changes)> copyVariables;
  // Shows what a copy would change; true when the user says copy.
  std::function<bool(QWidget* parent, const std::vector<VariableChange>& changes)> confirmCopy;
  // Tells the user of a failure that the window goes on after.
  std::function<void(QWidget* parent, const QString& text)> warn;
  // Asks for the run settings; nothing when the user cancels. `commandLine` gives the
  // quelvar-run command of the settings shown.
  std::function<std::optional<RunSettings>(QWidget* parent, const RunSettings& now,
                                           const RunSettingsDialog::CommandLine& commandLine)>
      askSettings;
  // Asks whether to save edits before the window closes: Save, Discard or Cancel.
  std::function<QMessageBox::StandardButton(QWidget* parent, const QString& path)> askSave;
  // Asks where to write a file, `suggested` first; "" when the user cancels.
  std::function<QString(QWidget* parent, const QString& caption, const QString& suggested,
                        const QString& filter)>
      askSavePath;
  // Asks a yes-or-no question whose no leaves everything as it is (the file on disk
  // written over, a newer file loaded over the edits).
  std::function<bool(QWidget* parent, const QString& question)> confirm;
  // Asks for a line to go to, `current` first, from 1 to `last`; nothing when cancelled.
  std::function<std::optional<int>(QWidget* parent, int current, int last)> askLine;

  // Real dialogs, the calculator's variables and its refresh left to the caller.
  static ProgramWindowHost Standard();
};

// Controls are found by their object names (txtProgram, lstNcBlocks, lstStack, ...). The
// main program is the first tab of the editor; each file the run reads besides it opens
// in a tab of its own when the run or a view shows a line of it.
class ProgramWindow : public QMainWindow {
  Q_OBJECT

 public:
  ProgramWindow(const QString& path, ProgramWindowHost host, QWidget* parent = nullptr);
  ~ProgramWindow() override;

  const QString& Path() const { return path_; }
  bool Busy() const { return run_ && run_->Busy(); }
  bool ViewsCurrent() const { return viewsCurrent_; }
  void SetSettings(const RunSettings& settings);
  // The quelvar-run command that runs the saved program as the window runs it with
  // `settings`, from the calculator's variables: for a POSIX shell.
  QString CommandLine(const RunSettings& settings) const;

  // The window's commands, as its toolbar and keys give them.
  void Run() { Start(RunCommand::kRun); }
  void Step() { Start(RunCommand::kStepOver); }
  void StepInto() { Start(RunCommand::kStepInto); }
  void StepOut() { Start(RunCommand::kStepOut); }
  void RunToCursor();
  // Run > Copy Run Variables to Calculator...: the commons the run set, once the user has
  // seen what they change.
  void CopyVariablesToCalculator();
  void Stop();
  void Reset();
  // The file of the tab in front, in the form it was read in; Save As to a new name.
  bool Save();
  bool SaveAs();
  // Edit > Go to Line... (Ctrl+G) in the file in front.
  void GoToLine();
  // F9: a breakpoint on the cursor's line of the file in front, or none.
  void ToggleBreakpoint();

  // The editor of a file open in a tab (the main program's too), or nullptr.
  ProgramEditor* EditorOf(const QString& path) const;
  ProgramEditor* CurrentEditor() const;
  // Opens a file the run reads in a tab of its own, read-only (or brings it to the
  // front); nullptr with the reason in the status bar when it cannot be read.
  CalledFilePage* OpenCalledFile(const QString& path);
  // File > Export Toolpath...: SVG or PNG by the name's ending. An SVG page is written
  // beside the window; ToolpathExported tells when it is done.
  void ExportToolpath();
  bool Exporting() const { return export_ != nullptr; }
  // Closes for a signal or the session's end, when nothing may wait on the user: unsaved
  // edits go to FILE.recovered beside the program (FILE.recovered-2 and on when that is
  // taken, the data folder when the program's folder refuses), and `tell` says where.
  void CloseWithoutDialogs(const std::function<void(const QString& text)>& tell);

 signals:
  // A command has given control back; the views follow within a thirtieth of a second.
  void CommandFinished(program::StopReason reason);
  // The views show where the run stands.
  void ViewsShown();
  // A warning of the run was clicked: its file (0: the main program's) and line.
  void WarningClicked(std::uint32_t file, std::uint32_t line);
  // An export of the toolpath is over: "" when written, else the reason shown.
  void ToolpathExported(const QString& error);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  void BuildViews();
  QWidget* BuildEditorArea();
  void BuildStackViews();
  void BuildFileStatus();
  void RestoreLayout();
  void SaveLayout() const;
  bool LoadFile();
  void ShowProgramText(const QString& text);
  void TextShown();
  void ShowTextForm();
  void ShowNotLoaded(const QString& error);
  void Watch();
  void FileChangedOnDisk();
  void OfferReloadAfterRun();
  bool Confirm(const QString& question);
  bool UnsavedEdits() const;
  void EditorChanged();
  bool PrepareSession();
  // `targetPath` and `targetLine`: where Run to Cursor goes.
  void Start(RunCommand command, const QString& targetPath = {}, int targetLine = 0);
  void OnFinished(program::StopReason reason);
  void ShowStopped();
  void TakeProgress();
  void ShowRunState();
  void ShowStack(const std::vector<StackRow>& rows);
  void ShowToolPosition();
  void ShowWarnings(const RunProgress& progress);
  void ShowAlarm(const program::StepResult& step);
  void ShowSourceLine(std::uint32_t file, std::uint32_t line);
  void ShowFileLine(const QString& name, int line);
  void ScanSessionFiles();
  QString SessionFile(std::uint32_t file);
  std::optional<std::uint32_t> SessionIndexOf(const QString& path);
  void BuildFileActions(QMenu* file);
  void BuildEditActions();
  void BuildViewActions();
  void BuildTabOrder();
  ProgramEditor* EditorFor(std::uint32_t file);
  void ShowCurrentBlock();
  void SyncBreakpoints(program::RunSession& session);
  void RestoreBreakpoints();
  void KeepBreakpoints() const;
  void FileTabChanged();
  void UpdateTitle();
  bool SaveDocument(ProgramDocument& document, ProgramEditor* editor, const QString& newPath);
  bool AskToSaveCalledFiles();
  void SavedAs(ProgramDocument& document, const QString& oldPath);
  void EditSettings();
  void ExportFinished(const QString& error);
  void UpdateActions();

  QString path_;
  ProgramWindowHost host_;
  ProgramDocument document_;
  RunSettings settings_;
  ProgramEditor* editor_ = nullptr;
  QTabWidget* fileTabs_ = nullptr;
  FindBar* findBar_ = nullptr;
  std::vector<CalledFilePage*> calledFiles_;  // in their tabs, in the order opened
  std::vector<QString> sessionFiles_;         // the run's files by index, absolute paths
  std::int32_t sessionFilesScanned_ = 0;      // blocks looked at for sessionFiles_
  QLabel* alarm_ = nullptr;
  QPlainTextEdit* ncBlocks_ = nullptr;
  QPlainTextEdit* prints_ = nullptr;
  QListWidget* warnings_ = nullptr;
  QTreeWidget* stack_ = nullptr;
  RunVariablesView* variables_ = nullptr;
  ToolpathView* toolpathView_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QSplitter* mainSplitter_ = nullptr;
  QSplitter* sideSplitter_ = nullptr;
  QSplitter* lowerSplitter_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* textForm_ = nullptr;
  QProgressBar* loadProgress_ = nullptr;
  QTimer* refresh_ = nullptr;
  QTimer* showSoon_ = nullptr;
  QTimer* exportProgress_ = nullptr;
  QProgressBar* exportBar_ = nullptr;
  QElapsedTimer lastShown_;
  QFileSystemWatcher* watcher_ = nullptr;
  QAction* actRun_ = nullptr;
  QAction* actStep_ = nullptr;
  QAction* actStepInto_ = nullptr;
  QAction* actStepOut_ = nullptr;
  QAction* actRunToCursor_ = nullptr;
  QAction* actStop_ = nullptr;
  QAction* actReset_ = nullptr;
  QAction* actSave_ = nullptr;
  QAction* actSaveAs_ = nullptr;
  QAction* actSettings_ = nullptr;
  QAction* actCopyVariables_ = nullptr;

  std::unique_ptr<ProgramRun> run_;
  std::unique_ptr<ToolpathExport> export_;
  std::deque<std::int32_t> ncBlockSources_;  // the block of each line of ncBlocks_
  std::uint64_t executed_ = 0;
  int selectedLevel_ = -1;  // the stack level whose locals show; -1: the innermost
  bool viewsCurrent_ = true;
  bool textChangedInRun_ = false;
  program::StopReason lastReason_ = program::StopReason::kDone;
  bool loading_ = false;
  bool reloadAfterRun_ = false;  // the file changed on disk while a run went on
};

}  // namespace quelvar
