#include "app/frame/CorvidaneApp.h"

#include <QCoreApplication>

#include "app/frame/MainFrame.h"
#include "files/HandoffFile.h"

CCorvidaneApp::CCorvidaneApp() = default;

CCorvidaneApp::~CCorvidaneApp() { ExitInstance(); }

bool CCorvidaneApp::LockInstance() {
  // Only a running instance stops this one; a lock that cannot be made at all
  // (no usable runtime folder) does not keep the program from starting.
  return m_hInstanceMutex.Acquire(kInstanceMutexName) || !m_hInstanceMutex.HeldElsewhere();
}

std::string CCorvidaneApp::FileFromArguments(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg.isEmpty() || arg.startsWith(QLatin1Char('-'))) continue;
    return arg.toStdString();
  }
  return {};
}

bool CCorvidaneApp::InitInstance(const QStringList& arguments, const std::string& programDir) {
  // The named file is a hand-off list, never opened as a document.
  PendingHandoffPath = FileFromArguments(arguments);

  m_pMainWnd = std::make_unique<CMainFrame>(programDir);
  QObject::connect(m_pMainWnd.get(), &CMainFrame::frameClosed, QCoreApplication::instance(),
                   &QCoreApplication::quit, Qt::QueuedConnection);
  // A window started minimized stays minimized.
  m_pMainWnd->show();
  return true;
}

int CCorvidaneApp::ExitInstance(int exitCode) {
  m_pMainWnd.reset();
  m_hInstanceMutex.Release();
  return exitCode;
}
