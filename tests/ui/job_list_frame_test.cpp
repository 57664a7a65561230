// The job list inside the main window: a picture whose address and local path
// are not UTF-8 goes from the scanned page to the log and back to the disk
// through the list's cells; the list's commands reach the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "core/Category.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "engine/DownloadEngine.h"
#include "engine/PageQueue.h"
#include "files/DownloadLog.h"
#include "platform/PictureMessage.h"
#include "resources/ResourceIds.h"
#include "support/Gate.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedServer.h"
#include "support/TempProgramDir.h"
#include "ui/MyTreeView.h"
#include "ui/UrlListView.h"

namespace {

// Every connection waits at the gate, which opens when the server goes.
struct HeldServer {
  Gate gate;
  ScriptedServer server{[this](ScriptedConnection&, const std::string&) { gate.Wait(); }};
  ~HeldServer() { gate.OpenAll(); }
};

class JobListFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    frame = std::make_unique<CMainFrame>(dir.path());
    g_strOutputDir[0] = dir.path();
    frame->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    frame.reset();
    g_PageQueue.clear();
  }
  CUrlListView& List() { return *frame->ListView(); }
  void QueuePage(const std::string& url) {
    g_PageQueue.push_back(url);
    PostMessageTo(frame->Engine(), WM_PAGE_QUEUE, 0, 0);
  }
  void PressDelete() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&List(), &press);
  }
  static size_t CountRequests(const ScriptedServer& server, const std::string& line) {
    size_t n = 0;
    for (const std::string& head : server.Requests()) n += head.rfind(line, 0) == 0;
    return n;
  }

  TempProgramDir dir;
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace

// "\xE9" is Latin-1 e-acute: a byte no UTF-8 text holds alone. Shown, it
// becomes U+FFFD; read back as the shown text it would name another file.
TEST_F(JobListFrameTest, AnAddressAndPathThatAreNotUtf8SurviveFromScanToDelete) {
  ScriptedServer server([&](ScriptedConnection& c, const std::string& head) {
    if (head.rfind("GET /page.html ", 0) == 0)
      c.Send(HttpResponse("200 OK", "<html><img src=\"" + server.Url("/caf\xE9.jpg") + "\"></html>",
                          "Content-Type: text/html\r\n"));
    else if (head.rfind("GET /caf%E9.jpg ", 0) == 0)  // the worker sends the byte as %XX
      c.Send(HttpResponse("200 OK", std::string(300, 'p')));
    else
      c.Send(HttpResponse("404 Not Found", ""));
  });
  QueuePage(server.Url("/page.html"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->PaneText(0) == "Download picture:1; Error:0"; }));

  frame->Engine()->ShowTodaySuccessLog();
  ASSERT_EQ(List().GetItemCount(), 1);
  const std::string path = List().GetItemText(0, 1);
  EXPECT_EQ(List().GetItemText(0, 2), server.Url("/caf\xE9.jpg"));
  EXPECT_EQ(path.rfind(dir.path() + "caf\xE9_", 0), 0u) << path;
  EXPECT_TRUE(List().topLevelItem(0)->text(1).contains(QChar(0xFFFD))) << "shown visibly";
  ASSERT_TRUE(FileExists(path));

  // Delete in the success view: the very file goes and its record is marked.
  List().SelectItem(0);
  PressDelete();
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(List().GetItemCount(), 0);
  const std::string log = dir.Read("Log/" + LogFileName(LocalNow(), ".sog"));
  ASSERT_EQ(log.size(), sizeof(SuccessLogRecord));
  EXPECT_EQ(log[0], LOG_DELETED_MARK);
}

TEST_F(JobListFrameTest, StartDownloadFromTheMenuRefetchesTheSameAddress) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("404 Not Found", "")));
  const std::string url = server.Url("/gon\xE9.jpg");
  PostPictureFound(frame->Engine(), 0, MakePictureTask(url));
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->PaneText(0) == "Download picture:0; Error:1"; }));

  frame->Engine()->ShowTodayErrorLog();
  ASSERT_EQ(List().GetItemCount(), 1);
  EXPECT_EQ(List().GetItemText(0, 3), url);
  List().SelectItem(0);
  List().OnListCommand(ID_STRAT_DOWNLOAD);
  EXPECT_EQ(List().GetItemCount(), 0) << "the row goes; its record stays in the file";
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->PaneText(0) == "Download picture:0; Error:2"; }));
  EXPECT_EQ(CountRequests(server, "GET /gon%E9.jpg HTTP/1.1\r\n"), 2u) << "the same byte both times";
}

TEST_F(JobListFrameTest, DeleteItemAndPauseFromTheMenuReachTheEngine) {
  g_PageQueue.assign({"http://127.0.0.1:9/a.html", "http://127.0.0.1:9/b.html"});
  frame->Engine()->ShowLinks();
  ASSERT_EQ(List().GetItemCount(), 2);
  EXPECT_EQ(List().GetItemImage(0), ROW_IMAGE_LINK);
  List().SelectItem(0);  // the page queued last
  List().OnListCommand(ID_DELETE_ITEM);
  EXPECT_EQ(g_PageQueue, (std::deque<std::string>{"http://127.0.0.1:9/a.html"}));
  g_PageQueue.clear();

  // Pause on the last download: its row goes and today's errors hold it as cut
  // (at once when it waited, once its worker gives it back when it ran).
  frame->TreeView()->setCurrentItem(frame->TreeView()->FindCategory("Download"));
  ASSERT_EQ(g_nCategory, CAT_DOWNLOAD);
  HeldServer held;
  // Addresses of their own: a picture already on its way would be skipped.
  for (int i = 0; i < 11; ++i)
    PostPictureFound(frame->Engine(), 0, MakePictureTask(held.server.Url("/w" + std::to_string(i) + ".jpg")));
  ASSERT_TRUE(ProcessEventsUntil([&] { return List().GetItemCount() == 11; }));
  EXPECT_EQ(List().GetItemImage(10), ROW_IMAGE_DOWNLOAD);
  const int64_t waiting = List().GetItemData(10);
  List().SelectItem(10);
  List().OnListCommand(ID_ITEM_PAUSE_DOWNLOAD);
  EXPECT_EQ(List().FindItemByData(waiting), -1);
  EXPECT_EQ(List().GetItemCount(), 10);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    frame->Engine()->ShowTodayErrorLog();
    return g_nCategory == CAT_ERROR_TODAY;
  }));
  ASSERT_EQ(List().GetItemCount(), 1);
  EXPECT_EQ(List().GetItemText(0, 0), "To be Continued");
  EXPECT_EQ(List().GetItemImage(0), ROW_IMAGE_CONTINUE);
}
