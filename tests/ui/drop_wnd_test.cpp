// The drop window on real widgets: its place, look and flags, moving it with
// the mouse, its menu, and drops of real mime data.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "core/BuildSettings.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "engine/PageQueue.h"
#include "resources/ResourceIds.h"
#include "support/MessageRecorder.h"
#include "support/TempProgramDir.h"
#include "ui/AboutDlg.h"
#include "ui/DropWnd.h"
#include "ui/NewDownloadDlg.h"
#include "ui/NewDownloadPage.h"
#include "ui/OptionsDlg.h"

namespace {

// Builds the global position from the local one with mapToGlobal and sends the event
// synchronously, so the window's handler has already run when this returns; `button` is the button
// that changed and `buttons` is those held after it.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// A mouse move to a point on the screen.
void SendMoveTo(QWidget* w, QPoint global) {
  // The local position comes from mapFromGlobal at send time, so the event stays consistent after
  // the window has moved. The event reports no changed button while the left button is held, which
  // is how a drag move looks.
  QMouseEvent event(QEvent::MouseMove, QPointF(w->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// The window's answer at each step of a drag. The defaults describe a refused entry, which is
// exactly what DragAndDrop returns when it stops early.
struct DropOutcome {
  bool enterAccepted = false;
  Qt::DropAction enterAction = Qt::IgnoreAction;
  bool dropAccepted = false;
};

// A drag carrying `mime` enters the window, moves over it and is dropped.
DropOutcome DragAndDrop(QWidget* w, QMimeData* mime) {
  DropOutcome out;
  const QPoint at(10, 10);
  // All three actions are offered, so the checks below see the window choose Copy for itself
  // rather than take the only action available.
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, offered, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  out.enterAccepted = enter.isAccepted();
  out.enterAction = enter.dropAction();
  // A window that refused the entry gets nothing more of this drag: the cursor shows no drop.
  if (!out.enterAccepted) return out;
  // A real drag moves before it drops. The window must keep accepting during the move and stay
  // with the copy action.
  QDragMoveEvent move(at + QPoint(5, 5), offered, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  QDropEvent drop(at + QPoint(5, 5), offered, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
  // A drop counts only when it is both accepted and answered with the copy action; any other
  // action leaves this false.
  out.dropAccepted = drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
  return out;
}

// Closes the New Download dialog when it comes up, remembering its two addresses.
struct DialogSeen {
  bool seen = false;
  QString picUrl, pageUrl;
  // The dialog's owner, read while it is up; one test expects the drop window here.
  QWidget* parent = nullptr;
  // Taken while the dialog is showing, because the drop minimizes the main window for as long as
  // the dialog runs.
  bool mainMinimized = false;
};

class DropWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page queue is global and outlives each test, so every test starts from an empty queue.
    g_PageQueue.clear();
    mainWindow.resize(300, 200);
    mainWindow.show();
    // The window posts what it finds to `engine`, which records each message so the tests can read
    // `engine.messages`.
    wnd = std::make_unique<CDropWnd>(&mainWindow, &engine);
    wnd->show();
  }
  void TearDown() override {
    // The drop window is destroyed before the queue is cleared, so the next test starts with an
    // empty queue and without this test's window.
    wnd.reset();
    g_PageQueue.clear();
  }

  // Runs the event loop until a New Download dialog shows (closing it) or timeoutMs passes.
  DialogSeen WaitForDialog(int timeoutMs) {
    DialogSeen out;
    // The dialog runs its own event loop: it is looked for from a timer, which runs inside that loop too.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<CNewDownloadDlg*>(QApplication::activeModalWidget());
      // The timer keeps firing until the dialog has closed, and this guard makes sure only its
      // first sighting is read and rejected.
      if (!dlg || out.seen) return;
      out.seen = true;
      out.picUrl = dlg->Page()->PicUrlEdit()->text();
      out.pageUrl = dlg->Page()->FromPageEdit()->text();
      out.parent = dlg->parentWidget();
      out.mainMinimized = mainWindow.isMinimized();
      // Rejecting ends the dialog's own loop, which hands control back to the loop waiting below.
      dlg->reject();
    });
    poll.start(10);
    // The wait needs both conditions: the dialog was seen, and it is gone. Otherwise the next step
    // could still find it modal. On timeout, `seen` stays false.
    ProcessEventsUntil([&] { return out.seen && !QApplication::activeModalWidget(); }, timeoutMs);
    return out;
  }

  TempProgramDir dir;
  MessageRecorder engine;
  QMainWindow mainWindow;
  std::unique_ptr<CDropWnd> wnd;
};

// Only the text is set. A drop built from this offers no URLs and no URI list.
std::unique_ptr<QMimeData> PlainText(const QString& text) {
  auto mime = std::make_unique<QMimeData>();
  mime->setText(text);
  return mime;
}

// The bytes go in under text/uri-list unchanged, so comment lines and CRLF endings reach the
// window exactly as written.
std::unique_ptr<QMimeData> UriList(const QByteArray& list) {
  auto mime = std::make_unique<QMimeData>();
  mime->setData(QStringLiteral("text/uri-list"), list);
  return mime;
}

}  // namespace

TEST_F(DropWndTest, SmallHalfTransparentFramelessToolWindowAboveTheOthers) {
  const Qt::WindowFlags flags = wnd->windowFlags();
  // The window type is masked and compared for equality, because the Tool type shares bits with
  // Dialog and Window, so a bit test alone would also pass for those.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(wnd->parentWidget(), nullptr) << "made without a parent window";
  EXPECT_TRUE(wnd->acceptDrops());
  // Qt keeps the opacity in 255 steps; it must hold exactly 128 of them.
  EXPECT_EQ(static_cast<int>(wnd->windowOpacity() * 255 + 1e-9), 128);

  // Expected place: 200 pixels in from the screen's right edge and 100 down from its top, 42
  // pixels square. For example, a 1920-wide screen at the origin gives (1720, 100).
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(wnd->geometry(), QRect(desktop.x() + desktop.width() - 200, desktop.y() + 100, 42, 42));

  // The picture fills the window: a red swirl with a green arrow, no transparent corner.
  const QImage image = wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), QSize(42, 42));
  // This counts strongly red and strongly green pixels. More than 40 red and 20 green show that
  // the picture was painted across the window, not left as a blank grab.
  int red = 0, green = 0;
  for (int y = 0; y < 42; ++y)
    for (int x = 0; x < 42; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++red;
      if (c.green() > 120 && c.red() < 120 && c.blue() < 120) ++green;
    }
  EXPECT_GT(red, 40);
  EXPECT_GT(green, 20);
}

TEST_F(DropWndTest, LeftButtonDragCarriesTheWindowCentredOnTheCursor) {
  // Taken by its top-left pixel, or anywhere else, the window follows with its centre.
  for (const QPoint grip : {QPoint(0, 0), QPoint(30, 12)}) {
    // Pressing the left button starts the drag wherever the grip is; both grips must give the same
    // geometry afterwards.
    SendMouse(wnd.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(wnd->IsDragging());
    SendMoveTo(wnd.get(), QPoint(500, 400));
    // The centre goes to the cursor: 500 − 21 = 479 and 400 − 21 = 379, whatever grip was taken.
    EXPECT_EQ(wnd->geometry(), QRect(479, 379, 42, 42));
    SendMoveTo(wnd.get(), QPoint(321, 123));
    // Same rule at a second point: 321 − 21 = 300 and 123 − 21 = 102.
    EXPECT_EQ(wnd->geometry(), QRect(300, 102, 42, 42));
    SendMouse(wnd.get(), QEvent::MouseButtonRelease, wnd->mapFromGlobal(QPoint(321, 123)), Qt::LeftButton,
              Qt::NoButton);
    EXPECT_FALSE(wnd->IsDragging());
    // Once released, moving the mouse leaves it where it is.
    SendMoveTo(wnd.get(), QPoint(200, 200));
    // The move still reports the left button as held, so it is the window's own drag state, ended
    // by the release, that keeps it still.
    EXPECT_EQ(wnd->pos(), QPoint(300, 102));
  }
  // The right button does not drag.
  SendMouse(wnd.get(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
  SendMoveTo(wnd.get(), QPoint(600, 600));
  // The window stays where the last left-button drag left it.
  EXPECT_EQ(wnd->pos(), QPoint(300, 102));
}

TEST_F(DropWndTest, DoubleClickRestoresTheMainWindow) {
  mainWindow.showMinimized();
  ASSERT_TRUE(mainWindow.isMinimized());
  // The double click arrives alone, with no press or release before it.
  SendMouse(wnd.get(), QEvent::MouseButtonDblClick, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(mainWindow.isMinimized());
  EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(DropWndTest, ContextMenuSendsTheMainCommands) {
  struct Item {
    const char* text;  // nullptr: a separator
    int id;
    int command;
  };
  // Each row pairs a menu item's text and data id with the command its trigger must emit. The null
  // rows stand for the separators between the groups.
  const Item items[] = {{"New Download...", ID_DROP_NEW_DOWNLOAD, ID_NEW_DOWNLOAD},
                        {"Grab Pics...", ID_DROP_GRAB_PICS, ID_GRAB_PAGE},
                        {nullptr, 0, 0},
                        {"Options...", ID_DROP_OPTIONS, ID_OPTIONS},
                        {"About", ID_DROP_ABOUT, ID_APP_ABOUT},
                        {nullptr, 0, 0},
                        {"Exit", ID_DROP_EXIT, ID_APP_EXIT}};
  const QList<QAction*> actions = wnd->ContextMenu()->actions();
  // The counts must match exactly, so any extra or missing menu item fails here before the loop
  // runs.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(items)));
  QSignalSpy sent(wnd.get(), &CDropWnd::commandRequested);
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const Item& item = items[i];
    if (!item.text) {
      EXPECT_TRUE(actions[i]->isSeparator()) << i;
      continue;
    }
    EXPECT_EQ(actions[i]->text(), item.text);
    EXPECT_EQ(actions[i]->data().toInt(), item.id);
    EXPECT_TRUE(actions[i]->isEnabled());
    // Triggering emits synchronously, so the spy has the signal by the next line.
    actions[i]->trigger();
    ASSERT_EQ(sent.size(), 1) << item.text;
    // takeFirst empties the spy again, so each item's check counts from zero.
    EXPECT_EQ(sent.takeFirst().at(0).toInt(), item.command) << item.text;
  }
}

TEST_F(DropWndTest, DropsOfBrowserDataWithTheSettingOff) {
  // Setting off: finds go straight out as messages, and no dialog opens.
  g_bShowWin = 0;
  // The imgurl value carries `%2520`, and the expected picture is `a%20b.jpg`, so one level of
  // percent-decoding is applied; h, w and sz come out as height 480, width 640 and 56 KB.
  const std::string google = std::string("http://") + SEARCH_GOOGLE_IMAGE_HOST +
                             "/imgres?imgurl=http://pics.example/a%2520b.jpg&imgrefurl=x&h=480&w=640&sz=56&tbnid=1";
  struct Case {
    const char* what;
    std::function<std::unique_ptr<QMimeData>()> mime;
    bool accepted;
    std::string picture;  // posted as a task, or ""
    std::string page;     // queued, or ""
    int height = 0, width = 0, sizeKB = 0;
  };
  const Case cases[] = {
      {"a picture link as plain text", [] { return PlainText("http://pics.example/cat.jpg"); }, true,
       "http://pics.example/cat.jpg", ""},
      {"a page link offered only as a URI list",
       [] { return UriList("# link\r\nhttp://pics.example/gallery.html\r\nhttp://other.example/\r\n"); }, true, "",
       "http://pics.example/gallery.html"},
      {"what a browser offers for a link: plain text and a URI list",
       [] {
         auto mime = PlainText("http://pics.example/dog.gif");
         mime->setData("text/uri-list", "http://pics.example/dog.gif\r\n");
         mime->setHtml("<a href=\"http://pics.example/dog.gif\">dog</a>");
         return mime;
       },
       true, "http://pics.example/dog.gif", ""},
      {"a Google result link", [&] { return PlainText(QString::fromStdString(google)); }, true,
       "http://pics.example/a%20b.jpg", "", 480, 640, 56},
      {"a file manager's files",
       [] {
         auto mime = std::make_unique<QMimeData>();
         // Local file URLs are refused at entry, so the drag goes no further.
         mime->setUrls({QUrl::fromLocalFile("/home/u/cat.jpg"), QUrl::fromLocalFile("/home/u/dog.jpg")});
         return mime;
       },
       false, "", ""},
      {"a file with its path as text",
       [] {
         // A path as text does not make the drop acceptable when file URLs come with it.
         auto mime = PlainText("/home/u/cat.jpg");
         mime->setUrls({QUrl::fromLocalFile("/home/u/cat.jpg")});
         return mime;
       },
       false, "", ""},
      {"no text at all",
       [] {
         // HTML without plain text is refused at entry.
         auto mime = std::make_unique<QMimeData>();
         mime->setHtml("<b>bold</b>");
         return mime;
       },
       false, "", ""},
      // Taken, but nothing comes of it.
      {"two lines", [] { return PlainText("http://pics.example/cat.jpg\nhttp://pics.example/dog.jpg"); }, true, "", ""},
      {"a NUL inside", [] { return PlainText(QString::fromLatin1("http://pics.example/c\0t.jpg", 27)); }, true, "",
       ""},
      {"an empty text", [] { return PlainText(QString()); }, true, "", ""},
      {"no address", [] { return PlainText("just some words"); }, true, "", ""},
      {"the longest address a task takes",
       [] { return PlainText("http://pics.example/" + QString(2023, 'a') + ".jpg"); }, true,
       "http://pics.example/" + std::string(2023, 'a') + ".jpg", ""},
      {"too long for a task",
       [] { return PlainText("http://pics.example/" + QString(2024, 'a') + ".jpg"); }, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.messages.clear();
    g_PageQueue.clear();
    // The mime data must outlive all three drag events, so it is held here for the whole case.
    const auto mime = c.mime();
    const DropOutcome out = DragAndDrop(wnd.get(), mime.get());
    EXPECT_EQ(out.enterAccepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(out.enterAction, Qt::CopyAction);
    }
    EXPECT_EQ(out.dropAccepted, c.accepted);

    const bool posts = !c.picture.empty() || !c.page.empty();
    if (posts) {
      // Messages arrive asynchronously, so the test waits up to five seconds for the first one.
      ASSERT_TRUE(engine.WaitUntil([&] { return !engine.messages.empty(); }, 5000));
    }
    // Events run another 30 ms with a predicate that is never true, so a late second message would
    // show up in the count below.
    ProcessEventsUntil([] { return false; }, 30);
    ASSERT_EQ(engine.messages.size(), posts ? 1u : 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog with the setting off";
    if (!c.picture.empty()) {
      const RecordedMessage& m = engine.messages[0];
      ASSERT_EQ(m.message, WM_PICTURE_FOUND);
      EXPECT_EQ(m.wParam, 0u);
      // The task travels as a pointer in lParam, with wParam always zero.
      const auto* task = reinterpret_cast<const PictureTask*>(m.lParam);
      EXPECT_EQ(task->Url(), c.picture);
      EXPECT_EQ(task->m_nHeight, c.height);
      EXPECT_EQ(task->m_nWidth, c.width);
      EXPECT_EQ(task->m_nSizeKB, c.sizeKB);
    }
    if (!c.page.empty()) {
      // The message only signals the queue; the address itself sits in g_PageQueue.
      EXPECT_EQ(engine.messages[0].message, WM_PAGE_QUEUE);
      EXPECT_EQ(engine.messages[0].wParam, 0u);
      EXPECT_EQ(engine.messages[0].lParam, 0);
      ASSERT_EQ(g_PageQueue.size(), 1u);
      EXPECT_EQ(g_PageQueue.front(), c.page);
    } else {
      EXPECT_TRUE(g_PageQueue.empty());
    }
  }
}

TEST_F(DropWndTest, WithTheSettingOnTheDialogOpensFilledInOnceTheDropIsAnswered) {
  g_bShowWin = 1;
  const std::string baidu =
      std::string("http://") + SEARCH_BAIDU_IMAGE_HOST + "/i?ct=1&ir?u=http://pics.example/bd.jpg&lm=-1";
  struct Case {
    QString text;
    QString picUrl, pageUrl;  // in the dialog
  };
  const Case cases[] = {
      {"http://pics.example/cat.jpg", "http://pics.example/cat.jpg", ""},
      {"http://pics.example/gallery.html", "", "http://pics.example/gallery.html"},
      {QString("http://") + SEARCH_GOOGLE_WEB_HOST + "/imgres?imgurl=http://pics.example/g.jpg&h=1&w=2&sz=3&x",
       "http://pics.example/g.jpg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Each drop minimizes the main window while the dialog is up, so it is restored before the
    // next case.
    mainWindow.showNormal();
    engine.messages.clear();
    const auto mime = PlainText(c.text);
    EXPECT_TRUE(DragAndDrop(wnd.get(), mime.get()).dropAccepted);
    // The dialog is opened later from the event loop, so the drag source gets its answer first.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the drop returns before the dialog runs";
    const DialogSeen dlg = WaitForDialog(5000);
    ASSERT_TRUE(dlg.seen);
    EXPECT_EQ(dlg.picUrl, c.picUrl);
    EXPECT_EQ(dlg.pageUrl, c.pageUrl);
    EXPECT_TRUE(dlg.mainMinimized);
    // The dialog is owned by the drop window, not by the main window.
    EXPECT_EQ(dlg.parent, wnd.get());
    ProcessEventsUntil([] { return false; }, 30);
    // After a cancel, nothing reaches the dispatcher.
    EXPECT_TRUE(engine.messages.empty()) << "a cancelled dialog hands nothing over";
  }

  // A Baidu result link goes straight to the dispatcher all the same.
  mainWindow.showNormal();
  const auto mime = PlainText(QString::fromStdString(baidu));
  EXPECT_TRUE(DragAndDrop(wnd.get(), mime.get()).dropAccepted);
  // This link is posted as a picture even with the setting on.
  ASSERT_TRUE(engine.WaitFor(WM_PICTURE_FOUND, 1, 5000));
  EXPECT_EQ(reinterpret_cast<const PictureTask*>(engine.messages[0].lParam)->Url(), "http://pics.example/bd.jpg");
  // A short wait finds no dialog, and the main window is left as it was.
  EXPECT_FALSE(WaitForDialog(100).seen);
  EXPECT_FALSE(mainWindow.isMinimized());
}

TEST(DropWndInFrameTest, MadeWithTheFrameAndGoneWhenItCloses) {
  TempProgramDir dir;
  auto frame = std::make_unique<CMainFrame>(dir.path());
  // A QPointer becomes null once the window is destroyed, which the end of the test relies on.
  QPointer<CDropWnd> wnd = frame->DropWnd();
  ASSERT_FALSE(wnd.isNull());
  EXPECT_TRUE(wnd->isVisible()) << "shown with the frame's creation";
  frame->show();

  // Its menu reaches the frame's dialogs.
  for (int id : {ID_DROP_OPTIONS, ID_DROP_ABOUT}) {
    QString seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      seen = modal->objectName();
      EXPECT_EQ(modal->parentWidget(), frame.get());
      static_cast<QDialog*>(modal)->reject();
    });
    poll.start(10);
    for (QAction* a : wnd->ContextMenu()->actions())
      if (a->data().toInt() == id) a->trigger();
    ProcessEventsUntil([&] { return !seen.isEmpty(); }, 5000);
    // The object name of the modal widget tells which of the frame's dialogs came up.
    EXPECT_EQ(seen, id == ID_DROP_OPTIONS ? "IDD_OPTIONS" : "IDD_ABOUTBOX");
  }

  // "Exit" closes the frame even where the close box only minimizes, and the drop window goes with it.
  g_bMinClicX = 1;
  // The spy lets the test wait for the frame's own close signal rather than for its window to
  // hide.
  QSignalSpy closed(frame.get(), &CMainFrame::frameClosed);
  for (QAction* a : wnd->ContextMenu()->actions())
    if (a->data().toInt() == ID_DROP_EXIT) a->trigger();
  ASSERT_TRUE(ProcessEventsUntil([&] { return closed.size() == 1; }, 5000));
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(wnd.isNull());
  // The frame also forgets the window, so later calls get null instead of a dangling pointer.
  EXPECT_EQ(frame->DropWnd(), nullptr);
}
