#pragma once
// The main window: menu, toolbar, status bar and the split client area with
// the category tree, the job list and the preview. It owns the engine, shows
// what the engine reports and asks before closing while work waits.
#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/FrameHost.h"

class CDropWnd;
class CImgView;
class CLockKeyWatcher;
class CMyTreeView;
class CPaneSplitter;
class CUrlListView;
class DownloadEngine;
class QAction;
class QLabel;
class QToolBar;
struct LockKeyState;

class CMainFrame : public QMainWindow, public FrameHost {
  Q_OBJECT
 public:
  static constexpr int kPaneCount = 5;

  // programDir: where Conf.ini and the Log folder live; empty = the executable's folder.
  explicit CMainFrame(const std::string& programDir = {}, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // FrameHost
  JobList& GetJobList() override;
  void SetPaneText(int pane, const std::string& text) override;
  void ShowMessage(const std::string& text, int timeoutMs) override;
  void ClearPicture() override;

  // The frame's activation at start: the hand-off file named on the command
  // line (pendingHandoffPath, empty for none) is offered first, then the
  // window is shown.
  void ActivateFrame(const std::string& pendingHandoffPath = {});
  // Brings the window (and a dialog open on it) to the front.
  void RaiseFrame();
  // Grabs each web address: a picture's address as a picture (no keyword
  // filter), any other as a page. Anything that is no web address is left out.
  void GrabAddresses(const std::vector<std::string>& addresses);
  // Reads and deletes hand-off file (kind, number) of the program directory and grabs its addresses.
  void GrabHandoffFile(int kind, int number);

  // Carries out a command of the main menu; views send theirs here.
  void OnCommand(int id);
  // Enables the commands whose state depends on the category, the selection or the work.
  void UpdateCommandStates();
  // Shows the picture at path in the preview (a job list row was selected).
  void PreviewFile(const std::string& path);

  DownloadEngine* Engine() const { return m_pEngine.get(); }
  CPaneSplitter* Splitter() const { return m_wndSplitter; }
  CPaneSplitter* RightSplitter() const { return m_wndRightSplitter; }
  // The three views, found at their fixed places in the splitters.
  CMyTreeView* TreeView() const;
  CUrlListView* ListView() const;
  CImgView* ImageView() const;
  QToolBar* ToolBar() const { return m_wndToolBar; }
  // The floating drop window; null once the frame has shut down.
  CDropWnd* DropWnd() const { return m_pDropWnd.get(); }
  // The menu action of a command number, or null.
  QAction* Action(int id) const;
  QString PaneText(int pane) const;
  QLabel* Pane(int pane) const;
  // Lights the CAP, NUM and SCRL panes of the keys that are locked; the others show nothing.
  void ShowLockKeys(const LockKeyState& state);
  CLockKeyWatcher* LockKeys() const { return m_pLockKeys; }

 signals:
  // The frame has closed and the engine has shut down.
  void frameClosed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateClient();
  void CreateMenuAndToolBar();
  void CreateStatusBar();
  QAction* MakeAction(int id, const QString& text);
  void ConnectJobList();
  bool IsDeleteLogEnabled() const;
  void OnDeleteLog();
  void OnPictureCommand(int id);
  void OnNewDownload();
  void OnHandoff(uintptr_t wParam, intptr_t lParam);
  void ShowSelectUrlDialog(int kind, const std::string& handoffPath);
  void CreateDropWnd();
  void OnOptions();
  void OnAbout();
  void OnHelp(int id);
  void OnExit();
  bool ConfirmClose();
  // A picture or log record the disk did not take: the status bar already
  // says so; a message box tells the reason and how to go on.
  void OnLocalFault(int error, const QByteArray& folder);
  // A settings file that could not be written; one message for a dialog's keys.
  void OnSettingsNotSaved(const std::string& path, int error);
  void ShutDown();
  // The preview shows nothing of a picture that a Delete took away.
  void ClearGonePicture();
  // The size, place and pane sizes of the last run (Conf.ini [Window]), or the first start's.
  void RestorePlacement();
  void KeepPlacement();
  // A grab that ends while the window is in the background is told by the desktop.
  void OnEngineStateChanged();

  CLockKeyWatcher* m_pLockKeys;
  CPaneSplitter* m_wndSplitter = nullptr;       // tree | right-hand split
  CPaneSplitter* m_wndRightSplitter = nullptr;  // job list over preview
  QToolBar* m_wndToolBar = nullptr;
  std::array<QLabel*, kPaneCount> m_Panes{};
  std::map<int, QAction*> m_Actions;
  std::unique_ptr<DownloadEngine> m_pEngine;
  std::unique_ptr<CDropWnd> m_pDropWnd;
  bool m_bExiting = false;
  bool m_bShutDown = false;
  bool m_bSettingsMessagePending = false;
  bool m_bShownOnce = false;
  bool m_bGrabRunning = false;
  int m_nGrabDownloadedBefore = 0;
  int m_nGrabFailedBefore = 0;
  int m_nGrabSkippedBefore = 0;
};
