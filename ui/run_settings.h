// How the program window runs a program: the runner's options, kept per program file.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/var_values.h"
#include "program/run_request.h"

class QCheckBox;
class QLineEdit;
class QSettings;
class QSpinBox;

namespace quelvar {

// Where the program windows keep their layout, the recent programs and each program's
// run settings: the file that holds the calculator's options.
std::unique_ptr<QSettings> OpenSettingsStore();

struct RunSettings {
  QString startValues;  // "#100=5 #5221=-200." set before the run
  QString setupFile;    // "#n=value" lines set before the start values
  bool blockDelete = false;
  bool fanucAtan = true;
  bool controlArithmetic = true;
  QStringList libraryFolders;  // where called programs no file holds are looked for
  QString axes = QStringLiteral("XYZABCUVW");
  QString powerOnCodes;     // "G01 G91"
  bool workOnCopy = false;  // the calculator's variables stay as they were
  // An endless loop ends here, as quelvar-run's does by default.
  qulonglong maxBlocks = program::kDefaultMaxBlocks;

  // Those stored for `programPath`, or the defaults.
  static RunSettings Load(const QString& programPath);
  void Store(const QString& programPath) const;

  // A run of `text` (the program `programPath` as the editor holds it) from `variables`
  // with these settings, or the reason (a setup file that cannot be read) in `error`.
  std::optional<program::RunRequest> Request(const QString& programPath, const QString& text,
                                             const VarValues& variables, QString& error) const;
  // The start values one by one: "#100=5 #5221=-200." or one a line.
  std::vector<std::string> StartValueList() const;
};

// The settings in a small form; OK takes them.
class RunSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  RunSettingsDialog(const RunSettings& settings, QWidget* parent);
  RunSettings Settings() const;

 private:
  QLineEdit* startValues_;
  QLineEdit* setupFile_;
  QCheckBox* blockDelete_;
  QCheckBox* fanucAtan_;
  QCheckBox* controlArithmetic_;
  QLineEdit* libraryFolders_;
  QLineEdit* axes_;
  QLineEdit* powerOnCodes_;
  QCheckBox* workOnCopy_;
  QSpinBox* maxBlocks_;
};

}  // namespace quelvar
