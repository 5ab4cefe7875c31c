// How the program window runs a program: the runner's options, kept per program file.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "program/runner.h"

class QCheckBox;
class QLineEdit;
class QSettings;

namespace quelvar {

// Where the program windows keep their layout, the recent programs and each program's
// run settings: the file that holds the calculator's options.
std::unique_ptr<QSettings> OpenSettingsStore();

struct RunSettings {
  QString startValues;  // "#100=5 #5221=-200." set before the run
  QString setupFile;    // "#n=value" lines set before the start values
  bool blockDelete = false;
  bool fanucAtan = true;
  bool controlArithmetic = false;
  QStringList libraryFolders;  // where called programs no file holds are looked for
  QString axes = QStringLiteral("XYZABCUVW");
  QString powerOnCodes;     // "G01 G91"
  bool workOnCopy = false;  // the calculator's variables stay as they were

  // Those stored for `programPath`, or the defaults.
  static RunSettings Load(const QString& programPath);
  void Store(const QString& programPath) const;

  // The runner's options, or the reason (a setup file or start value that cannot be read).
  std::optional<program::RunOptions> ToRunOptions(QString& error) const;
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
};

}  // namespace quelvar
