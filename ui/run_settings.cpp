#include "ui/run_settings.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <memory>

#include "system/regular_file.h"

namespace quelvar {
namespace {

constexpr std::size_t kMaxSetupBytes = std::size_t{1} << 20;

// A path may hold any character; the group's name is its hash.
QString GroupOf(const QString& programPath) {
  return QStringLiteral("ProgramRun/") +
         QString::fromLatin1(
             QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The entries of "#n=value" lines, or a message naming `what`.
bool AddEntries(const QString& text, const QString& what, program::MachineSettings& machine,
                QString& error) {
  const program::SetupFile setup = program::ParseSetup(text.toStdString());
  if (!setup.error.empty()) {
    error = QStringLiteral("%1: %2").arg(what, QString::fromStdString(setup.error));
    return false;
  }
  machine.presets.insert(machine.presets.end(), setup.entries.begin(), setup.entries.end());
  return true;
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
  settings.controlArithmetic = store->value(QStringLiteral("controlArithmetic"), false).toBool();
  settings.libraryFolders = store->value(QStringLiteral("libraryFolders")).toStringList();
  settings.axes = store->value(QStringLiteral("axes"), settings.axes).toString();
  settings.powerOnCodes = store->value(QStringLiteral("powerOnCodes")).toString();
  settings.workOnCopy = store->value(QStringLiteral("workOnCopy"), false).toBool();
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
}

std::optional<program::RunOptions> RunSettings::ToRunOptions(QString& error) const {
  program::RunOptions options;
  options.blockDelete = blockDelete;
  options.fanucAtan = fanucAtan;
  options.controlArithmetic = controlArithmetic;
  options.machine.axes = axes.toStdString();
  options.machine.powerOnCodes = powerOnCodes.toStdString();
  if (!setupFile.isEmpty()) {
    const system::FileRead file =
        system::ReadRegularFile(QFile::encodeName(setupFile).toStdString(), kMaxSetupBytes);
    if (file.status != system::FileRead::Status::kRead) {
      error = QStringLiteral("The setup file %1 cannot be read: %2")
                  .arg(setupFile, QString::fromStdString(file.error));
      return std::nullopt;
    }
    if (!AddEntries(QString::fromUtf8(file.bytes), setupFile, options.machine, error)) {
      return std::nullopt;
    }
  }
  // Blanks or semicolons between the start values, as they fit on one line.
  QString lines = startValues;
  lines.replace(QRegularExpression(QStringLiteral("[\\s;,]+")), QStringLiteral("\n"));
  if (!AddEntries(lines, QStringLiteral("Start values"), options.machine, error)) {
    return std::nullopt;
  }
  return options;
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
          new QCheckBox(QStringLiteral("Work on a copy of the calculator's variables"), this)) {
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

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Start values:"), startValues_);
  form->addRow(QStringLiteral("Setup file:"), setupFile_);
  form->addRow(QStringLiteral("Library folders:"), libraryFolders_);
  form->addRow(QStringLiteral("Axes:"), axes_);
  form->addRow(QStringLiteral("Power-on codes:"), powerOnCodes_);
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
  return settings;
}

}  // namespace quelvar
