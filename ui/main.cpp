// Quelvar: the calculator window for custom-macro expressions.
#include <QApplication>

#include "ui/app_info.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(quelvar::AppTitle());
  QApplication::setApplicationVersion(quelvar::VersionText());
  QApplication::setDesktopFileName(QStringLiteral("quelvar"));
  quelvar::MainWindow frmMain(quelvar::MainWindowHost::Standard());
  frmMain.show();
  return QApplication::exec();
}
