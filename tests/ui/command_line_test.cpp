// The window program's own words on its command line, and Qt's options left to Qt.
#include <QTest>

#include "ui/command_line.h"

using namespace quelvar;

// Lets ProgramRequest be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(quelvar::ProgramRequest)

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void requestOf_data();
  void requestOf();
};

void CommandLineTest::requestOf_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<ProgramRequest>("request");
  const auto window = ProgramRequest::OpenWindow;
  const auto help = ProgramRequest::ShowHelp;
  const auto version = ProgramRequest::ShowVersion;
  // clang-format off
  QTest::newRow("none") << QStringList{} << window;
  QTest::newRow("-h") << QStringList{"-h"} << help;
  QTest::newRow("--help") << QStringList{"--help"} << help;
  QTest::newRow("--help-all") << QStringList{"--help-all"} << ProgramRequest::ShowHelpWithQtOptions;
  QTest::newRow("-v") << QStringList{"-v"} << version;
  QTest::newRow("-V") << QStringList{"-V"} << version;
  QTest::newRow("--version") << QStringList{"--version"} << version;
  // Qt's own options are passed over whole, so their letters never count as our short flags.
  QTest::newRow("-reverse holds an h and a v") << QStringList{"-reverse"} << window;
  QTest::newRow("-visual TrueColor") << QStringList{"-visual", "TrueColor"} << window;
  QTest::newRow("-stylesheet dark.qss") << QStringList{"-stylesheet", "dark.qss"} << window;
  QTest::newRow("-platformtheme gtk3") << QStringList{"-platformtheme", "gtk3"} << window;
  QTest::newRow("-style=fusion") << QStringList{"-style=fusion"} << window;
  // A Qt option that takes a value consumes the next argument, so this "-v" is not ours.
  QTest::newRow("a Qt option's value") << QStringList{"-qwindowtitle", "-v"} << window;
  QTest::newRow("two dashes before a Qt option") << QStringList{"--style", "-h"} << window;
  // Scanning goes on after a Qt option without a value, so a later word of ours still counts.
  QTest::newRow("after a Qt option") << QStringList{"-reverse", "-v"} << version;
  // Only the first recognised word decides the request.
  QTest::newRow("the first decides") << QStringList{"--help", "-v"} << help;
  // After "--" no argument is read as an option.
  QTest::newRow("after --") << QStringList{"--", "-h"} << window;
  QTest::newRow("-hv is no word of ours") << QStringList{"-hv"} << window;
  // clang-format on
}

void CommandLineTest::requestOf() {
  QFETCH(QStringList, arguments);
  QFETCH(ProgramRequest, request);
  // RequestOf needs no application object here, since the suite runs under QTEST_APPLESS_MAIN.
  QCOMPARE(RequestOf(arguments), request);
}

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
