#pragma once
// The application object: one instance per user, the start-up order of the
// main program and its end, and the channel on which other programs of the
// user reach the running instance.
#include <memory>
#include <string>
#include <vector>

#include "platform/HandoffChannel.h"
#include "platform/SingleInstance.h"

class CMainFrame;

class CCorvidaneApp {
 public:
  static constexpr const char* kInstanceMutexName = "{Tessmar-Corvidane-91356832E7A2}";
  static constexpr const char* kAlreadyRunning = "Corvidane is already running";

  CCorvidaneApp();
  ~CCorvidaneApp();
  CCorvidaneApp(const CCorvidaneApp&) = delete;
  CCorvidaneApp& operator=(const CCorvidaneApp&) = delete;

  // First step of start-up, before any window system is touched: false when
  // another instance runs, and this one must end at once.
  // A lock that cannot be made at all does not stop the start.
  bool LockInstance();
  // The rest of start-up once the QApplication exists: the command line (a
  // hand-off file of the program directory named on it is kept for the
  // frame's activation; anything else is refused on standard error), the main
  // frame, the channel, then the frame's activation: the hand-off file's
  // dialog first, then the window (minimized when so set). programDir: where
  // the program's files are; empty = the executable's folder. False when the
  // frame could not be made.
  bool InitInstance(const std::vector<std::string>& arguments, const std::string& programDir = {});
  // The end: the channel closes, the main frame goes, then the instance lock
  // is released. Returns exitCode.
  int ExitInstance(int exitCode = 0);

  // A second start, which ends at once: says so on standard error and hands
  // the running instance the web addresses named on the command line (in a
  // hand-off file of links it grabs at once) and the hand-off file named
  // there (or asks it to show its window). Returns the exit code: 1 when
  // addresses could not be handed over.
  static int PassToRunningInstance(const std::vector<std::string>& arguments, const std::string& programDir = {});

  CMainFrame* MainFrame() const { return m_pMainWnd.get(); }
  bool IsListening() const { return m_Channel.IsListening(); }

  // The file named on a command line (the first argument that is neither an
  // option nor a web address), or "" when none is named.
  static std::string FileFromArguments(const std::vector<std::string>& arguments);
  // The web addresses named on a command line (http or https, what the
  // desktop entry's %U passes), in their order: each is grabbed, a picture's
  // address as a picture, any other as a page.
  static std::vector<std::string> WebAddressesFromArguments(const std::vector<std::string>& arguments);

 private:
  void ListenForHandoffs();

  SingleInstanceLock m_hInstanceMutex;
  std::unique_ptr<CMainFrame> m_pMainWnd;
  CHandoffChannel m_Channel;
};
