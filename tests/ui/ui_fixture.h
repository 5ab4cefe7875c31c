// A calculator window over a temporary folder: its own settings file and variables
// file, the Clear All question and the export and import dialogs answered by the test,
// warnings collected. Controls are
// found by their object names, as a user finds them by their captions.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "ui/main_window.h"

namespace quelvar::test {

class UiFixture {
 public:
  UiFixture() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    varFile = dir.filePath(QStringLiteral("variables.txt")).toStdString();
    historyFile = dir.filePath(QStringLiteral("history.txt"));
  }

  std::unique_ptr<MainWindow> Open() {
    MainWindowHost host{
        varFile,
        [this](QWidget*) {
          ++asked;
          return answerYes;
        },
        [this](QWidget*, const QString& text) { warnings.append(text); },
        historyFile,
        [this](QWidget*) { return exportAnswer; },
        [this](QWidget*) { return importAnswer; },
        [this](const QString& text) { told.append(text); },
        [this](QWidget*) { return programAnswer; },
    };
    auto window = std::make_unique<MainWindow>(std::move(host));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) {
      qWarning("the window did not become active");
    }
    return window;
  }

  QString SettingsFile() const { return dir.filePath(QStringLiteral("Quelvar/Quelvar.ini")); }

  QVariant StoredSetting(const QString& key) const {
    return QSettings(SettingsFile(), QSettings::IniFormat).value(key);
  }
  void StoreSetting(const QString& key, const QString& value) const {
    QSettings(SettingsFile(), QSettings::IniFormat).setValue(key, value);
  }

  QByteArray VarFileBytes() const {
    QFile file(QString::fromStdString(varFile.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
  }
  void WriteVarFile(const QByteArray& bytes) const {
    QFile file(QString::fromStdString(varFile.string()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QTemporaryDir dir;
  std::filesystem::path varFile;
  QString historyFile;
  bool answerYes = true;
  std::optional<ExportRequest> exportAnswer;  // what File > Export Variables... is told
  QString importAnswer;                       // the file File > Import Variables... opens
  QString programAnswer;                      // the file Program > Open Program... opens
  int asked = 0;
  QStringList warnings;
  QStringList told;  // failures told without a dialog
};

template <typename T>
T* Find(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) {
    qFatal("no %s named %s", T::staticMetaObject.className(), name);
  }
  return found;
}

inline QLineEdit* Expression(QWidget* w) {
  return Find<QLineEdit>(w, "txtExpression");
}
inline QTextEdit* Results(QWidget* w) {
  return Find<QTextEdit>(w, "rtResult");
}
inline QAction* MenuItem(QWidget* w, const char* name) {
  return Find<QAction>(w, name);
}

// A key of the keypad (cmdOp) or of the function keys (cmdFunction), by its index or
// by its caption.
inline QAbstractButton* OpButton(QWidget* w, int index) {
  return Find<QButtonGroup>(w, "cmdOp")->button(index);
}
inline QAbstractButton* FunctionButton(QWidget* w, int index) {
  return Find<QButtonGroup>(w, "cmdFunction")->button(index);
}
inline QAbstractButton* Captioned(QWidget* w, const char* group, const char* caption) {
  for (QAbstractButton* key : Find<QButtonGroup>(w, group)->buttons()) {
    if (key->text() == QLatin1String(caption)) {
      return key;
    }
  }
  qFatal("no key captioned %s in %s", caption, group);
}
inline QAbstractButton* OpButton(QWidget* w, const char* caption) {
  return Captioned(w, "cmdOp", caption);
}
inline QAbstractButton* FunctionButton(QWidget* w, const char* caption) {
  return Captioned(w, "cmdFunction", caption);
}

// Is a window of this name loaded, shown or hidden: a top-level widget not yet deleted.
inline bool IsWindowLoaded(const char* name) {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.cbegin(), windows.cend(), [name](const QWidget* window) {
    return window->objectName() == QLatin1String(name);
  });
}

inline void Click(QAbstractButton* key) {
  QTest::mouseClick(key, Qt::LeftButton);
}

inline void Type(QWidget* w, const QString& keys) {
  QTest::keyClicks(Expression(w), keys);
}
inline void PressEnter(QWidget* w) {
  QTest::keyClick(Expression(w), Qt::Key_Return);
}

// Types a statement, presses Enter and gives the text shown after "=".
inline QString Evaluate(QWidget* w, const QString& statement) {
  Expression(w)->clear();
  Type(w, statement);
  PressEnter(w);
  const QStringList lines = Results(w)->toPlainText().split(u'\n', Qt::SkipEmptyParts);
  return lines.isEmpty() ? QString() : lines.last().mid(1);
}

// The rows of the variable display as "number|value|sort".
inline QStringList Rows(QTreeWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = list->topLevelItem(i);
    rows.append(row->text(0) + u'|' + row->text(1) + u'|' + row->text(2));
  }
  return rows;
}

}  // namespace quelvar::test
