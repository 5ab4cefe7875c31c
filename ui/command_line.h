// What the command line asks of the program before Qt sees it.
#pragma once

#include <QStringList>

namespace quelvar {

enum class ProgramRequest { OpenWindow, ShowHelp, ShowHelpWithQtOptions, ShowVersion };

// Only "-h", "--help", "--help-all" (with Qt's options), "-v", "-V" and "--version" are
// the program's own; every other
// argument is left to Qt, whose options are single-dash words ("-reverse", "-style
// fusion", "-platformtheme gtk3") that must not be read as bundles of letters. The first
// of the program's words decides; the value of a Qt option ("-style -v") is no word of
// the program's; "--" ends the options. `arguments` excludes the
// program's name.
ProgramRequest RequestOf(const QStringList& arguments);

}  // namespace quelvar
