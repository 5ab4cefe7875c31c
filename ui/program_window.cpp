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
#include <QInputDialog>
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

#include "program/cycle_time.h"
#include "program/run_request.h"
#include "program/toolpath.h"
#include "ui/called_file.h"
#include "ui/find_bar.h"
#include "ui/program_editor.h"
#include "ui/run_variables_view.h"
#include "ui/toolpath_export.h"
#include "ui/toolpath_view.h"

namespace quelvar {
namespace {

using program::StopReason;

constexpr int kRefreshMs = 34;  // at most 30 views a second while a run goes on
constexpr int kMaxNcLines = 50000;

// The window's commands with a button on the toolbar: their menu and keys, in one table.
struct ActionRow {
  QAction* ProgramWindow::*action;
  const char* name;
  const char* caption;
  QKeySequence key;
  bool fileMenu;  // else the Run menu
};

// Commands without a button: the Edit menu's.
struct MenuRow {
  const char* name;
  const char* caption;
  QKeySequence key;
  std::function<void()> command;
};

// The views the View menu puts the keys in, by object name.
struct ViewRow {
  const char* name;
  const char* caption;
  QKeySequence key;
};
const ViewRow kViewRows[] = {
    {"txtProgram", "&Program Text", QKeySequence(Qt::ALT | Qt::Key_1)},
    {"lstNcBlocks", "&NC Blocks", QKeySequence(Qt::ALT | Qt::Key_2)},
    {"lstOutput", "&Output", QKeySequence(Qt::ALT | Qt::Key_3)},
    {"toolpathView", "&Toolpath", QKeySequence(Qt::ALT | Qt::Key_4)},
    {"lstStack", "&Call Stack", QKeySequence(Qt::ALT | Qt::Key_5)},
    {"tabVariables", "&Variables", QKeySequence(Qt::ALT | Qt::Key_6)},
    {"lstWarnings", "&Warnings", QKeySequence(Qt::ALT | Qt::Key_7)},
};

QString TabTitle(const QString& path, bool modified) {
  return QFileInfo(path).fileName() + (modified ? QStringLiteral("*") : QString());
}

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
  host.askLine = [](QWidget* parent, int current, int last) -> std::optional<int> {
    bool ok = false;
    const int line =
        QInputDialog::getInt(parent, QStringLiteral("Go to Line"),
                             QStringLiteral("Line (1 to %1):").arg(last), current, 1, last, 1, &ok);
    return ok ? std::optional<int>(line) : std::nullopt;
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
  BuildViews();
  BuildFileStatus();
  BuildActions();
  BuildTabOrder();
  RestoreLayout();
  UpdateTitle();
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
  RestoreBreakpoints();
  fileTabs_->setCurrentIndex(0);
  UpdateActions();
}

ProgramWindow::~ProgramWindow() = default;

// The files' tabs, the search under them and the alarm under that.
QWidget* ProgramWindow::BuildEditorArea() {
  editor_ = new ProgramEditor(this);
  editor_->setObjectName(QStringLiteral("txtProgram"));
  editor_->setAccessibleName(QStringLiteral("Program text"));
  editor_->setTabChangesFocus(true);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { EditorChanged(); });
  connect(editor_, &QPlainTextEdit::modificationChanged, this, [this] { UpdateTitle(); });
  connect(editor_, &ProgramEditor::BreakpointToggled, this, [this] { KeepBreakpoints(); });
  fileTabs_ = new QTabWidget(this);
  fileTabs_->setObjectName(QStringLiteral("tabFiles"));
  fileTabs_->setAccessibleName(QStringLiteral("Program files"));
  fileTabs_->setDocumentMode(true);
  fileTabs_->addTab(editor_, QFileInfo(path_).fileName());
  fileTabs_->setTabToolTip(0, path_);
  connect(fileTabs_, &QTabWidget::currentChanged, this, [this] { FileTabChanged(); });
  findBar_ = new FindBar(this);
  findBar_->SetEditor(editor_);
  alarm_ = new QLabel(this);
  alarm_->setObjectName(QStringLiteral("lblAlarm"));
  alarm_->setWordWrap(true);
  alarm_->setStyleSheet(QStringLiteral("color: #A00000; font-weight: bold"));
  alarm_->hide();
  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(fileTabs_);
  leftLayout->addWidget(findBar_);
  leftLayout->addWidget(alarm_);
  return left;
}

void ProgramWindow::BuildViews() {
  QWidget* left = BuildEditorArea();
  ncBlocks_ = new QPlainTextEdit(this);
  ncBlocks_->setObjectName(QStringLiteral("lstNcBlocks"));
  ncBlocks_->setReadOnly(true);
  ncBlocks_->setLineWrapMode(QPlainTextEdit::NoWrap);
  ncBlocks_->setMaximumBlockCount(kMaxNcLines);
  ncBlocks_->setTabChangesFocus(true);
  ncBlocks_->setAccessibleName(QStringLiteral("NC blocks written"));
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
  prints_->setTabChangesFocus(true);
  prints_->setAccessibleName(QStringLiteral("Output"));
  warnings_ = new QListWidget(this);
  warnings_->setObjectName(QStringLiteral("lstWarnings"));
  warnings_->setAccessibleName(QStringLiteral("Warnings"));
  connect(warnings_, &QListWidget::itemActivated, warnings_, &QListWidget::itemClicked);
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
  toolpathView_->setAccessibleName(QStringLiteral("Toolpath"));
  connect(toolpathView_, &ToolpathView::MoveClicked, this,
          [this](std::uint32_t file, std::uint32_t line) { ShowSourceLine(file, line); });
  connect(toolpathView_, &ToolpathView::ExportAsked, this, [this] { ExportToolpath(); });

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabViews"));
  tabs_->setAccessibleName(QStringLiteral("Run views"));
  tabs_->addTab(ncBlocks_, QStringLiteral("NC Blocks"));
  tabs_->addTab(prints_, QStringLiteral("Output"));
  tabs_->addTab(warnings_, QStringLiteral("Warnings"));
  tabs_->addTab(toolpathView_, QStringLiteral("Toolpath"));

  BuildStackViews();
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

// The call stack beside the variables.
void ProgramWindow::BuildStackViews() {
  stack_ = new QTreeWidget(this);
  stack_->setObjectName(QStringLiteral("lstStack"));
  stack_->setHeaderLabels(
      {QStringLiteral("Level"), QStringLiteral("Program"), QStringLiteral("Line")});
  stack_->setRootIsDecorated(false);
  stack_->setAccessibleName(QStringLiteral("Call stack"));
  connect(stack_, &QTreeWidget::itemActivated, stack_, &QTreeWidget::itemClicked);
  connect(stack_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    selectedLevel_ = stack_->indexOfTopLevelItem(item);
    const QVariant line = item->data(0, Qt::UserRole);
    if (line.isValid()) {
      ShowFileLine(item->toolTip(2), line.toInt());
    }
    variables_->SetLevel(selectedLevel_);
  });
  variables_ = new RunVariablesView(this);
  variables_->setAccessibleName(QStringLiteral("Variables"));

  lowerSplitter_ = new QSplitter(Qt::Horizontal, this);
  lowerSplitter_->setObjectName(QStringLiteral("splitLower"));
  lowerSplitter_->addWidget(stack_);
  lowerSplitter_->addWidget(variables_);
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
      {&ProgramWindow::actRun_, "actRun", "&Run", QKeySequence(Qt::Key_F5), false},
      {&ProgramWindow::actStep_, "actStep", "&Step", QKeySequence(Qt::Key_F10), false},
      {&ProgramWindow::actStepInto_, "actStepInto", "Step &Into", QKeySequence(Qt::Key_F11), false},
      {&ProgramWindow::actStepOut_, "actStepOut", "Step &Out",
       QKeySequence(Qt::SHIFT | Qt::Key_F11), false},
      {&ProgramWindow::actRunToCursor_, "actRunToCursor", "Run to &Cursor",
       QKeySequence(Qt::CTRL | Qt::Key_F10), false},
      {&ProgramWindow::actStop_, "actStop", "S&top", QKeySequence(Qt::SHIFT | Qt::Key_F5), false},
      {&ProgramWindow::actReset_, "actReset", "R&eset",
       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5), false},
      {&ProgramWindow::actSave_, "actSave", "&Save", QKeySequence::Save, true},
      {&ProgramWindow::actSettings_, "actSettings", "Run Se&ttings...",
       QKeySequence(Qt::CTRL | Qt::Key_Comma), true},
  };
  QToolBar* toolbar = addToolBar(QStringLiteral("Run"));
  toolbar->setObjectName(QStringLiteral("tbRun"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  BuildEditActions();
  QMenu* run = menuBar()->addMenu(QStringLiteral("&Run"));
  for (const ActionRow& row : rows) {
    QAction* action = new QAction(QString::fromLatin1(row.caption), this);
    action->setObjectName(QString::fromLatin1(row.name));
    action->setShortcut(row.key);
    action->setShortcutContext(Qt::WindowShortcut);
    this->*row.action = action;
    (row.fileMenu ? file : run)->addAction(action);
    toolbar->addAction(action);
  }
  run->addSeparator();
  QAction* toggle = run->addAction(QStringLiteral("Toggle &Breakpoint"), QKeySequence(Qt::Key_F9),
                                   this, &ProgramWindow::ToggleBreakpoint);
  toggle->setObjectName(QStringLiteral("actToggleBreakpoint"));
  run->addSeparator();
  actCopyVariables_ = run->addAction(QStringLiteral("Copy Run &Variables to Calculator..."), this,
                                     [this] { CopyVariablesToCalculator(); });
  actCopyVariables_->setObjectName(QStringLiteral("actCopyVariables"));
  BuildFileActions(file);
  BuildViewActions();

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

// After Save and Run Settings: Save As, the export and Close.
void ProgramWindow::BuildFileActions(QMenu* file) {
  actSaveAs_ = new QAction(QStringLiteral("Save &As..."), this);
  actSaveAs_->setObjectName(QStringLiteral("actSaveAs"));
  actSaveAs_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  connect(actSaveAs_, &QAction::triggered, this, [this] { SaveAs(); });
  file->insertAction(actSettings_, actSaveAs_);
  file->insertSeparator(actSettings_);
  file->addSeparator();
  file->addAction(QStringLiteral("&Export Toolpath..."), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                  [this] { ExportToolpath(); })
      ->setObjectName(QStringLiteral("actExportToolpath"));
  file->addSeparator();
  file->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, &QWidget::close);
}

void ProgramWindow::BuildEditActions() {
  const MenuRow rows[] = {
      {"actFind", "&Find...", QKeySequence(Qt::CTRL | Qt::Key_F),
       [this] { findBar_->Open(false); }},
      {"actReplace", "R&eplace...", QKeySequence(Qt::CTRL | Qt::Key_H),
       [this] { findBar_->Open(true); }},
      {"actFindNext", "Find &Next", QKeySequence(Qt::Key_F3), [this] { findBar_->FindNext(); }},
      {"actFindPrevious", "Find &Previous", QKeySequence(Qt::SHIFT | Qt::Key_F3),
       [this] { findBar_->FindNext(true); }},
      {"actGoToLine", "&Go to Line...", QKeySequence(Qt::CTRL | Qt::Key_G), [this] { GoToLine(); }},
  };
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  for (const MenuRow& row : rows) {
    QAction* action = edit->addAction(QString::fromLatin1(row.caption), row.key, this, row.command);
    action->setObjectName(QString::fromLatin1(row.name));
  }
}

// Each view takes the keys with Alt and its number; the file tabs turn with Ctrl+PgDown
// and Ctrl+PgUp.
void ProgramWindow::BuildViewActions() {
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  for (const ViewRow& row : kViewRows) {
    QWidget* target = findChild<QWidget*>(QString::fromLatin1(row.name));
    view->addAction(QString::fromLatin1(row.caption), row.key, this, [this, target] {
      QWidget* shown = target == editor_ ? CurrentEditor() : target;
      if (tabs_->indexOf(shown) >= 0) {
        tabs_->setCurrentWidget(shown);
      }
      shown->setFocus(Qt::ShortcutFocusReason);
    });
  }
  view->addSeparator();
  auto turn = [this](int by) {
    const int count = fileTabs_->count();
    fileTabs_->setCurrentIndex((fileTabs_->currentIndex() + by + count) % count);
  };
  view->addAction(QStringLiteral("Next &File"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), this,
                  [turn] { turn(1); });
  view->addAction(QStringLiteral("Previous F&ile"), QKeySequence(Qt::CTRL | Qt::Key_PageUp), this,
                  [turn] { turn(-1); });
}

// Tab goes from the text through the search to the views, the call stack and the
// variables.
void ProgramWindow::BuildTabOrder() {
  setTabOrder(editor_, findBar_);
  setTabOrder(findBar_, tabs_);
  setTabOrder(tabs_, stack_);
  setTabOrder(stack_, variables_);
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
    fileTabs_->setCurrentIndex(0);
    const QMessageBox::StandardButton answer = host_.askSave(this, path_);
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !Save())) {
      event->ignore();
      return;
    }
  }
  if (!AskToSaveCalledFiles()) {
    event->ignore();
    return;
  }
  SaveLayout();
  run_.reset();  // stops a run and waits for its thread
  event->accept();
}

// Each called file with edits, one after another, as the main program's.
bool ProgramWindow::AskToSaveCalledFiles() {
  for (CalledFilePage* page : calledFiles_) {
    if (!page->Modified()) {
      continue;
    }
    fileTabs_->setCurrentWidget(page);
    const QMessageBox::StandardButton answer = host_.askSave(this, page->Path());
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !Save())) {
      return false;
    }
  }
  return true;
}

void ProgramWindow::CloseWithoutDialogs(const std::function<void(const QString& text)>& tell) {
  if (UnsavedEdits()) {
    tell(document_.Recover(editor_->Text()));
    editor_->document()->setModified(false);
  }
  for (CalledFilePage* page : calledFiles_) {
    if (page->Modified()) {
      tell(page->Document().Recover(page->Editor()->Text()));
      page->Editor()->document()->setModified(false);
    }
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

bool ProgramWindow::Save() {
  ProgramEditor* editor = CurrentEditor();
  if (editor == editor_) {
    return UnsavedEdits() && SaveDocument(document_, editor_, {});
  }
  auto* page = qobject_cast<CalledFilePage*>(fileTabs_->currentWidget());
  return page->Modified() && SaveDocument(page->Document(), editor, {});
}

// A new name for the file in front: the main program's window, settings and breakpoints
// follow it; a called file's tab does, and the run reads the file it called as before.
bool ProgramWindow::SaveAs() {
  ProgramEditor* editor = CurrentEditor();
  auto* page = qobject_cast<CalledFilePage*>(fileTabs_->currentWidget());
  ProgramDocument& document = page != nullptr ? page->Document() : document_;
  if (!document.IsLoaded() || document.IsReadOnly() || !host_.askSavePath) {
    return false;
  }
  const QString chosen =
      host_.askSavePath(this, QStringLiteral("Save As"), document.Path(),
                        QStringLiteral("Programs (*.nc *.txt *.tap *.min *.eia);;All files (*)"));
  if (chosen.isEmpty()) {
    return false;
  }
  const QString oldPath = document.Path();
  if (!SaveDocument(document, editor, QFileInfo(chosen).absoluteFilePath())) {
    return false;
  }
  SavedAs(document, oldPath);
  return true;
}

void ProgramWindow::SavedAs(ProgramDocument& document, const QString& oldPath) {
  FileBreakpoints breakpoints = LoadBreakpoints(path_);
  if (&document == &document_) {
    watcher_->removePath(oldPath);
    path_ = document.Path();
    settings_.Store(path_);
    fileTabs_->setTabToolTip(0, path_);
    if (const auto old = breakpoints.extract(oldPath)) {
      breakpoints[path_] = old.mapped();
    }
    Watch();
    Reset();  // the run's file names are the old ones
  } else {
    fileTabs_->setTabToolTip(fileTabs_->currentIndex(), document.Path());
  }
  StoreBreakpoints(path_, breakpoints);
  KeepBreakpoints();
  UpdateTitle();
}

// In the form the text was loaded in; over a file changed on disk, or in UTF-8 where
// Latin-1 cannot hold a character typed, only when the user says so. To `newPath` when
// one is given (Save As).
bool ProgramWindow::SaveDocument(ProgramDocument& document, ProgramEditor* editor,
                                 const QString& newPath) {
  using Result = ProgramDocument::SaveResult;
  ProgramDocument::Overwrite overwrite = ProgramDocument::Overwrite::kNo;
  QString message;
  for (;;) {
    const Result result = newPath.isEmpty() ? document.Save(editor->Text(), overwrite, message)
                                            : document.SaveAs(newPath, editor->Text(), message);
    switch (result) {
      case Result::kSaved:
        editor->document()->setModified(false);
        if (&document == &document_) {
          ShowTextForm();
          Watch();
        } else if (run_ && !Busy()) {
          Reset();  // the next run reads the file as saved
        }
        UpdateTitle();
        UpdateActions();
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
        document.WriteAsUtf8();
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
  // The run reads called files from disk: a tab without edits shows what it reads. Before
  // the run exists, so that the new text resets nothing.
  for (CalledFilePage* page : calledFiles_) {
    if (!page->Modified() && page->Document().ChangedOnDisk() && !page->Load(error)) {
      statusBar()->showMessage(error, 10000);
    }
  }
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
  const std::string axes = settings_.axes.toStdString();
  toolpathView_->SetToolpath(program::Toolpath(axes), names,
                             program::CycleTime(settings_.cycleTime, axes));
  variables_->SetStart(RunViewsOf(*prepared.session).variables);
  run_ = std::make_unique<ProgramRun>(std::move(prepared.session));
  sessionFiles_.clear();
  sessionFilesScanned_ = 0;
  connect(run_.get(), &ProgramRun::Finished, this, &ProgramWindow::OnFinished);
  return true;
}

void ProgramWindow::Start(RunCommand command, const QString& targetPath, int targetLine) {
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
  SyncBreakpoints(session);
  program::SourceLine target;
  if (!targetPath.isEmpty()) {
    // A file the run has not read has no block to run to: the run goes to its end.
    target = {SessionIndexOf(targetPath).value_or(0), static_cast<std::uint32_t>(targetLine)};
  }
  viewsCurrent_ = false;
  run_->Start(command, target);
  refresh_->start();
}

// The session's breakpoints become those of the open files it has read.
void ProgramWindow::SyncBreakpoints(program::RunSession& session) {
  std::set<program::SourceLine> wanted;
  auto add = [&](std::uint32_t file, const ProgramEditor* editor) {
    for (const int line : editor->Breakpoints()) {
      wanted.insert({file, static_cast<std::uint32_t>(line)});
    }
  };
  add(0, editor_);
  for (const CalledFilePage* page : calledFiles_) {
    if (const std::optional<std::uint32_t> file = SessionIndexOf(page->Path())) {
      add(*file, page->Editor());
    }
  }
  for (const program::SourceLine line : std::set<program::SourceLine>(session.Breakpoints())) {
    if (!wanted.contains(line)) {
      session.SetBreakpoint(line, false);
    }
  }
  for (const program::SourceLine line : wanted) {
    session.SetBreakpoint(line, true);
  }
}

void ProgramWindow::RunToCursor() {
  auto* page = qobject_cast<CalledFilePage*>(fileTabs_->currentWidget());
  Start(RunCommand::kRunTo, page != nullptr ? page->Path() : path_, CurrentEditor()->CursorLine());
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
  for (ProgramEditor* editor : fileTabs_->findChildren<ProgramEditor*>()) {
    editor->SetCurrentLine(0);
    editor->SetAlarm(0, {});
  }
  sessionFiles_.clear();
  sessionFilesScanned_ = 0;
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
  ShowCurrentBlock();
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
    if (source.file != 0) {
      text += QStringLiteral(" (in %1)")
                  .arg(QString::fromStdString(run_->Session().Programs().FileName(block)));
    }
    if (ProgramEditor* editor = EditorFor(source.file)) {
      fileTabs_->setCurrentWidget(editor == editor_ ? static_cast<QWidget*>(editor_)
                                                    : editor->parentWidget());
      editor->SetAlarm(static_cast<int>(source.line), text);
      editor->ShowLine(static_cast<int>(source.line));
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
  // X, Y and Z where the work system has them; the tool at the radius of the D offset.
  const program::NcState& nc = run_->Session().Machine().Nc();
  std::array<double, 3> xyz{};
  for (int slot = 0; slot < nc.AxisCount(); ++slot) {
    const std::size_t axis = std::string_view("XYZ").find(nc.AxisLetter(slot));
    if (axis != std::string_view::npos) {
      xyz[axis] = nc.WorkPosition(slot);
    }
  }
  const int d = static_cast<int>(nc.LastValue('D'));
  const double radius = nc.ToolOffset(program::ToolOffsetKind::kDGeometry, d) +
                        nc.ToolOffset(program::ToolOffsetKind::kDWear, d);
  toolpathView_->SetToolPosition(program::ToolpathPoint{xyz[0], xyz[1], xyz[2]}, radius);
}

// A line a view points at, in its file's tab (opened when it is not); while a run goes on
// the run's files cannot be read, and the status bar names the line.
void ProgramWindow::ShowSourceLine(std::uint32_t file, std::uint32_t line) {
  if (file == 0) {
    ShowFileLine(path_, static_cast<int>(line));
  } else if (run_ && !run_->Busy()) {
    ShowFileLine(SessionFile(file), static_cast<int>(line));
  } else {
    statusBar()->showMessage(QStringLiteral("File %1 of the run, line %2").arg(file).arg(line),
                             10000);
  }
}

void ProgramWindow::ShowFileLine(const QString& name, int line) {
  // The run names a library file as its folder was given, maybe relative.
  const QString path = name.isEmpty() ? name : QFileInfo(name).absoluteFilePath();
  ProgramEditor* editor = path == path_ ? editor_ : nullptr;
  if (editor == nullptr && !path.isEmpty()) {
    if (CalledFilePage* page = OpenCalledFile(path)) {
      editor = page->Editor();
    }
  }
  if (editor == nullptr) {
    return;
  }
  fileTabs_->setCurrentWidget(editor == editor_ ? static_cast<QWidget*>(editor_)
                                                : editor->parentWidget());
  editor->MarkShownLine(line);
}

// The run's files as it has read them so far: blocks are only ever added, so each look
// goes on from where the last stopped.
void ProgramWindow::ScanSessionFiles() {
  const program::ProgramSet& programs = run_->Session().Programs();
  for (; sessionFilesScanned_ < programs.BlockCount(); ++sessionFilesScanned_) {
    const program::Block& block = programs.BlockAt(sessionFilesScanned_);
    if (block.file >= sessionFiles_.size()) {
      sessionFiles_.resize(block.file + 1);
    }
    if (sessionFiles_[block.file].isEmpty()) {
      sessionFiles_[block.file] =
          QFileInfo(QString::fromStdString(programs.FileName(block))).absoluteFilePath();
    }
  }
}

QString ProgramWindow::SessionFile(std::uint32_t file) {
  if (!run_ || run_->Busy()) {
    return {};
  }
  ScanSessionFiles();
  return file < sessionFiles_.size() ? sessionFiles_[file] : QString();
}

std::optional<std::uint32_t> ProgramWindow::SessionIndexOf(const QString& path) {
  if (!run_ || run_->Busy()) {
    return std::nullopt;
  }
  ScanSessionFiles();
  for (std::size_t file = 0; file < sessionFiles_.size(); ++file) {
    if (sessionFiles_[file] == path) {
      return static_cast<std::uint32_t>(file);
    }
  }
  return std::nullopt;
}

// The editor that shows a file of the run, its tab opened when it is not yet.
ProgramEditor* ProgramWindow::EditorFor(std::uint32_t file) {
  if (file == 0) {
    return editor_;
  }
  CalledFilePage* page = OpenCalledFile(SessionFile(file));
  return page != nullptr ? page->Editor() : nullptr;
}

// The block about to run, highlighted in its file, whose tab comes to the front; the
// other files show none.
void ProgramWindow::ShowCurrentBlock() {
  const program::RunSession& session = run_->Session();
  const std::int32_t next = session.NextBlock();
  ProgramEditor* current = nullptr;
  if (next != program::kNone) {
    const program::SourceLine source = session.SourceOf(next);
    current = EditorFor(source.file);
    if (current != nullptr) {
      fileTabs_->setCurrentWidget(current == editor_ ? static_cast<QWidget*>(editor_)
                                                     : current->parentWidget());
      current->SetCurrentLine(static_cast<int>(source.line));
    }
  }
  for (ProgramEditor* editor : fileTabs_->findChildren<ProgramEditor*>()) {
    if (editor != current && editor->CurrentLine() != 0) {
      editor->SetCurrentLine(0);
    }
  }
}

CalledFilePage* ProgramWindow::OpenCalledFile(const QString& path) {
  for (CalledFilePage* page : calledFiles_) {
    if (page->Path() == path) {
      return page;
    }
  }
  if (path.isEmpty() || path == path_) {
    return nullptr;
  }
  auto* page = new CalledFilePage(path, fileTabs_);
  QString error;
  if (!page->Load(error)) {
    delete page;
    statusBar()->showMessage(error, 10000);
    return nullptr;
  }
  calledFiles_.push_back(page);
  ProgramEditor* editor = page->Editor();
  editor->setTabChangesFocus(true);
  editor->SetBreakpoints(LoadBreakpoints(path_)[path]);
  connect(editor, &ProgramEditor::BreakpointToggled, this, [this] { KeepBreakpoints(); });
  connect(editor, &QPlainTextEdit::textChanged, this, [this] { EditorChanged(); });
  connect(editor, &QPlainTextEdit::modificationChanged, this, [this] { UpdateTitle(); });
  connect(page, &CalledFilePage::EditingAllowed, this, [this] { FileTabChanged(); });
  const int index = fileTabs_->addTab(page, QFileInfo(path).fileName());
  fileTabs_->setTabToolTip(index, path);
  return page;
}

ProgramEditor* ProgramWindow::EditorOf(const QString& path) const {
  if (path == path_) {
    return editor_;
  }
  for (CalledFilePage* page : calledFiles_) {
    if (page->Path() == path) {
      return page->Editor();
    }
  }
  return nullptr;
}

ProgramEditor* ProgramWindow::CurrentEditor() const {
  auto* page = qobject_cast<CalledFilePage*>(fileTabs_->currentWidget());
  return page != nullptr ? page->Editor() : editor_;
}

void ProgramWindow::FileTabChanged() {
  findBar_->SetEditor(CurrentEditor());
  UpdateActions();
}

void ProgramWindow::ToggleBreakpoint() {
  ProgramEditor* editor = CurrentEditor();
  editor->ToggleBreakpoint(editor->CursorLine());
}

void ProgramWindow::GoToLine() {
  ProgramEditor* editor = CurrentEditor();
  if (!host_.askLine) {
    return;
  }
  if (const std::optional<int> line =
          host_.askLine(this, editor->CursorLine(), std::max(1, editor->blockCount()))) {
    editor->MarkShownLine(std::clamp(*line, 1, editor->blockCount()));
    editor->setFocus();
  }
}

// The breakpoints of every open file, under the main program's name; the files they are
// in open with the window.
void ProgramWindow::KeepBreakpoints() const {
  FileBreakpoints breakpoints = LoadBreakpoints(path_);
  breakpoints[path_] = editor_->Breakpoints();
  for (const CalledFilePage* page : calledFiles_) {
    breakpoints[page->Path()] = page->Editor()->Breakpoints();
  }
  StoreBreakpoints(path_, breakpoints);
}

void ProgramWindow::RestoreBreakpoints() {
  const FileBreakpoints breakpoints = LoadBreakpoints(path_);
  for (const auto& [path, lines] : breakpoints) {
    if (path == path_) {
      editor_->SetBreakpoints(lines);
    } else if (!lines.isEmpty()) {
      OpenCalledFile(path);
    }
  }
}

// "part.nc* - Program" while a file has edits not saved; each tab marks its own.
void ProgramWindow::UpdateTitle() {
  bool modified = UnsavedEdits();
  fileTabs_->setTabText(0, TabTitle(path_, modified));
  for (CalledFilePage* page : calledFiles_) {
    fileTabs_->setTabText(fileTabs_->indexOf(page), TabTitle(page->Path(), page->Modified()));
    modified = modified || page->Modified();
  }
  setWindowTitle(QStringLiteral("%1 - Program").arg(TabTitle(path_, modified)));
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
  auto* page = qobject_cast<CalledFilePage*>(fileTabs_->currentWidget());
  actSave_->setEnabled(page != nullptr ? page->Modified() : UnsavedEdits());
  const ProgramDocument& document = page != nullptr ? page->Document() : document_;
  actSaveAs_->setEnabled(!loading_ && document.IsLoaded() && !document.IsReadOnly());
}

}  // namespace quelvar
