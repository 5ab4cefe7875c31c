#include "ui/run_settings.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <algorithm>
#include <memory>

#include "system/regular_file.h"

namespace quelvar {
namespace {

// The most blocks the dialog offers: a run that long takes minutes.
constexpr int kMaxBlocksOffered = 2'000'000'000;

// A path may hold any character; the group's name is its hash.
QString GroupOf(const QString& programPath) {
  return QStringLiteral("ProgramRun/") +
         QString::fromLatin1(
             QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha1).toHex());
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
  settings.startValues = store->value(QStringLiteral("startValues")).toString();
  settings.setupFile = store->value(QStringLiteral("setupFile")).toString();
  settings.blockDelete = store->value(QStringLiteral("blockDelete"), false).toBool();
  settings.fanucAtan = store->value(QStringLiteral("fanucAtan"), true).toBool();
  settings.controlArithmetic = store->value(QStringLiteral("controlArithmetic"), true).toBool();
  settings.libraryFolders = store->value(QStringLiteral("libraryFolders")).toStringList();
  settings.axes = store->value(QStringLiteral("axes"), settings.axes).toString();
  settings.powerOnCodes = store->value(QStringLiteral("powerOnCodes")).toString();
  settings.workOnCopy = store->value(QStringLiteral("workOnCopy"), false).toBool();
  settings.maxBlocks = store->value(QStringLiteral("maxBlocks"), settings.maxBlocks).toULongLong();
  return settings;
}

void RunSettings::Store(const QString& programPath) const {
  const auto store = OpenSettingsStore();
  store->beginGroup(GroupOf(programPath));
  store->setValue(QStringLiteral("path"), programPath);
  store->setValue(QStringLiteral("startValues"), startValues);
  store->setValue(QStringLiteral("setupFile"), setupFile);
  store->setValue(QStringLiteral("blockDelete"), blockDelete);
  store->setValue(QStringLiteral("fanucAtan"), fanucAtan);
  store->setValue(QStringLiteral("controlArithmetic"), controlArithmetic);
  store->setValue(QStringLiteral("libraryFolders"), libraryFolders);
  store->setValue(QStringLiteral("axes"), axes);
  store->setValue(QStringLiteral("powerOnCodes"), powerOnCodes);
  store->setValue(QStringLiteral("workOnCopy"), workOnCopy);
  store->setValue(QStringLiteral("maxBlocks"), maxBlocks);
}

std::optional<program::RunRequest> RunSettings::Request(const QString& programPath,
                                                        const QString& text,
                                                        const VarValues& variables,
                                                        QString& error) const {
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
  request.startValues = StartValueList();
  request.startValuesName = "Start value";
  request.variables = variables;
  request.options.blockDelete = blockDelete;
  request.options.fanucAtan = fanucAtan;
  request.options.controlArithmetic = controlArithmetic;
  request.options.machine.axes = axes.toStdString();
  request.options.machine.powerOnCodes = powerOnCodes.toStdString();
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

RunSettingsDialog::RunSettingsDialog(const RunSettings& settings, QWidget* parent)
    : QDialog(parent),
      startValues_(new QLineEdit(settings.startValues, this)),
      setupFile_(new QLineEdit(settings.setupFile, this)),
      blockDelete_(new QCheckBox(QStringLiteral("Skip blocks that start with /"), this)),
      fanucAtan_(new QCheckBox(QStringLiteral("Use Fanuc ATAN format"), this)),
      controlArithmetic_(new QCheckBox(QStringLiteral("Control arithmetic"), this)),
      libraryFolders_(new QLineEdit(settings.libraryFolders.join(u';'), this)),
      axes_(new QLineEdit(settings.axes, this)),
      powerOnCodes_(new QLineEdit(settings.powerOnCodes, this)),
      workOnCopy_(
          new QCheckBox(QStringLiteral("Work on a copy of the calculator's variables"), this)),
      maxBlocks_(new QSpinBox(this)) {
  setObjectName(QStringLiteral("dlgRunSettings"));
  setWindowTitle(QStringLiteral("Run Settings"));
  startValues_->setObjectName(QStringLiteral("txtStartValues"));
  startValues_->setPlaceholderText(QStringLiteral("#100=5 #5221=-200."));
  setupFile_->setObjectName(QStringLiteral("txtSetupFile"));
  libraryFolders_->setObjectName(QStringLiteral("txtLibraryFolders"));
  libraryFolders_->setPlaceholderText(QStringLiteral("folders, separated by ;"));
  axes_->setObjectName(QStringLiteral("txtAxes"));
  powerOnCodes_->setObjectName(QStringLiteral("txtPowerOnCodes"));
  powerOnCodes_->setPlaceholderText(QStringLiteral("G01 G91"));
  blockDelete_->setChecked(settings.blockDelete);
  fanucAtan_->setChecked(settings.fanucAtan);
  controlArithmetic_->setChecked(settings.controlArithmetic);
  workOnCopy_->setChecked(settings.workOnCopy);
  workOnCopy_->setObjectName(QStringLiteral("chkWorkOnCopy"));
  maxBlocks_->setObjectName(QStringLiteral("spnMaxBlocks"));
  maxBlocks_->setRange(1, kMaxBlocksOffered);
  maxBlocks_->setGroupSeparatorShown(true);
  maxBlocks_->setValue(
      static_cast<int>(std::min<qulonglong>(settings.maxBlocks, kMaxBlocksOffered)));

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Start values:"), startValues_);
  form->addRow(QStringLiteral("Setup file:"), setupFile_);
  form->addRow(QStringLiteral("Library folders:"), libraryFolders_);
  form->addRow(QStringLiteral("Axes:"), axes_);
  form->addRow(QStringLiteral("Power-on codes:"), powerOnCodes_);
  form->addRow(QStringLiteral("Block limit:"), maxBlocks_);
  form->addRow(blockDelete_);
  form->addRow(fanucAtan_);
  form->addRow(controlArithmetic_);
  form->addRow(workOnCopy_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

RunSettings RunSettingsDialog::Settings() const {
  RunSettings settings;
  settings.startValues = startValues_->text().trimmed();
  settings.setupFile = setupFile_->text().trimmed();
  settings.blockDelete = blockDelete_->isChecked();
  settings.fanucAtan = fanucAtan_->isChecked();
  settings.controlArithmetic = controlArithmetic_->isChecked();
  for (const QString& folder : libraryFolders_->text().split(u';', Qt::SkipEmptyParts)) {
    settings.libraryFolders << folder.trimmed();
  }
  settings.axes = axes_->text().trimmed();
  settings.powerOnCodes = powerOnCodes_->text().trimmed();
  settings.workOnCopy = workOnCopy_->isChecked();
  settings.maxBlocks = static_cast<qulonglong>(maxBlocks_->value());
  return settings;
}

}  // namespace quelvar
