// How the program window runs a program: every option of quelvar-run that changes a run,
// kept per program file, and the quelvar-run command that runs the same.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/var_values.h"
#include "program/cycle_time.h"
#include "program/program.h"
#include "program/run_request.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSettings;
class QSpinBox;
class QTableWidget;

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
  QStringList libraryFolders;                // where called programs no file holds are looked for
  std::vector<program::CodeCall> codeCalls;  // G, M and T codes that call programs
  QString axes = QStringLiteral("XYZABCUVW");
  QString powerOnCodes;       // "G01 G91"
  QStringList skipPositions;  // where the skip signal comes during G31: "Z-12.345"
  double metricIncrement = 0.001;
  QString startTime;       // "2026-12-17 08:30:00" for #3011/#3012; "": the local time
  bool realClock = false;  // #3001/#3002 follow the wall clock, not the run's own time
  bool exactWords = false;
  bool warn = false;
  program::CycleTimeSettings cycleTime;  // the rapid rate and the time of a tool change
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
  // What is wrong with the settings as a whole ("" when nothing): what the dialog checks
  // before it takes them.
  QString Problem() const;

  // quelvar-run's arguments for the same run of the saved file `programPath`, starting
  // from `variables`' commons (each given by --set), with the cycle time the window shows.
  QStringList Arguments(const QString& programPath, const VarValues& variables) const;

 private:
  std::vector<std::pair<const char*, QString>> ValuedArguments() const;
  QStringList FlagArguments() const;
};

// `arguments` as one POSIX shell command line, each quoted where the shell would change it.
QString ShellCommand(const QStringList& arguments);

// The settings in a small form; OK takes them. "Command line" copies what
// `commandLine` makes of the settings shown.
class RunSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  using CommandLine = std::function<QString(const RunSettings& settings)>;
  RunSettingsDialog(const RunSettings& settings, CommandLine commandLine, QWidget* parent);
  RunSettings Settings() const;

  void accept() override;

 private:
  QWidget* NewProgramPage(const RunSettings& settings);
  QWidget* NewMachinePage(const RunSettings& settings);
  QWidget* NewRunPage(const RunSettings& settings);
  QWidget* NewCodeCallsBox(const RunSettings& settings);
  void AddCodeCallRow(const program::CodeCall& call);
  bool ReadCodeCalls(std::vector<program::CodeCall>& calls, QString& error) const;
  void BrowseSetupFile();
  void BrowseLibraryFolder();
  void CopyCommandLine();

  CommandLine commandLine_;
  QLineEdit* startValues_ = nullptr;
  QLineEdit* setupFile_ = nullptr;
  QLineEdit* libraryFolders_ = nullptr;
  QTableWidget* codeCalls_ = nullptr;
  QLineEdit* axes_ = nullptr;
  QLineEdit* powerOnCodes_ = nullptr;
  QLineEdit* skipPositions_ = nullptr;
  QComboBox* increment_ = nullptr;
  QLineEdit* startTime_ = nullptr;
  QCheckBox* realClock_ = nullptr;
  QDoubleSpinBox* rapid_ = nullptr;
  QDoubleSpinBox* toolChange_ = nullptr;
  QSpinBox* maxBlocks_ = nullptr;
  QCheckBox* blockDelete_ = nullptr;
  QCheckBox* fanucAtan_ = nullptr;
  QCheckBox* controlArithmetic_ = nullptr;
  QCheckBox* exactWords_ = nullptr;
  QCheckBox* warn_ = nullptr;
  QLabel* problem_ = nullptr;
};

}  // namespace quelvar
