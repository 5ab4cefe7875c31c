// Quelvar: the calculator window for custom-macro expressions, and the program windows of
// the programs named on the command line.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "ui/app_info.h"
#include "ui/command_line.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/session_guard.h"

namespace {

void DescribeCommandLine(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Calculator for the custom-macro expressions of Fanuc-type CNC controls.\n"
                     "Opens the calculator window; the variables #1 to #999 and the two options\n"
                     "are kept between runs."));
  // Qt's own options are single-dash words (-reverse, -stylesheet): never letter bundles.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();
  parser.addOption(
      QCommandLineOption({QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
                         QStringLiteral("Displays version information.")));
  parser.addPositionalArgument(
      QStringLiteral("FILE"),
      QStringLiteral("A macro program to open in the program window beside the calculator."),
      QStringLiteral("[FILE...]"));
}

// --help and --version answer without opening a display, so they work over ssh and while
// the manual page is generated from --help at build time.
quelvar::ProgramRequest RequestOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  return quelvar::RequestOf(arguments);
}

[[noreturn]] void ShowText(QCommandLineParser& parser, quelvar::ProgramRequest request, int argc,
                           char* argv[]) {
  const QCoreApplication app(argc, argv);
  if (request == quelvar::ProgramRequest::ShowVersion) {
    std::fputs(quelvar::VersionNotice("quelvar").c_str(), stdout);
    std::exit(std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
  }
  if (request == quelvar::ProgramRequest::ShowHelpWithQtOptions) {
    parser.process(QStringList{QCoreApplication::arguments().value(0),
                               QStringLiteral("--help-all")});  // prints and ends
  }
  parser.showHelp();
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(quelvar::AppTitle());
  QCoreApplication::setApplicationVersion(quelvar::VersionText());
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  if (const quelvar::ProgramRequest request = RequestOf(argc, argv);
      request != quelvar::ProgramRequest::OpenWindow) {
    ShowText(parser, request, argc, argv);
  }
  // The menu bar is part of the window's fixed layout; a desktop's global menu would take
  // it out. Not asking for one also spares start-up the D-Bus query for a menu registrar.
  QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  quelvar::PreferOpenTypeSans();
  QApplication app(argc, argv);
  QApplication::setDesktopFileName(QStringLiteral("quelvar"));
  // Qt's own options (-platform, -style...) are gone from the arguments by now. One that
  // this platform's Qt does not know is reported and passed over: the window still opens.
  if (!parser.parse(QApplication::arguments())) {
    qWarning("%s", qPrintable(parser.errorText()));
  }
  quelvar::MainWindow frmMain(quelvar::MainWindowHost::Standard());
  const quelvar::SessionGuard guard([&frmMain] { frmMain.CloseWithoutDialogs(); },
                                    [&frmMain] { frmMain.SaveVariablesWithoutDisplay(); });
  frmMain.show();
  for (const QString& program : parser.positionalArguments()) {
    frmMain.OpenProgram(program);
  }
  return QApplication::exec();
}
