#include "ui/forms.h"

#include <QApplication>
#include <QWidget>

namespace quelvar {

QWidget* FindLoadedForm(const QString& name) {
  const QString wanted = name.toUpper();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName().toUpper() == wanted) {
      return window;
    }
  }
  return nullptr;
}

bool IsFormLoaded(const QString& name) {
  return FindLoadedForm(name) != nullptr;
}

void UnloadForm(const QString& name) {
  delete FindLoadedForm(name);
}

}  // namespace quelvar
