/*
 * Drives a running DownloadEngine through its page queue against local scripted servers. Each test
 * puts addresses on the global g_PageQueue, posts WM_PAGE_QUEUE, and pumps events until the engine
 * is idle or until the host's panes, list or the engine's signals show the state it waits for. The
 * fixture points the engine at a MemoryHost, whose list and panes the tests read back, and starts
 * the workers before each test. The globals g_nCategory, g_bLinkedPictures, g_bModernPictures and
 * g_PageQueue are shared between the engine and the tests.
 */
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
#include "support/LoopbackPort.h"
#include "support/MemoryJobList.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedServer.h"
#include "support/TempProgramDir.h"
#include "support/TlsCertificates.h"

namespace {

// Pages without pictures; the first one waits at the gate.
struct PageServer {
  // Holds the handler for /first.html until OpenAll, so the test can see what the engine does
  // while one page is being fetched.
  Gate gate;
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    // Only the first page blocks. Every page gets the same picture-less HTML, so no picture fetch
    // adds to the requests.
    if (head.find("GET /first.html ") != std::string::npos) gate.Wait();
    c.Send(HttpResponse("200 OK", "<html><body>no pictures</body></html>", "Content-Type: text/html\r\n"));
  }};
  // Opens the gate before the members are destroyed. The server, declared after the gate, goes
  // first, and a handler still waiting on /first.html can then return.
  ~PageServer() { gate.OpenAll(); }
  // Request paths in the order the server took them, which with one fetch at a time is the order
  // the engine fetched them.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) out.push_back(RequestPath(r));
    return out;
  }
};

class CrawlQueueTest : public ::testing::Test {
 protected:
  // Sets the global category to downloads before inserting its columns. The engine then takes the
  // host and the program's settings, and its workers are started, which Queue needs for any page
  // to be fetched.
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    InsertJobColumns(host.list, CAT_DOWNLOAD);
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
  }
  // Destroys the engine and its workers before the fixture's host and program folder go.
  void TearDown() override { engine.reset(); }
  // Appends to the global queue first and only then posts WM_PAGE_QUEUE, so the address is there
  // when the message is handled.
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
  // The pane reads ":3" once the three queued addresses are taken in, while the first is still
  // held at the gate.
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.pane[PANE_PAGE] == "Search picture from page:3"; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pages.server.Requests().size() == 1; }));
  // A condition that never holds makes a plain 150 ms wait, for a second request to show up if
  // pages were fetched side by side.
  ProcessEventsUntil([] { return false; }, 150);
  EXPECT_EQ(pages.server.Requests().size(), 1u) << "one page at a time";
  EXPECT_TRUE(engine->HasPendingWork());

  pages.gate.OpenAll();
  // With the gate open the count reaches 6, and the repeated /second.html is fetched both times.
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

  // ShowLinks switches the global category to Links and lists the pages still waiting, newest
  // first; /first.html, already with the worker, is not among them.
  engine->ShowLinks();
  EXPECT_EQ(g_nCategory, CAT_LINKS);
  EXPECT_EQ(host.list.Column0(), (std::vector<std::string>{pages.server.Url("/b.html"), pages.server.Url("/a.html")}));
  EXPECT_EQ(host.list.rows[0].image, ROW_IMAGE_LINK);

  // A newly queued address does not appear until the category is shown again.
  Queue(pages.server.Url("/c.html"));
  // Lets the engine take /c.html in; the list stays at two rows because it was filled when Links
  // was shown.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(host.list.GetItemCount(), 2);

  host.list.SelectWhere(0, pages.server.Url("/a.html"));
  // Deletes the selected /a.html row, and the request list below shows it was also taken off the
  // queue.
  engine->OnCommand(ID_DELETE);
  EXPECT_EQ(host.list.GetItemCount(), 1);

  pages.gate.OpenAll();
  ASSERT_TRUE(ProcessEventsUntil([&] { return pages.server.Requests().size() == 3 && engine->IsIdle(); }));
  EXPECT_EQ(pages.Paths(), (std::vector<std::string>{"/first.html", "/b.html", "/c.html"}));
}

TEST_F(CrawlQueueTest, AnAddressTooLongForTheWorkerIsSkippedAndTheQueueMovesOn) {
  PageServer pages;
  const std::string origin = pages.server.Url("");
  // Sized so that origin plus longest is exactly URL_MAX_LENGTH bytes: longest has 1 +
  // (URL_MAX_LENGTH - origin - 6) + 5 = URL_MAX_LENGTH - origin bytes. The first address, one "x"
  // longer, is skipped.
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
    // A path ending in "/" gets the gallery page. Anything else gets 100 bytes served as a JPEG,
    // so each picture request is answered.
    if (RequestPath(request).ends_with("/"))
      c.Send(HttpResponse("200 OK",
                          "<h1>Holiday</h1><a href=\"full/1.jpg\"><img src=\"thumbs/1.jpg\"></a>"
                          "<a href=\"full/2.PNG\"><img src=\"thumbs/2.jpg\" srcset=\"thumbs/2x.jpg 2x\"></a>"
                          "<a href=\"next.html\"><img src=\"arrow.gif\"></a>",
                          "Content-Type: text/html\r\n"));
    else
      c.Send(HttpResponse("200 OK", std::string(100, 'p'), "Content-Type: image/jpeg\r\n"));
  });
  // The same gallery runs under /on/ with linked pictures on, then under /off/ with them off. Each
  // run waits for idle, so every page is scanned under its own setting.
  for (const int linked : {1, 0}) {
    g_bLinkedPictures = linked;
    Queue(server.Url(linked ? "/on/" : "/off/"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->IsIdle(); }));
  }
  // g_bLinkedPictures is global, so it is set back on for the tests that follow.
  g_bLinkedPictures = 1;
  std::vector<std::string> asked;
  for (const auto& r : server.Requests()) asked.push_back(RequestPath(r));
  // Sorted so the comparison does not depend on the order in which requests arrived.
  std::sort(asked.begin(), asked.end());
  // With linked pictures on, the two thumbnails give full/1.jpg and full/2.PNG, while arrow.gif,
  // which links to a page, stays. With them off, the second thumbnail gives its srcset candidate
  // thumbs/2x.jpg rather than its src.
  EXPECT_EQ(asked, (std::vector<std::string>{"/off/", "/off/arrow.gif", "/off/thumbs/1.jpg", "/off/thumbs/2x.jpg",
                                             "/on/", "/on/arrow.gif", "/on/full/1.jpg", "/on/full/2.PNG"}));
}

// The picture choice in force when a page is handed to the worker is the one it scans with.
TEST_F(CrawlQueueTest, ThePictureChoiceReachesThePageWorker) {
  ScriptedServer server([](ScriptedConnection& c, const std::string&) {
    // One img with an unquoted src and a data-src: the design scan asks for a.gif, and the modern
    // scan for b.jpg.
    c.Send(HttpResponse("200 OK", "<img src=a.gif data-src=b.jpg>", "Content-Type: text/html\r\n"));
  });
  for (const int modern : {0, 1}) {
    // Set before queueing, and each page is waited out to idle, so the value in force at hand-over
    // is the one each page is scanned with.
    g_bModernPictures = modern;
    Queue(server.Url(modern ? "/modern/" : "/design/"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->IsIdle(); }));
  }
  // Each page yields one picture, and both pictures ended, downloaded or failed.
  EXPECT_EQ(engine->Downloaded() + engine->Failed(), 2);
  std::vector<std::string> asked;
  for (const auto& r : server.Requests()) asked.push_back(RequestPath(r));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/design/", "/design/a.gif", "/modern/", "/modern/b.jpg"}));
}

// Each page that cannot be read is told (status bar, the engine's signal) and
// stays listed under Links with its reason until deleted there; the queue
// goes on all the same.
TEST_F(CrawlQueueTest, PagesThatCannotBeReadAreToldAndListed) {
  TrustTestAuthority();
  PageServer pages;
  ScriptedServer missing(ScriptedServer::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot here."));
  SSL_CTX* selfSigned = MakeTlsServerContext(TlsCertificateKind::SelfSigned);
  ASSERT_NE(selfSigned, nullptr);
  ScriptedServer untrusted(ScriptedServer::Reply(HttpResponse("200 OK", "<img src=a.jpg>")), selfSigned);
  // A port that refuses connections, for the "Connection refused" case.
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);

  std::vector<std::pair<std::string, std::string>> told;
  QObject::connect(engine.get(), &DownloadEngine::pageFailed, [&](const QByteArray& address, const QByteArray& reason) {
    told.emplace_back(address.toStdString(), reason.toStdString());
  });
  std::vector<std::string> panes;
  struct Case {
    std::string address;
    std::string reason;  // "" for a page read well
  };
  // Queued one at a time, each waited out to idle, so told and panes line up with these cases. The
  // last page is read well and adds no failure.
  const Case cases[] = {
      {missing.Url("/gone.html"), "404 Not Found"},
      {refusing.Url("/page.html"), "Connection refused"},
      {untrusted.Url("/page.html"), "certificate"},
      {pages.server.Url("/fine.html"), ""},
  };
  for (const Case& c : cases) {
    Queue(c.address);
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->IsIdle(); })) << c.address;
    // The host's message after each page; for a failed page it must be "Page Error: ", the reason,
    // then the address.
    panes.push_back(host.message);
  }
  ASSERT_EQ(told.size(), 3u);
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].first, cases[i].address);
    // The certificate reason is only checked to contain "certificate"; the 404 and refused reasons
    // are checked whole below.
    EXPECT_NE(told[i].second.find(cases[i].reason), std::string::npos) << told[i].second;
    EXPECT_EQ(panes[i], "Page Error: " + told[i].second + ": " + cases[i].address);
  }
  EXPECT_EQ(told[0].second, "404 Not Found");
  EXPECT_EQ(told[1].second, "Connection refused");

  // Under Links, the latest first, below any waiting page.
  engine->ShowLinks();
  // The three failed pages appear latest first: row 0 is the certificate failure and row 2 the
  // 404.
  ASSERT_EQ(host.list.GetItemCount(), 3);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(host.list.GetItemText(row, 0), cases[2 - row].address);
    EXPECT_EQ(host.list.GetItemText(row, LINKS_REASON_COLUMN), "Page Error: " + told[2 - static_cast<size_t>(row)].second);
    EXPECT_EQ(host.list.rows[static_cast<size_t>(row)].image, ROW_IMAGE_NETWORK);
  }
  // Deleted there, a failed page is gone for good; a waiting page of the
  // same address is not touched.
  g_PageQueue.push_back(cases[0].address);
  // Row 2 is the failed 404 page. The same address was pushed onto the queue just before, without
  // the message Queue posts.
  host.list.rows[2].selected = true;
  engine->OnCommand(ID_DELETE);
  // The waiting copy is still queued: deleting the failed row touched only the failure.
  EXPECT_EQ(g_PageQueue.size(), 1u);
  // Switching away and back refills Links. The waiting page is now on top under the link image,
  // with the two remaining failures below it.
  engine->ShowDownloadList();
  engine->ShowLinks();
  EXPECT_EQ(host.list.Column0(), (std::vector<std::string>{cases[0].address, cases[2].address, cases[1].address}));
  EXPECT_EQ(host.list.rows[0].image, ROW_IMAGE_LINK);
  // g_PageQueue is global; it is emptied so the waiting address is not left to a later test.
  g_PageQueue.clear();
}

// A page grabbed again in the same run offers none of the pictures the
// scanner offered lately: it says how many it passed over, and why.
TEST_F(CrawlQueueTest, ARegrabSaysHowManyPicturesItSkipped) {
  // The gallery page names three pictures with unquoted src; every other path answers with a
  // picture body.
  ScriptedServer server([](ScriptedConnection& c, const std::string& head) {
    if (RequestPath(head) == "/gallery.html")
      c.Send(HttpResponse("200 OK", "<img src=a.jpg><img src=b.jpg><img src=c.jpg>", "Content-Type: text/html\r\n"));
    else
      c.Send(HttpResponse("200 OK", "PICTURE"));
  });
  std::vector<int> skipped;
  // pageSkipped carries the number of pictures a regrab passed over.
  QObject::connect(engine.get(), &DownloadEngine::pageSkipped,
                   [&](const QByteArray&, int pictures) { skipped.push_back(pictures); });
  // The gallery is queued twice, each grab waited out to idle. The first grab downloads the three
  // pictures, and the second skips all three.
  for (int grab = 0; grab < 2; ++grab) {
    Queue(server.Url("/gallery.html"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->IsIdle(); }));
  }
  EXPECT_EQ(engine->Downloaded(), 3);
  // Emitted once, on the second grab, with 3; the first grab sent no such signal.
  EXPECT_EQ(skipped, std::vector<int>{3});
  EXPECT_EQ(host.message,
            "Page " + server.Url("/gallery.html") + ": 3 pictures skipped, already found on a page earlier in this run");
}
