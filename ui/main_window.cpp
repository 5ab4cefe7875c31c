#include "ui/main_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QUndoStack>
#include <cstdio>

#include "ui/about_window.h"
#include "ui/app_info.h"
#include "ui/contrast.h"
#include "ui/fonts.h"
#include "ui/keys.h"
#include "ui/layout.h"
#include "ui/program_window.h"
#include "ui/results_pane.h"
#include "ui/run_settings.h"
#include "ui/twips.h"
#include "ui/var_display.h"
#include "ui/var_table_window.h"
#include "ui/variables_copy.h"
#include "ui/window_growth.h"
#include "vars/var_file.h"
#include "vars/var_file_location.h"

namespace quelvar {
namespace {

// The captioned frames are drawn in the theme colour, which %1 stands for; the keys are
// transparent with a border in the colour of the application workspace.
constexpr const char* kLook = R"(
QGroupBox[themed="true"] {
  border: 1px solid %1;
  border-radius: 4px;
  margin-top: 6px;
}
QGroupBox[themed="true"]::title {
  subcontrol-origin: margin;
  left: 7px;
  padding: 0 2px;
  color: %1;
}
QPushButton {
  border: 1px solid rgb(171, 171, 171);
  border-radius: 3px;
  background: transparent;
  padding: 0;
}
QPushButton:hover { background: rgba(171, 171, 171, 60); }
QPushButton:pressed { background: rgba(171, 171, 171, 130); }
QPushButton:focus { border-color: %1; }
)";

// On a dark palette the brown captions would not read on the window's colour: they
// get a light ground of their own, on which they keep 6:1.
constexpr const char* kDarkCaptionGround = R"(
QGroupBox[themed="true"]::title {
  background: rgb(240, 236, 230);
  border-radius: 2px;
}
)";

// Where the theme colour would not read on the window's colour, the captions get a
// light ground.
bool NeedsCaptionGround(const QPalette& palette) {
  return ContrastRatio(kThemeColour, palette.color(QPalette::Window)) < kMinTextContrast;
}

QString FilePathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

QRect PlaceRect(const Place& place) {
  return TwipsRect(place.left, place.top, place.width, place.height);
}

QFont Font(const FontStyle& style) {
  return MakeFont(style.face, style.points);
}

// The part of `statement` to select after it failed: the character at the engine's
// 1-based position, counted in characters as the engine counts them, or the whole
// statement when no position applies.
HistoryEntry FailedEntry(const QString& statement, int position) {
  HistoryEntry entry{statement, 0, static_cast<int>(statement.size())};
  int index = 0;
  for (int character = 1; character < position && index < statement.size(); ++character) {
    index += statement[index].isHighSurrogate() ? 2 : 1;
  }
  if (position > 0 && index < statement.size()) {
    entry.selectionStart = index;
    entry.selectionLength = statement[index].isHighSurrogate() ? 2 : 1;
  }
  return entry;
}

// A key never takes the keyboard focus, neither from a click nor from Tab: the focus
// stays in the expression box, where what a key inserts can be typed as well.
QPushButton* NewKey(QWidget* frame, const char* name, const QString& caption, QRect place,
                    const QFont& font) {
  auto* key = new QPushButton(caption, frame);
  key->setObjectName(QString::fromLatin1(name));
  key->setGeometry(place);
  key->setFont(font);
  key->setFocusPolicy(Qt::NoFocus);
  return key;
}

// The window opens at its designed size and may be made larger, never smaller: the keys
// stay beside the right edge, the results pane takes the room, its two buttons stay
// below it.
void LetGrow(QMainWindow& window, QWidget* client,
             std::initializer_list<std::pair<QWidget*, int>> followers) {
  const QSize designed(TwipsToPixels(kClientWidth), TwipsToPixels(kClientHeight));
  auto* growth = new WindowGrowth(client, designed);
  for (const auto& [widget, follow] : followers) {
    growth->Add(widget, follow);
  }
  const QSize outer = designed + QSize(0, window.menuBar()->sizeHint().height());
  window.setMinimumSize(outer);
  window.resize(outer);
}

}  // namespace

MainWindowHost MainWindowHost::Standard() {
  return {
      VarFileLocation(),
      [](QWidget* parent) { return NewClearAllQuestion(parent)->exec() == QMessageBox::Yes; },
      [](QWidget* parent, const QString& text) { QMessageBox::warning(parent, AppTitle(), text); },
      // Beside the variables file's default place, found by the same rule.
      QString::fromStdString((UserDataFolder() / "history.txt").string()),
      AskExport,
      AskImportFile,
      {},  // standard error
      [](QWidget* parent) {
        return QFileDialog::getOpenFileName(
            parent, QStringLiteral("Open Program"), QString(),
            QStringLiteral("Programs (*.nc *.txt *.tap *.min *.eia);;All files (*)"));
      },
  };
}

std::unique_ptr<QMessageBox> NewClearAllQuestion(QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, AppTitle(),
                                           QStringLiteral("Clear all variables?"),
                                           QMessageBox::Yes | QMessageBox::No, parent);
  box->setDefaultButton(QMessageBox::Yes);
  return box;
}

MainWindow::MainWindow(MainWindowHost host)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      host_(std::move(host)),
      variableUndo_(new QUndoStack(this)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(AppTitle() + QStringLiteral(" v") + VersionText());
  setWindowIcon(QIcon(QStringLiteral(":/quelvar.png")));
  BuildMenus();
  BuildFrames();
  CentreOnScreen();
  LoadOptions();  // first: whether the variables keep full doubles
  LoadVariables();
  if (!host_.historyFile.isEmpty()) {
    if (const std::optional<QString> note = history_.Load(host_.historyFile)) {
      host_.warn(this, *note);
    }
  }
  txtExpression_->setFocus();
}

QGroupBox* MainWindow::NewFrame(const FrameRow& row) {
  auto* frame = new QGroupBox(QString::fromLatin1(row.caption), client_);
  frame->setObjectName(QString::fromLatin1(row.name));
  frame->setProperty("themed", row.themed);
  frame->setGeometry(PlaceRect(row.place));
  frame->setFont(Font(row.font));
  return frame;
}

void MainWindow::BuildFrames() {
  client_ = new QWidget(this);
  setCentralWidget(client_);
  ApplyLook();

  std::array<QGroupBox*, kFrames.size()> frames{};
  for (const FrameRow& row : kFrames) {
    frames[static_cast<int>(row.frame)] = NewFrame(row);
  }
  auto frameOf = [&frames](const ControlRow& row) { return frames[static_cast<int>(row.frame)]; };

  const ControlRow& expression = ControlOf(Control::Expression);
  txtExpression_ = new ExpressionBox(frameOf(expression));
  txtExpression_->setObjectName(QString::fromLatin1(expression.name));
  txtExpression_->setGeometry(PlaceRect(expression.place));
  txtExpression_->setFont(Font(expression.font));
  connect(txtExpression_, &ExpressionBox::CalculateRequested, this,
          [this] { Calculate(CalcKey::Enter); });
  connect(txtExpression_, &ExpressionBox::RecallRequested, this, &MainWindow::Recall);
  connect(txtExpression_, &ExpressionBox::Emptied, this, [this] { history_.EndWalk(); });

  const ControlRow& results = ControlOf(Control::Results);
  rtResult_ = new ResultsPane(frameOf(results));
  rtResult_->setObjectName(QString::fromLatin1(results.name));
  rtResult_->setGeometry(PlaceRect(results.place));
  rtResult_->setFont(Font(results.font));

  const ControlRow& clear = ControlOf(Control::ClearResults);
  cmdClearResults_ = NewKey(frameOf(clear), clear.name, QString::fromLatin1(clear.caption),
                            PlaceRect(clear.place), Font(clear.font));
  connect(cmdClearResults_, &QPushButton::clicked, rtResult_, &QTextEdit::clear);

  // Exit keeps the usual focus: Tab reaches it, and its click ends the window anyway.
  const ControlRow& close = ControlOf(Control::Close);
  cmdClose_ = NewKey(frameOf(close), close.name, QString::fromLatin1(close.caption),
                     PlaceRect(close.place), Font(close.font));
  cmdClose_->setFocusPolicy(Qt::StrongFocus);
  connect(cmdClose_, &QPushButton::clicked, this, &QWidget::close);

  BuildKeys(frames[static_cast<int>(Frame::Operators)], frames[static_cast<int>(Frame::Keypad)],
            frames[static_cast<int>(Frame::Functions)]);
  using G = WindowGrowth;
  LetGrow(*this, client_,
          {
              {frames[static_cast<int>(Frame::Expression)], G::Widen},
              {txtExpression_, G::Widen},
              {frames[static_cast<int>(Frame::Results)], G::Widen | G::Heighten},
              {rtResult_, G::Widen | G::Heighten},
              {cmdClearResults_, G::MoveDown},
              {cmdClose_, G::MoveDown},
              {frames[static_cast<int>(Frame::Keypad)], G::MoveRight},
              {frames[static_cast<int>(Frame::Functions)], G::MoveRight},
          });
}

void MainWindow::BuildKeys(QWidget* operators, QWidget* keypad, QWidget* functions) {
  const QFont font = Font(kKeyFont);
  cmdOp_ = new QButtonGroup(this);
  cmdOp_->setObjectName(QStringLiteral("cmdOp"));
  for (const OpKey& k : kOpKeys) {
    QWidget* frame = k.frame == Frame::Operators ? operators : keypad;
    cmdOp_->addButton(
        NewKey(frame, "cmdOp", QString::fromLatin1(k.caption), PlaceRect(k.place), font), k.index);
  }
  connect(cmdOp_, &QButtonGroup::idClicked, this, &MainWindow::OnOpKey);

  cmdFunction_ = new QButtonGroup(this);
  cmdFunction_->setObjectName(QStringLiteral("cmdFunction"));
  for (const FunctionKey& k : kFunctionKeys) {
    cmdFunction_->addButton(
        NewKey(functions, "cmdFunction", QString::fromLatin1(k.caption), PlaceRect(k.place), font),
        k.index);
  }
  connect(cmdFunction_, &QButtonGroup::idClicked, this, &MainWindow::OnFunctionKey);
}

void MainWindow::BuildMenus() {
  auto newMenu = [this](const char* name, const QString& title) {
    QMenu* menu = menuBar()->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
  };
  auto newItem = [this](QMenu* menu, const char* name, const QString& caption, auto handler) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, handler);
    return item;
  };
  QMenu* file = newMenu("mnuFile", QStringLiteral("File"));
  newItem(file, "mnuExportVars", QStringLiteral("Export Variables..."),
          [this] { ExportVariablesToFile(); });
  newItem(file, "mnuImportVars", QStringLiteral("Import Variables..."),
          [this] { ImportVariablesFromFile(); });
  file->addSeparator();
  newItem(file, "mnuExit", QStringLiteral("E&xit"), [this] { close(); });

  QMenu* variables = newMenu("mnuVariables", QStringLiteral("Variables"));
  newItem(variables, "mnuVarShow", QStringLiteral("Show"), [this] { ShowVarDisplay(); });
  newItem(variables, "mnuVarClearAll", QStringLiteral("Clear All"),
          [this] { ClearAllVariables(); });
  newItem(variables, "mnuVarTable", QStringLiteral("Table..."), [this] { ShowVarTable(); });

  QMenu* options = newMenu("mnuOptions", QStringLiteral("Options"));
  mnuFanucATAN_ = newItem(options, "mnuFanucATAN", QStringLiteral("Use Fanuc ATAN Format"),
                          [this] { ToggleOption(Options::Option::FanucAtan); });
  mnuClrExpression_ =
      newItem(options, "mnuClrExpression", QStringLiteral("Clear expression on calc"),
              [this] { ToggleOption(Options::Option::ClearOnCalc); });
  mnuWarnVacant_ = newItem(options, "mnuWarnVacant", QStringLiteral("Warn About Vacant Variables"),
                           [this] { ToggleOption(Options::Option::WarnVacant); });
  mnuControlArithmetic_ =
      newItem(options, "mnuControlArithmetic", QStringLiteral("Control Arithmetic"),
              [this] { ToggleOption(Options::Option::ControlArithmetic); });
  for (QAction* item : {mnuFanucATAN_, mnuClrExpression_, mnuWarnVacant_, mnuControlArithmetic_}) {
    item->setCheckable(true);
  }

  QMenu* help = newMenu("mnuHelp", QStringLiteral("Help"));
  newItem(help, "mnuAbout", QStringLiteral("About"), [this] { ShowAbout(); });

  QMenu* program = newMenu("mnuProgram", QStringLiteral("Program"));
  newItem(program, "mnuOpenProgram", QStringLiteral("Open Program..."), [this] {
    AskForProgram();
  })->setShortcut(QKeySequence::Open);
  mnuRecentPrograms_ = program->addMenu(QStringLiteral("Recent Programs"));
  mnuRecentPrograms_->setObjectName(QStringLiteral("mnuRecentPrograms"));
  connect(mnuRecentPrograms_, &QMenu::aboutToShow, this, [this] { FillRecentPrograms(); });
}

// The theme colour stays where it reads; where the palette is too dark for it, the
// captions are drawn on a light ground.
void MainWindow::ApplyLook() {
  darkLook_ = NeedsCaptionGround(palette());
  QString look = QString::fromLatin1(kLook).arg(kThemeColour.name());
  if (darkLook_) {
    look += QString::fromLatin1(kDarkCaptionGround);
  }
  client_->setStyleSheet(look);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && client_ != nullptr &&
      NeedsCaptionGround(palette()) != darkLook_) {
    ApplyLook();
  }
}

void MainWindow::CentreOnScreen() {
  const QRect screen = this->screen()->geometry();
  move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
}

// A file that cannot be used is left as it is; the values go beside it at close.
void MainWindow::LoadVariables() {
  const LoadResult read = varFile_.Load(varValues_);
  if (!read.ok) {
    host_.warn(this, QStringLiteral("The variables could not be read from %1:\n%2\n\n"
                                    "This file will not be replaced. The values you set now "
                                    "will be saved to a new file beside it when you close.")
                         .arg(FilePathText(host_.varFile), QString::fromStdString(read.error)));
  } else if (const FileResult save = CheckCanSave(host_.varFile); !save.ok) {
    host_.warn(this, QStringLiteral("The variables cannot be saved:\n%1\n\n"
                                    "Values you set now will be lost when you close.")
                         .arg(QString::fromStdString(save.error)));
  }
}

void MainWindow::LoadOptions() {
  options_.Load();
  ApplyOptions();
}

// The one place where the options reach the engine and the menu.
void MainWindow::ApplyOptions() {
  engine_.FanucAtan = options_.fanucAtan;
  engine_.WarnReads = options_.warnVacant;
  engine_.ControlArithmetic = options_.controlArithmetic;
  varValues_.KeepFullDoubles(options_.controlArithmetic);
  mnuFanucATAN_->setChecked(options_.fanucAtan);
  mnuClrExpression_->setChecked(options_.clearOnCalc);
  mnuWarnVacant_->setChecked(options_.warnVacant);
  mnuControlArithmetic_->setChecked(options_.controlArithmetic);
}

void MainWindow::OnOpKey(int index) {
  if (index == kEqualsKey) {
    Calculate(CalcKey::Equals);
    return;
  }
  InsertIntoExpression(QString::fromLatin1(kOpKeys[index].inserts));
}

void MainWindow::OnFunctionKey(int index) {
  InsertIntoExpression(QString::fromLatin1(kFunctionKeys[index].caption) + u'[');
}

void MainWindow::InsertIntoExpression(const QString& text) {
  txtExpression_->insert(text);
  txtExpression_->setFocus();
}

// The statement and "=" with its result go in as two lines at the pane's caret, or
// after a selection there; afterwards the caret stands at the end.
// A statement that failed is remembered with the place where it failed, which is
// selected in the box when the statement is still there or comes back with Up.
void MainWindow::Calculate(CalcKey key) {
  const QString expression = txtExpression_->text();
  const EvalExpression::StatementResult result = engine_.Evaluate(expression.toStdString());
  const bool failed = result.kind == EvalExpression::ResultKind::kMessage ||
                      result.kind == EvalExpression::ResultKind::kFailure;
  rtResult_->AddCalculation(
      expression, QString::fromUtf8(result.text.data(), static_cast<qsizetype>(result.text.size())),
      failed ? ResultsPane::Outcome::Failure : ResultsPane::Outcome::Value,
      QString::fromStdString(ReadWarningsText(result.warnings)));
  const HistoryEntry entry =
      failed ? FailedEntry(expression, result.position) : HistoryEntry{expression};
  history_.Add(entry);
  if (key == CalcKey::Enter && IsVarDisplayShown()) {
    varDisplay_->UpdateVarDisplay();
  }
  if (varTable_) {
    varTable_->Refresh();
  }
  // Emptied with a fresh edit history: QLineEdit::clear() would keep an undo record for
  // every character ever typed or cleared, memory that grows with each statement.
  if (options_.clearOnCalc) {
    txtExpression_->setText(QString());
  } else if (entry.selectionLength > 0) {
    txtExpression_->setSelection(entry.selectionStart, entry.selectionLength);
  }
}

void MainWindow::Recall(ExpressionBox::Recall direction) {
  const std::optional<HistoryEntry> entry = direction == ExpressionBox::Recall::Older
                                                ? history_.Older(txtExpression_->text())
                                                : history_.Newer();
  if (!entry) {
    return;
  }
  txtExpression_->setText(entry->statement);
  if (entry->selectionLength > 0) {
    txtExpression_->setSelection(entry->selectionStart, entry->selectionLength);
  }
}

void MainWindow::ShowVarDisplay() {
  if (!varDisplay_) {
    varDisplay_ = new VarDisplay(varValues_, this);
  }
  varDisplay_->show();
  varDisplay_->raise();
  varDisplay_->activateWindow();
}

bool MainWindow::IsVarDisplayShown() const {
  return varDisplay_ && varDisplay_->isVisible();
}

void MainWindow::ClearAllVariables() {
  if (!host_.confirmClearAll(this)) {
    return;
  }
  varValues_.ClearAll();
  RefreshVariableWindows();
}

// The table follows every change; the list beside it, as after Enter, only when shown.
void MainWindow::RefreshVariableWindows() {
  if (IsVarDisplayShown()) {
    varDisplay_->UpdateVarDisplay();
  }
  if (varTable_) {
    varTable_->Refresh();
  }
}

void MainWindow::ShowVarTable() {
  if (!varTable_) {
    varTable_ = new VarTableWindow(varValues_, engine_, *variableUndo_, this);
    connect(varTable_, &VarTableWindow::VariablesChanged, this, [this] {
      if (IsVarDisplayShown()) {
        varDisplay_->UpdateVarDisplay();
      }
    });
  }
  varTable_->show();
  varTable_->raise();
  varTable_->activateWindow();
}

void MainWindow::ExportVariablesToFile() {
  const std::optional<ExportRequest> request = host_.askExport(this);
  if (!request) {
    return;
  }
  if (const std::optional<QString> error = ExportVariables(varValues_, *request)) {
    host_.warn(this, QStringLiteral("The variables could not be exported:\n%1").arg(*error));
  }
}

void MainWindow::ImportVariablesFromFile() {
  const QString file = host_.askImportFile(this);
  if (file.isEmpty()) {
    return;
  }
  if (const std::optional<QString> error = ImportVariables(varValues_, file)) {
    host_.warn(this, QStringLiteral("No variable was changed:\n%1").arg(*error));
    return;
  }
  RefreshVariableWindows();
}

// The flag changes for the run even when the store cannot be written; the user
// hears of that once.
void MainWindow::ToggleOption(Options::Option option) {
  options_.SetValue(option, !options_.Value(option));
  ApplyOptions();
  if (!options_.Store(option) && !toldOptionsNotStored_) {
    toldOptionsNotStored_ = true;
    host_.warn(this, QStringLiteral("The options could not be stored in %1.\n"
                                    "The change holds until the program ends.")
                         .arg(Options::StoreLocation()));
  }
}

void MainWindow::ShowAbout() {
  about_ = new AboutWindow(this);
  about_->exec();
}

// However many requests to close arrive, the file is written once.
void MainWindow::SaveVariables() {
  if (varFile_.HasSaved()) {
    return;
  }
  const SaveOutcome saved = varFile_.Save(varValues_);
  const QString reason = QString::fromStdString(saved.error);
  if (saved.ok && saved.setAside) {
    WarnAtClose(QStringLiteral("The variables file %1 was left as it is:\n%2\n\n"
                               "The variables were saved to %3.")
                    .arg(FilePathText(host_.varFile), reason, FilePathText(saved.savedTo)));
  } else if (!saved.ok) {
    WarnAtClose(QStringLiteral("The variables could not be saved to %1:\n%2")
                    .arg(FilePathText(host_.varFile), reason));
  }
}

void MainWindow::SaveVariablesWithoutDisplay() {
  varFile_.Save(varValues_);
}

void MainWindow::SaveHistory() {
  if (host_.historyFile.isEmpty()) {
    return;
  }
  if (const std::optional<QString> error = history_.Save(host_.historyFile)) {
    WarnAtClose(QStringLiteral("The statements calculated could not be saved to %1:\n%2")
                    .arg(host_.historyFile, *error));
  }
}

void MainWindow::WarnAtClose(const QString& text) {
  if (!withoutDialogs_) {
    host_.warn(this, text);
  } else if (host_.tellWithoutDialog) {
    host_.tellWithoutDialog(text);
  } else {
    // "quelvar: " and the message, its blank lines left out.
    QString line = text;
    line.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "%s: %s\n", qPrintable(AppTitle().toLower()), qPrintable(line));
  }
}

void MainWindow::CloseWithoutDialogs() {
  withoutDialogs_ = true;
  close();
}

void MainWindow::RunClosingSteps() {
  if (closingStepsRun_) {
    return;
  }
  closingStepsRun_ = true;
  delete about_;  // ends its modal loop
  delete varDisplay_;
  delete varTable_;
  SaveVariables();
  SaveHistory();
}

// Every way of closing ends here; a close is never refused.
namespace {

constexpr int kRecentPrograms = 8;

QStringList RecentPrograms() {
  return OpenSettingsStore()->value(QStringLiteral("ProgramWindow/recent")).toStringList();
}

void RememberProgram(const QString& path) {
  QStringList recent = RecentPrograms();
  recent.removeAll(path);
  recent.prepend(path);
  while (recent.size() > kRecentPrograms) {
    recent.removeLast();
  }
  OpenSettingsStore()->setValue(QStringLiteral("ProgramWindow/recent"), recent);
}

}  // namespace

void MainWindow::AskForProgram() {
  const QString path = host_.askProgramFile ? host_.askProgramFile(this) : QString();
  if (!path.isEmpty()) {
    OpenProgram(path);
  }
}

void MainWindow::FillRecentPrograms() {
  mnuRecentPrograms_->clear();
  for (const QString& path : RecentPrograms()) {
    mnuRecentPrograms_->addAction(path, this, [this, path] { OpenProgram(path); });
  }
  mnuRecentPrograms_->setEnabled(!mnuRecentPrograms_->isEmpty());
}

ProgramWindow* MainWindow::OpenProgram(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  programWindows_.removeAll(nullptr);
  for (ProgramWindow* window : programWindows_) {
    if (window->Path() == absolute) {
      window->show();
      window->raise();
      window->activateWindow();
      return window;
    }
  }
  ProgramWindowHost host = ProgramWindowHost::Standard();
  host.variables = &varValues_;
  host.copyVariables = [this](std::vector<VariableChange> changes) {
    variableUndo_->push(new CopyVariablesCommand(varValues_, std::move(changes),
                                                 [this] { RefreshVariableWindows(); }));
  };
  host.warn = host_.warn;
  auto* window = new ProgramWindow(absolute, std::move(host), this);
  programWindows_.append(window);
  RememberProgram(absolute);
  window->show();
  return window;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  for (const QPointer<ProgramWindow>& window : programWindows_) {
    if (window && withoutDialogs_) {
      window->CloseWithoutDialogs([this](const QString& text) { WarnAtClose(text); });
    } else if (window && !window->close()) {
      event->ignore();  // the user kept an unsaved program
      return;
    }
  }
  RunClosingSteps();
  event->accept();
}

}  // namespace quelvar
