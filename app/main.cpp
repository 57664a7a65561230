// Corvidane: seeks and grabs pictures on the web.
#include <QApplication>
#include <string>
#include <vector>

#include "app/frame/CorvidaneApp.h"

int main(int argc, char** argv) {
  // The arguments' own bytes: a path need not be valid in any encoding.
  const std::vector<std::string> arguments(argv, argv + argc);
  CCorvidaneApp theApp;
  // A second start ends at once; the running instance gets its hand-off file or comes to the front.
  if (!theApp.LockInstance()) return CCorvidaneApp::PassToRunningInstance(arguments);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvidane"));
  if (!theApp.InitInstance(arguments)) return theApp.ExitInstance(1);
  return theApp.ExitInstance(app.exec());
}
