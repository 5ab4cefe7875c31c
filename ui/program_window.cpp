#include "ui/program_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "program/run_request.h"
#include "program/toolpath.h"
#include "ui/program_editor.h"
#include "ui/run_variables_view.h"
#include "ui/toolpath_export.h"
#include "ui/toolpath_view.h"

namespace quelvar {
namespace {

using program::StopReason;

constexpr int kRefreshMs = 34;  // at most 30 views a second while a run goes on
constexpr int kMaxNcLines = 50000;

// The window's commands: the toolbar, the Run menu and the keys, in one table.
struct ActionRow {
  QAction* ProgramWindow::*action;
  const char* name;
  const char* caption;
  QKeySequence key;
};

QString TextOf(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ReasonText(StopReason reason) {
  switch (reason) {
    case StopReason::kDone:
      return QStringLiteral("Stopped");
    case StopReason::kBreakpoint:
      return QStringLiteral("At a breakpoint");
    case StopReason::kStopped:
      return QStringLiteral("Stopped by the user");
    case StopReason::kEnded:
      return QStringLiteral("Ended");
    case StopReason::kAlarm:
      return QStringLiteral("Alarm");
  }
  return {};
}

}  // namespace

ProgramWindowHost ProgramWindowHost::Standard() {
  ProgramWindowHost host;
  host.warn = [](QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, parent->windowTitle(), text);
  };
  host.askSettings =
      [](QWidget* parent, const RunSettings& now,
         const RunSettingsDialog::CommandLine& commandLine) -> std::optional<RunSettings> {
    RunSettingsDialog dialog(now, commandLine, parent);
    if (dialog.exec() != QDialog::Accepted) {
      return std::nullopt;
    }
    return dialog.Settings();
  };
  host.confirmCopy = [](QWidget* parent, const std::vector<VariableChange>& changes) {
    return CopyVariablesDialog(changes, parent).exec() == QDialog::Accepted;
  };
  host.askSave = [](QWidget* parent, const QString& path) {
    return QMessageBox::question(parent, parent->windowTitle(),
                                 QStringLiteral("Save the changes to %1?").arg(path),
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  };
  host.askSavePath = [](QWidget* parent, const QString& caption, const QString& suggested,
                        const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
  };
  host.confirm = [](QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, parent->windowTitle(), question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  return host;
}

ProgramWindow::ProgramWindow(const QString& path, ProgramWindowHost host, QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      path_(QFileInfo(path).absoluteFilePath()),
      host_(std::move(host)),
      document_(path_),
      settings_(RunSettings::Load(path_)) {
  setObjectName(QStringLiteral("frmProgram"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("%1 - Program").arg(QFileInfo(path_).fileName()));
  BuildViews();
  BuildFileStatus();
  BuildActions();
  RestoreLayout();
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { FileChangedOnDisk(); });
  connect(editor_, &ProgramEditor::TextLoading, loadProgress_, &QProgressBar::setValue);
  connect(editor_, &ProgramEditor::TextShown, this, [this] { TextShown(); });
  // Not within the signal: a reload deletes the run that gave it.
  connect(this, &ProgramWindow::CommandFinished, this,
          [this] { QTimer::singleShot(0, this, [this] { OfferReloadAfterRun(); }); });
  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  connect(refresh_, &QTimer::timeout, this, [this] { TakeProgress(); });
  showSoon_ = new QTimer(this);
  showSoon_->setSingleShot(true);
  connect(showSoon_, &QTimer::timeout, this, [this] { ShowStopped(); });
  exportProgress_ = new QTimer(this);
  exportProgress_->setInterval(100);
  connect(exportProgress_, &QTimer::timeout, this, [this] {
    if (export_) {
      exportBar_->setValue(export_->Percent());
    }
  });
  LoadFile();
  UpdateActions();
}

ProgramWindow::~ProgramWindow() = default;

void ProgramWindow::BuildViews() {
  editor_ = new ProgramEditor(this);
  editor_->setObjectName(QStringLiteral("txtProgram"));
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { EditorChanged(); });
  alarm_ = new QLabel(this);
  alarm_->setObjectName(QStringLiteral("lblAlarm"));
  alarm_->setWordWrap(true);
  alarm_->setStyleSheet(QStringLiteral("color: #A00000; font-weight: bold"));
  alarm_->hide();
  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(editor_);
  leftLayout->addWidget(alarm_);

  ncBlocks_ = new QPlainTextEdit(this);
  ncBlocks_->setObjectName(QStringLiteral("lstNcBlocks"));
  ncBlocks_->setReadOnly(true);
  ncBlocks_->setLineWrapMode(QPlainTextEdit::NoWrap);
  ncBlocks_->setMaximumBlockCount(kMaxNcLines);
  connect(ncBlocks_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    const auto index = static_cast<std::size_t>(ncBlocks_->textCursor().blockNumber());
    if (!ncBlocks_->textCursor().hasSelection() && index < ncBlockSources_.size() && run_ &&
        !run_->Busy() && ncBlockSources_[index] != program::kNone) {
      const program::SourceLine source = run_->Session().SourceOf(ncBlockSources_[index]);
      ShowSourceLine(source.file, source.line);
    }
  });
  prints_ = new QPlainTextEdit(this);
  prints_->setObjectName(QStringLiteral("lstOutput"));
  prints_->setReadOnly(true);
  prints_->setMaximumBlockCount(kMaxNcLines);
  warnings_ = new QListWidget(this);
  warnings_->setObjectName(QStringLiteral("lstWarnings"));
  connect(warnings_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QVariant file = item->data(Qt::UserRole);
    if (file.isValid()) {
      const auto line = item->data(Qt::UserRole + 1).toUInt();
      ShowSourceLine(file.toUInt(), line);
      emit WarningClicked(file.toUInt(), line);
    }
  });
  toolpathView_ = new ToolpathView(this);
  toolpathView_->setObjectName(QStringLiteral("toolpathView"));
  connect(toolpathView_, &ToolpathView::MoveClicked, this,
          [this](std::uint32_t file, std::uint32_t line) { ShowSourceLine(file, line); });
  connect(toolpathView_, &ToolpathView::ExportAsked, this, [this] { ExportToolpath(); });

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabViews"));
  tabs_->addTab(ncBlocks_, QStringLiteral("NC Blocks"));
  tabs_->addTab(prints_, QStringLiteral("Output"));
  tabs_->addTab(warnings_, QStringLiteral("Warnings"));
  tabs_->addTab(toolpathView_, QStringLiteral("Toolpath"));

  stack_ = new QTreeWidget(this);
  stack_->setObjectName(QStringLiteral("lstStack"));
  stack_->setHeaderLabels(
      {QStringLiteral("Level"), QStringLiteral("Program"), QStringLiteral("Line")});
  stack_->setRootIsDecorated(false);
  connect(stack_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    selectedLevel_ = stack_->indexOfTopLevelItem(item);
    const QVariant source = item->data(2, Qt::UserRole);
    if (source.isValid()) {
      ShowSourceLine(source.toUInt(), item->data(0, Qt::UserRole).toUInt());
    }
    variables_->SetLevel(selectedLevel_);
  });
  variables_ = new RunVariablesView(this);

  lowerSplitter_ = new QSplitter(Qt::Horizontal, this);
  lowerSplitter_->setObjectName(QStringLiteral("splitLower"));
  lowerSplitter_->addWidget(stack_);
  lowerSplitter_->addWidget(variables_);
  sideSplitter_ = new QSplitter(Qt::Vertical, this);
  sideSplitter_->setObjectName(QStringLiteral("splitSide"));
  sideSplitter_->addWidget(tabs_);
  sideSplitter_->addWidget(lowerSplitter_);
  mainSplitter_ = new QSplitter(Qt::Horizontal, this);
  mainSplitter_->setObjectName(QStringLiteral("splitMain"));
  mainSplitter_->addWidget(left);
  mainSplitter_->addWidget(sideSplitter_);
  setCentralWidget(mainSplitter_);

  state_ = new QLabel(this);
  state_->setObjectName(QStringLiteral("lblRunState"));
  statusBar()->addWidget(state_, 1);
  exportBar_ = new QProgressBar(this);
  exportBar_->setObjectName(QStringLiteral("barExport"));
  exportBar_->setRange(0, 100);
  exportBar_->setFormat(QStringLiteral("Exporting the toolpath: %p%"));
  exportBar_->hide();
  statusBar()->addPermanentWidget(exportBar_);
}

// The text's form and a load's progress, at the right of the status bar.
void ProgramWindow::BuildFileStatus() {
  textForm_ = new QLabel(this);
  textForm_->setObjectName(QStringLiteral("lblTextForm"));
  loadProgress_ = new QProgressBar(this);
  loadProgress_->setObjectName(QStringLiteral("prgLoad"));
  loadProgress_->setRange(0, 100);
  loadProgress_->hide();
  statusBar()->addPermanentWidget(loadProgress_);
  statusBar()->addPermanentWidget(textForm_);
}

void ProgramWindow::BuildActions() {
  const ActionRow rows[] = {
      {&ProgramWindow::actRun_, "actRun", "Run", QKeySequence(Qt::Key_F5)},
      {&ProgramWindow::actStep_, "actStep", "Step", QKeySequence(Qt::Key_F10)},
      {&ProgramWindow::actStepInto_, "actStepInto", "Step Into", QKeySequence(Qt::Key_F11)},
      {&ProgramWindow::actStepOut_, "actStepOut", "Step Out",
       QKeySequence(Qt::SHIFT | Qt::Key_F11)},
      {&ProgramWindow::actRunToCursor_, "actRunToCursor", "Run to Cursor",
       QKeySequence(Qt::CTRL | Qt::Key_F10)},
      {&ProgramWindow::actStop_, "actStop", "Stop", QKeySequence(Qt::SHIFT | Qt::Key_F5)},
      {&ProgramWindow::actReset_, "actReset", "Reset",
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5)},
      {&ProgramWindow::actSave_, "actSave", "Save", QKeySequence::Save},
      {&ProgramWindow::actSettings_, "actSettings", "Run Settings...", QKeySequence()},
  };
  QToolBar* toolbar = addToolBar(QStringLiteral("Run"));
  toolbar->setObjectName(QStringLiteral("tbRun"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  QMenu* run = menuBar()->addMenu(QStringLiteral("Run"));
  for (const ActionRow& row : rows) {
    QAction* action = new QAction(QString::fromLatin1(row.caption), this);
    action->setObjectName(QString::fromLatin1(row.name));
    action->setShortcut(row.key);
    action->setShortcutContext(Qt::WindowShortcut);
    this->*row.action = action;
    const bool fileItem = action == actSave_ || action == actSettings_;
    (fileItem ? file : run)->addAction(action);
    toolbar->addAction(action);
  }
  run->addSeparator();
  actCopyVariables_ = run->addAction(QStringLiteral("Copy Run Variables to Calculator..."), this,
                                     [this] { CopyVariablesToCalculator(); });
  actCopyVariables_->setObjectName(QStringLiteral("actCopyVariables"));
  file->addSeparator();
  file->addAction(QStringLiteral("Export Toolpath..."), this, [this] { ExportToolpath(); });
  file->addSeparator();
  file->addAction(QStringLiteral("Close"), QKeySequence::Close, this, &QWidget::close);

  connect(actRun_, &QAction::triggered, this, [this] { Run(); });
  connect(actStep_, &QAction::triggered, this, [this] { Step(); });
  connect(actStepInto_, &QAction::triggered, this, [this] { StepInto(); });
  connect(actStepOut_, &QAction::triggered, this, [this] { StepOut(); });
  connect(actRunToCursor_, &QAction::triggered, this, [this] { RunToCursor(); });
  connect(actStop_, &QAction::triggered, this, [this] { Stop(); });
  connect(actReset_, &QAction::triggered, this, [this] { Reset(); });
  connect(actSave_, &QAction::triggered, this, [this] { Save(); });
  connect(actSettings_, &QAction::triggered, this, [this] { EditSettings(); });
}

// The program's name beside it by default.
void ProgramWindow::ExportToolpath() {
  if (export_ || !host_.askSavePath) {
    return;  // one at a time
  }
  const QFileInfo program(path_);
  const QString path =
      host_.askSavePath(this, QStringLiteral("Export Toolpath"),
                        program.dir().filePath(program.completeBaseName() + QStringLiteral(".svg")),
                        QStringLiteral("SVG picture (*.svg);;PNG picture (*.png)"));
  if (path.isEmpty()) {
    return;
  }
  if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    QString error;
    ExportFinished(toolpathView_->ExportPng(path, error) ? QString() : error);
    return;
  }
  export_ = std::make_unique<ToolpathExport>(toolpathView_->Path(), toolpathView_->FileNames(),
                                             toolpathView_->SvgPage(), path.toStdString());
  connect(export_.get(), &ToolpathExport::Finished, this,
          [this](const QString& error) { ExportFinished(error); });
  exportBar_->setValue(0);
  exportBar_->show();
  exportProgress_->start();
}

void ProgramWindow::ExportFinished(const QString& error) {
  QString path;
  if (export_) {
    path = QString::fromStdString(export_->Target().string());
    exportProgress_->stop();
    exportBar_->hide();
    export_.release()->deleteLater();  // it is telling of its end just now
  }
  if (!error.isEmpty()) {
    host_.warn(this, path.isEmpty() ? error : QStringLiteral("%1: %2").arg(path, error));
  } else {
    statusBar()->showMessage(QStringLiteral("Toolpath exported"), 5000);
  }
  emit ToolpathExported(error);
}

void ProgramWindow::RestoreLayout() {
  const auto store = OpenSettingsStore();
  store->beginGroup(QStringLiteral("ProgramWindow"));
  if (!restoreGeometry(store->value(QStringLiteral("geometry")).toByteArray())) {
    resize(1100, 700);
  }
  restoreState(store->value(QStringLiteral("state")).toByteArray());
  mainSplitter_->restoreState(store->value(QStringLiteral("splitMain")).toByteArray());
  sideSplitter_->restoreState(store->value(QStringLiteral("splitSide")).toByteArray());
  lowerSplitter_->restoreState(store->value(QStringLiteral("splitLower")).toByteArray());
  tabs_->setCurrentIndex(store->value(QStringLiteral("tab"), 0).toInt());
}

void ProgramWindow::SaveLayout() const {
  const auto store = OpenSettingsStore();
  store->beginGroup(QStringLiteral("ProgramWindow"));
  store->setValue(QStringLiteral("geometry"), saveGeometry());
  store->setValue(QStringLiteral("state"), saveState());
  store->setValue(QStringLiteral("splitMain"), mainSplitter_->saveState());
  store->setValue(QStringLiteral("splitSide"), sideSplitter_->saveState());
  store->setValue(QStringLiteral("splitLower"), lowerSplitter_->saveState());
  store->setValue(QStringLiteral("tab"), tabs_->currentIndex());
}

void ProgramWindow::closeEvent(QCloseEvent* event) {
  if (UnsavedEdits()) {
    const QMessageBox::StandardButton answer = host_.askSave(this, path_);
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !Save())) {
      event->ignore();
      return;
    }
  }
  SaveLayout();
  run_.reset();  // stops a run and waits for its thread
  event->accept();
}

void ProgramWindow::CloseWithoutDialogs(const std::function<void(const QString& text)>& tell) {
  if (UnsavedEdits()) {
    tell(document_.Recover(editor_->Text()));
    editor_->document()->setModified(false);
  }
  close();
}

// Edits exist only in a text that was loaded whole.
bool ProgramWindow::UnsavedEdits() const {
  return document_.IsLoaded() && !loading_ && editor_->document()->isModified();
}

bool ProgramWindow::LoadFile() {
  QString error;
  const std::optional<QString> text = document_.Load(error);
  if (!text) {
    ShowNotLoaded(error);
    return false;
  }
  ShowProgramText(*text);
  return true;
}

// A large text goes in by pieces; the editor stays read-only until it is all there.
void ProgramWindow::ShowProgramText(const QString& text) {
  loading_ = true;
  editor_->setReadOnly(true);
  loadProgress_->setValue(0);
  loadProgress_->show();
  textForm_->setText(QStringLiteral("Loading"));
  UpdateActions();
  editor_->ShowText(text, !document_.IsReadOnly());
}

void ProgramWindow::ShowTextForm() {
  QString form = document_.Form().Describe();
  if (document_.IsReadOnly()) {
    form += QStringLiteral(", read-only: larger than %1")
                .arg(QString::fromStdString(system::SizeText(ProgramDocument::kMaxEditableBytes)));
  }
  textForm_->setText(form);
}

void ProgramWindow::TextShown() {
  editor_->document()->setModified(false);
  editor_->setReadOnly(document_.IsReadOnly());
  loading_ = false;
  loadProgress_->hide();
  ShowTextForm();
  Watch();
  Reset();
}

// No text that Save could write over the file: the editor stays empty and read-only.
void ProgramWindow::ShowNotLoaded(const QString& error) {
  loading_ = false;
  editor_->ShowText({}, false);
  editor_->setReadOnly(true);
  editor_->document()->setModified(false);
  loadProgress_->hide();
  textForm_->setText(QStringLiteral("Not loaded"));
  Watch();
  Reset();
  alarm_->setText(error);
  alarm_->show();
}

void ProgramWindow::Watch() {
  if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) {
    watcher_->addPath(path_);
  }
}

// An editor replaces the file rather than writing it: the watch is set again. Edits not
// saved win over the file's new text; a run's text stays until the run is over.
void ProgramWindow::FileChangedOnDisk() {
  Watch();
  if (document_.IsLoaded() && !document_.ChangedOnDisk()) {
    return;  // our own save
  }
  if (Busy()) {
    reloadAfterRun_ = true;
    return;
  }
  if (UnsavedEdits()) {
    statusBar()->showMessage(
        QStringLiteral("The file changed on disk: your edits are kept, and Save asks first"));
    return;
  }
  QString error;
  const std::optional<QString> text = document_.Load(error);
  if (!text) {
    ShowNotLoaded(error);
  } else if (!loading_ && *text == editor_->Text()) {
    ShowTextForm();  // touched, or only its form changed: the run's views stay
  } else {
    ShowProgramText(*text);
    statusBar()->showMessage(QStringLiteral("Reloaded: the file changed on disk"), 5000);
  }
}

// The text the run read stays until the user has seen what the run did.
void ProgramWindow::OfferReloadAfterRun() {
  if (!reloadAfterRun_ || Busy() || !document_.ChangedOnDisk()) {
    return;
  }
  reloadAfterRun_ = false;
  const QString question =
      QStringLiteral("%1 changed on disk during the run. Reload it? %2")
          .arg(path_, UnsavedEdits() ? QStringLiteral("Your edits would be lost.")
                                     : QStringLiteral("The run's views would be cleared."));
  if (Confirm(question)) {
    LoadFile();
  } else {
    statusBar()->showMessage(
        QStringLiteral("Not reloaded: Save asks before it writes over the "
                       "newer file"));
  }
}

bool ProgramWindow::Confirm(const QString& question) {
  return host_.confirm && host_.confirm(this, question);
}

// The run's blocks no longer match the text: the run starts again from it.
void ProgramWindow::EditorChanged() {
  if (!loading_ && run_) {
    if (run_->Busy()) {
      textChangedInRun_ = true;
    } else {
      Reset();
    }
  }
  UpdateActions();
}

// In the form the text was loaded in; over a file changed on disk, or in UTF-8 where
// Latin-1 cannot hold a character typed, only when the user says so.
bool ProgramWindow::Save() {
  using Result = ProgramDocument::SaveResult;
  ProgramDocument::Overwrite overwrite = ProgramDocument::Overwrite::kNo;
  QString message;
  for (;;) {
    switch (document_.Save(editor_->Text(), overwrite, message)) {
      case Result::kSaved:
        editor_->document()->setModified(false);
        ShowTextForm();
        Watch();
        return true;
      case Result::kNewerOnDisk:
        if (!Confirm(message + QStringLiteral(". Write over it with your text?"))) {
          return false;
        }
        overwrite = ProgramDocument::Overwrite::kYes;
        break;
      case Result::kUnwritable:
        if (!Confirm(message + QStringLiteral(". Save the file as UTF-8?"))) {
          return false;
        }
        document_.WriteAsUtf8();
        break;
      case Result::kFailed:
        if (host_.warn) {
          host_.warn(this, message);
        }
        return false;
    }
  }
}

void ProgramWindow::SetSettings(const RunSettings& settings) {
  settings_ = settings;
  settings_.Store(path_);
  if (!Busy()) {
    Reset();
  }
}

QString ProgramWindow::CommandLine(const RunSettings& settings) const {
  return ShellCommand(
      settings.Arguments(path_, host_.variables != nullptr ? *host_.variables : VarValues()));
}

void ProgramWindow::EditSettings() {
  if (!host_.askSettings) {
    return;
  }
  const auto commandLine = [this](const RunSettings& settings) { return CommandLine(settings); };
  if (const std::optional<RunSettings> chosen = host_.askSettings(this, settings_, commandLine)) {
    SetSettings(*chosen);
  }
}

// The run's programs from the text as it stands (saved or not), the library's after,
// prepared as quelvar-run prepares its own.
bool ProgramWindow::PrepareSession() {
  QString error;
  const VarValues calculator = host_.variables != nullptr ? *host_.variables : VarValues();
  std::optional<program::RunRequest> request =
      settings_.Request(path_, editor_->toPlainText(), calculator, error);
  program::PreparedRun prepared;
  if (request) {
    prepared = program::PrepareRun(std::move(*request));
  }
  if (prepared.error) {
    error = QString::fromStdString(prepared.error->text);
    if (prepared.error->line > 0 && prepared.error->file == path_.toStdString()) {
      editor_->SetAlarm(static_cast<int>(prepared.error->line), error);
    }
  }
  if (!prepared.session) {
    alarm_->setText(error);
    alarm_->show();
    return false;
  }
  const program::RunSession& session = *prepared.session;
  std::vector<std::string> names;
  for (std::int32_t block = 0; block < session.Programs().BlockCount(); ++block) {
    const program::Block& b = session.Programs().BlockAt(block);
    if (b.file >= names.size()) {
      names.resize(b.file + 1);
      names[b.file] = session.Programs().FileName(b);
    }
  }
  toolpathView_->SetToolpath(program::Toolpath(17, settings_.axes.toStdString()), names);
  variables_->SetStart(RunViewsOf(*prepared.session).variables);
  run_ = std::make_unique<ProgramRun>(std::move(prepared.session));
  connect(run_.get(), &ProgramRun::Finished, this, &ProgramWindow::OnFinished);
  return true;
}

void ProgramWindow::Start(RunCommand command, program::SourceLine target) {
  if (Busy()) {
    return;
  }
  if (!run_ || run_->Session().State() != program::RunState::kRunning) {
    Reset();
    if (!PrepareSession()) {
      return;
    }
  }
  program::RunSession& session = run_->Session();
  for (const program::SourceLine line : std::set<program::SourceLine>(session.Breakpoints())) {
    if (!editor_->Breakpoints().contains(static_cast<int>(line.line))) {
      session.SetBreakpoint(line, false);
    }
  }
  for (const int line : editor_->Breakpoints()) {
    session.SetBreakpoint({0, static_cast<std::uint32_t>(line)}, true);
  }
  viewsCurrent_ = false;
  run_->Start(command, target);
  refresh_->start();
}

void ProgramWindow::RunToCursor() {
  Start(RunCommand::kRunTo, {0, static_cast<std::uint32_t>(editor_->CursorLine())});
}

void ProgramWindow::Stop() {
  if (Busy()) {
    run_->Stop();
  }
}

void ProgramWindow::Reset() {
  if (Busy()) {
    return;
  }
  run_.reset();
  toolpathView_->SetToolpath(program::Toolpath(), {});
  ncBlocks_->clear();
  ncBlockSources_.clear();
  prints_->clear();
  warnings_->clear();
  stack_->clear();
  variables_->Clear();
  editor_->SetCurrentLine(0);
  editor_->SetAlarm(0, {});
  alarm_->hide();
  executed_ = 0;
  selectedLevel_ = -1;
  showSoon_->stop();
  viewsCurrent_ = true;
  state_->setText(QStringLiteral("Ready"));
  UpdateActions();
}

// What the worker handed over since the last look: the lines written, the moves made, how
// far the run has got.
void ProgramWindow::TakeProgress() {
  if (!run_) {
    return;
  }
  RunProgress progress = run_->Take();
  if (progress.droppedBlocks > 0) {
    ncBlocks_->appendPlainText(QStringLiteral("(%1 blocks not shown)").arg(progress.droppedBlocks));
    ncBlockSources_.push_back(program::kNone);
  }
  QString blocks;
  for (const WrittenLine& line : progress.blocks) {
    blocks += QString::fromStdString(line.text);
    blocks += u'\n';
    ncBlockSources_.push_back(line.block);
  }
  if (!blocks.isEmpty()) {
    blocks.chop(1);
    ncBlocks_->appendPlainText(blocks);
  }
  while (ncBlockSources_.size() > static_cast<std::size_t>(ncBlocks_->blockCount())) {
    ncBlockSources_.pop_front();  // the view dropped its oldest lines
  }
  if (progress.droppedPrints > 0) {
    prints_->appendPlainText(QStringLiteral("(%1 lines not shown)").arg(progress.droppedPrints));
  }
  QString prints;
  for (const std::string& line : progress.prints) {
    prints += QString::fromStdString(line);
    prints += u'\n';
  }
  if (!prints.isEmpty()) {
    prints.chop(1);
    prints_->appendPlainText(prints);
  }
  ShowWarnings(progress);
  executed_ = progress.executed;
  for (const SourcedMove& move : progress.moves) {
    toolpathView_->Add(move.move, move.source);
  }
  toolpathView_->Refresh();
  if (run_->Busy() && progress.views) {
    ShowStack(progress.views->stack);
    variables_->ShowRunning(std::move(progress.views->variables));
  }
  if (run_->Busy()) {
    // The text stays as the run read it; a step is over before anyone could type.
    editor_->setReadOnly(true);
    state_->setText(QStringLiteral("Running: %L1 blocks").arg(executed_));
    UpdateActions();
  }
}

// The run's state reaches the views at most 30 times a second: a key held down steps
// faster than that, and only the last step's state is worth drawing.
void ProgramWindow::OnFinished(StopReason reason) {
  refresh_->stop();
  if (editor_->isReadOnly()) {
    editor_->setReadOnly(false);
  }
  lastReason_ = reason;
  viewsCurrent_ = false;
  if (std::exchange(textChangedInRun_, false)) {
    // Not here: the run that calls this would be deleted under its own signal.
    QTimer::singleShot(0, this, [this] { Reset(); });
    emit CommandFinished(reason);
    return;
  }
  const qint64 since = lastShown_.isValid() ? lastShown_.elapsed() : kRefreshMs;
  if (since >= kRefreshMs) {
    ShowStopped();
  } else if (!showSoon_->isActive()) {
    showSoon_->start(static_cast<int>(kRefreshMs - since));
  }
  emit CommandFinished(reason);
}

void ProgramWindow::ShowStopped() {
  if (!run_ || run_->Busy()) {
    return;  // the next command's end shows it
  }
  TakeProgress();
  program::RunSession& session = run_->Session();
  selectedLevel_ = -1;
  RunViews views = RunViewsOf(session);
  ShowStack(views.stack);
  variables_->ShowStopped(std::move(views.variables));
  ShowToolPosition();
  const std::int32_t next = session.NextBlock();
  editor_->SetCurrentLine(next != program::kNone && session.SourceOf(next).file == 0
                              ? static_cast<int>(session.SourceOf(next).line)
                              : 0);
  if (lastReason_ == StopReason::kAlarm) {
    ShowAlarm(session.LastStep());
  }
  state_->setText(
      QStringLiteral("%1 after %L2 blocks").arg(ReasonText(lastReason_)).arg(executed_));
  UpdateActions();
  lastShown_.start();
  viewsCurrent_ = true;
  emit ViewsShown();
}

// A click on a warning shows its line.
void ProgramWindow::ShowWarnings(const RunProgress& progress) {
  if (progress.droppedWarnings > 0) {
    warnings_->addItem(QStringLiteral("(%1 warnings not shown)").arg(progress.droppedWarnings));
  }
  for (const RunWarning& warning : progress.warnings) {
    auto* item = new QListWidgetItem(QString::fromStdString(warning.text), warnings_);
    item->setData(Qt::UserRole, warning.source.file);
    item->setData(Qt::UserRole + 1, warning.source.line);
  }
  while (warnings_->count() > static_cast<int>(RunProgress::kMaxLines)) {
    delete warnings_->takeItem(0);
  }
}

void ProgramWindow::ShowAlarm(const program::StepResult& step) {
  QString text = QStringLiteral("Alarm: %1").arg(TextOf(step.alarm));
  if (step.block != program::kNone) {
    const program::SourceLine source = run_->Session().SourceOf(step.block);
    const program::Block& block = run_->Session().Programs().BlockAt(step.block);
    text = QStringLiteral("Line %1: %2").arg(source.line).arg(text);
    if (source.file == 0) {
      editor_->SetAlarm(static_cast<int>(source.line), text);
      editor_->ShowLine(static_cast<int>(source.line));
    } else {
      text += QStringLiteral(" (in %1)")
                  .arg(QString::fromStdString(run_->Session().Programs().FileName(block)));
    }
  }
  alarm_->setText(text);
  alarm_->show();
}

void ProgramWindow::ShowStack(const std::vector<StackRow>& rows) {
  stack_->clear();
  for (const StackRow& level : rows) {
    const QString program = level.program == program::kNone
                                ? QStringLiteral("-")
                                : QStringLiteral("O%1").arg(level.program, 4, 10, QLatin1Char('0'));
    auto* row = new QTreeWidgetItem(
        stack_, {QString::number(level.level), program,
                 level.block == program::kNone ? QString() : QString::number(level.source.line)});
    if (level.block != program::kNone) {
      row->setData(0, Qt::UserRole, level.source.line);
      row->setData(2, Qt::UserRole, level.source.file);
      row->setToolTip(2, level.file);
    }
  }
  const int count = stack_->topLevelItemCount();
  if (count > 0) {
    stack_->setCurrentItem(stack_->topLevelItem(
        selectedLevel_ >= 0 && selectedLevel_ < count ? selectedLevel_ : count - 1));
  }
}

void ProgramWindow::ShowToolPosition() {
  if (!run_) {
    return;
  }
  // X, Y and Z where the work system has them, in the view's order.
  const program::NcState& nc = run_->Session().Machine().Nc();
  std::array<double, 3> xyz{};
  for (int slot = 0; slot < nc.AxisCount(); ++slot) {
    const std::size_t axis = std::string_view("XYZ").find(nc.AxisLetter(slot));
    if (axis != std::string_view::npos) {
      xyz[axis] = nc.WorkPosition(slot);
    }
  }
  const std::array<int, 3> view = program::PlaneAxes(toolpathView_->Path().ViewPlane());
  auto along = [&](int i) {
    return xyz[static_cast<std::size_t>(view[static_cast<std::size_t>(i)])];
  };
  toolpathView_->SetToolPosition(program::ToolpathPoint{along(0), along(1), along(2)});
}

void ProgramWindow::ShowSourceLine(std::uint32_t file, std::uint32_t line) {
  if (file == 0) {
    editor_->ShowLine(static_cast<int>(line));
    return;
  }
  QString name;
  if (run_ && !run_->Busy()) {
    const program::ProgramSet& programs = run_->Session().Programs();
    for (std::int32_t block = 0; block < programs.BlockCount(); ++block) {
      if (programs.BlockAt(block).file == file) {
        name = QString::fromStdString(programs.FileName(programs.BlockAt(block)));
        break;
      }
    }
  }
  statusBar()->showMessage(QStringLiteral("%1, line %2").arg(name).arg(line), 10000);
}

// The calculator is a scratch pad: a run's commons reach it only when asked, and then as
// one step its variable table can undo.
void ProgramWindow::CopyVariablesToCalculator() {
  if (!run_ || Busy() || host_.variables == nullptr || !host_.copyVariables) {
    return;
  }
  std::vector<VariableChange> changes = ChangesToCopy(*host_.variables, run_->Session().HandBack());
  if (changes.empty()) {
    statusBar()->showMessage(QStringLiteral("The calculator holds the run's variables already"),
                             5000);
    return;
  }
  if (host_.confirmCopy && !host_.confirmCopy(this, changes)) {
    return;
  }
  const auto count = changes.size();
  host_.copyVariables(std::move(changes));
  statusBar()->showMessage(
      QStringLiteral("%1 variables copied to the calculator; Ctrl+Z in its variable table "
                     "undoes it")
          .arg(count),
      10000);
}

void ProgramWindow::UpdateActions() {
  const bool busy = Busy();
  const bool ready = !busy && !loading_ && document_.IsLoaded();  // a whole text to run
  for (QAction* action :
       {actRun_, actStep_, actStepInto_, actStepOut_, actRunToCursor_, actReset_, actSettings_}) {
    action->setEnabled(ready);
  }
  actStop_->setEnabled(busy);
  actCopyVariables_->setEnabled(!busy && run_ != nullptr);
  actSave_->setEnabled(UnsavedEdits());
}

}  // namespace quelvar
