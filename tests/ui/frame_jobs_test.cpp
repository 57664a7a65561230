#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QStatusBar>
#include <QToolTip>
#include <memory>

#include "app/frame/MainFrame.h"
#include "settings/Settings.h"
#include "core/Category.h"
#include "engine/DownloadEngine.h"
#include "engine/JobColumns.h"
#include "engine/PageQueue.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "platform/PictureMessage.h"
#include "resources/ResourceIds.h"
#include "support/Gate.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedServer.h"
#include "support/TempProgramDir.h"
#include "ui/UrlListView.h"

namespace {

// /slow.jpg announces 40 bytes, sends 10 and waits at the gate for the rest;
// /gone.jpg is not served.
struct JobServer {
  Gate gate;
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    if (head.rfind("GET /slow.jpg ", 0) == 0) {
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n0123456789");
      gate.Wait();
      c.Send(std::string(30, 'x'));
    } else {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  }};
  ~JobServer() { gate.OpenAll(); }
};

class FrameJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    frame = std::make_unique<CMainFrame>(dir.path());
    g_strOutputDir[0] = dir.path();
  }
  void TearDown() override { frame.reset(); }
  void Post(const std::string& url) { PostPictureFound(frame->Engine(), 0, MakePictureTask(url)); }
  CUrlListView& List() { return *frame->ListView(); }

  TempProgramDir dir;
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace

TEST_F(FrameJobsTest, RowsAppearChangeAndGoWhileTheStatusBarCounts) {
  JobServer jobs;
  Post(jobs.server.Url("/slow.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return List().GetItemCount() == 1; }));
  const int64_t id = List().GetItemData(0);
  EXPECT_EQ(List().GetItemText(0, 2), jobs.server.Url("/slow.jpg"));
  // A quarter of the announced bytes has arrived.
  ASSERT_TRUE(ProcessEventsUntil([&] { return List().GetItemText(0, 1) == "25"; }));

  jobs.gate.OpenAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return List().GetItemCount() == 0; }));
  EXPECT_EQ(frame->PaneText(0), QStringLiteral("Download picture:1; Error:0"));
  EXPECT_EQ(List().FindItemByData(id), -1);

  Post(jobs.server.Url("/gone.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->PaneText(0) == QStringLiteral("Download picture:1; Error:1"); }));
  EXPECT_EQ(List().GetItemCount(), 0);
}

TEST_F(FrameJobsTest, PauseFromTheJobsMenuCutsTheSelectedDownload) {
  JobServer jobs;
  Post(jobs.server.Url("/slow.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return List().GetItemText(0, 1) == "25"; }));
  QAction* pause = frame->Action(ID_PAUSE_DOWNLOAD);
  QAction* start = frame->Action(ID_START_DOWNLOAD);
  frame->UpdateCommandStates();
  EXPECT_TRUE(pause->isEnabled());
  EXPECT_FALSE(start->isEnabled()) << "Start Download is for error rows";

  List().SelectItem(0);
  pause->trigger();
  EXPECT_EQ(List().GetItemCount(), 0);
  // The worker sees its cancel flag after its next chunk.
  jobs.gate.OpenAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->PaneText(0) == QStringLiteral("Download picture:0; Error:1"); }));

  // Today's errors now hold it as "To be Continued"; Start Download re-queues it.
  frame->Engine()->ShowTodayErrorLog();
  ASSERT_EQ(List().GetItemCount(), 1);
  EXPECT_EQ(List().GetItemText(0, 0), "To be Continued");
  frame->UpdateCommandStates();
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(pause->isEnabled());
  List().SelectItem(0);
  start->trigger();
  EXPECT_EQ(List().GetItemCount(), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->PaneText(0) == QStringLiteral("Download picture:1; Error:1"); }));
  EXPECT_EQ(List().GetItemCount(), 0) << "successes do not show in the error view";
}

// A page that cannot be read says so in the status bar and stays listed under
// Links with its reason; a failed picture's reason shows in the error view.
TEST_F(FrameJobsTest, PageErrorsAndReasonsAreShown) {
  JobServer jobs;
  const std::string page = jobs.server.Url("/missing.html");
  g_PageQueue.push_back(page);
  PostMessageTo(frame->Engine(), WM_PAGE_QUEUE, 0, 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->Engine()->IsIdle(); }));
  EXPECT_EQ(frame->statusBar()->currentMessage().toStdString(), "Page Error: 404 Not Found: " + page);
  // The word about the page leaves the download counter in its pane.
  EXPECT_EQ(frame->PaneText(0).toStdString().rfind("Download picture", 0), 0u) << frame->PaneText(0).toStdString();

  frame->Engine()->ShowLinks();
  ASSERT_EQ(List().GetItemCount(), 1);
  EXPECT_EQ(List().GetItemText(0, 0), page);
  EXPECT_EQ(List().GetItemText(0, LINKS_REASON_COLUMN), "Page Error: 404 Not Found");
  EXPECT_EQ(List().GetItemImage(0), ROW_IMAGE_NETWORK);

  Post(jobs.server.Url("/gone.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return frame->Engine()->Failed() == 1 && frame->Engine()->IsIdle(); }));
  frame->Engine()->ShowTodayErrorLog();
  ASSERT_EQ(List().GetItemCount(), 1);
  EXPECT_EQ(List().GetItemText(0, 0), "Network Error");
  EXPECT_EQ(List().GetItemText(0, ERROR_REASON_COLUMN), "404 Not Found");
  // The reason reads over the whole row, its column scrolled out of sight or not.
  for (int column = 0; column <= ERROR_REASON_COLUMN; ++column)
    EXPECT_EQ(List().topLevelItem(0)->toolTip(column), "404 Not Found") << column;
  const QPoint over = List().visualItemRect(List().topLevelItem(0)).center();
  QHelpEvent help(QEvent::ToolTip, over, List().viewport()->mapToGlobal(over));
  QApplication::sendEvent(List().viewport(), &help);
  EXPECT_EQ(QToolTip::text(), "404 Not Found");
}
