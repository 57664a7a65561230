/*
 * Tests the main window through a gtest fixture that builds a new CMainFrame in a temporary
 * program directory for each test. After each test it destroys the frame and empties the global
 * page queue. Tests that open modal boxes create a MessageBoxAnswerer first, because its timer
 * keeps running inside the box's own event loop and answers the box while the test's call is
 * blocked. ExpectMenu walks a MenuEntry tree against the real menus, and InkSpan finds drawn
 * pixels to check cell alignment. Some tests also set globals such as g_strOutputDir and
 * g_bMinClicX, and later tests see those values.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QTest>
#include <QToolBar>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "core/Category.h"
#include "core/HandoffKind.h"
#include "engine/PageQueue.h"
#include "engine/DownloadEngine.h"
#include "engine/JobColumns.h"
#include "files/HandoffFile.h"
#include "core/PictureTask.h"
#include "platform/PictureMessage.h"
#include "platform/ProfileFile.h"
#include "resources/ResourceIds.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedServer.h"
#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"
#include "ui/ImgView.h"
#include "ui/LockKeyWatcher.h"
#include "ui/MyTreeView.h"
#include "ui/NewDownloadDlg.h"
#include "ui/PaneSplitter.h"
#include "ui/ResourceIcons.h"
#include "ui/UrlListView.h"

namespace {

// Every window-title check compares against this exact text. TitleIsFixed shows it survives a
// change of category.
const QString kTitle = QStringLiteral("Corvidane - Seek and Grab Pictures in Internet");

// Watches for message boxes while a test runs; answers each one with `answer`
// (NoButton: presses Enter) and keeps what it showed.
class MessageBoxAnswerer {
 public:
  // A copy of one box, taken before it is answered, because the box's own text and buttons are
  // gone once it closes. hasOwner is true only when the box had a parent widget.
  struct Seen {
    QString text, title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    bool hasOwner;
  };

  // The 10 ms timer starts at construction. The answerer must therefore exist before the call that
  // opens a box, such as close() or trigger(). The box's modal loop still dispatches timer events,
  // so Poll runs while that call waits.
  explicit MessageBoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(10);
  }
  // Changing the answer keeps the earlier entries in `seen`, so one answerer can record a Cancel
  // and then an OK across two calls.
  void SetAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
  std::vector<Seen> seen;

 private:
  // Looks at the top-level widgets on each tick and handles at most one visible box, then returns.
  // Hidden boxes are skipped, so a box already answered and closed is not recorded twice.
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      seen.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                      box->standardButton(box->defaultButton()), box->parentWidget() != nullptr});
      // NoButton means pressing Return, which lets the box's default button answer.
      // AWaitingPageIsAskedAbout uses this to show that Enter means OK.
      if (m_answer == QMessageBox::NoButton)
        QTest::keyClick(box, Qt::Key_Return);
      else
        box->button(m_answer)->click();
      return;
    }
  }

  QMessageBox::StandardButton m_answer;
  // The timer is a member, so polling ends when the answerer goes out of scope at the end of its
  // test.
  QTimer m_timer;
};

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the frame is built so every frame opens on the download category. The enabled and
    // disabled commands checked in MenuHasEveryCommandInOrder depend on it.
    g_nCategory = CAT_DOWNLOAD;
    // The frame's program directory. The settings file and the Log folder that tests inspect are
    // placed under it.
    frame = std::make_unique<CMainFrame>(dir.path());
  }
  void TearDown() override {
    // The frame is destroyed first, while its directory still exists. The queue is then emptied,
    // so a page pushed by one test does not make HasPendingWork true in the next.
    frame.reset();
    g_PageQueue.clear();
  }
  // processEvents lets showing and layout finish before a test measures widths or reads
  // visibility.
  void Show() {
    frame->show();
    QApplication::processEvents();
  }

  // Declared before `frame`, so it is constructed first and destroyed last.
  TempProgramDir dir;
  std::unique_ptr<CMainFrame> frame;
};

// One expected menu item. The nested `items` make a tree that mirrors the menu bar.
struct MenuEntry {
  const char* text;  // nullptr: a separator
  int id;            // 0: a sub-menu, whose items follow in `items`
  std::vector<MenuEntry> items;
};

// Asserts the item count first, so every index used below is in range. A failed ASSERT returns
// only from this helper, and the caller goes on. `where` builds a path such as "&File >
// Wallpaper", so failures in sub-menus name their place.
void ExpectMenu(CMainFrame& frame, const QMenu* menu, const std::vector<MenuEntry>& expected, const QString& where) {
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size())) << where.toStdString();
  for (size_t i = 0; i < expected.size(); ++i) {
    const QAction* a = actions[static_cast<qsizetype>(i)];
    const MenuEntry& e = expected[i];
    const std::string at = where.toStdString() + " item " + std::to_string(i);
    if (!e.text) {
      EXPECT_TRUE(a->isSeparator()) << at;
      continue;
    }
    // The text comparison includes '&' mnemonics exactly as written in the table.
    EXPECT_EQ(a->text().toStdString(), e.text) << at;
    if (e.id == 0) {
      ASSERT_NE(a->menu(), nullptr) << at;
      // Recurses with the sub-menu's own entries and a longer path label.
      ExpectMenu(frame, a->menu(), e.items, where + " > " + a->text());
      continue;
    }
    // Each command item carries its command id in data(). The toolbar test reads the same field.
    EXPECT_EQ(a->data().toInt(), e.id) << at;
    // The menu item must be the very QAction the frame hands out. Enabling or checking it through
    // Action(id) therefore changes the menu too.
    EXPECT_EQ(frame.Action(e.id), a) << at;
    // An empty status tip would leave the message area blank while the pointer is over the item.
    EXPECT_FALSE(a->statusTip().isEmpty()) << at << " has no status prompt";
    EXPECT_FALSE(a->toolTip().isEmpty()) << at;
  }
}

// The leftmost and rightmost columns of pixels inside a cell that differ from the list's background.
std::pair<int, int> InkSpan(CUrlListView& list, int row, int col) {
  // visualRect is in viewport coordinates, and the image below is grabbed from the viewport, so
  // the two line up.
  const QRect cell = list.visualRect(list.model()->index(row, col));
  const QImage image = list.viewport()->grab().toImage();
  const QRgb base = list.palette().color(QPalette::Base).rgb();
  // INT_MAX and -1 mark "nothing found". They remain the result when the cell holds no pixel that
  // differs from the background.
  int left = INT_MAX, right = -1;
  // The grid lines on the cell's right and bottom edges are not ink.
  for (int y = cell.top(); y < cell.bottom() - 1; ++y)
    for (int x = cell.left(); x < cell.right() - 1; ++x)
      if (image.pixel(x, y) != base) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}
// Only the left edge of the ink. It is compared with the cell's centre to tell right-aligned text.
int InkLeft(CUrlListView& list, int row, int col) { return InkSpan(list, row, col).first; }
// Only the right edge of the ink. It is compared with the cell's centre to tell left-aligned text.
int InkRight(CUrlListView& list, int row, int col) { return InkSpan(list, row, col).second; }

}  // namespace

TEST_F(MainFrameTest, TitleIsFixed) {
  Show();
  EXPECT_EQ(frame->windowTitle(), kTitle);
  EXPECT_FALSE(frame->windowIcon().isNull());
  // Showing other categories never renames the window.
  frame->TreeView()->setCurrentItem(frame->TreeView()->FindCategory("Links"));
  frame->TreeView()->setCurrentItem(frame->TreeView()->Root());
  EXPECT_EQ(frame->windowTitle(), kTitle);
}

TEST_F(MainFrameTest, MenuHasEveryCommandInOrder) {
  // Top-level menus in order. Each holds its items in order, with separators given as nullptr text
  // and sub-menus given as id 0.
  const std::vector<MenuEntry> menus = {
      {"&File",
       0,
       {{"Open", ID_OPEN, {}},
        {"Open Folder", ID_OPEN_FOLDER, {}},
        {"Save as...", ID_SAVE_AS, {}},
        {"Properties", ID_PROPERTIES, {}},
        {"Wallpaper",
         0,
         {{"Center", ID_WALLPAPER_CENTER, {}}, {"Tile", ID_WALLPAPER_TILE, {}}, {"Fit to Screen", ID_WALLPAPER_FIT, {}}}},
        {nullptr, 0, {}},
        {"E&xit", ID_APP_EXIT, {}}}},
      {"&View", 0, {{"&Toolbar", ID_VIEW_TOOLBAR, {}}, {"&Status Bar", ID_VIEW_STATUS_BAR, {}}}},
      {"&Jobs",
       0,
       {{"New Download...", ID_NEW_DOWNLOAD, {}},
        {"Grab pics from webpage", ID_GRAB_PAGE, {}},
        {nullptr, 0, {}},
        {"Start Download", ID_START_DOWNLOAD, {}},
        {"Pause Download", ID_PAUSE_DOWNLOAD, {}},
        {nullptr, 0, {}},
        {"Delete", ID_DELETE, {}},
        {"Select All", ID_SELECT_ALL, {}}}},
      {"&Tools", 0, {{"Options", ID_OPTIONS, {}}, {"Delete Log", ID_DELETE_LOG, {}}}},
      {"&Help",
       0,
       {{"User Manual", ID_HELP_USER_MANUAL, {}},
        {nullptr, 0, {}},
        {"Check for a new version", ID_CHECK_NEW_VERSION, {}},
        {"Go to Homepage", ID_GO_HOMEPAGE, {}},
        {"Email to us", ID_EMAIL_US, {}},
        {"&About Corvidane...", ID_APP_ABOUT, {}}}},
  };
  // The menu bar's own actions are the five top-level menus. Each must carry a QMenu for
  // ExpectMenu to walk.
  const QList<QAction*> top = frame->menuBar()->actions();
  ASSERT_EQ(top.size(), static_cast<qsizetype>(menus.size()));
  for (size_t i = 0; i < menus.size(); ++i) {
    const QAction* a = top[static_cast<qsizetype>(i)];
    EXPECT_EQ(a->text().toStdString(), menus[i].text);
    ASSERT_NE(a->menu(), nullptr);
    ExpectMenu(*frame, a->menu(), menus[i].items, a->text());
  }

  // Exact prompt and tooltip texts for two commands, beyond the non-empty check that ExpectMenu
  // makes for all.
  EXPECT_EQ(frame->Action(ID_OPTIONS)->statusTip(), "Change Options");
  EXPECT_EQ(frame->Action(ID_OPTIONS)->toolTip(), "Options");
  EXPECT_EQ(frame->Action(ID_APP_ABOUT)->statusTip(),
            "Display program information, version number and copyright");
  EXPECT_EQ(frame->Action(ID_APP_ABOUT)->toolTip(), "About");

  // Features that are not there yet stay visibly unavailable.
  for (int id : {ID_OPEN, ID_OPEN_FOLDER, ID_SAVE_AS, ID_PROPERTIES, ID_WALLPAPER_CENTER, ID_WALLPAPER_TILE,
                 ID_WALLPAPER_FIT})
    EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
  // Commands that work in any category start enabled.
  for (int id : {ID_OPTIONS, ID_HELP_USER_MANUAL, ID_CHECK_NEW_VERSION, ID_GO_HOMEPAGE, ID_APP_ABOUT})
    EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
  // Shown first: the download jobs, where pausing and deleting apply and starting again does not.
  EXPECT_TRUE(frame->Action(ID_PAUSE_DOWNLOAD)->isEnabled());
  // With the download view shown, nothing is paused yet, so Start is off while Pause and Delete
  // are on. Delete Log also starts disabled.
  EXPECT_TRUE(frame->Action(ID_DELETE)->isEnabled());
  EXPECT_FALSE(frame->Action(ID_START_DOWNLOAD)->isEnabled());
  EXPECT_FALSE(frame->Action(ID_DELETE_LOG)->isEnabled());
  EXPECT_TRUE(frame->Action(ID_APP_EXIT)->isEnabled());
}

TEST_F(MainFrameTest, ToolBarHasEightButtonsInOrder) {
  const int expected[] = {ID_START_DOWNLOAD, ID_PAUSE_DOWNLOAD, ID_DELETE,  ID_NEW_DOWNLOAD,
                          ID_OPEN,           ID_OPEN_FOLDER,    ID_OPTIONS, ID_APP_ABOUT};
  const QList<QAction*> actions = frame->ToolBar()->actions();
  // Exactly eight actions, so no separator sits among the buttons.
  ASSERT_EQ(actions.size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(actions[i]->data().toInt(), expected[i]) << i;
    // Each button shares its QAction with the menu item, so one enable or disable call covers
    // both.
    EXPECT_EQ(actions[i], frame->Action(expected[i])) << "button and menu item are one command";
    EXPECT_FALSE(actions[i]->toolTip().isEmpty()) << i;
    // The icon must produce a pixmap at the toolbar's 16x16 size, which is checked below.
    EXPECT_FALSE(actions[i]->icon().pixmap(16, 16).isNull()) << "picture of " << expected[i];
  }
  EXPECT_EQ(frame->ToolBar()->iconSize(), QSize(16, 16));
  EXPECT_EQ(frame->toolBarArea(frame->ToolBar()), Qt::TopToolBarArea);
}

// Each resource id must yield an icon that draws something at 16x16, not merely a non-null image.
TEST_F(MainFrameTest, EveryPictureIsCompiledIn) {
  for (int id : {IDR_MAINFRAME, IDI_TREE_DOWNLOAD, IDI_TREE_DOWNLOADED, IDI_TREE_ERROR, IDI_TREE_DAY, IDI_TREE_LINKS,
                 IDI_ROW_DOWNLOAD, IDI_ROW_LINK, IDI_ROW_DONE, IDI_ROW_CONTINUE, IDI_ROW_NETWORK, IDI_ROW_SIZE,
                 IDI_DELETE_KEYWORD, IDI_BROWSE_FOLDER, IDI_ADD_KEYWORD}) {
    const QImage image = ResourceIcon(id).pixmap(16, 16).toImage();
    ASSERT_FALSE(image.isNull()) << "icon " << id;
    // Something is drawn: not every pixel transparent.
    bool drawn = false;
    // The scan stops at the first pixel with non-zero alpha.
    for (int y = 0; y < image.height() && !drawn; ++y)
      for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) != 0;
    EXPECT_TRUE(drawn) << "icon " << id;
  }
}

TEST_F(MainFrameTest, StatusBarPanes) {
  Show();
  // Pane 0 holds the download counter and pane 1 the page search. Pane 1's startup text carries
  // trailing spaces.
  EXPECT_EQ(frame->PaneText(0), "Download picture");
  EXPECT_EQ(frame->PaneText(1), "Seek picture from page" + QString(36, ' '));
  // The lock keys' state is not known here: their panes stay unlit (empty).
  EXPECT_FALSE(frame->LockKeys()->IsKnown());
  for (int pane = 2; pane <= 4; ++pane) {
    EXPECT_EQ(frame->PaneText(pane), "") << pane;
    EXPECT_TRUE(frame->Pane(pane)->isVisible()) << pane;
  }

  // The page pane stays wide enough for any page count.
  const QLabel* page = frame->Pane(1);
  // 2147483647 is INT_MAX, so the pane is wide enough before any text arrives for the largest page
  // number an int can hold.
  EXPECT_GE(page->width(), page->fontMetrics().horizontalAdvance("Search picture from page:2147483647"));
  // PANE_PAGE writes pane 1, and the pane must still fit its new text after layout.
  frame->SetPaneText(PANE_PAGE, "Search picture from page:2147483647");
  QApplication::processEvents();
  EXPECT_EQ(frame->PaneText(1), "Search picture from page:2147483647");
  EXPECT_GE(page->width(), page->fontMetrics().horizontalAdvance(page->text()));

  // A prompt shows in the bar's message area, beside the counter's pane, which keeps its text.
  frame->SetPaneText(PANE_MESSAGE, "Download picture:3; Error:1");
  EXPECT_EQ(frame->PaneText(0), "Download picture:3; Error:1");
  // showStatusText sends a status-tip event through the toolbar to the main window. The main
  // window shows it as the bar's current message, and the counter pane keeps its text.
  EXPECT_TRUE(frame->Action(ID_OPTIONS)->showStatusText(frame->ToolBar()));
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Change Options");
  EXPECT_EQ(frame->PaneText(0), "Download picture:3; Error:1");
  // An empty status tip is what arrives when the pointer leaves a command. It clears the message
  // but must leave the panes alone.
  QStatusTipEvent leave{QString()};
  QApplication::sendEvent(frame->ToolBar(), &leave);
  EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty());
  EXPECT_EQ(frame->PaneText(0), "Download picture:3; Error:1");
  EXPECT_TRUE(frame->Pane(0)->isVisible());
  EXPECT_TRUE(frame->Pane(1)->isVisible());

  // The engine's words take the message area too, whole where the pointer
  // rests however little room the panes leave; one true for a while goes.
  const std::string asked = "Asked again in 2 s (429 Too Many Requests): http://127.0.0.1/" + std::string(200, 'p');
  // A timeout of 0 keeps the message until something replaces it.
  frame->ShowMessage(asked, 0);
  EXPECT_EQ(frame->statusBar()->currentMessage().toStdString(), asked);
  EXPECT_EQ(frame->statusBar()->toolTip().toStdString(), asked);
  EXPECT_EQ(frame->PaneText(0), "Download picture:3; Error:1");
  // A 50 ms message must clear by itself, and the tooltip with it. The test waits up to 3000 ms
  // for that.
  frame->ShowMessage("passing", 50);
  EXPECT_TRUE(ProcessEventsUntil([&] { return frame->statusBar()->currentMessage().isEmpty(); }, 3000));
  EXPECT_TRUE(frame->statusBar()->toolTip().isEmpty());

  // Panes other than the two counters are not written.
  frame->SetPaneText(2, "x");
  frame->SetPaneText(7, "x");
  EXPECT_EQ(frame->PaneText(2), "");
}

// The counter and the pause warning stay in sight while the pointer goes over
// the menus' items, whose prompts take the bar's message area.
TEST_F(MainFrameTest, TheCountStaysUnderAMenuHover) {
  Show();
  struct Case {
    const char* paneText;
    int id;
    const char* prompt;
  };
  // One case writes a pause warning instead of a count. The menu hover must not hide either kind
  // of pane text.
  const Case cases[] = {
      {"Download picture:3; Error:1", ID_OPTIONS, "Change Options"},
      {"Download picture:3; Error:1", ID_NEW_DOWNLOAD, "Download a picture, or the pictures of a web page"},
      {"Downloads paused: /pictures/: No space left on device", ID_GRAB_PAGE, "Grab the pictures of a web page"},
      {"Download picture:0; Error:7", ID_HELP_USER_MANUAL, "Open user manual"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    frame->SetPaneText(PANE_MESSAGE, c.paneText);
    QAction* action = frame->Action(c.id);
    QMenu* menu = nullptr;
    // Finds the QMenu that holds the action. Its other owners, such as the toolbar, are not menus
    // and are skipped.
    for (QObject* owner : action->associatedObjects())
      if (auto* m = qobject_cast<QMenu*>(owner)) menu = m;
    ASSERT_NE(menu, nullptr);
    // Pops the menu near the frame's corner. The test waits until the menu is exposed, so pointer
    // moves reach it.
    menu->popup(frame->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseMove(menu, menu->actionGeometry(action).center());
    // The pointer move is processed asynchronously. Waiting until the item is active ensures its
    // status tip has been delivered before the check.
    ASSERT_TRUE(ProcessEventsUntil([&] { return menu->activeAction() == action; }));
    EXPECT_EQ(frame->statusBar()->currentMessage(), c.prompt);
    EXPECT_EQ(frame->PaneText(0), c.paneText);
    EXPECT_TRUE(frame->Pane(0)->isVisible());
    // A non-empty visible region means no other widget, such as the message area, is drawn over
    // the counter pane.
    EXPECT_FALSE(frame->Pane(0)->visibleRegion().isEmpty()) << "not covered";
    // Closing the menu clears the hover message. The pane text must survive that too.
    menu->hide();
    QApplication::processEvents();
    EXPECT_EQ(frame->PaneText(0), c.paneText);
  }
}

// Each lock key's pane shows its name while the key is locked, and nothing
// otherwise, in its own place whatever the others show.
TEST_F(MainFrameTest, LockKeyPanesFollowTheKeysState) {
  Show();
  struct Case {
    LockKeyState state;
    QString cap, num, scrl;
  };
  // Single keys, all three, two apart, and none. Each pane must depend only on its own key.
  const Case cases[] = {
      {{true, false, false}, "CAP", "", ""},     {{false, true, false}, "", "NUM", ""},
      {{false, false, true}, "", "", "SCRL"},    {{true, true, true}, "CAP", "NUM", "SCRL"},
      {{true, false, true}, "CAP", "", "SCRL"}, {{false, false, false}, "", "", ""},
  };
  // Widths are taken before any key is shown. Each pane therefore already holds room for its name
  // while still empty.
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) widths[static_cast<size_t>(i)] = frame->Pane(i + 2)->width();
  for (const Case& c : cases) {
    frame->ShowLockKeys(c.state);
    QApplication::processEvents();
    EXPECT_EQ(frame->PaneText(2), c.cap);
    EXPECT_EQ(frame->PaneText(3), c.num);
    EXPECT_EQ(frame->PaneText(4), c.scrl);
    for (int i = 0; i < 3; ++i) {
      QLabel* pane = frame->Pane(i + 2);
      EXPECT_EQ(pane->width(), widths[static_cast<size_t>(i)]) << "a pane keeps its place";
      // The pane's contents area must fit its text, for example "SCRL", without clipping.
      EXPECT_GE(pane->contentsRect().width(), pane->fontMetrics().horizontalAdvance(pane->text()));
    }
  }
  // What the watcher reports reaches the panes.
  emit frame->LockKeys()->stateChanged({false, true, false});
  EXPECT_EQ(frame->PaneText(3), "NUM");
  EXPECT_EQ(frame->PaneText(2), "");
}

// Lines past the most a list takes are not grabbed, and the message area says so.
TEST_F(MainFrameTest, AGrabbedHandOffThatHeldTooManyLinesSaysSo) {
  Show();
  std::string bytes;
  // HANDOFF_LINES_MAX + 2 lines, none of them an address. Only the two lines past the limit are
  // expected to be reported as left out.
  for (size_t i = 0; i < HANDOFF_LINES_MAX + 2; ++i) bytes += "no address\r\n";
  // The file name carries the number that GrabHandoffFile is given below.
  dir.Write("7.wdd", bytes);
  frame->GrabHandoffFile(HANDOFF_LINKS, 7);
  EXPECT_EQ(frame->statusBar()->currentMessage(),
            "The handed-over list held 2 more addresses than the 100000 grabbed; they were left out.");
  // No grabbed line is an address, so nothing reaches the page queue.
  EXPECT_TRUE(g_PageQueue.empty());
}

TEST_F(MainFrameTest, ViewMenuShowsAndHidesTheBars) {
  Show();
  QAction* toolbar = frame->Action(ID_VIEW_TOOLBAR);
  QAction* status = frame->Action(ID_VIEW_STATUS_BAR);
  // Both bars start shown, with their menu items checked to match.
  ASSERT_TRUE(toolbar->isChecked());
  ASSERT_TRUE(status->isChecked());
  toolbar->trigger();
  EXPECT_FALSE(frame->ToolBar()->isVisible());
  EXPECT_FALSE(toolbar->isChecked());
  status->trigger();
  EXPECT_FALSE(frame->statusBar()->isVisible());
  EXPECT_FALSE(status->isChecked());
  toolbar->trigger();
  status->trigger();
  EXPECT_TRUE(frame->ToolBar()->isVisible());
  EXPECT_TRUE(frame->statusBar()->isVisible());
  // Hidden some other way (the toolbar's own context menu): the menu item follows.
  frame->ToolBar()->hide();
  EXPECT_FALSE(toolbar->isChecked());
}

TEST_F(MainFrameTest, ClientAreaIsSplitIntoThreePanes) {
  Show();
  CPaneSplitter* outer = frame->Splitter();
  CPaneSplitter* inner = frame->RightSplitter();
  // Two nested splitters make the three panes: tree on the left, and on the right the job list
  // above the picture view.
  ASSERT_EQ(outer->count(), 2);
  ASSERT_EQ(inner->count(), 2);
  EXPECT_EQ(frame->centralWidget(), outer);
  EXPECT_EQ(outer->orientation(), Qt::Horizontal);
  EXPECT_EQ(inner->orientation(), Qt::Vertical);
  EXPECT_NE(qobject_cast<CMyTreeView*>(outer->Pane(0)), nullptr);
  EXPECT_EQ(outer->Pane(1), inner);
  EXPECT_NE(qobject_cast<CUrlListView*>(inner->Pane(0)), nullptr);
  EXPECT_NE(qobject_cast<CImgView*>(inner->Pane(1)), nullptr);
  EXPECT_EQ(outer->handleWidth(), 5);
  EXPECT_EQ(inner->handleWidth(), 5);

  // A first start: the tree as wide as its longest name, the job list three fifths of the right-hand side.
  EXPECT_EQ(frame->TreeView()->width(), frame->TreeView()->InitialWidth());
  // The list gets three fifths of the right side once the handle is taken out, with integer
  // division. For an inner height of 405 this gives (405 - 5) * 3 / 5 = 240.
  const int listHeight = (inner->height() - inner->handleWidth()) * 3 / 5;
  EXPECT_EQ(frame->ListView()->height(), listHeight);
  // Growing the window grows the last panes only.
  frame->resize(frame->width() + 120, frame->height() + 80);
  QApplication::processEvents();
  EXPECT_EQ(frame->TreeView()->width(), frame->TreeView()->InitialWidth());
  EXPECT_EQ(frame->ListView()->height(), listHeight);
  EXPECT_EQ(frame->ImageView()->width(), inner->width());

  // All three panes draw the same one-pixel sunken frame.
  for (QFrame* pane : {static_cast<QFrame*>(frame->TreeView()), static_cast<QFrame*>(frame->ListView()),
                       static_cast<QFrame*>(frame->ImageView())}) {
    EXPECT_EQ(pane->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(pane->lineWidth(), 1);
  }
}

TEST_F(MainFrameTest, JobListStartsWithTheDownloadColumns) {
  CUrlListView& list = *frame->ListView();
  // The list view is the object handed out as the frame's JobList, not a separate model.
  EXPECT_EQ(&frame->GetJobList(), static_cast<JobList*>(&list));
  struct Col {
    const char* title;
    ColumnAlign align;
  };
  // Their widths follow the font (job_list_test).
  const Col expected[] = {{"File Name", ColumnAlign::Left}, {"Percent", ColumnAlign::Right},
                          {"URL", ColumnAlign::Left},       {"Size", ColumnAlign::Right},
                          {"Width", ColumnAlign::Right},    {"Height", ColumnAlign::Right}};
  ASSERT_EQ(list.GetColumnCount(), 6);
  // The JobList count and Qt's own column count must agree, so the two views of the columns stay
  // in step.
  ASSERT_EQ(list.columnCount(), 6);
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(list.GetColumnTitle(c), expected[c].title);
    EXPECT_EQ(list.GetColumnAlign(c), expected[c].align);
    const Qt::Alignment want = expected[c].align == ColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
    // textAlignment may carry vertical flags as well, so only the horizontal bits are compared.
    EXPECT_EQ(Qt::Alignment(list.headerItem()->textAlignment(c)) & Qt::AlignHorizontal_Mask, want) << c;
  }
  EXPECT_FALSE(list.rootIsDecorated());
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_FALSE(list.isSortingEnabled());
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(MainFrameTest, JobListRowsKeepTextPictureAndData) {
  CUrlListView& list = *frame->ListView();
  // Rows go where asked, clamped to the ends.
  EXPECT_EQ(list.InsertItem(0, "/out/b.jpg", ROW_IMAGE_DOWNLOAD), 0);
  EXPECT_EQ(list.InsertItem(0, "/out/a.jpg", ROW_IMAGE_LINK), 0);
  EXPECT_EQ(list.InsertItem(99, "/out/c.jpg", ROW_IMAGE_SIZE), 2);
  EXPECT_EQ(list.InsertItem(-5, "/out/0.jpg", ROW_IMAGE_DONE), 0);
  ASSERT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.GetItemText(0, 0), "/out/0.jpg");
  EXPECT_EQ(list.GetItemText(3, 0), "/out/c.jpg");
  for (int r = 0; r < 4; ++r) list.SetItemData(r, 100 + r);
  // 1 << 40 does not fit in 32 bits, so row data must keep 64-bit values.
  list.SetItemData(2, int64_t{1} << 40);
  list.SetItemText(1, 1, "37");  // short texts: their side of the cell shows the alignment
  list.SetItemText(1, 2, "ht");
  // Column 6 is one past the last column, and row 9 does not exist. Both writes are ignored, and
  // reading them back gives empty text.
  list.SetItemText(1, 6, "beyond the columns");
  list.SetItemText(9, 0, "no such row");

  EXPECT_EQ(list.GetItemText(1, 1), "37");
  EXPECT_EQ(list.GetItemText(1, 2), "ht");
  EXPECT_EQ(list.GetItemText(1, 6), "");
  EXPECT_EQ(list.GetItemText(9, 0), "");
  EXPECT_EQ(list.GetItemData(2), int64_t{1} << 40);
  // Data read from a missing row is 0. FindItemByData returns -1 when no row matches.
  EXPECT_EQ(list.GetItemData(9), 0);
  EXPECT_EQ(list.FindItemByData(103), 3);
  EXPECT_EQ(list.FindItemByData(int64_t{1} << 40), 2);
  EXPECT_EQ(list.FindItemByData(7), -1);

  // Pictures by index; the cells of a right-aligned column are right-aligned too.
  EXPECT_EQ(list.GetItemImage(0), ROW_IMAGE_DONE);
  EXPECT_EQ(list.GetItemImage(1), ROW_IMAGE_LINK);
  EXPECT_EQ(list.GetItemImage(3), ROW_IMAGE_SIZE);
  for (int i = 0; i < CUrlListView::kRowImageCount; ++i) EXPECT_FALSE(list.RowIcon(i).isNull()) << i;
  // An index past the row pictures gives a null icon rather than some other picture.
  EXPECT_TRUE(list.RowIcon(6).isNull());
  EXPECT_FALSE(list.topLevelItem(1)->icon(0).isNull());
  Show();
  // "37" is short, so ink starting right of the cell's centre shows the Percent cell is
  // right-aligned. "ht" ending left of the centre shows URL is left-aligned.
  EXPECT_GT(InkLeft(list, 1, 1), list.visualRect(list.model()->index(1, 1)).center().x()) << "Percent: right";
  EXPECT_LT(InkRight(list, 1, 2), list.visualRect(list.model()->index(1, 2)).center().x()) << "URL: left";

  // Selection: several rows, the first from the top is reported.
  EXPECT_EQ(list.GetFirstSelectedItem(), -1);
  // SelectItem adds to the selection rather than replacing it: row 3 stays selected after row 1 is
  // chosen.
  list.SelectItem(3);
  list.SelectItem(1);
  EXPECT_EQ(list.GetFirstSelectedItem(), 1);
  EXPECT_TRUE(list.topLevelItem(3)->isSelected());
  // Deleting row 1 shifts the later rows up. The old row 3, data 103 and still selected, becomes
  // row 2 and the first selected row.
  list.DeleteItem(1);
  EXPECT_EQ(list.GetFirstSelectedItem(), 2);
  EXPECT_EQ(list.GetItemData(2), 103);
  // A row index past the end is ignored, and three rows remain.
  list.DeleteItem(42);
  EXPECT_EQ(list.GetItemCount(), 3);

  // A column put in between moves the texts to its right; the row keeps its picture and data.
  const int percentWidth = list.columnWidth(1);
  // Inserting at 1 moves Percent to index 2 with its width unchanged. The new column's cells start
  // empty.
  list.InsertColumn(1, "Extra", ColumnAlign::Right, 77);
  EXPECT_EQ(list.GetColumnCount(), 7);
  EXPECT_EQ(list.GetColumnTitle(1), "Extra");
  EXPECT_EQ(list.GetColumnTitle(2), "Percent");
  EXPECT_EQ(list.columnWidth(2), percentWidth);
  EXPECT_EQ(list.GetItemText(0, 0), "/out/0.jpg");
  EXPECT_EQ(list.GetItemText(0, 1), "");
  // Removing column 0 drops the file names. The row's picture and data belong to the row, not to
  // that column, so they stay.
  list.DeleteColumn(0);
  EXPECT_EQ(list.GetColumnTitle(0), "Extra");
  EXPECT_EQ(list.GetColumnAlign(0), ColumnAlign::Right);
  EXPECT_EQ(list.GetItemImage(0), ROW_IMAGE_DONE);
  EXPECT_EQ(list.GetItemData(0), 100);
  // An out-of-range column is ignored, so the count stays at 7 - 1 = 6.
  list.DeleteColumn(17);
  EXPECT_EQ(list.GetColumnCount(), 6);

  // A category switch empties everything and brings the next set.
  ClearJobList(list);
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.GetColumnCount(), 0);
  EXPECT_EQ(list.columnCount(), 0);
  // The error category's columns differ from the download set in count, titles and alignment.
  InsertJobColumns(list, CAT_ERROR_TODAY);
  ASSERT_EQ(list.GetColumnCount(), 5);
  EXPECT_EQ(list.GetColumnTitle(0), "Status");
  EXPECT_EQ(list.GetColumnTitle(4), "Reason");
  EXPECT_EQ(list.GetColumnTitle(2), "Local File");
  EXPECT_EQ(list.GetColumnAlign(2), ColumnAlign::Right);
  list.InsertItem(0, "Network Error", ROW_IMAGE_NETWORK);
  list.SetItemText(0, 3, "http://h/x.jpg");
  EXPECT_EQ(list.GetItemText(0, 3), "http://h/x.jpg");
}

TEST_F(MainFrameTest, NewDownloadCommandsOpenTheDialog) {
  Show();
  for (int id : {ID_NEW_DOWNLOAD, ID_GRAB_PAGE}) {
    ASSERT_TRUE(frame->Action(id)->isEnabled()) << id;
    QWidget* seen = nullptr;
    QTimer poll;
    // trigger() blocks while the dialog runs modally. This 10 ms poll runs inside the dialog's
    // event loop, checks the dialog's parent, and rejects it so trigger() returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* dlg = qobject_cast<CNewDownloadDlg*>(QApplication::activeModalWidget())) {
        seen = dlg;
        EXPECT_EQ(dlg->parentWidget(), frame.get());
        dlg->reject();
      }
    });
    poll.start(10);
    frame->Action(id)->trigger();
    EXPECT_NE(seen, nullptr) << id << " opened no dialog";
  }
  // Cancelling either dialog must leave the engine with no pending work.
  EXPECT_FALSE(frame->Engine()->HasPendingWork()) << "a cancelled dialog hands nothing over";
}

TEST_F(MainFrameTest, ClosingWithNothingWaitingAsksNothing) {
  Show();
  // Had the frame asked anything, Cancel would have kept it open. An empty record and a true close
  // show no question was asked.
  MessageBoxAnswerer answerer(QMessageBox::Cancel);
  EXPECT_TRUE(frame->close());
  EXPECT_TRUE(answerer.seen.empty());
  EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainFrameTest, AWaitingPageIsAskedAbout) {
  Show();
  // One waiting page is enough for the engine to report pending work, and so for closing to ask
  // first.
  g_PageQueue.push_back("http://127.0.0.1:9/page.html");
  ASSERT_TRUE(frame->Engine()->HasPendingWork());

  MessageBoxAnswerer answerer(QMessageBox::Cancel);
  // Cancel refuses the close. The window stays, and the waiting page stays queued.
  EXPECT_FALSE(frame->close());
  ASSERT_EQ(answerer.seen.size(), 1u);
  const auto& box = answerer.seen[0];
  EXPECT_EQ(box.text, "Some pictures are downloading. Exit anyway?");
  EXPECT_EQ(box.title, "Corvidane");
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.defaultButton, QMessageBox::Ok);
  // The box has no parent widget.
  EXPECT_FALSE(box.hasOwner);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(g_PageQueue.size(), 1u);

  // Enter answers OK.
  answerer.SetAnswer(QMessageBox::NoButton);
  EXPECT_TRUE(frame->close());
  EXPECT_EQ(answerer.seen.size(), 2u);
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(g_PageQueue.empty()) << "nothing of the run is kept";
}

TEST_F(MainFrameTest, ARunningDownloadIsAskedAboutThenCutAndNotLogged) {
  // Finished pictures are written under the temporary directory, and so is the Log folder checked
  // at the end.
  g_strOutputDir[0] = dir.path();
  // A server that keeps the download going in small pieces.
  ScriptedServer server([](ScriptedConnection& c, const std::string&) {
    // The header promises 1,000,000 bytes, but only 250 pieces of 64 bytes follow, 20 ms apart.
    // That is 16,000 bytes over about 5 s, so the download is still running when Exit is asked.
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
    for (int i = 0; i < 250 && c.Send(std::string(64, 'x')); ++i) c.SleepMs(20);
  });
  Show();
  ASSERT_TRUE(PostPictureFound(frame->Engine(), 0, MakePictureTask(server.Url("/big.jpg"))));
  // Waits until the server has the request, so the download is really in progress before Exit.
  ASSERT_TRUE(ProcessEventsUntil([&] { return server.Requests().size() == 1; }));
  ASSERT_TRUE(frame->Engine()->HasPendingWork());

  MessageBoxAnswerer answerer(QMessageBox::Cancel);
  // OnCommand with the Exit id asks the same question as closing the window.
  frame->OnCommand(ID_APP_EXIT);
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(frame->Engine()->HasPendingWork()) << "Cancel leaves the download running";
  // The job row is still there after Cancel.
  EXPECT_EQ(frame->ListView()->GetItemCount(), 1);

  answerer.SetAnswer(QMessageBox::Ok);
  // OK closes the window and stops the download, leaving no pending work.
  frame->OnCommand(ID_APP_EXIT);
  EXPECT_EQ(answerer.seen.size(), 2u);
  EXPECT_FALSE(frame->isVisible());
  EXPECT_FALSE(frame->Engine()->HasPendingWork());
  // The cut download reached no window: no failure was logged.
  QApplication::processEvents();
  EXPECT_EQ(QDir(QString::fromStdString(dir.File("Log"))).entryList(QDir::Files), QStringList());
}

TEST_F(MainFrameTest, CloseBoxMinimizesWhenSoSetButExitCloses) {
  // Non-zero makes the close box minimize instead of closing. close() then returns false and asks
  // nothing, even with a page waiting.
  g_bMinClicX = 1;
  Show();
  g_PageQueue.push_back("http://127.0.0.1:9/page.html");
  MessageBoxAnswerer answerer(QMessageBox::Ok);
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isMinimized());
  EXPECT_TRUE(answerer.seen.empty()) << "minimizing asks nothing";
  EXPECT_EQ(g_PageQueue.size(), 1u);

  // Exit ignores that setting. It asks because the page is still queued, and OK closes the window.
  frame->Action(ID_APP_EXIT)->trigger();
  EXPECT_EQ(answerer.seen.size(), 1u) << "Exit still asks while work waits";
  EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainFrameTest, CloseBoxClosesWhenMinimizingIsOff) {
  // With minimizing off and nothing waiting, the close box closes at once.
  g_bMinClicX = 0;
  Show();
  EXPECT_TRUE(frame->close());
  EXPECT_FALSE(frame->isMinimized());
  EXPECT_FALSE(frame->isVisible());
}

// A disk that fills during a grab: the window says why once (status bar and a
// message box naming the folder and the system's reason), keeps the tasks not
// started in the Download view, and goes on with them on Start Download.
TEST_F(MainFrameTest, AFullDiskIsToldOnceAndTheRestWaitsForStartDownload) {
  // 40 pictures of 20 KiB make 800 KiB, four times the 200 KiB file system, so writes must fail
  // part way through.
  SmallFileSystem fs(200 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  g_strOutputDir[0] = fs.Path();
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", std::string(20 * 1024, 'p'))));
  Show();
  MessageBoxAnswerer answerer(QMessageBox::Ok);
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(PostPictureFound(frame->Engine(), 0, MakePictureTask(server.Url("/" + std::to_string(i) + ".jpg"))));

  DownloadEngine& engine = *frame->Engine();
  // Waits for the one box and for every request the server has seen to be counted as downloaded or
  // failed.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return !answerer.seen.empty() &&
           engine.Downloaded() + engine.Failed() == static_cast<int>(server.Requests().size());
  }));
  // Runs events for another 300 ms, so a second box would have time to appear before the count is
  // checked.
  ProcessEventsUntil([] { return false; }, 300);
  ASSERT_EQ(answerer.seen.size(), 1u);
  // The reason is the system's own text for ENOSPC, in the local encoding. The box and the pane
  // must quote it as is.
  const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
  const QString folder = QString::fromStdString(fs.Path());
  EXPECT_EQ(answerer.seen[0].title, "Corvidane");
  EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Information);
  EXPECT_TRUE(answerer.seen[0].text.startsWith("Cannot write to " + folder + ": " + reason + "."))
      << answerer.seen[0].text.toStdString();
  EXPECT_TRUE(answerer.seen[0].text.contains("Start Download"));
  EXPECT_EQ(frame->PaneText(PANE_MESSAGE), "Downloads paused: " + folder + ": " + reason);
  // Tasks not yet started stay in the engine, each with a row in the list, and Start Download
  // becomes available.
  const int waiting = static_cast<int>(engine.TaskCount());
  EXPECT_GT(waiting, 0);
  EXPECT_EQ(frame->ListView()->GetItemCount(), waiting);
  EXPECT_TRUE(frame->Action(ID_START_DOWNLOAD)->isEnabled());

  // After the file system grows to 4 MiB, Start Download must finish all 40 within 30 s without
  // another box. Start is then disabled again.
  ASSERT_TRUE(fs.Resize(4 * 1024 * 1024));
  frame->Action(ID_START_DOWNLOAD)->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine.IsIdle(); }, 30000));
  EXPECT_EQ(engine.Downloaded() + engine.Failed(), kCount);
  EXPECT_EQ(frame->ListView()->GetItemCount(), 0);
  EXPECT_EQ(answerer.seen.size(), 1u);
  EXPECT_FALSE(frame->Action(ID_START_DOWNLOAD)->isEnabled());
}

// Settings the disk cannot take: the file keeps what it held and the window
// says so, once for all the keys of one confirmation.
TEST_F(MainFrameTest, SettingsThatCannotBeSavedAreToldOnce) {
  // The frame is rebuilt with the small file system as its program directory, so Conf.ini is
  // written there.
  SmallFileSystem fs(64 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  frame.reset();
  frame = std::make_unique<CMainFrame>(fs.Path());
  // Written while there is room, so the file holds this key before the disk is filled.
  WriteSetting("General", "MinStart", 0u);
  ASSERT_TRUE(fs.Fill());
  MessageBoxAnswerer answerer(QMessageBox::Ok);
  // Two writes of 8000 characters each, both failing. One message box must cover the two of them.
  WriteSetting("Download", "OutputDir1", std::string(8000, 'x'));
  WriteSetting("Download", "OutputDir2", std::string(8000, 'y'));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !answerer.seen.empty(); }));
  // Waits 100 ms more so a second box would be caught before the count is checked.
  ProcessEventsUntil([] { return false; }, 100);
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_EQ(answerer.seen[0].text, QString::fromStdString("Cannot save " + fs.File("Conf.ini") + ": ") +
                                       QString::fromLocal8Bit(std::strerror(ENOSPC)) + ".");
  // The failed writes leave the earlier file content as it was.
  EXPECT_EQ(ProfileFile::Load(fs.File("Conf.ini")).Text(), "[General]\r\nMinStart=0\r\n");
  // The frame goes before the local file system does, because that file system is destroyed when
  // the test body ends.
  frame.reset();
}
