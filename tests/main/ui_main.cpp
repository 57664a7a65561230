#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // A home and XDG folders of the run's own: what the window hands the desktop
  // (a deleted picture's trash, its settings) never reaches the user's.
  QTemporaryDir home;
  if (home.isValid()) {
    const QDir dir(home.path());
    for (const char* sub : {".local/share", ".config", ".cache"}) dir.mkpath(QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(".local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(".config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(".cache")));
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
