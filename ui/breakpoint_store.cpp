#include "ui/breakpoint_store.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QStringList>
#include <algorithm>

#include "ui/run_settings.h"

namespace quelvar {
namespace {

// A path may hold any character; the group's name is its hash.
QString GroupOf(const QString& programPath) {
  return QStringLiteral("ProgramBreakpoints/") +
         QString::fromLatin1(
             QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha1).toHex());
}

}  // namespace

FileBreakpoints LoadBreakpoints(const QString& programPath) {
  const auto store = OpenSettingsStore();
  store->beginGroup(GroupOf(programPath));
  FileBreakpoints breakpoints;
  const int files = store->beginReadArray(QStringLiteral("files"));
  for (int i = 0; i < files; ++i) {
    store->setArrayIndex(i);
    QSet<int>& lines = breakpoints[store->value(QStringLiteral("path")).toString()];
    for (const QString& line : store->value(QStringLiteral("lines")).toStringList()) {
      bool ok = false;
      const int number = line.toInt(&ok);
      if (ok && number > 0) {
        lines.insert(number);
      }
    }
  }
  store->endArray();
  return breakpoints;
}

void StoreBreakpoints(const QString& programPath, const FileBreakpoints& breakpoints) {
  const auto store = OpenSettingsStore();
  store->remove(GroupOf(programPath));
  store->beginGroup(GroupOf(programPath));
  store->setValue(QStringLiteral("program"), programPath);
  store->beginWriteArray(QStringLiteral("files"));
  int index = 0;
  for (const auto& [path, lines] : breakpoints) {
    if (lines.isEmpty()) {
      continue;
    }
    QList<int> sorted = lines.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    for (const int line : sorted) {
      texts.append(QString::number(line));
    }
    store->setArrayIndex(index++);
    store->setValue(QStringLiteral("path"), path);
    store->setValue(QStringLiteral("lines"), texts);
  }
  store->endArray();
}

}  // namespace quelvar
