// Corvidane: seeks and grabs pictures on the web.
#include <QApplication>

#include "app/frame/CorvidaneApp.h"

int main(int argc, char** argv) {
  CCorvidaneApp theApp;
  // A second start ends at once and silently; the running instance is left alone.
  if (!theApp.LockInstance()) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvidane"));
  if (!theApp.InitInstance(QApplication::arguments())) return theApp.ExitInstance(1);
  return theApp.ExitInstance(app.exec());
}
