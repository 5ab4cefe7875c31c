#include "ui/run_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <memory>

#include "engine/number_text.h"
#include "program/limits.h"
#include "program/system_variables.h"
#include "system/regular_file.h"

namespace quelvar {
namespace {

using program::BlockKind;

// The most blocks the dialog offers: a run that long takes minutes.
constexpr int kMaxBlocksOffered = 2'000'000'000;

// The ways a code calls a program, as quelvar-run's options name them.
struct CodeCallForm {
  const char* option;
  char letter;
  BlockKind kind;
  const char* caption;
};
constexpr std::array<CodeCallForm, 4> kCodeCallForms = {{
    {"gcall", 'G', BlockKind::kMacroCall, "G code, as G65"},
    {"mcall", 'M', BlockKind::kMacroCall, "M code, as G65"},
    {"msub", 'M', BlockKind::kCall, "M code, as M98"},
    {"tsub", 'T', BlockKind::kCall, "Every T code, as M98"},
}};

std::size_t FormOf(const program::CodeCall& call) {
  for (std::size_t i = 0; i < kCodeCallForms.size(); ++i) {
    if (kCodeCallForms[i].letter == call.letter && kCodeCallForms[i].kind == call.kind) {
      return i;
    }
  }
  return 0;
}

// The least input increments a control offers, 0.1 mm to 0.000001 mm.
constexpr std::array<const char*, 6> kIncrements = {"0.1",    "0.01",    "0.001",
                                                    "0.0001", "0.00001", "0.000001"};

double IncrementAt(std::size_t index) {
  double power = 1;
  for (std::size_t i = 0; i <= index; ++i) {
    power *= 10;
  }
  return 1 / power;  // as quelvar-run reads "0.0001"
}

// A path may hold any character; the group's name is its hash.
QString GroupOf(const QString& programPath) {
  return QStringLiteral("ProgramRun/") +
         QString::fromLatin1(
             QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// A code call stored as "M;6;9001;98": letter, code, program and how it calls.
QString StoredCall(const program::CodeCall& call) {
  return QStringLiteral("%1;%2;%3;%4")
      .arg(QLatin1Char(call.letter))
      .arg(call.code)
      .arg(call.program)
      .arg(call.kind == BlockKind::kCall ? 98 : 65);
}

std::optional<program::CodeCall> CallFromStore(const QString& text) {
  const QStringList parts = text.split(u';');
  bool codeRead = false;
  bool programRead = false;
  if (parts.size() != 4 || parts[0].size() != 1) {
    return std::nullopt;
  }
  program::CodeCall call{
      parts[0].front().toLatin1(), parts[1].toInt(&codeRead), parts[2].toInt(&programRead),
      parts[3] == QLatin1String("98") ? BlockKind::kCall : BlockKind::kMacroCall};
  return codeRead && programRead ? std::optional(call) : std::nullopt;
}

QStringList Split(const QString& text, QChar separator) {
  QStringList items;
  for (const QString& item : text.split(separator, Qt::SkipEmptyParts)) {
    if (!item.trimmed().isEmpty()) {
      items << item.trimmed();
    }
  }
  return items;
}

// A value's text as the engine reads it back: plain digits, no exponent ("1E+16" is
// 10000000000000000), so --set gives the very same number.
QString PlainNumber(std::string_view text) {
  const QString number = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  const qsizetype e = number.indexOf(u'E');
  if (e < 0) {
    return number;
  }
  const bool negative = number.startsWith(u'-');
  QString digits = number.mid(negative ? 1 : 0, e - (negative ? 1 : 0));
  const qsizetype point = digits.indexOf(u'.');
  const qsizetype whole = point < 0 ? digits.size() : point;
  digits.remove(u'.');
  const qsizetype shifted = whole + number.mid(e + 1).toInt();
  if (shifted <= 0) {
    digits = QStringLiteral("0.") + QString(-shifted, u'0') + digits;
  } else if (shifted >= digits.size()) {
    digits += QString(shifted - digits.size(), u'0');
  } else {
    digits.insert(shifted, u'.');
  }
  return negative ? u'-' + digits : digits;
}

QString CodeCallArgument(const program::CodeCall& call) {
  if (call.letter == 'T') {
    return QString::number(call.program);
  }
  return QStringLiteral("%1%2=%3").arg(QLatin1Char(call.letter)).arg(call.code).arg(call.program);
}

}  // namespace

std::unique_ptr<QSettings> OpenSettingsStore() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Quelvar"), QStringLiteral("Quelvar"));
}

RunSettings RunSettings::Load(const QString& programPath) {
  const auto store = OpenSettingsStore();
  store->beginGroup(GroupOf(programPath));
  RunSettings settings;
  auto value = [&store](const char* key, const QVariant& fallback = {}) {
    return store->value(QString::fromLatin1(key), fallback);
  };
  settings.startValues = value("startValues").toString();
  settings.setupFile = value("setupFile").toString();
  settings.blockDelete = value("blockDelete", false).toBool();
  settings.fanucAtan = value("fanucAtan", true).toBool();
  settings.controlArithmetic = value("controlArithmetic", true).toBool();
  settings.libraryFolders = value("libraryFolders").toStringList();
  for (const QString& stored : value("codeCalls").toStringList()) {
    if (const std::optional<program::CodeCall> call = CallFromStore(stored)) {
      settings.codeCalls.push_back(*call);
    }
  }
  settings.axes = value("axes", settings.axes).toString();
  settings.powerOnCodes = value("powerOnCodes").toString();
  settings.skipPositions = value("skipPositions").toStringList();
  settings.metricIncrement = value("metricIncrement", settings.metricIncrement).toDouble();
  settings.startTime = value("startTime").toString();
  settings.realClock = value("realClock", false).toBool();
  settings.exactWords = value("exactWords", false).toBool();
  settings.warn = value("warn", false).toBool();
  settings.cycleTime.rapidPerMinute =
      value("rapidPerMinute", settings.cycleTime.rapidPerMinute).toDouble();
  settings.cycleTime.toolChangeSeconds = value("toolChangeSeconds", 0).toDouble();
  settings.maxBlocks = value("maxBlocks", settings.maxBlocks).toULongLong();
  return settings;
}

void RunSettings::Store(const QString& programPath) const {
  const auto store = OpenSettingsStore();
  store->beginGroup(GroupOf(programPath));
  QStringList calls;
  for (const program::CodeCall& call : codeCalls) {
    calls << StoredCall(call);
  }
  const std::pair<const char*, QVariant> values[] = {
      {"path", programPath},
      {"startValues", startValues},
      {"setupFile", setupFile},
      {"blockDelete", blockDelete},
      {"fanucAtan", fanucAtan},
      {"controlArithmetic", controlArithmetic},
      {"libraryFolders", libraryFolders},
      {"codeCalls", calls},
      {"axes", axes},
      {"powerOnCodes", powerOnCodes},
      {"skipPositions", skipPositions},
      {"metricIncrement", metricIncrement},
      {"startTime", startTime},
      {"realClock", realClock},
      {"exactWords", exactWords},
      {"warn", warn},
      {"rapidPerMinute", cycleTime.rapidPerMinute},
      {"toolChangeSeconds", cycleTime.toolChangeSeconds},
      {"maxBlocks", maxBlocks},
  };
  for (const auto& [key, value] : values) {
    store->setValue(QString::fromLatin1(key), value);
  }
}

QString RunSettings::Problem() const {
  if (!startTime.isEmpty() && !program::RunStart::Parse(startTime.toStdString())) {
    return QStringLiteral("The start time %1 is no date and time, as in 2026-12-17 08:30:00")
        .arg(startTime);
  }
  return QString::fromStdString(program::ProgramSet::CodeCallProblem(codeCalls));
}

std::optional<program::RunRequest> RunSettings::Request(const QString& programPath,
                                                        const QString& text,
                                                        const VarValues& variables,
                                                        QString& error) const {
  if (error = Problem(); !error.isEmpty()) {
    return std::nullopt;
  }
  program::RunRequest request;
  request.programs.push_back({programPath.toStdString(), text.toStdString()});
  for (const QString& folder : libraryFolders) {
    request.libraries.emplace_back(folder.toStdString());
  }
  if (!setupFile.isEmpty()) {
    // Read without waiting: a FIFO or a device named here is refused at once.
    const system::FileRead file = system::ReadRegularFile(
        QFile::encodeName(setupFile).toStdString(), program::kMaxSetupBytes);
    if (file.status != system::FileRead::Status::kRead) {
      error = QStringLiteral("The setup file %1 cannot be read: %2")
                  .arg(setupFile, QString::fromStdString(file.error));
      return std::nullopt;
    }
    request.setup = program::NamedText{setupFile.toStdString(), file.bytes};
  }
  request.codeCalls = codeCalls;
  request.startValues = StartValueList();
  request.startValuesName = "Start value";
  request.variables = variables;
  request.options.blockDelete = blockDelete;
  request.options.fanucAtan = fanucAtan;
  request.options.controlArithmetic = controlArithmetic;
  request.options.exactWords = exactWords;
  request.options.warn = warn;
  program::MachineSettings& machine = request.options.machine;
  machine.axes = axes.toStdString();
  machine.powerOnCodes = powerOnCodes.toStdString();
  for (const QString& skip : skipPositions) {
    machine.skipPositions.push_back(skip.toStdString());
  }
  machine.metricIncrement = metricIncrement;
  if (!startTime.isEmpty()) {
    machine.start = program::RunStart::Parse(startTime.toStdString());
  }
  machine.realClock = realClock;
  request.maxBlocks = maxBlocks;
  return request;
}

// Semicolons, commas and line ends part the values, and so do blanks before the next
// "#n=", as they fit on one line: "#100=5 #101=#100 + 1" is two.
std::vector<std::string> RunSettings::StartValueList() const {
  static const QRegularExpression parting(QStringLiteral("[;,\\n]+|\\s+(?=#\\d+\\s*=)"));
  std::vector<std::string> values;
  for (const QString& value : startValues.split(parting, Qt::SkipEmptyParts)) {
    if (!value.trimmed().isEmpty()) {
      values.push_back(value.trimmed().toStdString());
    }
  }
  return values;
}

// The calculator's commons come first, as the table the window's run starts from; a
// setting at its default is left out, as quelvar-run takes the same default.
QStringList RunSettings::Arguments(const QString& programPath, const VarValues& variables) const {
  QStringList args{QStringLiteral("quelvar-run")};
  auto add = [&args](const char* option, const QString& value) {
    if (!value.isEmpty()) {
      args << QStringLiteral("--") + QLatin1String(option) << value;
    }
  };
  for (int number = program::RunSession::kFirstCommon; number <= VarValues::kLast; ++number) {
    if (!variables.IsEmpty(number)) {
      add("set", QStringLiteral("#%1=%2").arg(number).arg(PlainNumber(variables.Text(number))));
    }
  }
  add("setup", setupFile);
  for (const std::string& value : StartValueList()) {
    add("set", QString::fromStdString(value));
  }
  for (const QString& folder : libraryFolders) {
    add("lib", folder);
  }
  for (const program::CodeCall& call : codeCalls) {
    add(kCodeCallForms[FormOf(call)].option, CodeCallArgument(call));
  }
  for (const QString& skip : skipPositions) {
    add("skip", skip);
  }
  for (const auto& [option, value] : ValuedArguments()) {
    add(option, value);
  }
  args << FlagArguments() << QStringLiteral("--") << programPath;
  return args;
}

// Each option that takes one value, with "" where quelvar-run's default holds.
std::vector<std::pair<const char*, QString>> RunSettings::ValuedArguments() const {
  const RunSettings defaults;
  const auto unless = [](bool isDefault, double value) {
    return isDefault ? QString() : PlainNumber(NumberText(value).View());
  };
  return {
      {"axes", axes == defaults.axes ? QString() : axes},
      {"modal", powerOnCodes},
      {"increment", unless(metricIncrement == defaults.metricIncrement, metricIncrement)},
      {"now", startTime},
      {"max-blocks", maxBlocks == defaults.maxBlocks ? QString() : QString::number(maxBlocks)},
      {"rapid", unless(cycleTime.rapidPerMinute == program::kDefaultRapidPerMinute,
                       cycleTime.rapidPerMinute)},
      {"tool-change", unless(cycleTime.toolChangeSeconds == 0, cycleTime.toolChangeSeconds)},
  };
}

// The options without a value that are on; the cycle time always, as the window shows it.
QStringList RunSettings::FlagArguments() const {
  const std::pair<bool, const char*> flags[] = {
      {realClock, "--clock=real"},
      {blockDelete, "--block-delete"},
      {!fanucAtan, "--atan=plain"},
      {!controlArithmetic, "--arith=calculator"},
      {exactWords, "--exact"},
      {warn, "--warn"},
      {true, "--time"},
  };
  QStringList on;
  for (const auto& [set, flag] : flags) {
    if (set) {
      on << QString::fromLatin1(flag);
    }
  }
  return on;
}

// Quoted in single quotes, where nothing is special but the quote itself: 'it'\''s'.
QString ShellCommand(const QStringList& arguments) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
  QStringList words;
  for (const QString& argument : arguments) {
    words << (plain.match(argument).hasMatch()
                  ? argument
                  : u'\'' + QString(argument).replace(u'\'', QStringLiteral("'\\''")) + u'\'');
  }
  return words.join(u' ');
}

RunSettingsDialog::RunSettingsDialog(const RunSettings& settings, CommandLine commandLine,
                                     QWidget* parent)
    : QDialog(parent), commandLine_(std::move(commandLine)) {
  setObjectName(QStringLiteral("dlgRunSettings"));
  setWindowTitle(QStringLiteral("Run Settings"));
  auto* pages = new QTabWidget(this);
  pages->addTab(NewProgramPage(settings), QStringLiteral("Program"));
  pages->addTab(NewMachinePage(settings), QStringLiteral("Machine"));
  pages->addTab(NewRunPage(settings), QStringLiteral("Run"));
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("lblSettingsProblem"));
  problem_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* copy =
      buttons->addButton(QStringLiteral("Command &Line"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("btnCommandLine"));
  copy->setToolTip(
      QStringLiteral("Copy the quelvar-run command that runs the saved program "
                     "with these settings"));
  copy->setEnabled(static_cast<bool>(commandLine_));
  connect(copy, &QPushButton::clicked, this, [this] { CopyCommandLine(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
}

namespace {

QLineEdit* NewLine(QWidget* parent, const char* name, const QString& text,
                   const char* placeholder = "") {
  auto* line = new QLineEdit(text, parent);
  line->setObjectName(QString::fromLatin1(name));
  line->setPlaceholderText(QString::fromLatin1(placeholder));
  return line;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption, bool checked) {
  auto* check = new QCheckBox(QString::fromLatin1(caption), parent);
  check->setObjectName(QString::fromLatin1(name));
  check->setChecked(checked);
  return check;
}

// For the cycle time: what quelvar-run takes, to three decimals.
QDoubleSpinBox* NewSpin(QWidget* parent, const char* name, const char* suffix, double value) {
  auto* spin = new QDoubleSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setSuffix(QString::fromLatin1(suffix));
  spin->setDecimals(3);
  spin->setRange(0, 1e7);
  spin->setValue(value);
  return spin;
}

// A line and its Browse button side by side.
QWidget* WithButton(QWidget* parent, QLineEdit* line, const char* name, const char* caption,
                    const std::function<void()>& clicked) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(line, 1);
  auto* button = new QPushButton(QString::fromLatin1(caption), row);
  button->setObjectName(QString::fromLatin1(name));
  QObject::connect(button, &QPushButton::clicked, row, clicked);
  layout->addWidget(button);
  return row;
}

}  // namespace

QWidget* RunSettingsDialog::NewProgramPage(const RunSettings& settings) {
  auto* page = new QWidget(this);
  startValues_ = NewLine(page, "txtStartValues", settings.startValues, "#100=5 #5221=-200.");
  setupFile_ = NewLine(page, "txtSetupFile", settings.setupFile, "#n=value lines");
  libraryFolders_ = NewLine(page, "txtLibraryFolders", settings.libraryFolders.join(u';'),
                            "folders, separated by ;");
  auto* form = new QFormLayout(page);
  form->addRow(QStringLiteral("&Start values:"), startValues_);
  form->addRow(
      QStringLiteral("Setup &file:"),
      WithButton(page, setupFile_, "btnBrowseSetup", "Browse...", [this] { BrowseSetupFile(); }));
  form->addRow(QStringLiteral("&Library folders:"),
               WithButton(page, libraryFolders_, "btnBrowseLibrary", "Add...",
                          [this] { BrowseLibraryFolder(); }));
  form->addRow(NewCodeCallsBox(settings));
  return page;
}

QWidget* RunSettingsDialog::NewCodeCallsBox(const RunSettings& settings) {
  auto* box = new QWidget(this);
  codeCalls_ = new QTableWidget(0, 3, box);
  codeCalls_->setObjectName(QStringLiteral("tblCodeCalls"));
  codeCalls_->setHorizontalHeaderLabels(
      {QStringLiteral("Calls by"), QStringLiteral("Code"), QStringLiteral("Program")});
  codeCalls_->horizontalHeader()->setStretchLastSection(true);
  codeCalls_->verticalHeader()->hide();
  for (const program::CodeCall& call : settings.codeCalls) {
    AddCodeCallRow(call);
  }
  auto* add = new QPushButton(QStringLiteral("Add Call"), box);
  add->setObjectName(QStringLiteral("btnAddCodeCall"));
  connect(add, &QPushButton::clicked, this, [this] {
    AddCodeCallRow({'M', 6, 9001, BlockKind::kCall});
  });
  auto* remove = new QPushButton(QStringLiteral("Remove Call"), box);
  remove->setObjectName(QStringLiteral("btnRemoveCodeCall"));
  connect(remove, &QPushButton::clicked, this,
          [this] { codeCalls_->removeRow(codeCalls_->currentRow()); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Codes that call programs:"), box));
  layout->addWidget(codeCalls_);
  layout->addLayout(buttons);
  return box;
}

// A row: how the code calls, the code (not for T: every T word calls) and the program.
void RunSettingsDialog::AddCodeCallRow(const program::CodeCall& call) {
  const int row = codeCalls_->rowCount();
  codeCalls_->insertRow(row);
  auto* form = new QComboBox(codeCalls_);
  for (const CodeCallForm& each : kCodeCallForms) {
    form->addItem(QString::fromLatin1(each.caption));
  }
  form->setCurrentIndex(static_cast<int>(FormOf(call)));
  codeCalls_->setCellWidget(row, 0, form);
  codeCalls_->setItem(
      row, 1, new QTableWidgetItem(call.letter == 'T' ? QString() : QString::number(call.code)));
  codeCalls_->setItem(row, 2, new QTableWidgetItem(QString::number(call.program)));
}

// The table's rows as calls; false with the reason for a code or program that is no number.
bool RunSettingsDialog::ReadCodeCalls(std::vector<program::CodeCall>& calls, QString& error) const {
  for (int row = 0; row < codeCalls_->rowCount(); ++row) {
    const CodeCallForm& form = kCodeCallForms[static_cast<std::size_t>(
        qobject_cast<QComboBox*>(codeCalls_->cellWidget(row, 0))->currentIndex())];
    QString programText = codeCalls_->item(row, 2)->text().trimmed();
    if (programText.startsWith(u'O', Qt::CaseInsensitive)) {
      programText.remove(0, 1);
    }
    bool codeRead = form.letter == 'T';
    bool programRead = false;
    const int code = codeRead ? program::kNone : codeCalls_->item(row, 1)->text().toInt(&codeRead);
    const int number = programText.toInt(&programRead);
    if (!codeRead || !programRead || code < program::kNone || code > program::kMaxProgram ||
        number < 1 || number > program::kMaxProgram) {
      error = QStringLiteral("Call %1: give the code and the program as numbers, as M6 and 9001")
                  .arg(row + 1);
      return false;
    }
    calls.push_back({form.letter, code, number, form.kind});
  }
  return true;
}

QWidget* RunSettingsDialog::NewMachinePage(const RunSettings& settings) {
  auto* page = new QWidget(this);
  axes_ = NewLine(page, "txtAxes", settings.axes);
  powerOnCodes_ = NewLine(page, "txtPowerOnCodes", settings.powerOnCodes, "G01 G91");
  skipPositions_ = NewLine(page, "txtSkipPositions", settings.skipPositions.join(u';'),
                           "Z-12.345; X10. (one axis each, separated by ;)");
  increment_ = new QComboBox(page);
  increment_->setObjectName(QStringLiteral("cmbIncrement"));
  for (std::size_t i = 0; i < kIncrements.size(); ++i) {
    increment_->addItem(QStringLiteral("%1 mm").arg(QLatin1String(kIncrements[i])), IncrementAt(i));
    if (IncrementAt(i) == settings.metricIncrement) {
      increment_->setCurrentIndex(static_cast<int>(i));
    }
  }
  startTime_ =
      NewLine(page, "txtStartTime", settings.startTime, "the local time, or 2026-12-17 08:30:00");
  realClock_ =
      NewCheck(page, "chkRealClock", "#3001 and #3002 follow the wall clock", settings.realClock);
  rapid_ = NewSpin(page, "spnRapid", " mm/min", settings.cycleTime.rapidPerMinute);
  rapid_->setMinimum(1);
  toolChange_ = NewSpin(page, "spnToolChange", " s", settings.cycleTime.toolChangeSeconds);
  auto* form = new QFormLayout(page);
  form->addRow(QStringLiteral("&Axes:"), axes_);
  form->addRow(QStringLiteral("&Power-on codes:"), powerOnCodes_);
  form->addRow(QStringLiteral("S&kip touches:"), skipPositions_);
  form->addRow(QStringLiteral("Least &increment:"), increment_);
  form->addRow(QStringLiteral("Start &time:"), startTime_);
  form->addRow(realClock_);
  form->addRow(QStringLiteral("&Rapid rate:"), rapid_);
  form->addRow(QStringLiteral("Tool &change:"), toolChange_);
  return page;
}

QWidget* RunSettingsDialog::NewRunPage(const RunSettings& settings) {
  auto* page = new QWidget(this);
  maxBlocks_ = new QSpinBox(page);
  maxBlocks_->setObjectName(QStringLiteral("spnMaxBlocks"));
  maxBlocks_->setRange(1, kMaxBlocksOffered);
  maxBlocks_->setGroupSeparatorShown(true);
  maxBlocks_->setValue(
      static_cast<int>(std::min<qulonglong>(settings.maxBlocks, kMaxBlocksOffered)));
  blockDelete_ =
      NewCheck(page, "chkBlockDelete", "Skip blocks that start with /", settings.blockDelete);
  fanucAtan_ = NewCheck(page, "chkFanucAtan", "Use Fanuc ATAN format", settings.fanucAtan);
  controlArithmetic_ =
      NewCheck(page, "chkControlArithmetic", "Control arithmetic", settings.controlArithmetic);
  exactWords_ =
      NewCheck(page, "chkExactWords", "Write computed words exactly, not rounded to the increment",
               settings.exactWords);
  warn_ = NewCheck(page, "chkWarn",
                   "Warn of words without a decimal point and vacant variables read as 0",
                   settings.warn);
  auto* form = new QFormLayout(page);
  form->addRow(QStringLiteral("&Block limit:"), maxBlocks_);
  for (QCheckBox* check : {blockDelete_, fanucAtan_, controlArithmetic_, exactWords_, warn_}) {
    form->addRow(check);
  }
  return page;
}

RunSettings RunSettingsDialog::Settings() const {
  RunSettings settings;
  settings.startValues = startValues_->text().trimmed();
  settings.setupFile = setupFile_->text().trimmed();
  settings.libraryFolders = Split(libraryFolders_->text(), u';');
  QString ignored;
  ReadCodeCalls(settings.codeCalls, ignored);
  settings.axes = axes_->text().trimmed();
  settings.powerOnCodes = powerOnCodes_->text().trimmed();
  settings.skipPositions = Split(skipPositions_->text(), u';');
  settings.metricIncrement = increment_->currentData().toDouble();
  settings.startTime = startTime_->text().trimmed();
  settings.realClock = realClock_->isChecked();
  settings.cycleTime = {rapid_->value(), toolChange_->value()};
  settings.maxBlocks = static_cast<qulonglong>(maxBlocks_->value());
  settings.blockDelete = blockDelete_->isChecked();
  settings.fanucAtan = fanucAtan_->isChecked();
  settings.controlArithmetic = controlArithmetic_->isChecked();
  settings.exactWords = exactWords_->isChecked();
  settings.warn = warn_->isChecked();
  return settings;
}

// Settings that cannot run stay in the dialog with the reason under them.
void RunSettingsDialog::accept() {
  std::vector<program::CodeCall> calls;
  QString problem;
  if (ReadCodeCalls(calls, problem)) {
    problem = Settings().Problem();
  }
  problem_->setText(problem);
  if (problem.isEmpty()) {
    QDialog::accept();
  }
}

void RunSettingsDialog::BrowseSetupFile() {
  const QString file =
      QFileDialog::getOpenFileName(this, QStringLiteral("Setup File"), setupFile_->text());
  if (!file.isEmpty()) {
    setupFile_->setText(file);
  }
}

void RunSettingsDialog::BrowseLibraryFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Library Folder"));
  if (!folder.isEmpty()) {
    QStringList folders = Split(libraryFolders_->text(), u';');
    folders << folder;
    libraryFolders_->setText(folders.join(u';'));
  }
}

void RunSettingsDialog::CopyCommandLine() {
  QApplication::clipboard()->setText(commandLine_(Settings()));
  problem_->setText(QStringLiteral("Copied: the command runs the program as last saved"));
}

}  // namespace quelvar
