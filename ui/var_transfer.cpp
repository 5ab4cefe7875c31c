#include "ui/var_transfer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "system/output_file.h"
#include "system/regular_file.h"

namespace quelvar {
namespace {

// A program that sets all 999 variables is some 30 KB; a file far larger is no such
// program, and is refused before it is held whole.
constexpr std::size_t kMaxImportBytes = 4 << 20;
constexpr const char* kFileFilter = "NC programs (*.nc *.txt *.tap *.prg);;All files (*)";

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

std::optional<QString> ExportVariables(const VarValues& varValues, const ExportRequest& request) {
  const VarNumbersResult numbers = ParseVarNumbers(request.range.toStdString());
  if (!numbers.ok) {
    return FromStd(numbers.error);
  }
  const std::string text = PunchedVariablesText(varValues, numbers.numbers, request.vacant);
  const std::string problem =
      system::WriteOutputFile(QFile::encodeName(request.file).toStdString(), text);
  if (!problem.empty()) {
    return request.file + QStringLiteral(": ") + FromStd(problem);
  }
  return std::nullopt;
}

std::optional<QString> ImportVariables(VarValues& varValues, const QString& fileName) {
  const system::FileRead file =
      system::ReadRegularFile(QFile::encodeName(fileName).toStdString(), kMaxImportBytes);
  if (file.status == system::FileRead::Status::kTooLarge) {
    return fileName + QStringLiteral(": too large for a program of assignments (over %1)")
                          .arg(FromStd(system::SizeText(kMaxImportBytes)));
  }
  if (file.status != system::FileRead::Status::kRead) {
    return fileName + QStringLiteral(": ") + FromStd(file.error);
  }
  const std::string_view bytes = file.bytes;
  const PunchedReadResult read = ReadPunchedVariables(bytes);
  if (!read.ok) {
    return fileName + QStringLiteral(", ") + FromStd(read.error);
  }
  ApplyPunchedAssignments(read.assignments, varValues);
  return std::nullopt;
}

ExportDialog::ExportDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("dlgExport"));
  setWindowTitle(QStringLiteral("Export Variables"));
  txtRange_ = new QLineEdit(QStringLiteral("1-999"), this);
  txtRange_->setObjectName(QStringLiteral("txtExportRange"));
  chkVacant_ = new QCheckBox(QStringLiteral("Write vacant variables as #n=#0"), this);
  chkVacant_->setObjectName(QStringLiteral("chkExportVacant"));
  lblError_ = new QLabel(this);
  lblError_->setObjectName(QStringLiteral("lblExportError"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Variables:"), txtRange_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(chkVacant_);
  layout->addWidget(lblError_);
  layout->addWidget(buttons);
}

ExportRequest ExportDialog::Request() const {
  return {txtRange_->text(), chkVacant_->isChecked() ? VacantLines::Write : VacantLines::Omit, {}};
}

// A range that cannot be read keeps the dialog open with the reason.
void ExportDialog::accept() {
  if (const VarNumbersResult numbers = ParseVarNumbers(txtRange_->text().toStdString());
      !numbers.ok) {
    lblError_->setText(FromStd(numbers.error));
    return;
  }
  QDialog::accept();
}

std::optional<ExportRequest> AskExport(QWidget* owner) {
  ExportDialog dialog(owner);
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  ExportRequest request = dialog.Request();
  request.file = QFileDialog::getSaveFileName(owner, QStringLiteral("Export Variables"), QString(),
                                              QString::fromLatin1(kFileFilter));
  if (request.file.isEmpty()) {
    return std::nullopt;
  }
  return request;
}

QString AskImportFile(QWidget* owner) {
  return QFileDialog::getOpenFileName(owner, QStringLiteral("Import Variables"), QString(),
                                      QString::fromLatin1(kFileFilter));
}

}  // namespace quelvar
