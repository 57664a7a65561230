#pragma once
// The application object: one instance per user, the start-up order of the
// main program and its end.
#include <QStringList>
#include <memory>
#include <string>

#include "platform/SingleInstance.h"

class CMainFrame;

class CCorvidaneApp {
 public:
  static constexpr const char* kInstanceMutexName = "{Tessmar-Corvidane-91356832E7A2}";

  CCorvidaneApp();
  ~CCorvidaneApp();
  CCorvidaneApp(const CCorvidaneApp&) = delete;
  CCorvidaneApp& operator=(const CCorvidaneApp&) = delete;

  // First step of start-up, before any window system is touched: false when
  // another instance runs, and this one must end at once without a word.
  // A lock that cannot be made at all does not stop the start.
  bool LockInstance();
  // The rest of start-up once the QApplication exists: the command line
  // (a hand-off file named on it waits in PendingHandoffPath), then the main
  // frame, shown (minimized when so set). False when the frame could not be made.
  bool InitInstance(const QStringList& arguments, const std::string& programDir = {});
  // The end: the main frame goes, then the instance lock is released. Returns exitCode.
  int ExitInstance(int exitCode = 0);

  CMainFrame* MainFrame() const { return m_pMainWnd.get(); }

  // The file named on a command line (the first argument that is not an
  // option), or "" when none is named.
  static std::string FileFromArguments(const QStringList& arguments);

 private:
  SingleInstanceLock m_hInstanceMutex;
  std::unique_ptr<CMainFrame> m_pMainWnd;
};
