// The window and quelvar-eval share one rule for the user's data folder, written without
// Qt; it must name the folder that Qt's QStandardPaths gives the window.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdlib>
#include <string>

#include "vars/var_file_location.h"

namespace quelvar {
namespace {

struct EnvCase {
  const char* home;
  const char* dataHome;  // nullptr: not set
};

// A relative XDG_DATA_HOME is left out: the base-directory rules say to ignore it, and
// Qt 6.4 takes it as it stands.
TEST(UserDataFolder, IsQtsAppDataLocationForQuelvar) {
  QCoreApplication::setApplicationName(QStringLiteral("Quelvar"));
  const EnvCase cases[] = {
      {"/home/ann", nullptr},
      {"/home/bob/", nullptr},
      {"/home/ann", "/srv/data"},
  };
  for (const EnvCase& env : cases) {
    ::setenv("HOME", env.home, 1);
    env.dataHome != nullptr ? ::setenv("XDG_DATA_HOME", env.dataHome, 1)
                            : ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataFolder().lexically_normal().string(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString())
        << "HOME=" << env.home << " XDG_DATA_HOME=" << (env.dataHome ? env.dataHome : "(unset)");
  }
}

}  // namespace
}  // namespace quelvar
