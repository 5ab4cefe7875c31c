#include "vars/var_file_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "vars/var_file.h"

namespace quelvar {
namespace {

std::filesystem::path InFolder(const QString& folder) {
  return std::filesystem::path(
      QDir(folder).filePath(QString::fromLatin1(kVarFileName)).toStdString());
}

}  // namespace

std::filesystem::path VarFileLocation(const QString& programFolder) {
  const QFileInfo folder(programFolder);
  if (folder.isDir() && folder.isWritable()) {
    return InFolder(programFolder);
  }
  const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(userFolder);
  return InFolder(userFolder);
}

std::filesystem::path VarFileLocation() {
  return VarFileLocation(QCoreApplication::applicationDirPath());
}

}  // namespace quelvar
