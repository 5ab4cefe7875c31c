#include "ui/main_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>

#include "ui/about_window.h"
#include "ui/app_info.h"
#include "ui/expression_box.h"
#include "ui/fonts.h"
#include "ui/forms.h"
#include "ui/keys.h"
#include "ui/twips.h"
#include "ui/var_display.h"
#include "vars/var_file.h"
#include "vars/var_file_location.h"

namespace quelvar {
namespace {

// The client area below the menu bar, as designed.
constexpr int kClientWidth = 8595;
constexpr int kClientHeight = 4575;

// The captioned frames are drawn in the theme colour RGB(101, 86, 71); the keys are
// transparent with a border in the colour of the application workspace.
constexpr const char* kLook = R"(
QGroupBox[themed="true"] {
  border: 1px solid rgb(101, 86, 71);
  border-radius: 4px;
  margin-top: 6px;
}
QGroupBox[themed="true"]::title {
  subcontrol-origin: margin;
  left: 7px;
  padding: 0 2px;
  color: rgb(101, 86, 71);
}
QPushButton {
  border: 1px solid rgb(171, 171, 171);
  border-radius: 3px;
  background: transparent;
  padding: 0;
}
QPushButton:hover { background: rgba(171, 171, 171, 60); }
QPushButton:pressed { background: rgba(171, 171, 171, 130); }
QPushButton:focus { border-color: rgb(101, 86, 71); }
)";

QString FilePathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

QPushButton* NewKey(QWidget* frame, const QString& caption, QRect place, const QFont& font) {
  auto* key = new QPushButton(caption, frame);
  key->setGeometry(place);
  key->setFont(font);
  return key;
}

// Puts `text` and a line break in at the caret. A line longer than the engine reads is
// shown unwrapped: Qt wraps a run of characters with no break opportunity at a cost
// that grows with the square of its length, minutes for a pasted megabyte.
void InsertLine(QTextCursor& caret, const QString& text) {
  caret.beginEditBlock();  // lay the text out once, with its final format
  caret.removeSelectedText();
  const int start = caret.position();
  caret.insertText(text + u'\n');
  for (QTextBlock line = caret.document()->findBlock(start); line != caret.block();
       line = line.next()) {
    if (line.length() - 1 > EvalExpression::kMaxLineLength) {  // less the line break
      QTextBlockFormat unwrapped = line.blockFormat();
      unwrapped.setNonBreakableLines(true);
      QTextCursor(line).setBlockFormat(unwrapped);
    }
  }
  caret.endEditBlock();
}

}  // namespace

MainWindowHost MainWindowHost::Standard() {
  return {
      VarFileLocation(),
      [](QWidget* parent) { return NewClearAllQuestion(parent)->exec() == QMessageBox::Yes; },
      [](QWidget* parent, const QString& text) { QMessageBox::warning(parent, AppTitle(), text); },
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
    : QMainWindow(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                               Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint),
      host_(std::move(host)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(AppTitle() + QStringLiteral(" v") + VersionText());
  setWindowIcon(QIcon(QStringLiteral(":/quelvar.png")));
  BuildMenus();
  BuildFrames();
  CentreOnScreen();
  LoadVariables();
  LoadOptions();
  txtExpression->setFocus();
}

QGroupBox* MainWindow::NewFrame(const char* name, const QString& caption, QRect place,
                                bool themed) {
  auto* frame = new QGroupBox(caption, centralWidget());
  frame->setObjectName(QString::fromLatin1(name));
  frame->setProperty("themed", themed);
  frame->setGeometry(place);
  frame->setFont(MakeFont(themed ? FontFace::Tahoma : FontFace::MsSansSerif, 8.25));
  return frame;
}

void MainWindow::BuildFrames() {
  auto* client = new QWidget(this);
  client->setStyleSheet(QString::fromLatin1(kLook));
  setCentralWidget(client);

  QGroupBox* expression =
      NewFrame("FramePlus1", QStringLiteral("Expression"), TwipsRect(60, 60, 5955, 735), true);
  QGroupBox* operators = NewFrame("FramePlus6", QString(), TwipsRect(60, 780, 5955, 735), false);
  QGroupBox* results =
      NewFrame("FramePlus3", QStringLiteral("Results"), TwipsRect(60, 1560, 5955, 2955), true);
  QGroupBox* keypad =
      NewFrame("FramePlus4", QStringLiteral("Keypad"), TwipsRect(6060, 0, 2475, 2175), true);
  QGroupBox* functions =
      NewFrame("FramePlus5", QStringLiteral("Functions"), TwipsRect(6060, 2220, 2475, 2295), true);

  const QFont courier = MakeFont(FontFace::CourierNew, 9.75);
  txtExpression = new ExpressionBox(expression);
  txtExpression->setObjectName(QStringLiteral("txtExpression"));
  txtExpression->setGeometry(TwipsRect(120, 360, 5715, 315));
  txtExpression->setFont(courier);
  connect(txtExpression, &ExpressionBox::CalculateRequested, this,
          [this] { Calculate(CalcKey::Enter); });

  rtResult = new QTextEdit(results);
  rtResult->setObjectName(QStringLiteral("rtResult"));
  rtResult->setGeometry(TwipsRect(120, 360, 5715, 2115));
  rtResult->setFont(courier);
  rtResult->setAcceptRichText(false);

  const QFont tahoma = MakeFont(FontFace::Tahoma, 8.25);
  cmdClearResults =
      NewKey(results, QStringLiteral("&Clear Results"), TwipsRect(120, 2520, 2175, 375), tahoma);
  cmdClearResults->setObjectName(QStringLiteral("cmdClearResults"));
  connect(cmdClearResults, &QPushButton::clicked, rtResult, &QTextEdit::clear);

  cmdClose = NewKey(results, QStringLiteral("E&xit"), TwipsRect(3240, 2520, 2595, 375), tahoma);
  cmdClose->setObjectName(QStringLiteral("cmdClose"));
  connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);

  BuildKeys(operators, keypad, functions);
  setFixedSize(TwipsToPixels(kClientWidth),
               TwipsToPixels(kClientHeight) + menuBar()->sizeHint().height());
}

void MainWindow::BuildKeys(QGroupBox* operators, QGroupBox* keypad, QGroupBox* functions) {
  const QFont font = MakeFont(FontFace::Tahoma, 9.75);
  cmdOp = new QButtonGroup(this);
  cmdOp->setObjectName(QStringLiteral("cmdOp"));
  for (const OpKey& k : kOpKeys) {
    QWidget* frame = k.frame == KeyFrame::Operators ? operators : keypad;
    QPushButton* key = NewKey(frame, QString::fromLatin1(k.caption),
                              TwipsRect(k.left, k.top, k.width, k.height), font);
    key->setObjectName(QStringLiteral("cmdOp"));
    cmdOp->addButton(key, k.index);
  }
  connect(cmdOp, &QButtonGroup::idClicked, this, &MainWindow::OnOpKey);

  cmdFunction = new QButtonGroup(this);
  cmdFunction->setObjectName(QStringLiteral("cmdFunction"));
  for (const FunctionKey& k : kFunctionKeys) {
    QPushButton* key =
        NewKey(functions, QString::fromLatin1(k.caption),
               TwipsRect(k.left, k.top, kFunctionKeyWidth, kFunctionKeyHeight), font);
    key->setObjectName(QStringLiteral("cmdFunction"));
    cmdFunction->addButton(key, k.index);
  }
  connect(cmdFunction, &QButtonGroup::idClicked, this, &MainWindow::OnFunctionKey);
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
  mnuExit = newItem(file, "mnuExit", QStringLiteral("E&xit"), [this] { close(); });

  QMenu* variables = newMenu("mnuVariables", QStringLiteral("Variables"));
  mnuVarShow =
      newItem(variables, "mnuVarShow", QStringLiteral("Show"), [this] { ShowVarDisplay(); });
  mnuVarClearAll = newItem(variables, "mnuVarClearAll", QStringLiteral("Clear All"),
                           [this] { ClearAllVariables(); });

  QMenu* options = newMenu("mnuOptions", QStringLiteral("Options"));
  mnuFanucATAN = newItem(options, "mnuFanucATAN", QStringLiteral("Use Fanuc ATAN Format"),
                         [this] { ToggleOption(Options::Option::FanucAtan, mnuFanucATAN); });
  mnuClrExpression =
      newItem(options, "mnuClrExpression", QStringLiteral("Clear expression on calc"),
              [this] { ToggleOption(Options::Option::ClearOnCalc, mnuClrExpression); });
  mnuFanucATAN->setCheckable(true);
  mnuClrExpression->setCheckable(true);

  QMenu* help = newMenu("mnuHelp", QStringLiteral("Help"));
  mnuAbout = newItem(help, "mnuAbout", QStringLiteral("About"), [this] { ShowAbout(); });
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
  }
}

void MainWindow::LoadOptions() {
  options_.Load();
  engine_.FanucAtan = options_.fanucAtan;
  mnuFanucATAN->setChecked(options_.fanucAtan);
  mnuClrExpression->setChecked(options_.clearOnCalc);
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
  txtExpression->insert(text);
  txtExpression->setFocus();
}

// The statement and "=" with its result go in as two lines at the pane's caret,
// replacing what is selected there; afterwards the caret stands at the end.
void MainWindow::Calculate(CalcKey key) {
  const QString expression = txtExpression->text();
  QTextCursor caret = rtResult->textCursor();
  InsertLine(caret, expression);
  const std::string result = engine_.EvalStatement(expression.toStdString());
  InsertLine(caret, u'=' + QString::fromStdString(result));
  rtResult->moveCursor(QTextCursor::End);
  if (key == CalcKey::Enter && IsVarDisplayShown()) {
    varDisplay_->UpdateVarDisplay();
  }
  // Emptied with a fresh edit history: QLineEdit::clear() would keep an undo record for
  // every character ever typed or cleared, memory that grows with each statement.
  if (options_.clearOnCalc) {
    txtExpression->setText(QString());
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
  if (IsVarDisplayShown()) {
    varDisplay_->UpdateVarDisplay();
  }
}

// The flag changes for the run even when the store cannot be written; the user
// hears of that once.
void MainWindow::ToggleOption(Options::Option option, QAction* item) {
  options_.SetValue(option, !options_.Value(option));
  item->setChecked(options_.Value(option));
  engine_.FanucAtan = options_.fanucAtan;
  if (!options_.Store(option) && !toldOptionsNotStored_) {
    toldOptionsNotStored_ = true;
    host_.warn(this, QStringLiteral("The options could not be stored in %1.\n"
                                    "The change holds until the program ends.")
                         .arg(Options::StoreLocation()));
  }
}

void MainWindow::ShowAbout() {
  (new AboutWindow(this))->exec();
}

// However many requests to close arrive, the file is written once.
void MainWindow::SaveVariables() {
  if (varFile_.HasSaved()) {
    return;
  }
  const SaveOutcome saved = varFile_.Save(varValues_);
  const QString reason = QString::fromStdString(saved.error);
  if (saved.ok && saved.setAside) {
    host_.warn(this, QStringLiteral("The variables file %1 was left as it is:\n%2\n\n"
                                    "The variables were saved to %3.")
                         .arg(FilePathText(host_.varFile), reason, FilePathText(saved.savedTo)));
  } else if (!saved.ok) {
    host_.warn(this, QStringLiteral("The variables could not be saved to %1:\n%2")
                         .arg(FilePathText(host_.varFile), reason));
  }
}

void MainWindow::SaveVariablesWithoutDisplay() {
  varFile_.Save(varValues_);
}

// Every way of closing ends here; a close is never refused.
void MainWindow::closeEvent(QCloseEvent* event) {
  UnloadForm(QStringLiteral("frmAbout"));
  UnloadForm(QStringLiteral("vDsp"));
  SaveVariables();
  event->accept();
}

}  // namespace quelvar
