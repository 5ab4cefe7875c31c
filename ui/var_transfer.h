// Moving variables to and from a control: File > Export Variables... writes a range as
// a punched program of assignments, File > Import Variables... reads one back.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "vars/punched_variables.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace quelvar {

struct ExportRequest {
  QString range;  // "1-999", "100-199, 500-999"
  VacantLines vacant = VacantLines::Omit;
  QString file;
};

// Writes the variables of `request.range` to its file; the failure in words, or nothing.
std::optional<QString> ExportVariables(const VarValues& varValues, const ExportRequest& request);

// Reads `file` and sets the variables it assigns; a file with any line that is not
// understood changes nothing. The failure in words, or nothing.
std::optional<QString> ImportVariables(VarValues& varValues, const QString& file);

// dlgExport: the range and whether vacant variables get a line; the file is asked after.
class ExportDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ExportDialog(QWidget* owner);

  // The range and choice made, with `file` still empty.
  ExportRequest Request() const;

  void accept() override;

 private:
  QLineEdit* txtRange_;
  QCheckBox* chkVacant_;
  QLabel* lblError_;
};

// The real dialogs: the export dialog then a file to save; a file to open.
std::optional<ExportRequest> AskExport(QWidget* owner);
QString AskImportFile(QWidget* owner);

}  // namespace quelvar
