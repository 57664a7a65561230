// Corvidane: seeks and grabs pictures on the web.
#include <QApplication>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/frame/CorvidaneApp.h"
#include "core/BuildSettings.h"

namespace {

// A Wayland client can neither place its windows nor keep one above the
// others, which the drop window needs; on XWayland it can. So in a Wayland
// session that has XWayland the window system is X11 (Wayland when XWayland
// fails to answer), unless the user chose with QT_QPA_PLATFORM. Given as
// Qt's argument rather than in the environment, so that programs started
// from here (the browser, the file manager) choose for themselves.
std::vector<char*> WithPlatformChoice(int argc, char** argv) {
  static char platformOption[] = "-platform";
  static char xwaylandFirst[] = "xcb;wayland";
  std::vector<char*> args(argv, argv + argc);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsEmpty("DISPLAY"))
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {platformOption, xwaylandFirst});
  args.push_back(nullptr);
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that goes away (a closed pipe or socket, a browser's channel)
  // must not end the program and its grab without a word: writes report
  // EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  // The arguments' own bytes: a path need not be valid in any encoding.
  const std::vector<std::string> arguments(argv, argv + argc);
  // Answered without a window or the instance lock, as any command's --version.
  if (arguments.size() == 2 && arguments[1] == "--version") {
    std::cout << "Corvidane " << PROJECT_VERSION << "\n";
    return 0;
  }
  CCorvidaneApp theApp;
  // A second start ends at once; the running instance gets its hand-off file or comes to the front.
  if (!theApp.LockInstance()) return CCorvidaneApp::PassToRunningInstance(arguments);

  std::vector<char*> qtArgs = WithPlatformChoice(argc, argv);
  int qtArgc = static_cast<int>(qtArgs.size()) - 1;
  QApplication app(qtArgc, qtArgs.data());
  QApplication::setApplicationName(QStringLiteral("Corvidane"));
  // The desktop (and a Wayland compositor) finds the window's entry and icon by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.corvidane.Corvidane"));
  if (!theApp.InitInstance(arguments)) return theApp.ExitInstance(1);
  return theApp.ExitInstance(app.exec());
}
