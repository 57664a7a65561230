#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>

#include "support/Gate.h"
#include "support/MemoryJobList.h"
#include "support/MessageRecorder.h"
#include "support/PictureFiles.h"
#include "support/ScriptedServer.h"
#include "support/SmallFileSystem.h"
#include "support/TempProgramDir.h"
#include "support/TlsCertificates.h"
#include "settings/Settings.h"
#include "core/Category.h"
#include "engine/Dispatcher.h"
#include "engine/DownloadEngine.h"
#include "engine/JobColumns.h"
#include "core/Messages.h"
#include "files/DownloadLog.h"
#include "net/UserAgent.h"
#include "platform/PictureMessage.h"
#include "resources/ResourceIds.h"

namespace {

// A picture server whose answers wait at a gate.
struct HeldServer {
  using Reply = std::function<std::string(const std::string& head)>;
  explicit HeldServer(Reply reply = [](const std::string&) { return HttpResponse("200 OK", "PICTURE"); })
      : answer(std::move(reply)) {}
  ~HeldServer() { gate.OpenAll(); }
  Gate gate;
  Reply answer;
  ScriptedServer server{[this](ScriptedConnection& c, const std::string& head) {
    gate.Wait();
    c.Send(answer(head));
  }};
};

// A server that announces a large body and trickles it until the client goes.
struct TrickleServer {
  ScriptedServer server{[](ScriptedConnection& c, const std::string&) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    for (int i = 0; i < 400 && c.Send("0123456789"); ++i) c.SleepMs(25);
  }};
};

struct LoggedError {
  int index;
  int result;
  std::string url;
};

std::vector<LoggedError> TodaysErrors() {
  std::vector<LoggedError> out;
  ReadErrorLog(LogFilePath(LocalNow(), ".eog"), [&](int index, const ErrorLogRecord& r) {
    out.push_back({index, r.m_nResult, std::string(BoundedView(r.m_szUrl))});
  });
  return out;
}

std::vector<std::string> TodaysSuccessUrls() {
  std::vector<std::string> out;
  ReadSuccessLog(LogFilePath(LocalNow(), ".sog"),
                 [&](int, const SuccessLogRecord& r) { out.emplace_back(BoundedView(r.m_szUrl)); });
  return out;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nCategory = CAT_DOWNLOAD;
    InsertJobColumns(host.list, CAT_DOWNLOAD);
    outDir = dir.path() + "out";
    mkdir(outDir.c_str(), 0755);
    g_strOutputDir[0] = outDir;
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
    firstId = g_nLastTaskId + 1;
  }
  void TearDown() override {
    engine->CancelAll();
    engine.reset();
  }
  void Post(const std::string& url, uintptr_t wParam = 0) {
    PostPictureFound(engine.get(), wParam, MakePictureTask(url));
  }
  bool WaitIdle() {
    return ProcessEventsUntil([&] { return engine->IsIdle(); }, 15000);
  }
  // Until n downloads of this test have ended (posted candidates are not yet tasks).
  bool WaitEnded(int n) {
    return ProcessEventsUntil([&] { return engine->Downloaded() + engine->Failed() >= n; }, 15000) && WaitIdle();
  }
  void SelectTask(int64_t id) { host.list.rows[static_cast<size_t>(host.list.FindItemByData(id))].selected = true; }

  TempProgramDir dir;
  MemoryHost host;
  std::string outDir;
  std::unique_ptr<DownloadEngine> engine;
  int32_t firstId = 0;
};

}  // namespace

TEST_F(DispatcherTest, ElevenCandidatesRunTenAtATimeInOrderOfArrival) {
  HeldServer held;
  for (int i = 1; i <= 11; ++i) Post(held.server.Url("/" + std::to_string(i) + ".jpg"));

  ASSERT_TRUE(ProcessEventsUntil([&] { return held.server.Requests().size() == 10; }));
  ProcessEventsUntil([] { return false; }, 200);
  EXPECT_EQ(held.server.Requests().size(), 10u) << "the eleventh must wait for a free slot";
  ASSERT_EQ(host.list.GetItemCount(), 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(host.list.GetItemData(i), firstId + i);
    EXPECT_EQ(host.list.GetItemText(i, 1), "0");
    EXPECT_EQ(host.list.GetItemText(i, 2), held.server.Url("/" + std::to_string(i + 1) + ".jpg"));
  }

  held.gate.Release(1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return held.server.Requests().size() == 11; }));
  EXPECT_NE(held.server.Requests().back().find("GET /11.jpg "), std::string::npos);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 1; }));
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:1; Error:0");
  EXPECT_EQ(host.list.GetItemCount(), 10);

  held.gate.OpenAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(engine->Downloaded(), 11);
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:11; Error:0");
  EXPECT_EQ(host.list.GetItemCount(), 0);
  EXPECT_EQ(TodaysSuccessUrls().size(), 11u);
}

TEST_F(DispatcherTest, CandidatesAreFilteredDecodedNamedAndPrefixed) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "PIC")));
  g_ExcludeKeys = {"banner"};
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  Post(server.Url("/banner/1.jpg"), 1);  // found on a page: filtered out
  Post(server.Url("/banner/2.jpg"), 0);  // given by the user: no filter
  Post(hostPort + "/a&amp;b.jpg", 0);    // no scheme: prefixed, named before prefixing
  ASSERT_TRUE(WaitEnded(2));
  g_ExcludeKeys.clear();

  // The two downloads run at once: look the records up by address.
  std::map<std::string, std::string> pathOf;
  ReadSuccessLog(LogFilePath(LocalNow(), ".sog"), [&](int, const SuccessLogRecord& r) {
    pathOf[std::string(BoundedView(r.m_szUrl))] = std::string(BoundedView(r.m_szLocalPath));
  });
  ASSERT_EQ(pathOf.size(), 2u);
  ASSERT_TRUE(pathOf.count(server.Url("/banner/2.jpg")));
  const std::string prefixed = "http://" + hostPort + "/a&b.jpg";
  ASSERT_TRUE(pathOf.count(prefixed));
  const std::string& path = pathOf[prefixed];
  EXPECT_EQ(path.rfind(outDir + "/a&b_", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(DispatcherTest, PauseAndDeleteOfWaitingAndRunningTasks) {
  HeldServer held;
  TrickleServer trickle;
  // Ten slow downloads run and ten more are queued behind them, one for each
  // worker; two more wait.
  for (int i = 1; i <= 20; ++i) Post(trickle.server.Url("/" + std::to_string(i) + ".jpg"));
  Post(held.server.Url("/wait-pause.jpg"));
  Post(held.server.Url("/wait-delete.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return trickle.server.Requests().size() == 10; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 22; }));

  // Waiting: Pause logs "To be Continued", Delete logs nothing.
  SelectTask(firstId + 20);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  SelectTask(firstId + 21);
  engine->OnCommand(ID_DELETE);
  EXPECT_EQ(host.list.FindItemByData(firstId + 20), -1);
  EXPECT_EQ(host.list.FindItemByData(firstId + 21), -1);
  auto errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].result, DL_CUT);
  EXPECT_EQ(errors[0].url, held.server.Url("/wait-pause.jpg"));
  EXPECT_EQ(engine->Failed(), 0) << "a paused waiting task is not counted";

  // Running: both Pause and Delete cut the download; the worker's result is logged.
  SelectTask(firstId);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  SelectTask(firstId + 1);
  engine->OnCommand(ID_DELETE);
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Failed() == 2; }));
  errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[1].result, DL_CUT);
  EXPECT_EQ(errors[2].result, DL_CUT);
  EXPECT_EQ(errors[2].index, 3);
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:0; Error:2");
  // The partial files stay.
  std::vector<std::string> paths;
  ReadErrorLog(LogFilePath(LocalNow(), ".eog"),
               [&](int, const ErrorLogRecord& r) { paths.emplace_back(BoundedView(r.m_szLocalPath)); });
  struct stat st{};
  ASSERT_EQ(stat(paths[1].c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);

  // The held tasks were dropped, so nothing ever asked the held server.
  engine->CancelAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(held.server.Requests().empty());
}

TEST_F(DispatcherTest, PauseOfATaskQueuedBehindADownloadCutsItAtOnce) {
  TrickleServer trickle;
  // Eleven in one turn: the eleventh is queued behind the first worker's download.
  for (int i = 1; i <= 11; ++i) Post(trickle.server.Url("/" + std::to_string(i) + ".jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return trickle.server.Requests().size() == 10; }));
  SelectTask(firstId + 10);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  EXPECT_EQ(host.list.FindItemByData(firstId + 10), -1);
  // Ended as a cut download while the ten before it still run.
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Failed() == 1; }, 3000));
  EXPECT_EQ(engine->TaskCount(), 10u);
  const auto errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].result, DL_CUT);
  EXPECT_EQ(errors[0].url, trickle.server.Url("/11.jpg"));
  engine->CancelAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(trickle.server.Requests().size(), 10u) << "the cut task never reached the server";
}

TEST_F(DispatcherTest, AnIdleWorkerTakesOverATaskQueuedBehindASlowDownload) {
  Gate gate;
  ScriptedServer server([&gate](ScriptedConnection& c, const std::string& head) {
    if (head.find("GET /1.jpg ") == 0) gate.Wait();
    c.Send(HttpResponse("200 OK", "PICTURE"));
  });
  // In one turn: the first ten fill the workers, the eleventh is queued
  // behind the first, whose answer is held.
  for (int i = 1; i <= 11; ++i) Post(server.Url("/" + std::to_string(i) + ".jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 10; }));
  EXPECT_EQ(engine->TaskCount(), 1u);
  const auto done = TodaysSuccessUrls();
  EXPECT_NE(std::find(done.begin(), done.end(), server.Url("/11.jpg")), done.end());
  gate.OpenAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(engine->Downloaded(), 11);
}

TEST_F(DispatcherTest, PauseRightAfterTheTaskWasPostedStillCutsIt) {
  TrickleServer trickle;
  Post(trickle.server.Url("/soon.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 1; }));
  // In the same turn as the post: the worker may not have taken the task yet.
  SelectTask(firstId);
  engine->OnCommand(ID_PAUSE_DOWNLOAD);
  ASSERT_TRUE(WaitIdle());
  const auto errors = TodaysErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].result, DL_CUT);
  EXPECT_EQ(engine->Failed(), 1);
}

TEST_F(DispatcherTest, ProgressForAVanishedRowChangesNothing) {
  MemoryJobList before = host.list;
  PostMessageTo(engine.get(), WM_DOWNLOAD_PROGRESS, 4242, 50);
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(host.list.GetItemCount(), before.GetItemCount());
}

TEST_F(DispatcherTest, FailuresAreCountedLoggedAndShownInTodaysErrorView) {
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 404 Not Found\r\n\r\n"));
  Post(server.Url("/first.jpg"));
  ASSERT_TRUE(WaitEnded(1));
  engine->ShowTodayErrorLog();
  ASSERT_EQ(g_nCategory, CAT_ERROR_TODAY);
  ASSERT_EQ(host.list.GetItemCount(), 1);

  Post(server.Url("/second.jpg"));
  ASSERT_TRUE(WaitEnded(2));
  ASSERT_EQ(host.list.GetItemCount(), 2);
  EXPECT_EQ(host.list.GetItemText(0, 0), "Network Error");
  EXPECT_EQ(host.list.GetItemText(0, 3), server.Url("/second.jpg"));
  EXPECT_EQ(host.list.GetItemData(0), 2);
  EXPECT_EQ(host.list.rows[0].image, ROW_IMAGE_NETWORK);
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Download picture:0; Error:2");

  // Start Download re-queues the selected addresses and removes their rows.
  EXPECT_TRUE(engine->IsCommandEnabled(ID_START_DOWNLOAD));
  EXPECT_FALSE(engine->IsCommandEnabled(ID_PAUSE_DOWNLOAD));
  host.list.rows[0].selected = host.list.rows[1].selected = true;
  engine->OnCommand(ID_START_DOWNLOAD);
  EXPECT_EQ(host.list.GetItemCount(), 0);
  ASSERT_TRUE(WaitEnded(4));
  EXPECT_EQ(TodaysErrors().size(), 4u);
  // Shown again, the records are all there.
  engine->ShowDownloadList();
  engine->ShowTodayErrorLog();
  EXPECT_EQ(host.list.GetItemCount(), 4);
}

TEST_F(DispatcherTest, ShowDownloadListListsNewestFirstWithFreshPercentages) {
  HeldServer held;
  for (int i = 1; i <= 3; ++i) Post(held.server.Url("/" + std::to_string(i) + ".jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 3; }));
  engine->ShowLinks();
  EXPECT_EQ(host.list.ColumnTitles(), std::vector<std::string>{"Seek pictures in these links now"});
  const int cleared = host.clearedPictures;
  engine->ShowDownloadList();
  EXPECT_EQ(host.clearedPictures, cleared + 1);
  EXPECT_EQ(host.list.ColumnTitles(),
            (std::vector<std::string>{"File Name", "Percent", "URL", "Size", "Width", "Height"}));
  EXPECT_EQ(host.list.ItemData(), (std::vector<int64_t>{firstId + 2, firstId + 1, firstId}));
  // Already shown: nothing happens.
  engine->ShowDownloadList();
  EXPECT_EQ(host.clearedPictures, cleared + 1);
  held.gate.OpenAll();
  ASSERT_TRUE(WaitIdle());
}

TEST_F(DispatcherTest, SizeLimitsInKilobytesReachTheWorkers) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", std::string(2048, 'x'))));
  struct Case {
    uint32_t minKB, maxKB;
    int result;
  };
  const Case cases[] = {{0, 1, DL_IMPROPER_SIZE}, {2, 2, DL_OK}, {3, 5000, DL_IMPROPER_SIZE},
                        {0, 4194305, DL_OK}};  // past 4 GiB in bytes: must not wrap round to 1024
  int ended = 0;
  for (const auto& c : cases) {
    g_nMinSize = c.minKB;
    g_nMaxSize = c.maxKB;
    const int failedBefore = engine->Failed();
    Post(server.Url("/limits.jpg"));
    ASSERT_TRUE(WaitEnded(++ended));
    EXPECT_EQ(engine->Failed() - failedBefore, c.result == DL_OK ? 0 : 1) << c.minKB << ".." << c.maxKB;
  }
}

TEST_F(DispatcherTest, FollowRedirectsReachesTheWorkers) {
  ScriptedServer server(ScriptedServer::Routes(
      {{"/moved.jpg", HttpResponse("302 Found", "", "Location: /there.jpg\r\n")},
       {"/there.jpg", HttpResponse("200 OK", "x")}},
      HttpResponse("404 Not Found", "")));
  int ended = 0;
  for (int follow : {0, 1}) {
    g_bFollowRedirects = follow;
    const int failedBefore = engine->Failed();
    Post(server.Url("/moved.jpg"));
    ASSERT_TRUE(WaitEnded(++ended));
    EXPECT_EQ(engine->Failed() - failedBefore, 1 - follow) << follow;
  }
  EXPECT_EQ(server.Requests().size(), 3u);
}

// ModernPictures and UserAgent reach the workers with each task, and a
// picture keeps the page it was found on as far as its request.
TEST_F(DispatcherTest, RequestSettingsReachTheWorkers) {
  ScriptedServer server(ScriptedServer::Reply(HttpResponse("200 OK", "x")));
  const struct {
    int modern;
    const char* setting;
    std::string agent;
    std::string referer;
  } cases[] = {
      {1, "", DefaultUserAgent(), server.Url("/album/p.html")},
      {1, "Gallery-Fetcher/3.1", "Gallery-Fetcher/3.1", server.Url("/album/p.html")},
      {0, "Gallery-Fetcher/3.1", "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)", ""},
  };
  int ended = 0;
  for (const auto& c : cases) {
    g_bModernPictures = c.modern;
    g_strUserAgent = c.setting;
    std::unique_ptr<PictureTask> task = MakePictureTask(server.Url("/a.jpg"));
    task->m_strPage = server.Url("/album/p.html");
    PostPictureFound(engine.get(), 1, std::move(task));
    ASSERT_TRUE(WaitEnded(++ended));
    const std::string head = server.Requests().back();
    EXPECT_NE(head.find("\r\nUser-Agent: " + c.agent + "\r\n"), std::string::npos) << head;
    const std::string referer = c.referer.empty() ? "" : "\r\nReferer: " + c.referer + "\r\n";
    EXPECT_EQ(head.find("\r\nReferer: ") != std::string::npos, !c.referer.empty()) << head;
    EXPECT_NE(head.find(referer), std::string::npos) << head;
  }
  g_bModernPictures = 1;
  g_strUserAgent.clear();
}

TEST_F(DispatcherTest, HttpsPictureGoesToTheIdleWorkerThatHoldsItsServer) {
  TrustTestAuthority();
  // Each connection serves request after request; its first request is the
  // only one the server lists, so the list counts connections.
  ScriptedServer secure(
      [](ScriptedConnection& c, const std::string& first) {
        for (std::string head = first; !head.empty(); head = c.ReadRequestHead()) {
          c.Send(HttpResponse("200 OK", "PICTURE"));
          pollfd pfd{c.fd(), POLLIN, 0};
          if (poll(&pfd, 1, 3000) <= 0) return;
        }
      },
      MakeTlsServerContext(TlsCertificateKind::Good));
  HeldServer held;
  // Slot 0 is busy while slot 1 fetches from the secure server; then slot 0
  // is free again, before slot 1 in the search order.
  Post(held.server.Url("/held.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return held.server.Requests().size() == 1; }));
  Post(secure.Url("/1.jpg"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->Downloaded() == 1; }));
  held.gate.OpenAll();
  ASSERT_TRUE(WaitEnded(2));
  Post(secure.Url("/2.jpg"));
  ASSERT_TRUE(WaitEnded(3));
  EXPECT_EQ(engine->Downloaded(), 3);
  EXPECT_EQ(secure.Requests().size(), 1u) << "the second picture should come over the kept connection";
}

namespace {

constexpr size_t kPictureSize = 20 * 1024;

std::string Picture(const std::string& name) {
  std::string body;
  while (body.size() < kPictureSize) body += name + ";";
  body.resize(kPictureSize);
  return body;
}

// Serves /<name>.jpg with a picture of 20 KiB whose bytes name it.
struct PictureServer {
  ScriptedServer server{[](ScriptedConnection& c, const std::string& request) {
    const size_t start = request.find('/');
    const size_t end = request.find(".jpg");
    c.Send(HttpResponse("200 OK", Picture(request.substr(start + 1, end - start - 1))));
  }};
};

// Who heard of local faults, and what.
struct FaultWatch {
  explicit FaultWatch(DownloadEngine& engine) {
    QObject::connect(&engine, &DownloadEngine::localFault, [this](int error, const QByteArray& folder) {
      errors.push_back(error);
      folders.push_back(folder.toStdString());
    });
  }
  std::vector<int> errors;
  std::vector<std::string> folders;
};

}  // namespace

// A disk that fills midway: the pictures it could not take are removed, the
// tasks not yet started wait (listed), the reason is told once, the logs stay
// whole; once there is room, Start Download goes on with the waiting tasks.
TEST_F(DispatcherTest, AFullDiskHoldsTheTasksNotStartedUntilStartDownload) {
  SmallFileSystem fs(200 * 1024);
  REQUIRE_SMALL_FILE_SYSTEM(fs);
  g_strOutputDir[0] = fs.Path();
  FaultWatch faults(*engine);
  PictureServer pictures;
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i) Post(pictures.server.Url("/p" + std::to_string(i) + ".jpg"));

  // Every download that asked the server has ended, and nothing else starts.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return engine->DownloadsHeld() &&
           engine->Downloaded() + engine->Failed() == static_cast<int>(pictures.server.Requests().size());
  }));
  ProcessEventsUntil([] { return false; }, 300);
  ASSERT_EQ(faults.errors, std::vector<int>{ENOSPC});
  EXPECT_EQ(faults.folders[0], fs.Path());
  EXPECT_EQ(host.pane[PANE_MESSAGE], "Downloads paused: " + fs.Path() + ": " + std::strerror(ENOSPC));
  const int ended = engine->Downloaded() + engine->Failed();
  EXPECT_GT(engine->Downloaded(), 0);
  EXPECT_GT(engine->Failed(), 0);
  EXPECT_EQ(static_cast<int>(engine->TaskCount()), kCount - ended);
  EXPECT_EQ(host.list.GetItemCount(), kCount - ended) << "the waiting tasks stay in the Download view";

  // Only whole pictures are left, each one named by a success record.
  std::set<std::string> logged;
  ReadSuccessLog(LogFilePath(LocalNow(), ".sog"),
                 [&](int, const SuccessLogRecord& r) { logged.insert(std::string(BoundedView(r.m_szLocalPath))); });
  EXPECT_EQ(static_cast<int>(logged.size()), engine->Downloaded());
  for (const auto& entry : std::filesystem::directory_iterator(fs.Path())) {
    EXPECT_EQ(entry.file_size(), kPictureSize) << entry.path();
    EXPECT_TRUE(logged.count(entry.path().string())) << entry.path();
  }
  for (const std::string& path : logged) {
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_TRUE(ReadFileBytes(path) == Picture(name.substr(0, name.find('_')))) << path;
  }
  for (const LoggedError& e : TodaysErrors()) EXPECT_EQ(e.result, DL_CUT);

  // Room made: Start Download in the Download view goes on.
  ASSERT_TRUE(fs.Resize(4 * 1024 * 1024));
  ASSERT_TRUE(engine->IsCommandEnabled(ID_START_DOWNLOAD));
  engine->OnCommand(ID_START_DOWNLOAD);
  EXPECT_FALSE(engine->DownloadsHeld());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(engine->Downloaded() + engine->Failed(), kCount);
  EXPECT_EQ(faults.errors.size(), 1u);
  EXPECT_EQ(host.pane[PANE_MESSAGE],
            "Download picture:" + std::to_string(engine->Downloaded()) + "; Error:" + std::to_string(engine->Failed()));
  EXPECT_FALSE(engine->IsCommandEnabled(ID_START_DOWNLOAD));
}

// A read-only or vanished output folder: no file can be made; the first
// failure holds the rest and says why, the records keep result 16.
TEST_F(DispatcherTest, AReadOnlyOrVanishedFolderHoldsTheRest) {
  struct Case {
    const char* what;
    int error;
  } cases[] = {{"read-only", EROFS}, {"removed", ENOENT}};
  PictureServer pictures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallFileSystem fs(1024 * 1024);
    REQUIRE_SMALL_FILE_SYSTEM(fs);
    std::string folder = fs.Path();
    if (c.error == EROFS) {
      ASSERT_TRUE(fs.MakeReadOnly());
    } else {
      folder = fs.File("gone");
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      ASSERT_EQ(rmdir(folder.c_str()), 0);
    }
    g_strOutputDir[0] = folder;
    // A fresh engine for each case: a hold lasts until Start Download.
    engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
    engine->StartWorkers();
    FaultWatch faults(*engine);
    const size_t loggedBefore = TodaysErrors().size();
    for (int i = 0; i < 30; ++i) Post(pictures.server.Url("/r" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine->DownloadsHeld() && engine->TaskCount() > 0; }));
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return static_cast<int>(engine->TaskCount()) + engine->Failed() == 30 &&
             static_cast<int>(TodaysErrors().size() - loggedBefore) == engine->Failed();
    }));
    EXPECT_EQ(faults.errors, std::vector<int>{c.error});
    EXPECT_EQ(faults.folders, std::vector<std::string>{folder});
    EXPECT_EQ(engine->Downloaded(), 0);
    EXPECT_GT(engine->TaskCount(), 0u);
    const std::vector<LoggedError> errors = TodaysErrors();
    for (size_t i = loggedBefore; i < errors.size(); ++i) EXPECT_EQ(errors[i].result, DL_IMPROPER_SIZE);
    if (c.error == EROFS) {
      EXPECT_TRUE(std::filesystem::is_empty(fs.Path()));
    }
    engine->CancelAll();
    engine.reset();
  }
  engine = std::make_unique<DownloadEngine>(host, ProgramDownloadSettings());
}

// An address of 2047 characters goes through whole: the request, the job
// list, the logs (through their companion files) and Start Download.
TEST_F(DispatcherTest, LongAddressesEndToEnd) {
  // Held, or the first download could end and leave the list before the second row comes.
  HeldServer held([](const std::string& head) {
    return head.find("/ok") != std::string::npos ? HttpResponse("200 OK", "PIC") : "HTTP/1.1 404 Not Found\r\n\r\n";
  });
  ScriptedServer& server = held.server;
  auto longUrl = [&](const std::string& start) {
    const std::string head = server.Url(start);
    return head + std::string(URL_MAX_LENGTH - head.size() - 4, 'q') + ".jpg";
  };
  const std::string ok = longUrl("/ok/"), missing = longUrl("/gone/");
  ASSERT_EQ(ok.size(), URL_MAX_LENGTH);
  Post(ok);
  Post(missing);
  ASSERT_TRUE(ProcessEventsUntil([&] { return host.list.GetItemCount() == 2; }));
  EXPECT_EQ(host.list.GetItemText(0, 2), ok);
  held.gate.OpenAll();
  ASSERT_TRUE(WaitEnded(2));
  for (const std::string& request : server.Requests())
    EXPECT_TRUE(request.rfind("GET " + ok.substr(server.Url("").size()) + " ", 0) == 0 ||
                request.rfind("GET " + missing.substr(server.Url("").size()) + " ", 0) == 0)
        << request.substr(0, 80);

  engine->ShowTodaySuccessLog();
  EXPECT_EQ(host.list.GetItemText(0, 2), ok);
  // The file name from a last segment of some 2000 characters: cut to fit the path's field.
  const std::string saved = host.list.GetItemText(0, 1);
  EXPECT_LE(saved.size(), PATH_BUFFER_SIZE - 1);
  EXPECT_EQ(saved.rfind(outDir + "/qqq", 0), 0u) << saved;
  EXPECT_TRUE(saved.ends_with(".jpg")) << saved;
  EXPECT_TRUE(FileExists(saved));
  engine->ShowTodayErrorLog();
  ASSERT_EQ(host.list.GetItemCount(), 1);
  EXPECT_EQ(host.list.GetItemText(0, 3), missing);

  host.list.rows[0].selected = true;
  engine->OnCommand(ID_START_DOWNLOAD);
  ASSERT_TRUE(WaitEnded(3));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].rfind("GET " + missing.substr(server.Url("").size()) + " HTTP/1.1\r\n", 0), 0u);
}
