#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "settings/Settings.h"
#include "core/Category.h"
#include "engine/CrawlQueue.h"
#include "engine/DownloadEngine.h"
#include "engine/JobColumns.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "resources/ResourceIds.h"
#include "support/Gate.h"
#include "support/MemoryJobList.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedServer.h"
#include "support/TempProgramDir.h"

namespace {

// Pages without pictures; the first one waits at the gate.
struct PageServer {
  Gate gate;
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    if (head.find("GET /first.html ") != std::string::npos) gate.Wait();
    c.Send(HttpResponse("200 OK", "<html><body>no pictures</body></html>", "Content-Type: text/html\r\n"));
  }};
  ~PageServer() { gate.OpenAll(); }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) out.push_back(RequestPath(r));
    return out;
  }
};

class CrawlQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    InsertJobColumns(host.list, CAT_DOWNLOAD);
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
  }
  void TearDown() override { engine.reset(); }
  void Queue(const std::string& address) {
    g_PageQueue.push_back(address);
    PostMessageTo(engine.get(), WM_PAGE_QUEUE, 0, 0);
  }

  TempProgramDir dir;
  MemoryHost host;
  std::unique_ptr<DownloadEngine> engine;
};

}  // namespace

TEST_F(CrawlQueueTest, PagesAreFetchedOneAfterAnotherAndCounted) {
  PageServer pages;
  Queue(pages.server.Url("/first.html"));
  Queue(pages.server.Url("/second.html"));
  Queue(pages.server.Url("/second.html"));  // queued twice, fetched twice
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.pane[PANE_PAGE] == "Search picture from page:3"; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pages.server.Requests().size() == 1; }));
  ProcessEventsUntil([] { return false; }, 150);
  EXPECT_EQ(pages.server.Requests().size(), 1u) << "one page at a time";
  EXPECT_TRUE(engine->HasPendingWork());

  pages.gate.OpenAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.pane[PANE_PAGE] == "Search picture from page:6"; }));
  EXPECT_EQ(pages.Paths(), (std::vector<std::string>{"/first.html", "/second.html", "/second.html"}));
  EXPECT_TRUE(engine->IsIdle());
}

TEST_F(CrawlQueueTest, LinksShowsASnapshotAndDeleteKeepsAWaitingPageFromBeingFetched) {
  PageServer pages;
  Queue(pages.server.Url("/first.html"));
  Queue(pages.server.Url("/a.html"));
  Queue(pages.server.Url("/b.html"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pages.server.Requests().size() == 1; }));

  engine->ShowLinks();
  EXPECT_EQ(g_nCategory, CAT_LINKS);
  EXPECT_EQ(host.list.Column0(), (std::vector<std::string>{pages.server.Url("/b.html"), pages.server.Url("/a.html")}));
  EXPECT_EQ(host.list.rows[0].image, ROW_IMAGE_LINK);

  // A newly queued address does not appear until the category is shown again.
  Queue(pages.server.Url("/c.html"));
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(host.list.GetItemCount(), 2);

  host.list.SelectWhere(0, pages.server.Url("/a.html"));
  engine->OnCommand(ID_DELETE);
  EXPECT_EQ(host.list.GetItemCount(), 1);

  pages.gate.OpenAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return pages.server.Requests().size() == 3 && engine->IsIdle(); }));
  EXPECT_EQ(pages.Paths(), (std::vector<std::string>{"/first.html", "/b.html", "/c.html"}));
}

TEST_F(CrawlQueueTest, AnAddressTooLongForTheWorkerIsSkippedAndTheQueueMovesOn) {
  PageServer pages;
  const std::string origin = pages.server.Url("");
  const std::string longest = "/" + std::string(URL_MAX_LENGTH - origin.size() - 6, 'x') + ".html";
  Queue(origin + longest + "x");
  Queue(origin + longest);
  Queue(pages.server.Url("/after.html"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pages.server.Requests().size() == 2 && engine->IsIdle(); }));
  EXPECT_EQ(pages.Paths(), (std::vector<std::string>{longest, "/after.html"}));
}

// A gallery's thumbnails link to their full-size pictures: those are the ones
// asked for while LinkedPictures is on, the thumbnails when it is off.
TEST_F(CrawlQueueTest, AGallerysThumbnailsGiveTheirFullSizePictures) {
  ScriptedServer server([](ScriptedConnection& c, const std::string& request) {
    if (RequestPath(request).ends_with("/"))
      c.Send(HttpResponse("200 OK",
                          "<h1>Holiday</h1><a href=\"full/1.jpg\"><img src=\"thumbs/1.jpg\"></a>"
                          "<a href=\"full/2.PNG\"><img src=\"thumbs/2.jpg\" srcset=\"thumbs/2x.jpg 2x\"></a>"
                          "<a href=\"next.html\"><img src=\"arrow.gif\"></a>",
                          "Content-Type: text/html\r\n"));
    else
      c.Send(HttpResponse("200 OK", std::string(100, 'p'), "Content-Type: image/jpeg\r\n"));
  });
  for (const int linked : {1, 0}) {
    g_bLinkedPictures = linked;
    Queue(server.Url(linked ? "/on/" : "/off/"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->IsIdle(); }));
  }
  g_bLinkedPictures = 1;
  std::vector<std::string> asked;
  for (const auto& r : server.Requests()) asked.push_back(RequestPath(r));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/off/", "/off/arrow.gif", "/off/thumbs/1.jpg", "/off/thumbs/2x.jpg",
                                             "/on/", "/on/arrow.gif", "/on/full/1.jpg", "/on/full/2.PNG"}));
}

// The picture choice in force when a page is handed to the worker is the one it scans with.
TEST_F(CrawlQueueTest, ThePictureChoiceReachesThePageWorker) {
  ScriptedServer server([](ScriptedConnection& c, const std::string&) {
    c.Send(HttpResponse("200 OK", "<img src=a.gif data-src=b.jpg>", "Content-Type: text/html\r\n"));
  });
  for (const int modern : {0, 1}) {
    g_bModernPictures = modern;
    Queue(server.Url(modern ? "/modern/" : "/design/"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->IsIdle(); }));
  }
  EXPECT_EQ(engine->Downloaded() + engine->Failed(), 2);
  std::vector<std::string> asked;
  for (const auto& r : server.Requests()) asked.push_back(RequestPath(r));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/design/", "/design/a.gif", "/modern/", "/modern/b.jpg"}));
}
