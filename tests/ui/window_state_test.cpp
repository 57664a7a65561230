// The main window remembers its size, place, maximized state and pane sizes
// across a restart (Conf.ini [Window]), starts sensibly the first time,
// answers the desktop's standard keys, and tells through the desktop's
// notifications when a grab ends while it is in the background.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QVariantMap>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/MainFrame.h"
#include "core/Category.h"
#include "core/PictureTask.h"
#include "engine/DownloadEngine.h"
#include "engine/PageQueue.h"
#include "platform/PictureMessage.h"
#include "resources/ResourceIds.h"
#include "settings/Settings.h"
#include "support/MessageRecorder.h"
#include "support/PrivateSessionBus.h"
#include "support/ScriptedServer.h"
#include "support/TempProgramDir.h"
#include "ui/ImgView.h"
#include "ui/MyTreeView.h"
#include "ui/NewDownloadDlg.h"
#include "ui/PaneSplitter.h"
#include "ui/UrlListView.h"

namespace {

// The session bus connection is made once per process: the test's own bus is
// named before main.
struct TestBus {
  // Its address is read into the environment at construction, before the bus runs; the
  // notification test starts it later and connects to that same address.
  PrivateSessionBus bus;
  TestBus() { setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8().constData(), 1); }
};
// A function-local static, built on the first call and shared by every later one, so the
// environment variable and the started bus always agree.
TestBus& Bus() {
  static TestBus bus;
  return bus;
}
// The comma expression forces that first call during this file's static initialisation; the bool
// itself is never read.
const bool kBusNamed = (Bus(), true);

}  // namespace

// The desktop's notification service, as the test's own bus offers it.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // One received call: the text fields and hints only, since the replaces-id, actions and timeout
  // arguments are dropped.
  struct Note {
    QString app, icon, summary, body;
    QVariantMap hints;
  };
  // Kept in call order; the notification test clears it before each case.
  std::vector<Note> notes;

 public slots:
  // ExportAllSlots makes this a D-Bus method. The returned id is the note's 1-based position, so
  // the first notification gets 1 and never 0.
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap& hints, int) {
    notes.push_back({app, icon, summary, body, hints});
    return static_cast<uint>(notes.size());
  }
};

namespace {

class WindowStateTest : public ::testing::Test {
 protected:
  // Category is a process-wide global that other tests may leave changed.
  void SetUp() override { g_nCategory = CAT_DOWNLOAD; }
  // Each call builds a window on the same fixture folder, so a second Start in one test reads what
  // the first window wrote. Waiting for exposure and then handling pending events lets the
  // splitters lay out before sizes are read.
  std::unique_ptr<CMainFrame> Start() {
    g_nCategory = CAT_DOWNLOAD;
    auto frame = std::make_unique<CMainFrame>(dir.path());
    frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QApplication::processEvents();
    return frame;
  }
  // value(0) yields 0 instead of failing if the splitter has no panes.
  static int TreeWidth(const CMainFrame& f) { return f.Splitter()->sizes().value(0); }
  static int ListHeight(const CMainFrame& f) { return f.RightSplitter()->sizes().value(0); }

  // gtest builds a fresh fixture per test, so each test gets its own folder and a first start
  // unless it writes Conf.ini itself.
  TempProgramDir dir;
};

}  // namespace

TEST_F(WindowStateTest, AFirstStartSharesTheWindowSensibly) {
  auto frame = Start();
  EXPECT_EQ(frame->TreeView()->width(), frame->TreeView()->InitialWidth());
  // The job list takes at least half of the right-hand side, the preview the rest.
  const int room = frame->RightSplitter()->height() - CPaneSplitter::kBarWidth;
  // Doubling avoids integer division: with room 501, a list of 251 passes (502 ≥ 501) while 250
  // fails.
  EXPECT_GE(ListHeight(*frame) * 2, room);
  EXPECT_GT(frame->ImageView()->height(), room / 4);
}

TEST_F(WindowStateTest, SizePlacePanesAndMaximizedAreKeptAcrossARestart) {
  struct Case {
    const char* name;
    QRect normal;
    int tree, list;
    bool maximized;
  };
  const Case cases[] = {
      {"normal", QRect(40, 50, 900, 640), 180, 260, false},
      {"another place and size", QRect(120, 30, 700, 520), 140, 330, false},
      {"maximized", QRect(60, 70, 820, 600), 200, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto frame = Start();
      frame->setGeometry(c.normal);
      QApplication::processEvents();
      // The second pane gets exactly what remains after the bar, so the splitter has nothing to
      // redistribute and the first pane stays at c.tree.
      frame->Splitter()->setSizes({c.tree, frame->Splitter()->width() - c.tree - CPaneSplitter::kBarWidth});
      frame->RightSplitter()->setSizes({c.list, frame->RightSplitter()->height() - c.list - CPaneSplitter::kBarWidth});
      QApplication::processEvents();
      // Maximized only after the normal geometry is set, so the rectangle to keep is c.normal and
      // the restart must restore both states.
      if (c.maximized) {
        frame->showMaximized();
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame->isMaximized(); }));
      }
      ASSERT_EQ(TreeWidth(*frame), c.tree);
      ASSERT_EQ(ListHeight(*frame), c.list);
      // Leaving through the Exit command, then destroying the frame at the block's end, before the
      // second Start reads the folder.
      frame->OnCommand(ID_APP_EXIT);
    }
    auto frame = Start();
    EXPECT_EQ(frame->isMaximized(), c.maximized);
    // A maximized window's geometry is the screen's, so its remembered normal rectangle is
    // compared instead.
    EXPECT_EQ(c.maximized ? frame->normalGeometry() : frame->geometry(), c.normal);
    EXPECT_EQ(TreeWidth(*frame), c.tree);
    EXPECT_EQ(ListHeight(*frame), c.list);
    const std::string conf = dir.Read("Conf.ini");
    EXPECT_NE(conf.find("[Window]"), std::string::npos) << conf;
    EXPECT_NE(conf.find("Maximized=" + std::string(c.maximized ? "1" : "0")), std::string::npos) << conf;
    frame.reset();
  }
}

TEST_F(WindowStateTest, AKeptPlacementThatMakesNoSenseIsLeftAlone) {
  // Not numbers, beyond any screen, negative sizes: the first start's layout instead.
  dir.Write("Conf.ini",
            "[Window]\nLeft=abc\nTop=10\nWidth=-5\nHeight=600\nMaximized=x\nTreeWidth=-40\nListHeight=9999999999\n");
  auto frame = Start();
  EXPECT_FALSE(frame->isMaximized());
  EXPECT_EQ(frame->TreeView()->width(), frame->TreeView()->InitialWidth());
  EXPECT_GE(ListHeight(*frame) * 2, frame->RightSplitter()->height() - CPaneSplitter::kBarWidth);
}

TEST_F(WindowStateTest, MenusShowTheDesktopsKeys) {
  auto frame = Start();
  struct Case {
    int id;
    const char* keys;
  };
  const Case cases[] = {
      {ID_NEW_DOWNLOAD, "Ctrl+N"}, {ID_DELETE, "Del"},   {ID_SELECT_ALL, "Ctrl+A"},
      {ID_APP_EXIT, "Ctrl+Q"},     {ID_HELP_USER_MANUAL, "F1"},
  };
  // toString gives the portable text form; the failing case's id is printed.
  for (const Case& c : cases) EXPECT_EQ(frame->Action(c.id)->shortcut().toString(), c.keys) << c.id;
  // The desktop decides this key, so only its presence is checked.
  EXPECT_FALSE(frame->Action(ID_OPTIONS)->shortcut().isEmpty());

  // Ctrl+N opens the New Download dialog from anywhere in the window.
  bool opened = false;
  // keyClick does not return while the modal dialog's own event loop runs; this timer fires inside
  // that loop, finds the dialog and rejects it, or the test would hang.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dlg = qobject_cast<CNewDownloadDlg*>(QApplication::activeModalWidget())) {
      opened = true;
      dlg->reject();
    }
  });
  poll.start(10);
  // Focus on the tree shows the shortcut works away from the list too.
  frame->TreeView()->setFocus();
  QTest::keyClick(frame->TreeView(), Qt::Key_N, Qt::ControlModifier);
  poll.stop();
  EXPECT_TRUE(opened);
}

TEST_F(WindowStateTest, TheListsKeysActOnTheRows) {
  auto frame = Start();
  CUrlListView& list = *frame->ListView();
  // Port 9 addresses are never fetched here; ShowLinks only puts the queue's rows in the list.
  g_PageQueue.assign({"http://127.0.0.1:9/a.html", "http://127.0.0.1:9/b.html", "http://127.0.0.1:9/c.html"});
  frame->Engine()->ShowLinks();
  ASSERT_EQ(list.GetItemCount(), 3);

  // The tree's Delete key deletes a day's log, never the list's rows.
  frame->TreeView()->setFocus();
  QTest::keyClick(frame->TreeView(), Qt::Key_Delete);
  // The queue keeps all three pages, so no row went.
  EXPECT_EQ(g_PageQueue.size(), 3u);

  list.setFocus();
  QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(list.selectedItems().size(), 3);
  list.clearSelection();
  // The menu action must select the same rows as the key.
  frame->Action(ID_SELECT_ALL)->trigger();
  EXPECT_EQ(list.selectedItems().size(), 3) << "Jobs > Select All";

  // The copy key copies the selected row's address, as Copy URL does.
  list.clearSelection();
  list.SelectItem(1);
  // A known earlier value, so a copy that did nothing fails the comparison.
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), list.GetItemText(1, 0));

  // Delete removes the one selected row, row 1, leaving two pages in the queue.
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(g_PageQueue.size(), 2u);
  // The queue is a global shared with later tests.
  g_PageQueue.clear();
}

// A grab that ends while another window is in front is told by a notification;
// one that ends under the user's eyes is not.
TEST_F(WindowStateTest, AGrabEndingInTheBackgroundIsNotified) {
  ASSERT_TRUE(Bus().bus.Start());
  // A second, separately named connection plays the service, so the program's own session
  // connection reaches it as another peer.
  QDBusConnection service = QDBusConnection::connectToBus(Bus().bus.Address(), "notifications");
  ASSERT_TRUE(service.isConnected());
  FakeNotifications notifications;
  ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &notifications,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));

  // Only one.jpg and two.jpg get 300 bytes; gone.jpg and three.jpg get 404 and count as failures.
  // In the third case one.jpg is already in the folder from the first, hence skipped: 1.
  ScriptedServer server([&](ScriptedConnection& c, const std::string& head) {
    if (head.rfind("GET /one.jpg ", 0) == 0 || head.rfind("GET /two.jpg ", 0) == 0)
      c.Send(HttpResponse("200 OK", std::string(300, 'p')));
    else
      c.Send(HttpResponse("404 Not Found", ""));
  });
  auto frame = Start();
  g_strOutputDir[0] = dir.path();

  struct Case {
    const char* name;
    bool inFront;
    std::vector<std::string> pictures;
    const char* body;  // nullptr: no notification
  };
  const Case cases[] = {
      {"behind another window", false, {"/one.jpg", "/two.jpg", "/gone.jpg"}, "Pictures downloaded: 2; failed: 1"},
      {"in front", true, {"/three.jpg"}, nullptr},
      {"behind again, failures and pictures the folder has", false, {"/gone.jpg", "/one.jpg"},
       "Pictures downloaded: 0; failed: 1; skipped: 1"},
  };
  QWidget other;
  other.resize(200, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notifications.notes.clear();
    // The frame in front for the case that expects no notification, the other window in front
    // otherwise.
    QWidget* front = c.inFront ? static_cast<QWidget*>(frame.get()) : &other;
    front->show();
    front->activateWindow();
    QApplication::setActiveWindow(front);
    // Activation is asynchronous; the case is run only once the frame's active state matches it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->isActiveWindow() == c.inFront; }));

    // Counters accumulate across cases: the first case ends at before plus 3, i.e. 3 when starting
    // from 0.
    const int before = frame->Engine()->Downloaded() + frame->Engine()->Failed() + frame->Engine()->Skipped();
    for (const std::string& picture : c.pictures)
      ASSERT_TRUE(PostPictureFound(frame->Engine(), 0, MakePictureTask(server.Url(picture))));
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return frame->Engine()->IsIdle() &&
             frame->Engine()->Downloaded() + frame->Engine()->Failed() + frame->Engine()->Skipped() ==
                 before + static_cast<int>(c.pictures.size());
    }));
    if (c.body) {
      ASSERT_TRUE(ProcessEventsUntil([&] { return !notifications.notes.empty(); }));
      ASSERT_EQ(notifications.notes.size(), 1u) << "one for the whole grab";
      const FakeNotifications::Note& note = notifications.notes[0];
      EXPECT_EQ(note.app, "Corvidane");
      EXPECT_EQ(note.icon, "org.corvidane.Corvidane");
      EXPECT_EQ(note.summary, "Corvidane: the grab has ended");
      EXPECT_EQ(note.body, c.body);
      EXPECT_EQ(note.hints.value("desktop-entry").toString(), "org.corvidane.Corvidane");
    } else {
      // Handles events for 300 ms with a condition that never holds, giving a late notification
      // time to arrive; the result is ignored.
      ProcessEventsUntil([] { return false; }, 300);
      EXPECT_TRUE(notifications.notes.empty());
    }
  }
  service.unregisterService("org.freedesktop.Notifications");
  // The named connection is dropped so a later connectToBus with the same name is not handed this
  // one.
  QDBusConnection::disconnectFromBus("notifications");
}

// Without a notification service nothing is shown and nothing waits.
TEST_F(WindowStateTest, NoNotificationServiceIsNoFault) {
  // Every request gets the same 300-byte reply.
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", std::string(300, 'p'))));
  auto frame = Start();
  g_strOutputDir[0] = dir.path();
  // Another window in front, so the end of the grab would be notified if a service were there.
  QWidget other;
  other.show();
  other.activateWindow();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(PostPictureFound(frame->Engine(), 0, MakePictureTask(server.Url("/a.jpg"))));
  // Passes only if the download finishes with no service owning the name, so a missing service
  // must not block.
  EXPECT_TRUE(ProcessEventsUntil([&] { return frame->Engine()->Downloaded() == 1 && frame->Engine()->IsIdle(); }));
}

#include "window_state_test.moc"
