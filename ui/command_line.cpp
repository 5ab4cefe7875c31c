#include "ui/command_line.h"

namespace quelvar {
namespace {

// Qt's options that take the next argument as their value ("-qwindowtitle -v" names a
// title), with one dash or two.
bool TakesValue(const QString& argument) {
  static const QStringList kQtOptionsWithValue{
      QStringLiteral("platform"),
      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),
      QStringLiteral("qwindowgeometry"),
      QStringLiteral("qwindowicon"),
      QStringLiteral("qwindowtitle"),
      QStringLiteral("session"),
      QStringLiteral("style"),
      QStringLiteral("stylesheet"),
      QStringLiteral("display"),
      QStringLiteral("geometry"),
      QStringLiteral("name"),
      QStringLiteral("title"),
      QStringLiteral("visual"),
  };
  QStringView name(argument);
  if (!name.startsWith(u'-')) {
    return false;
  }
  name = name.mid(name.startsWith(u"--") ? 2 : 1);
  return kQtOptionsWithValue.contains(name);
}

}  // namespace

ProgramRequest RequestOf(const QStringList& arguments) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == u"--") {
      break;
    }
    if (TakesValue(argument)) {
      ++i;
      continue;
    }
    if (argument == u"-h" || argument == u"--help") {
      return ProgramRequest::ShowHelp;
    }
    if (argument == u"--help-all") {
      return ProgramRequest::ShowHelpWithQtOptions;
    }
    if (argument == u"-v" || argument == u"-V" || argument == u"--version") {
      return ProgramRequest::ShowVersion;
    }
  }
  return ProgramRequest::OpenWindow;
}

}  // namespace quelvar
