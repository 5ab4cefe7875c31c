// The program's windows, known by name: frmMain, vDsp and frmAbout.
#pragma once

#include <QString>

class QWidget;

namespace quelvar {

// The loaded window of the given name, shown or hidden; names compare without
// regard to case. nullptr when none is loaded.
QWidget* FindLoadedForm(const QString& name);

bool IsFormLoaded(const QString& name);

// Unloads the window of the given name when it is loaded.
void UnloadForm(const QString& name);

}  // namespace quelvar
