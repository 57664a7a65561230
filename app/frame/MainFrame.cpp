#include "app/frame/MainFrame.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItem>
#include <QUrl>

#include "settings/Settings.h"
#include "core/BuildSettings.h"
#include "core/Category.h"
#include "core/Messages.h"
#include "engine/DownloadEngine.h"
#include "engine/DroppedText.h"
#include "files/DownloadLog.h"
#include "files/HandoffFile.h"
#include "platform/DesktopNotification.h"
#include "platform/ProgramDir.h"
#include "platform/WindowMessage.h"
#include "resources/ResourceIds.h"
#include "ui/AboutDlg.h"
#include "ui/DropWnd.h"
#include "ui/ImgView.h"
#include "ui/LockKeyWatcher.h"
#include "ui/MakerLinks.h"
#include "ui/MyTreeView.h"
#include "ui/NewDownloadDlg.h"
#include "ui/OptionsDlg.h"
#include "ui/PaneSplitter.h"
#include "ui/PictureCommands.h"
#include "ui/SelectUrlDlg.h"
#include "ui/ResourceIcons.h"
#include "ui/UrlListView.h"
#include "ui/WindowPlacement.h"

namespace {

const QString kTitle = QStringLiteral("Corvidane - Seek and Grab Pictures in Internet");
const QString kIdleText = QStringLiteral("Download picture");
// The page pane's first text; its blanks give the pane room for the page counter.
const QString kPageIndicatorText = QStringLiteral("Seek picture from page") + QString(36, QLatin1Char(' '));

// At a first start the job list takes this share of the right-hand side, the preview the rest.
constexpr int kJobListPercent = 60;

// The lock keys' panes of the status bar, the first at kFirstLockPane.
constexpr size_t kFirstLockPane = 2;
const std::array<QString, 3> kLockIndicators = {QStringLiteral("CAP"), QStringLiteral("NUM"),
                                                QStringLiteral("SCRL")};

// Prompt of each command: the status bar text, then after "\n" the tooltip.
struct CommandPrompt {
  int id;
  const char* prompt;
};
constexpr CommandPrompt kPrompts[] = {
    {ID_OPEN, "Open the selected picture\nOpen"},
    {ID_OPEN_FOLDER, "Open the folder that holds the selected picture\nOpen Folder"},
    {ID_SAVE_AS, "Save the selected picture under another name\nSave as"},
    {ID_PROPERTIES, "Show the properties of the selected picture\nProperties"},
    {ID_WALLPAPER_CENTER, "Make the picture the desktop wallpaper, centred\nCenter"},
    {ID_WALLPAPER_TILE, "Make the picture the desktop wallpaper, tiled\nTile"},
    {ID_WALLPAPER_FIT, "Make the picture the desktop wallpaper, stretched to the screen\nFit to Screen"},
    {ID_APP_EXIT, "Quit the application\nExit"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle Toolbar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle Status Bar"},
    {ID_NEW_DOWNLOAD, "Download a picture, or the pictures of a web page\nNew Download"},
    {ID_GRAB_PAGE, "Grab the pictures of a web page\nGrab pics from webpage"},
    {ID_START_DOWNLOAD, "Download the selected pictures again\nStart Download"},
    {ID_PAUSE_DOWNLOAD, "Stop the selected downloads\nPause Download"},
    {ID_DELETE, "Remove the selected entries\nDelete"},
    {ID_SELECT_ALL, "Select every entry of the list\nSelect All"},
    {ID_OPTIONS, "Change Options\nOptions"},
    {ID_DELETE_LOG, "Delete the log of the selected day\nDelete Log"},
    {ID_HELP_USER_MANUAL, "Open user manual"},
    {ID_CHECK_NEW_VERSION, "Check for a new version of Corvidane"},
    {ID_GO_HOMEPAGE, "Go to the Corvidane home page"},
    {ID_EMAIL_US, "Email to Tessmar"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
};

constexpr int kPictureCommands[] = {ID_OPEN,             ID_OPEN_FOLDER,    ID_SAVE_AS,      ID_PROPERTIES,
                                    ID_WALLPAPER_CENTER, ID_WALLPAPER_TILE, ID_WALLPAPER_FIT};

constexpr int kToolBarCommands[] = {ID_START_DOWNLOAD, ID_PAUSE_DOWNLOAD, ID_DELETE,  ID_NEW_DOWNLOAD,
                                    ID_OPEN,           ID_OPEN_FOLDER,    ID_OPTIONS, ID_APP_ABOUT};

constexpr int kEngineCommands[] = {ID_START_DOWNLOAD, ID_PAUSE_DOWNLOAD, ID_DELETE};

// The desktop's key for a standard action, or the usual one where the platform names none.
QKeySequence StandardShortcut(QKeySequence::StandardKey key, const QKeySequence& usual) {
  const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
  return bindings.isEmpty() ? usual : bindings.first();
}

// The keys shown beside the menu items. The list's own keys (Delete, select
// all) act only while the list has the focus, where the list handles them:
// the tree's Delete key deletes a day's log instead.
struct CommandShortcut {
  int id;
  QKeySequence::StandardKey key;
  QKeyCombination usual;
  bool listOnly;
};
const CommandShortcut kShortcuts[] = {
    {ID_NEW_DOWNLOAD, QKeySequence::New, Qt::CTRL | Qt::Key_N, false},
    {ID_DELETE, QKeySequence::Delete, QKeyCombination(Qt::Key_Delete), true},
    {ID_SELECT_ALL, QKeySequence::SelectAll, Qt::CTRL | Qt::Key_A, true},
    {ID_OPTIONS, QKeySequence::Preferences, Qt::CTRL | Qt::Key_Comma, false},
    {ID_APP_EXIT, QKeySequence::Quit, Qt::CTRL | Qt::Key_Q, false},
    {ID_HELP_USER_MANUAL, QKeySequence::HelpContents, QKeyCombination(Qt::Key_F1), false},
};

}  // namespace

CMainFrame::CMainFrame(const std::string& programDir, QWidget* parent)
    : QMainWindow(parent), m_pLockKeys(new CLockKeyWatcher(this)) {
  setWindowIcon(ResourceIcon(IDR_MAINFRAME));
  resize(800, 600);

  // The panes exist before the bars, as the engine may report into them from the start.
  CreateClient();
  CreateMenuAndToolBar();
  CreateStatusBar();
  // The title never changes: the browser bridge finds the running program by it.
  setWindowTitle(kTitle);

  m_pEngine = std::make_unique<DownloadEngine>(*this, ProgramDownloadSettings());
  // Queued: the engine tells while it handles a result, and a message box must not run inside that.
  connect(m_pEngine.get(), &DownloadEngine::localFault, this, &CMainFrame::OnLocalFault, Qt::QueuedConnection);
  SetSettingsFailureHandler([this](const std::string& path, int error) { OnSettingsNotSaved(path, error); });
  TreeView()->SetEngine(m_pEngine.get());
  m_pEngine->StartWorkers();
  CreateDropWnd();

  SetUpProgramFiles(programDir);

  // The views' first update, once the Log folder exists; the tree starts as wide as its longest name.
  TreeView()->BuildTree();
  RestorePlacement();

  connect(TreeView(), &CMyTreeView::commandRequested, this, &CMainFrame::OnCommand);
  connect(ImageView(), &CImgView::commandRequested, this, &CMainFrame::OnCommand);
  connect(TreeView(), &QTreeWidget::itemSelectionChanged, this, &CMainFrame::UpdateCommandStates);
  connect(ListView(), &QTreeWidget::itemSelectionChanged, this, &CMainFrame::UpdateCommandStates);
  ConnectJobList();
  connect(m_pEngine.get(), &DownloadEngine::stateChanged, this, &CMainFrame::OnEngineStateChanged);
  UpdateCommandStates();

  if (g_bMinStart) setWindowState(windowState() | Qt::WindowMinimized);
}

CMainFrame::~CMainFrame() { ShutDown(); }

void CMainFrame::CreateClient() {
  m_wndSplitter = new CPaneSplitter(Qt::Horizontal, this);
  m_wndSplitter->setObjectName(QStringLiteral("m_wndSplitter"));
  m_wndRightSplitter = new CPaneSplitter(Qt::Vertical);
  m_wndRightSplitter->setObjectName(QStringLiteral("m_wndRightSplitter"));

  auto* tree = new CMyTreeView;
  m_wndSplitter->AddPane(tree);
  m_wndSplitter->AddPane(m_wndRightSplitter);
  m_wndRightSplitter->AddPane(new CUrlListView);
  m_wndRightSplitter->AddPane(new CImgView);
  setCentralWidget(m_wndSplitter);
}

QAction* CMainFrame::MakeAction(int id, const QString& text) {
  auto* action = new QAction(text, this);
  action->setData(id);
  for (const CommandPrompt& p : kPrompts) {
    if (p.id != id) continue;
    const QString prompt = QString::fromLatin1(p.prompt);
    const qsizetype split = prompt.indexOf(QLatin1Char('\n'));
    action->setStatusTip(prompt.left(split));
    action->setToolTip(prompt.mid(split + 1));
  }
  for (const CommandShortcut& shortcut : kShortcuts) {
    if (shortcut.id != id) continue;
    action->setShortcut(StandardShortcut(shortcut.key, QKeySequence(shortcut.usual)));
    action->setShortcutContext(shortcut.listOnly ? Qt::WidgetShortcut : Qt::WindowShortcut);
  }
  if (id != ID_VIEW_TOOLBAR && id != ID_VIEW_STATUS_BAR)
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  m_Actions[id] = action;
  return action;
}

void CMainFrame::CreateMenuAndToolBar() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menu128"));

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->addAction(MakeAction(ID_OPEN, QStringLiteral("Open")));
  file->addAction(MakeAction(ID_OPEN_FOLDER, QStringLiteral("Open Folder")));
  file->addAction(MakeAction(ID_SAVE_AS, QStringLiteral("Save as...")));
  file->addAction(MakeAction(ID_PROPERTIES, QStringLiteral("Properties")));
  QMenu* wallpaper = file->addMenu(QStringLiteral("Wallpaper"));
  wallpaper->addAction(MakeAction(ID_WALLPAPER_CENTER, QStringLiteral("Center")));
  wallpaper->addAction(MakeAction(ID_WALLPAPER_TILE, QStringLiteral("Tile")));
  wallpaper->addAction(MakeAction(ID_WALLPAPER_FIT, QStringLiteral("Fit to Screen")));
  file->addSeparator();
  file->addAction(MakeAction(ID_APP_EXIT, QStringLiteral("E&xit")));

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  QAction* toolbarToggle = MakeAction(ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"));
  QAction* statusToggle = MakeAction(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"));
  toolbarToggle->setCheckable(true);
  toolbarToggle->setChecked(true);
  statusToggle->setCheckable(true);
  statusToggle->setChecked(true);
  view->addAction(toolbarToggle);
  view->addAction(statusToggle);

  QMenu* jobs = bar->addMenu(QStringLiteral("&Jobs"));
  jobs->addAction(MakeAction(ID_NEW_DOWNLOAD, QStringLiteral("New Download...")));
  jobs->addAction(MakeAction(ID_GRAB_PAGE, QStringLiteral("Grab pics from webpage")));
  jobs->addSeparator();
  jobs->addAction(MakeAction(ID_START_DOWNLOAD, QStringLiteral("Start Download")));
  jobs->addAction(MakeAction(ID_PAUSE_DOWNLOAD, QStringLiteral("Pause Download")));
  jobs->addSeparator();
  jobs->addAction(MakeAction(ID_DELETE, QStringLiteral("Delete")));
  jobs->addAction(MakeAction(ID_SELECT_ALL, QStringLiteral("Select All")));

  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  tools->addAction(MakeAction(ID_OPTIONS, QStringLiteral("Options")));
  tools->addAction(MakeAction(ID_DELETE_LOG, QStringLiteral("Delete Log")));

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->addAction(MakeAction(ID_HELP_USER_MANUAL, QStringLiteral("User Manual")));
  help->addSeparator();
  help->addAction(MakeAction(ID_CHECK_NEW_VERSION, QStringLiteral("Check for a new version")));
  help->addAction(MakeAction(ID_GO_HOMEPAGE, QStringLiteral("Go to Homepage")));
  help->addAction(MakeAction(ID_EMAIL_US, QStringLiteral("Email to us")));
  // A build without the maker's mail address has no one to write to.
  Action(ID_EMAIL_US)->setVisible(!MakerMail(MAKER_ADMIN_MAIL).url.isEmpty());
  help->addAction(MakeAction(ID_APP_ABOUT, QStringLiteral("&About Corvidane...")));


  // Enabling follows the category and the selection; it is brought up to date before a menu shows.
  connect(file, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
  connect(jobs, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
  connect(tools, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);

  m_wndToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
  m_wndToolBar->setObjectName(QStringLiteral("toolbar128"));
  m_wndToolBar->setIconSize(QSize(16, 16));
  m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_wndToolBar->setMovable(true);
  m_wndToolBar->setFloatable(true);
  m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
  for (int id : kToolBarCommands) {
    QAction* action = Action(id);
    action->setIcon(ToolbarIcon(id));
    m_wndToolBar->addAction(action);
  }
  addToolBar(Qt::TopToolBarArea, m_wndToolBar);

  connect(toolbarToggle, &QAction::toggled, m_wndToolBar, &QWidget::setVisible);
  connect(m_wndToolBar, &QToolBar::visibilityChanged, toolbarToggle, &QAction::setChecked);
  connect(statusToggle, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusBar"));
  const QFontMetrics fm(bar->font());
  const int padding = fm.horizontalAdvance(QLatin1Char('x')) * 2;

  // Menu and toolbar prompts use the bar's own message area, left of the
  // panes; the counter and the pause warning keep a pane of their own that no
  // prompt covers. It takes the room its text needs, and gives it up (the
  // text cut) rather than widen the window.
  m_Panes[0] = new QLabel(kIdleText);
  m_Panes[0]->setObjectName(QStringLiteral("countPane"));
  m_Panes[0]->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("Download picture:0000; Error:0000")) + padding);
  m_Panes[0]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  bar->addPermanentWidget(m_Panes[0]);

  // Room for the page counter text with any count.
  m_Panes[1] = new QLabel(kPageIndicatorText);
  m_Panes[1]->setFixedWidth(std::max(fm.horizontalAdvance(kPageIndicatorText),
                                     fm.horizontalAdvance(QStringLiteral("Search picture from page:2147483647"))) +
                            padding);
  bar->addPermanentWidget(m_Panes[1]);
  // The message area is what the panes leave; a word too long for it can
  // still be read whole where the pointer rests.
  connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& message) { bar->setToolTip(message); });

  // The lock keys' panes keep their places; each shows its name only while its key is locked.
  for (size_t i = 0; i < kLockIndicators.size(); ++i) {
    QLabel* pane = new QLabel;
    pane->setAlignment(Qt::AlignCenter);
    pane->setFixedWidth(fm.horizontalAdvance(kLockIndicators[i]) + padding);
    m_Panes[i + kFirstLockPane] = pane;
    bar->addPermanentWidget(pane);
  }
  for (QLabel* pane : m_Panes) {
    pane->setTextFormat(Qt::PlainText);
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }

  connect(m_pLockKeys, &CLockKeyWatcher::stateChanged, this, &CMainFrame::ShowLockKeys);
  ShowLockKeys(m_pLockKeys->State());
}

void CMainFrame::ShowLockKeys(const LockKeyState& state) {
  const bool locked[] = {state.caps, state.num, state.scroll};
  for (size_t i = 0; i < kLockIndicators.size(); ++i)
    m_Panes[i + kFirstLockPane]->setText(locked[i] ? kLockIndicators[i] : QString());
}

CMyTreeView* CMainFrame::TreeView() const { return static_cast<CMyTreeView*>(m_wndSplitter->Pane(0)); }
CUrlListView* CMainFrame::ListView() const { return static_cast<CUrlListView*>(m_wndRightSplitter->Pane(0)); }
CImgView* CMainFrame::ImageView() const { return static_cast<CImgView*>(m_wndRightSplitter->Pane(1)); }

QAction* CMainFrame::Action(int id) const {
  const auto it = m_Actions.find(id);
  return it == m_Actions.end() ? nullptr : it->second;
}

QLabel* CMainFrame::Pane(int pane) const {
  return pane >= 0 && pane < kPaneCount ? m_Panes[static_cast<size_t>(pane)] : nullptr;
}

QString CMainFrame::PaneText(int pane) const {
  const QLabel* label = Pane(pane);
  return label ? label->text() : QString();
}

JobList& CMainFrame::GetJobList() { return *ListView(); }

void CMainFrame::SetPaneText(int pane, const std::string& text) {
  if (pane != PANE_MESSAGE && pane != PANE_PAGE) return;
  m_Panes[static_cast<size_t>(pane)]->setText(QString::fromStdString(text));
}

void CMainFrame::ShowMessage(const std::string& text, int timeoutMs) {
  statusBar()->showMessage(QString::fromStdString(text), timeoutMs);
}

void CMainFrame::ClearPicture() { ImageView()->ClearPicture(); }

void CMainFrame::RestorePlacement() {
  const WindowPlacement placement = LoadWindowPlacement();
  // A place on a screen that is no longer there is left to the window system.
  if (!placement.normal.isEmpty()) {
    if (QGuiApplication::screenAt(placement.normal.center()))
      setGeometry(placement.normal);
    else
      resize(placement.normal.size());
  }
  if (placement.treeWidth > 0)
    m_wndSplitter->SetInitialSize(placement.treeWidth);
  else
    m_wndSplitter->SetInitialSize(TreeView()->InitialWidth());
  if (placement.listHeight > 0)
    m_wndRightSplitter->SetInitialSize(placement.listHeight);
  else
    m_wndRightSplitter->SetInitialShare(kJobListPercent);
  if (placement.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::KeepPlacement() {
  // A window never shown has no placement of its own to keep.
  if (!m_bShownOnce) return;
  WindowPlacement placement;
  placement.maximized = isMaximized();
  placement.normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  placement.treeWidth = m_wndSplitter->sizes().value(0);
  placement.listHeight = m_wndRightSplitter->sizes().value(0);
  SaveWindowPlacement(placement);
}

void CMainFrame::showEvent(QShowEvent* event) {
  m_bShownOnce = true;
  QMainWindow::showEvent(event);
}

void CMainFrame::OnEngineStateChanged() {
  if (m_bShutDown) return;
  const bool idle = m_pEngine->IsIdle();
  if (!m_bGrabRunning) {
    if (idle) return;
    // A grab begins: what ends later is told against the counts of now.
    m_bGrabRunning = true;
    m_nGrabDownloadedBefore = m_pEngine->Downloaded();
    m_nGrabFailedBefore = m_pEngine->Failed();
    m_nGrabSkippedBefore = m_pEngine->Skipped();
    return;
  }
  if (!idle) return;
  m_bGrabRunning = false;
  // Someone looking at the window sees the counts in the status bar.
  if (isActiveWindow()) return;
  const int came = m_pEngine->Downloaded() - m_nGrabDownloadedBefore;
  const int failed = m_pEngine->Failed() - m_nGrabFailedBefore;
  const int skipped = m_pEngine->Skipped() - m_nGrabSkippedBefore;
  QString body = QStringLiteral("Pictures downloaded: %1; failed: %2").arg(came).arg(failed);
  if (skipped > 0) body += QStringLiteral("; skipped: %1").arg(skipped);
  ShowDesktopNotification(QStringLiteral("Corvidane: the grab has ended"), body);
}

void CMainFrame::ClearGonePicture() {
  const std::string shown = ImageView()->GetPicturePath();
  if (!shown.empty() && access(shown.c_str(), F_OK) != 0 && errno == ENOENT) ClearPicture();
}

bool CMainFrame::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(WM_HANDOFF)) {
    const auto* message = static_cast<WindowMessage*>(event);
    OnHandoff(message->wParam(), message->lParam());
    return true;
  }
  return QMainWindow::event(event);
}

void CMainFrame::UpdateCommandStates() {
  if (!m_pEngine || m_bShutDown) return;
  for (int id : kEngineCommands) Action(id)->setEnabled(m_pEngine->IsCommandEnabled(id));
  Action(ID_DELETE_LOG)->setEnabled(IsDeleteLogEnabled());
  const bool pictureCommands = IsPictureCommandEnabled(g_nCategory, ImageView()->GetPicturePath());
  for (int id : kPictureCommands) Action(id)->setEnabled(pictureCommands);
}

void CMainFrame::PreviewFile(const std::string& path) {
  ImageView()->LoadPicture(path);
  UpdateCommandStates();
}

void CMainFrame::OnCommand(int id) {
  if (m_bShutDown) return;
  switch (id) {
    case ID_START_DOWNLOAD:
    case ID_PAUSE_DOWNLOAD:
      m_pEngine->OnCommand(id);
      UpdateCommandStates();
      break;
    case ID_DELETE:
      m_pEngine->OnCommand(id);
      ClearGonePicture();
      UpdateCommandStates();
      break;
    case ID_DELETE_LOG:
      OnDeleteLog();
      break;
    case ID_SELECT_ALL:
      ListView()->setFocus();
      ListView()->selectAll();
      break;
    case ID_NEW_DOWNLOAD:
    case ID_GRAB_PAGE:
      OnNewDownload();
      break;
    case ID_APP_EXIT:
      OnExit();
      break;
    case ID_OPTIONS:
      OnOptions();
      break;
    case ID_APP_ABOUT:
      OnAbout();
      break;
    case ID_HELP_USER_MANUAL:
    case ID_CHECK_NEW_VERSION:
    case ID_GO_HOMEPAGE:
    case ID_EMAIL_US:
      OnHelp(id);
      break;
    default:
      if (IsPictureCommand(id)) OnPictureCommand(id);
      break;
  }
}

void CMainFrame::ConnectJobList() {
  connect(ListView(), &CUrlListView::commandRequested, this, &CMainFrame::OnCommand);
  connect(ListView(), &CUrlListView::previewRequested, this, &CMainFrame::PreviewFile);
}


bool CMainFrame::IsDeleteLogEnabled() const {
  const QTreeWidgetItem* item = TreeView()->SelectedItem();
  const QTreeWidgetItem* parent = item ? item->parent() : nullptr;
  return parent && (parent->text(0) == QLatin1String("Downloaded") || parent->text(0) == QLatin1String("Error"));
}

void CMainFrame::OnDeleteLog() {
  // The tree's Delete key sends the command whatever is selected; like a
  // disabled menu item, it does nothing unless a day is selected.
  if (!IsDeleteLogEnabled()) return;
  QTreeWidgetItem* item = TreeView()->SelectedItem();
  const std::string path = g_strLogDir + item->text(0).toStdString();
  // Only a file goes; a node that names none (a category, the root) changes nothing.
  if (!m_pEngine->DeleteDayLog(path)) return;
  TreeView()->RemoveItemQuietly(item);
  GetJobList().DeleteAllItems();
  UpdateCommandStates();
}

void CMainFrame::OnPictureCommand(int id) {
  // The preview's menu and a stale toolbar can ask outside the rule: nothing then.
  const std::string path = ImageView()->GetPicturePath();
  if (IsPictureCommandEnabled(g_nCategory, path)) RunPictureCommand(id, path, this, ImageView()->Wallpaper());
}

void CMainFrame::OnNewDownload() {
  // Both commands open the same dialog with nothing filled in; what it confirms reaches the engine.
  CNewDownloadDlg dlg(std::string(), std::string(), m_pEngine.get(), this);
  dlg.exec();
}

void CMainFrame::ActivateFrame(const std::string& pendingHandoffPath) {
  if (!pendingHandoffPath.empty()) ShowSelectUrlDialog(HandoffKindOfPath(pendingHandoffPath), pendingHandoffPath);
  show();
}

void CMainFrame::RaiseFrame() {
  // Still starting, the window itself comes only when its dialog is done.
  if (isVisible()) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
  }
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    dialog->raise();
    dialog->activateWindow();
  }
}

void CMainFrame::GrabAddresses(const std::vector<std::string>& addresses) {
  if (m_bShutDown) return;
  for (const std::string& address : addresses) {
    // The drop window's rule: http or https only, a picture's address as a picture.
    PostDroppedLink(DecodeDroppedText(address, false, g_bModernPictures != 0), m_pEngine.get());
  }
}

void CMainFrame::GrabHandoffFile(int kind, int number) {
  if (m_bShutDown || !IsValidHandoff(kind, number)) return;
  const HandoffList list = ReadHandoffFile(HandoffFilePath(g_strProgramDir, kind, number));
  GrabAddresses(list.lines);
  // Lines past the most a list takes are not grabbed; the bar's message area says so.
  if (list.leftOut > 0)
    statusBar()->showMessage(QStringLiteral("The handed-over list held %1 more addresses than the %2 grabbed; they were left out.")
                                 .arg(list.leftOut)
                                 .arg(HANDOFF_LINES_MAX));
}

void CMainFrame::OnHandoff(uintptr_t wParam, intptr_t lParam) {
  // Only the two kinds and the numbers a writer draws: anything else shows nothing.
  if (m_bShutDown || wParam > 1 || !IsValidHandoff(static_cast<int64_t>(wParam), lParam)) return;
  const int kind = static_cast<int>(wParam);
  ShowSelectUrlDialog(kind, HandoffFilePath(g_strProgramDir, kind, static_cast<int>(lParam)));
}

void CMainFrame::ShowSelectUrlDialog(int kind, const std::string& handoffPath) {
  // The file is read at once: a hand-off that arrives while the dialog is open opens its own.
  CSelectUrlDlg dlg(kind, handoffPath, m_pEngine.get(), this);
  dlg.exec();
}

void CMainFrame::CreateDropWnd() {
  m_pDropWnd = std::make_unique<CDropWnd>(this, m_pEngine.get());
  // Queued: a command may close the frame, which destroys the drop window
  // whose menu sent it.
  connect(m_pDropWnd.get(), &CDropWnd::commandRequested, this, &CMainFrame::OnCommand, Qt::QueuedConnection);
  m_pDropWnd->show();
}

void CMainFrame::OnOptions() {
  COptionsDlg dlg(this);
  dlg.exec();
}

void CMainFrame::OnAbout() {
  CAboutDlg dlg(this);
  dlg.exec();
}

void CMainFrame::OnHelp(int id) {
  // The desktop's default handler opens each; a failure is not reported.
  QUrl url;
  switch (id) {
    case ID_HELP_USER_MANUAL:
      url = QUrl::fromLocalFile(QString::fromStdString(ManualPath(g_strProgramDir)));
      break;
    case ID_CHECK_NEW_VERSION:
      url = MakerPage(MAKER_NEW_VERSION_PAGE).url;
      break;
    case ID_GO_HOMEPAGE:
      url = MakerPage(MAKER_HOME_PAGE).url;
      break;
    case ID_EMAIL_US:
      url = MakerMail(MAKER_ADMIN_MAIL).url;
      break;
    default:
      return;
  }
  if (!url.isEmpty()) QDesktopServices::openUrl(url);
}

void CMainFrame::OnExit() {
  m_bExiting = true;
  close();
  m_bExiting = false;
}

bool CMainFrame::ConfirmClose() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Corvidane"),
                  QStringLiteral("Some pictures are downloading. Exit anyway?"), QMessageBox::Ok | QMessageBox::Cancel);
  // Enter answers OK, Escape Cancel.
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

void CMainFrame::OnLocalFault(int error, const QByteArray& folder) {
  if (m_bShutDown) return;
  UpdateCommandStates();
  QMessageBox box(QMessageBox::Information, QStringLiteral("Corvidane"),
                  QStringLiteral("Cannot write to %1: %2.\n\nThe downloads that have not started are paused. "
                                 "Make room, then choose Start Download in the Download view to go on.")
                      .arg(QString::fromLocal8Bit(folder), QString::fromLocal8Bit(std::strerror(error))),
                  QMessageBox::Ok, this);
  box.exec();
}

void CMainFrame::OnSettingsNotSaved(const std::string& path, int error) {
  if (m_bSettingsMessagePending) return;
  m_bSettingsMessagePending = true;
  const QString text = QStringLiteral("Cannot save %1: %2.")
                           .arg(QString::fromLocal8Bit(path.c_str()), QString::fromLocal8Bit(std::strerror(error)));
  // After the dialog that wrote has closed; the keys of one confirmation give one message.
  QTimer::singleShot(0, this, [this, text] {
    m_bSettingsMessagePending = false;
    if (m_bShutDown) return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Corvidane"), text, QMessageBox::Ok, this);
    box.exec();
  });
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_bShutDown) {
    event->accept();
    return;
  }
  // The close box may only minimize; "Exit" always closes.
  if (!m_bExiting && g_bMinClicX) {
    event->ignore();
    showMinimized();
    return;
  }
  if (m_pEngine->HasPendingWork() && !ConfirmClose()) {
    event->ignore();
    return;
  }
  m_pEngine->CancelAll();
  ShutDown();
  event->accept();
  emit frameClosed();
}

void CMainFrame::ShutDown() {
  if (m_bShutDown) return;
  m_bShutDown = true;
  if (!m_pEngine) return;
  // However the frame goes, running downloads are cut rather than waited for.
  m_pEngine->CancelAll();
  m_pDropWnd.reset();
  m_pEngine->Shutdown();
  // Kept quietly: a Conf.ini that cannot be written at the end is no reason for a message.
  SetSettingsFailureHandler({});
  KeepPlacement();
  g_IncludeKeys.clear();
  g_ExcludeKeys.clear();
}
